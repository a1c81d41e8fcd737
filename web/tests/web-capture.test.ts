import { describe, expect, it } from "vitest";
import { isDirectoryScoped, sasTokenSummary } from "@/lib/sas-diagnostics";
import {
  captureSize,
  displayCommandLine,
  extractScreenshotPath,
  galleryImages,
  launchingLine,
  manualUploadName,
  normalizeCaptureUrl,
} from "@/lib/web-capture";
import type { BlobEntry } from "@/services/host-commands";

describe("extractScreenshotPath", () => {
  it.each([
    ["a saved line", "Loading...\nScreenshot saved: /srv/functional/screenshots/a.png\nSize: 1x1", "/srv/functional/screenshots/a.png"],
    ["colour codes around and inside the path", "Screenshot saved: \x1b[32m/tmp/\x1b[1;33mshot.png\x1b[0m done", "/tmp/shot.png"],
    ["the path on the next line", "SCREENSHOT SAVED:\n   /tmp/next line/x.png  \n", "/tmp/next line/x.png"],
    ["two names on one line: to the end of the second", "Screenshot saved: /a/one.png and /b/two.png!", "/a/one.png and /b/two.png"],
    ["a Windows path before a saved line", "C:\\Users\\me\\old.png\nScreenshot saved: /tmp/new.png", "/tmp/new.png"],
    ["a Windows path alone, capital ending", "wrote D:\\shots\\Page.PNG.", "D:\\shots\\Page.PNG"],
    ["a saved line with a capital ending", "Screenshot saved: /tmp/x.PNG", "/tmp/x.PNG"],
    ["a POSIX path with a capital ending", "wrote /tmp/x.PNG", null],
    ["a blank inside a POSIX path: from the first / after it", "wrote /tmp/my shots/x.png", "/x.png"],
    ["a relative path: from its first /", "wrote screenshots/x.png", "/x.png"],
    ["no path at all", "Capture failed", null],
  ])("%s", (_name, output, expected) => {
    expect(extractScreenshotPath(output)).toBe(expected);
  });
});

describe("normalizeCaptureUrl", () => {
  it.each([
    ["  example.com/page ", "https://example.com/page"],
    ["//cdn.example.com/x", "https://cdn.example.com/x"],
    ["HTTP://Example.com", "HTTP://Example.com"],
    ["https://example.com", "https://example.com"],
    ["ftp://example.com", "https://ftp://example.com"],
  ])("%j → %j", (typed, expected) => {
    expect(normalizeCaptureUrl(typed)).toBe(expected);
  });
});

describe("the capture's size and lines", () => {
  it("sends the frame's size, or 1512 and no length, and says what was selected", () => {
    expect(captureSize(1440, 1024)).toEqual({ width: 1440, length: 1024 });
    expect(captureSize(null, null)).toEqual({ width: 1512, length: null });
    expect(captureSize(0, 0)).toEqual({ width: 1512, length: null });
    expect(launchingLine("chrome", null, null)).toBe(
      "🚀 Launching Chrome WebDriver capture with WIDTH: defaultpx, LENGTH: defaultpx...",
    );
    expect(launchingLine("edge", 1440, null)).toBe("🚀 Launching Edge WebDriver capture with WIDTH: 1440px, LENGTH: defaultpx...");
  });

  it("shows the command line with a length only when one is set", () => {
    expect(displayCommandLine("chrome", "https://example.com", { width: 1440, length: 1024 })).toBe(
      'python launch_chrome_webdriver.py --url "https://example.com" --headless --scroll --wait 2 --width 1440 --length 1024',
    );
    expect(displayCommandLine("edge", "https://example.com", { width: 1440, length: null })).toBe(
      'python launch_edge_webdriver.py --url "https://example.com" --headless --scroll --wait 2 --width 1440',
    );
  });
});

describe("manualUploadName", () => {
  const at = new Date("2025-01-02T03:04:05.678Z");
  it.each([
    ["two dots and capitals", "shot.final.PNG", "image/png", "manual_upload_2025-01-02T03-04-05-678.PNG"],
    ["a jpeg", "photo.jpeg", "image/jpeg", "manual_upload_2025-01-02T03-04-05-678.jpeg"],
    ["no dot: the type's extension", "screenshot", "image/png", "manual_upload_2025-01-02T03-04-05-678.png"],
    ["a trailing dot", "drawing.", "image/svg+xml", "manual_upload_2025-01-02T03-04-05-678.svg"],
    ["an extension that is no image", "page.final", "image/jpeg", "manual_upload_2025-01-02T03-04-05-678.jpg"],
  ])("%s", (_name, fileName, type, expected) => {
    expect(manualUploadName(fileName, type, at)).toBe(expected);
  });

  it("keeps two uploads within one second apart", () => {
    const first = manualUploadName("a.png", "image/png", new Date("2025-01-02T03:04:05.001Z"));
    const second = manualUploadName("a.png", "image/png", new Date("2025-01-02T03:04:05.002Z"));
    expect(first).not.toBe(second);
  });
});

describe("galleryImages", () => {
  it("keeps the ten newest images of twelve, capital endings included", () => {
    const entry = (name: string, second: number): BlobEntry => ({
      name,
      url: `https://x/${name}`,
      size: 1,
      contentType: "image/png",
      lastModified: new Date(Date.UTC(2026, 0, 1, 0, 0, second)).toUTCString(),
    });
    const images = Array.from({ length: 12 }, (_, i) => entry(`U/${i}.${i === 11 ? "PNG" : i % 3 === 0 ? "jpg" : "png"}`, i));
    const others = [entry("U/notes.txt", 59), entry("U/report.json", 58), { ...entry("U/undated.svg", 0), lastModified: "" }];
    expect(galleryImages([...others, ...images]).map((e) => e.name)).toEqual(
      ["U/11.PNG", "U/10.png", "U/9.jpg", "U/8.png", "U/7.png", "U/6.jpg", "U/5.png", "U/4.png", "U/3.jpg", "U/2.png"],
    );
  });
});

describe("SAS diagnostics", () => {
  it.each([
    ["a container token", "sv=2025-11-05&ss=b&sr=c&sp=racwl&st=2026-01-01T00%3A00%3A00Z&se=2026-01-01T01%3A00%3A00Z&spr=https&sig=SECRETSIG%2Babc%3D",
      "sp=racwl st=2026-01-01T00:00:00Z se=2026-01-01T01:00:00Z spr=https sv=2025-11-05 sr=c", false],
    ["a leading ? and a directory token", "?sr=d&sdd=2&sp=rw&sig=SECRETSIG", "sp=rw sr=d sdd=2", true],
    ["other parameters are never shown", "skoid=OBJECT&sktid=TENANT&sig=SECRETSIG", "(no readable parameters)", false],
    ["no token", "", "(none)", false],
  ])("%s", (_name, token, summary, directory) => {
    expect(sasTokenSummary(token)).toBe(summary);
    expect(sasTokenSummary(token)).not.toMatch(/SECRETSIG|OBJECT|TENANT/);
    expect(isDirectoryScoped(token)).toBe(directory);
  });
});
