// The Capture step in Chromium on the road build, signed in through the
// host: real captures of the live site by the capture scripts through the
// test bridge, uploads into the storage emulator under the fake backend's
// SAS, the cleanup of the local file, and the gallery.
import { chmodSync, existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { attachToChromium, startTestBridge } from "../../tests/standins/test-bridge.mjs";
import { makePng, pngSize } from "../../tests/standins/png.mjs";
import { TEST_USERS } from "../../tests/standins/test-users.mjs";
import { captureEnded, captureOutput, chooseFrame, footerNext, openCaptureStep, openExtractStep, startCapture } from "./capture-session";
import { dashboardShown, signOutThroughMenu, startWorkspace, type WorkspaceSession } from "./workspace-session";

// The capture script's page-load limit for this file: the page that never
// loads fails after it.
const LOAD_LIMIT_S = "4";

// An account without an e-mail claim and without a sign-in name: the
// workspace then has no e-mail to act for.
const NO_ADDRESS = { id: "noaddress", name: "No Address", email: null, username: null, oid: "9d0c2b7a-1f3e-4c5d-8e6f-7a8b9c0d1e06" };

let ws: WorkspaceSession;
let page: Page;
let pageConsole: string[];
let U: string;

beforeAll(async () => {
  // The test bridge (and so the capture scripts) inherit this process's
  // environment.
  process.env.QUORVEND_CAPTURE_LOAD_TIMEOUT = LOAD_LIMIT_S;
  ws = await startWorkspace({ user: "alice", users: [...TEST_USERS, NO_ADDRESS] });
  await ws.standins.backend.control.clearFolder("alice");
  U = ws.standins.backend.control.userFolder("alice");
  ({ page, console: pageConsole } = await ws.open());
  await ws.signIn(page);
});

afterAll(async () => {
  await ws?.stop();
});

const gallery = () => page.getByRole("list", { name: "Captures" }).getByRole("listitem");
const folderUrl = () => `https://devstoreaccount1.blob.quorvend.test/web-extracts/${U.slice(0, -1)}`;

describe("a capture of the live site", () => {
  it("without a frame: width 1512, no length, uploaded, cleaned up and chosen from the gallery", async () => {
    await openCaptureStep(page);
    await page.getByText("No Dimensions Selected").waitFor();
    const landing = ws.standins.liveSite.landingUrl;
    await startCapture(page, landing, "Launch Chrome");

    // While it runs: the selection's words, both buttons busy, the field off.
    await expect
      .poll(() => captureOutput(page).innerText())
      .toBe("🚀 Launching Chrome WebDriver capture with WIDTH: defaultpx, LENGTH: defaultpx...");
    expect(await page.getByRole("button", { name: /Launching Chrome\.\.\.$/ }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: /Launching Edge\.\.\.$/ }).isDisabled()).toBe(true);
    expect(await page.getByLabel("Website URL").isDisabled()).toBe(true);
    expect(await page.getByTestId("last-command").innerText()).toBe(
      `python launch_chrome_webdriver.py --url "${landing}" --headless --scroll --wait 2 --width 1512`,
    );

    const output = await captureEnded(page);
    expect(ws.callsOf("capture_with_chrome").map((call) => call.args)).toEqual([{ url: landing, width: 1512, length: null }]);
    const [, path, height] = /^Screenshot saved: (\/\S+\.png)\nSize: 1512x(\d+)$/m.exec(output) ?? [];
    expect(path).toBeDefined();
    const file = path.slice(path.lastIndexOf("/") + 1);
    expect(output).toBe(
      [
        "✅ Capture Success!",
        "",
        `Screenshot saved: ${path}`,
        `Size: 1512x${height}`,
        "",
        "",
        "📤 Uploading screenshot to Azure Blob Storage...",
        `   Path: ${path}`,
        `✅ Successfully uploaded screenshot to: ${folderUrl()}/${file}`,
        `🧹 Successfully deleted local file: ${file}`,
        "🔄 Gallery refreshed with new capture",
      ].join("\n"),
    );
    expect(existsSync(path)).toBe(false);
    const stored = await ws.standins.backend.control.read("web-extracts", `${U}${file}`);
    expect(pngSize(stored!)).toEqual({ width: 1512, height: Number(height) });

    const first = gallery().first();
    await expect.poll(async () => (await first.innerText()).split("\n").filter(Boolean)).toEqual([`${U}${file}`, `1512 × ${height}`]);
    await first.getByRole("button").click();
    const details = page.getByTestId("capture-details");
    const facts = await details.locator("dd").allInnerTexts();
    expect(facts[0]).toBe(`${U}${file}`);
    expect(facts[1]).toBe(`1512 × ${height} pixels`);
    expect(facts[3]).toBe(`web-extracts/${U}${file}`);
    await details.getByText("✓ Selected for Layout Comparison").waitFor();
    expect(await first.getByRole("button").getAttribute("aria-pressed")).toBe("true");

    // The console names the kind of token, never the token.
    expect(pageConsole.some((line) => line.startsWith("🔑 Using container SAS (container_sas_token): sp=racwl"))).toBe(true);
    expect(ws.standins.table.leaksIn(pageConsole.join("\n"))).toEqual([]);
  });

  it("at the chosen frame's size: width 1440 and length 1024", async () => {
    const frame = "Desktop_1440x1024.png";
    await ws.standins.backend.control.seed({ container: "figma-extracts", name: `${U}AbC123xyz0/${frame}`, png: { width: 1440, height: 1024, seed: 1 } });
    await openExtractStep(page);
    await chooseFrame(page, frame);
    await footerNext(page).click();
    await page.getByRole("heading", { name: "Web Capture", exact: true }).waitFor();
    expect(await page.getByText("No Dimensions Selected").count()).toBe(0);
    const landing = ws.standins.liveSite.landingUrl;
    const calls = ws.callsOf("capture_with_chrome").length;
    await startCapture(page, landing, "Launch Chrome");
    await expect
      .poll(() => captureOutput(page).innerText())
      .toBe("🚀 Launching Chrome WebDriver capture with WIDTH: 1440px, LENGTH: 1024px...");
    expect(await page.getByTestId("last-command").innerText()).toBe(
      `python launch_chrome_webdriver.py --url "${landing}" --headless --scroll --wait 2 --width 1440 --length 1024`,
    );

    const output = await captureEnded(page);
    expect(ws.callsOf("capture_with_chrome").slice(calls).map((call) => call.args)).toEqual([{ url: landing, width: 1440, length: 1024 }]);
    expect(output).toMatch(/\nSize: 1440x1024\n/);
    expect(output.split("\n").at(-1)).toBe("🔄 Gallery refreshed with new capture");
    const file = /^🧹 Successfully deleted local file: (.*)$/m.exec(output)![1];
    expect(pngSize((await ws.standins.backend.control.read("web-extracts", `${U}${file}`))!)).toEqual({ width: 1440, height: 1024 });
    await expect.poll(async () => (await gallery().first().innerText()).split("\n").filter(Boolean)).toEqual([`${U}${file}`, "1440 × 1024"]);
  });
});

describe("captures that fail", () => {
  it("shows each failure in the output and stores nothing", async () => {
    const { liveSite } = ws.standins;
    const cases: Array<[string, string, "Enter" | "Launch Chrome" | "Launch Edge", (output: string) => void]> = [
      ["an empty address", "   ", "Enter", (output) => expect(output).toBe("❌ Error: Please enter a URL")],
      ["a refused address", "http://127.0.0.1/page", "Launch Chrome", (output) => expect(output).toBe("❌ Error: Internal URLs not allowed in production")],
      [
        "a page that never loads",
        liveSite.neverLoadingUrl,
        "Launch Chrome",
        (output) => {
          expect(output.startsWith("❌ Error: Chrome capture failed:\nSTDOUT:\n")).toBe(true);
          expect(output).toContain(`\nSTDERR:\nTimed out after ${LOAD_LIMIT_S} s while loading ${liveSite.neverLoadingUrl}`);
        },
      ],
      [
        "Edge is not installed",
        liveSite.landingUrl,
        "Launch Edge",
        (output) => {
          expect(output.startsWith("❌ Error: Edge capture failed:\nSTDOUT:\n")).toBe(true);
          expect(output).toContain("Edge capture is not available on this machine");
        },
      ],
    ];
    for (const [name, address, how, check] of cases) {
      const uploads = ws.callsOf("upload_screenshot_to_azure").length;
      await openCaptureStep(page);
      await startCapture(page, address, how);
      await expect.poll(() => captureOutput(page).innerText(), { timeout: 60000 }).toMatch(/^❌/);
      check(await captureEnded(page));
      expect(ws.callsOf("upload_screenshot_to_azure").length, name).toBe(uploads);
    }
    expect(ws.callsOf("capture_with_chrome").map((call) => call.args.url)).not.toContain("https://   ");
  });

  it("keeps the file when the SAS information is refused, and reloads no gallery", async () => {
    const { control } = ws.standins.backend;
    // A new document: its SAS cache is empty.
    control.set({ sas: { status: 403, json: { detail: "User mismatch" } } });
    await page.reload();
    await dashboardShown(page);
    await openCaptureStep(page);
    await expect.poll(() => page.getByRole("alert").first().innerText()).toMatch(/^Failed to load images: Failed to list blobs in web-extracts: /);
    const listings = ws.callsOf("list_blobs_detailed").length;
    await startCapture(page, ws.standins.liveSite.landingUrl, "Launch Chrome");
    const output = await captureEnded(page);
    control.reset();
    const path = /^   Path: (.*)$/m.exec(output)![1];
    const lines = output.split("\n");
    expect(lines.at(-1)).toMatch(/^⚠️ Upload failed: \{"body":\{"detail":"User mismatch"\},.*"status":403/);
    expect(lines.at(-2)).toBe(`   Path: ${path}`);
    expect(existsSync(path)).toBe(true);
    rmSync(path);
    expect(ws.callsOf("delete_local_file").filter((call) => call.args.filePath === path)).toEqual([]);
    expect(ws.callsOf("list_blobs_detailed").length).toBe(listings);
  });
});

// A file for the picker, as a user's file system would give it.
const upload = (name: string, mimeType: string, buffer: Buffer) => ({ name, mimeType, buffer });
const picker = () => page.getByTestId("upload-picker");

// Records every text the upload status line shows.
async function recordUploadStatus(target: Page): Promise<void> {
  await target.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { __statuses: string[] }).__statuses = seen;
    new MutationObserver(() => {
      const text = document.querySelector("[data-testid=upload-status]")?.textContent ?? "";
      if (text && seen.at(-1) !== text) seen.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

describe("manual uploads", () => {
  it("stores the file under a stamped name with its extension, and empties the picker", async () => {
    const { control } = ws.standins.backend;
    // A slow SAS answer on a new document keeps "Fetching SAS token..." in view.
    control.set({ sasDelayMs: 1500 });
    await page.reload();
    await dashboardShown(page);
    await openCaptureStep(page);
    await recordUploadStatus(page);
    const bytes = makePng(640, 360);
    await picker().setInputFiles(upload("shot.final.PNG", "image/png", bytes));
    await page.getByRole("button", { name: "Uploading..." }).waitFor();
    await expect.poll(() => captureOutput(page).innerText(), { timeout: 60000 }).toMatch(/✅ Gallery refreshed with new image$/);
    control.reset();
    expect(await captureOutput(page).innerText()).toBe(
      [
        "📤 Manual Upload Started",
        "   File: shot.final.PNG",
        `   Size: ${(bytes.length / 1024).toFixed(1)} KB`,
        "   Type: image/png",
        "",
        "🔑 Fetching SAS token...",
        "📤 Uploading to Azure Blob Storage...",
        "✅ Upload successful!",
        "🔄 Refreshing gallery...",
        "✅ Gallery refreshed with new image",
      ].join("\n"),
    );
    // "Reading file..." gives way to "Reading file data..." before a paint.
    expect(await page.evaluate(() => (window as unknown as { __statuses: string[] }).__statuses)).toEqual([
      "Reading file data...",
      "Fetching SAS token...",
      "Uploading to Azure...",
    ]);
    await page.getByRole("button", { name: "Upload Image" }).waitFor();
    expect(await picker().evaluate((input: HTMLInputElement) => [input.value, input.files?.length])).toEqual(["", 0]);

    const stored = (await control.list("web-extracts", `${U}manual_upload_`)).map((blob) => blob.name);
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatch(/manual_upload_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}\.PNG$/);
    expect(Buffer.compare((await control.read("web-extracts", stored[0]))!, bytes)).toBe(0);
    await expect.poll(async () => (await gallery().first().innerText()).split("\n").filter(Boolean)).toEqual([stored[0], "640 × 360"]);
  });

  it("refuses a file that is no image, and stores two uploads in quick succession apart", async () => {
    const { control } = ws.standins.backend;
    await openCaptureStep(page);
    const before = ws.callsOf("upload_bytes_to_azure").length;
    await picker().setInputFiles(upload("notes.txt", "text/plain", Buffer.from("not an image")));
    await expect.poll(() => captureOutput(page).innerText()).toBe("❌ Error: Please select a valid image file (PNG, JPG, JPEG, or SVG)");
    expect(await picker().evaluate((input: HTMLInputElement) => input.value)).toBe("");
    expect(ws.callsOf("upload_bytes_to_azure").length).toBe(before);

    const already = (await control.list("web-extracts", `${U}manual_upload_`)).length;
    const svg = Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><rect width="40" height="30" fill="#f5740f"/></svg>');
    // The second starts while the first runs: both within one second.
    await picker().setInputFiles(upload("drawing", "image/svg+xml", svg));
    await picker().setInputFiles(upload("drawing", "image/svg+xml", svg));
    await expect.poll(() => ws.callsOf("upload_bytes_to_azure").length).toBe(before + 2);
    await page.getByRole("button", { name: "Upload Image" }).waitFor({ timeout: 60000 });
    const names = ws.callsOf("upload_bytes_to_azure").slice(-2).map((call) => (call.args.args as { filename: string }).filename);
    expect(names[0]).not.toBe(names[1]);
    for (const name of names) expect(name).toMatch(/^manual_upload_.*\.svg$/);
    await expect.poll(async () => (await control.list("web-extracts", `${U}manual_upload_`)).length).toBe(already + 2);
  });

  it("ends with the reason when the SAS information is refused, stores nothing and empties the picker", async () => {
    const { control } = ws.standins.backend;
    control.set({ sas: { status: 403, json: { detail: "User mismatch" } } });
    // A new document: its SAS cache is empty.
    await page.reload();
    await dashboardShown(page);
    await openCaptureStep(page);
    const before = ws.callsOf("upload_bytes_to_azure").length;
    await picker().setInputFiles(upload("refused.png", "image/png", makePng(20, 10)));
    await expect.poll(() => captureOutput(page).innerText(), { timeout: 20000 }).toMatch(/\n❌ Upload failed: /);
    await page.getByRole("button", { name: "Upload Image" }).waitFor();
    control.reset();
    const lines = (await captureOutput(page).innerText()).split("\n");
    expect(lines.slice(0, 2)).toEqual(["📤 Manual Upload Started", "   File: refused.png"]);
    expect(lines.slice(-3, -1)).toEqual(["", "🔑 Fetching SAS token..."]);
    expect(lines.at(-1)).toMatch(/^❌ Upload failed: \{"body":\{"detail":"User mismatch"\},.*"status":403/);
    expect(ws.callsOf("upload_bytes_to_azure").length).toBe(before);
    expect(await page.getByTestId("upload-status").count()).toBe(0);
    expect(await picker().evaluate((input: HTMLInputElement) => input.value)).toBe("");
  });
});

// A page that notes whether the gallery ever said it was initializing.
type WatchedWindow = Window & { initializingSeen?: boolean };

describe("the gallery's first listing", () => {
  it("holds the space of the full list from its first frame, so ten measured captures do not grow the card", async () => {
    const { control } = ws.standins.backend;
    const names = Array.from({ length: 10 }, (_, i) => `${U}layout_${i}.png`);
    await control.seed(names.map((name, i) => ({ container: "web-extracts", name, png: { width: 64, height: 36, seed: i } })));
    // A slow SAS answer on a new document keeps the first listing under way.
    control.set({ sasDelayMs: 3000 });
    await page.reload();
    await dashboardShown(page);
    await openExtractStep(page);
    // From its first frame the gallery has its service and is loading: it
    // never shows "Initializing blob service..." first (a frame of the card
    // drawn for nothing).
    await page.evaluate(() => {
      const watched = window as WatchedWindow;
      watched.initializingSeen = false;
      const observer = new MutationObserver(() => {
        if (document.body.innerText.includes("Initializing blob service...")) watched.initializingSeen = true;
        if (document.querySelector("[data-testid=gallery-placeholder]")) observer.disconnect();
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await footerNext(page).click();
    const box = page.locator("section[aria-labelledby=capture-gallery-title]");
    await page.getByTestId("gallery-placeholder").waitFor({ state: "attached" });
    expect(await page.evaluate(() => (window as WatchedWindow).initializingSeen)).toBe(false);
    const held = await box.evaluate((element) => element.getBoundingClientRect().height);
    control.reset();
    await expect
      .poll(async () => (await gallery().allInnerTexts()).filter((text) => / × /.test(text)).length)
      .toBe(10);
    expect(await page.getByTestId("gallery-placeholder").count()).toBe(0);
    expect(await box.evaluate((element) => element.getBoundingClientRect().height)).toBe(held);
    // Seeded within one second, so in no particular order among themselves.
    const shown = (await gallery().allInnerTexts()).map((text) => text.split("\n").filter(Boolean).join(" | "));
    expect(shown.sort()).toEqual(names.map((name) => `${name} | 64 × 36`));
  });
});

describe("captures another script or user would make", () => {
  // A second document in a context of its own, whose bridge runs `python`
  // from `bin` first; the run's keychain keeps it signed in.
  async function pageWithPython(script: string): Promise<{ page: Page; close(): Promise<void> }> {
    const bin = mkdtempSync(join(tmpdir(), "capture-python-"));
    writeFileSync(join(bin, "python"), script);
    chmodSync(join(bin, "python"), 0o755);
    const env = { ...ws.standins.env, PATH: `${bin}:${ws.standins.env.PATH ?? process.env.PATH}` };
    const bridge = await startTestBridge({ env });
    const context = await ws.site.browser.newContext();
    await attachToChromium(context, bridge);
    const other = await context.newPage();
    await other.goto(`${ws.site.origin}/`);
    await dashboardShown(other);
    return {
      page: other,
      async close() {
        await context.close();
        await bridge.close();
      },
    };
  }

  it("says so when the output names no screenshot, and uploads nothing", async () => {
    const other = await pageWithPython("#!/bin/sh\necho 'Capture finished.'\n");
    try {
      await openCaptureStep(other.page);
      await startCapture(other.page, "example.com", "Launch Chrome");
      expect(await captureEnded(other.page)).toBe(
        "✅ Capture Success!\n\nCapture finished.\n\n\n⚠️ Could not find screenshot path in output for upload",
      );
      expect(await other.page.getByTestId("last-command").innerText()).toContain('--url "https://example.com"');
    } finally {
      await other.close();
    }
  });
});

// Last: it signs the run's keychain over to that account.
describe("without an e-mail", () => {
  it("captures, then fails the upload, and keeps the file", async () => {
    await signOutThroughMenu(page);
    ws.standins.identity.control.setUser(NO_ADDRESS.id);
    await ws.signIn(page);
    await openCaptureStep(page);
    await page.getByText("Initializing blob service...").waitFor();
    await startCapture(page, ws.standins.liveSite.landingUrl, "Launch Chrome");
    const output = await captureEnded(page);
    const path = /^   Path: (.*)$/m.exec(output)![1];
    expect(output.split("\n").at(-1)).toBe("⚠️ Upload failed: User email not available for upload");
    expect(existsSync(path)).toBe(true);
    rmSync(path);
  });

  it("refuses a manual upload before it starts", async () => {
    const before = ws.callsOf("upload_bytes_to_azure").length;
    await picker().setInputFiles(upload("shot.png", "image/png", makePng(20, 10)));
    await expect.poll(() => captureOutput(page).innerText()).toBe("❌ Error: User email not available for upload");
    expect(await page.getByRole("button", { name: "Upload Image" }).isEnabled()).toBe(true);
    expect(await picker().evaluate((input: HTMLInputElement) => input.value)).toBe("");
    expect(ws.callsOf("upload_bytes_to_azure").length).toBe(before);
  });
});
