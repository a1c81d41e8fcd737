// The whole road in the real app window (build/quorvend-road under the
// window harness), offline against the stand-ins: sign-in through the
// system browser and the second-launch hand-over, a Figma extraction, a
// frame, a real capture of the live site, its upload and cleanup, the
// comparison, the viewer, both copy formats read back from the X clipboard,
// the error map's download, the new project on the dashboard, the profile
// and sign-out. Then no secret of the run is found in anything it wrote.
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { aiReportText, devReportText } from "@/lib/report-export";
import type { ComparisonReport } from "@/lib/comparison-report";
import { pngSize } from "../../tests/standins/png.mjs";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { startWindow, type AppWindow } from "../../tests/standins/window-harness.mjs";

const run = promisify(execFile);
const FIGMA_LINK = "https://www.figma.com/design/AbC123xyz0/Landing-page";
const FRAME = "Desktop_1440x1024.png";
const ENTER = "\uE007";
// The web view answers a write before the X selection holds the new text,
// so a read right after the confirmation may still see the previous one.
const CLIPBOARD_WAIT = { timeout: 30000, interval: 300 };

let standins: StandIns;
let window: AppWindow;
let folder: string;
let downloads: string;

beforeAll(async () => {
  standins = await startStandIns({ user: "alice" });
  await standins.backend.control.clearFolder("alice");
  // The web view saves downloads into the user's download folder.
  folder = mkdtempSync(join(process.env.QV_TEST_RUN_DIR || tmpdir(), "road-window-"));
  downloads = join(folder, "downloads");
  const config = join(folder, "config");
  mkdirSync(downloads);
  mkdirSync(config);
  writeFileSync(join(config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  window = await startWindow({ standins, env: { XDG_CONFIG_HOME: config } });
});

afterAll(async () => {
  await window?.close();
  await standins?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

async function accounts(service: string): Promise<string[]> {
  const { stderr } = await run("secret-tool", ["search", "--all", "service", service]).catch((error) => error);
  return [...String(stderr ?? "").matchAll(/^attribute\.account = (.*)$/gm)].map((match) => match[1]);
}

const shows = (text: string) => `return document.body && document.body.innerText.includes(${JSON.stringify(text)});`;

// A real WebDriver click on the first element matching `css` whose text is
// (or, with `partial`, contains) `text`: the page marks it and scrolls it to
// the middle (the dashboard's header is fixed and would cover an element
// scrolled just into view), the driver clicks it.
async function clickText(css: string, text: string, { partial = false } = {}): Promise<void> {
  const found = await window.waitFor<boolean>(
    `const wanted = ${JSON.stringify(text)};
     const hit = [...document.querySelectorAll(${JSON.stringify(css)})].find((el) => {
       const own = el.textContent.trim();
       return ${partial ? "own.includes(wanted)" : "own === wanted"} && !el.disabled;
     });
     document.querySelectorAll("[data-qv-click]").forEach((el) => el.removeAttribute("data-qv-click"));
     if (!hit) return false;
     hit.setAttribute("data-qv-click", "");
     hit.scrollIntoView({ block: "center" });
     return true;`,
    { what: `a ${css} reading ${text}` },
  );
  expect(found).toBe(true);
  await window.click("[data-qv-click]");
}

describe("the road in the app window", () => {
  it("goes from sign-in through a capture and a comparison to sign-out, and leaks nothing", async () => {
    const { control } = standins.backend;
    const U = control.userFolder("alice");

    // Sign-in: the card's button, the system browser, the second launch.
    await window.navigate("quorvend://localhost/");
    await window.waitFor(shows("Sign In with Azure AD"), { what: "the sign-in card" });
    await clickText("button", "Sign In with Azure AD");
    await window.waitFor(shows("New Comparison"), { timeoutMs: 30000, what: "the dashboard" });
    expect(standins.browser.log().map((entry) => entry.action)).toEqual(["handed-over"]);

    // Extract: the Figma link, then the frames.
    await clickText("button", "New Comparison");
    await window.type('input[placeholder="https://www.figma.com/design/FILE_KEY/File-name"]', FIGMA_LINK + ENTER);
    await window.waitFor(shows("SUCCESS"), { timeoutMs: 30000, what: "the extraction's success" });
    await clickText("button", "Refresh");
    await clickText("button", FRAME, { partial: true });
    await window.waitFor(shows("Dimensions stored globally"), { what: "the chosen frame" });
    await clickText("main button", "Next");

    // Capture: the live site at the frame's size, uploaded and cleaned up.
    await window.waitFor(shows("Web Capture Gallery"), { what: "the Capture step" });
    expect(await window.execute(shows("No Dimensions Selected"))).toBe(false);
    await window.type("#capture-url", standins.liveSite.landingUrl);
    await clickText("button", "Launch Chrome", { partial: true });
    await window.waitFor(shows("🔄 Gallery refreshed with new capture"), { timeoutMs: 90000, what: "the capture's end" });
    const output = await window.text("[data-testid=capture-output]");
    expect(output).toContain("✅ Capture Success!");
    expect(output).toMatch(/^🧹 Successfully deleted local file: /m);
    const path = /^ {3}Path: (.*)$/m.exec(output)![1];
    const file = path.slice(path.lastIndexOf("/") + 1);
    expect(existsSync(path)).toBe(false);
    expect(pngSize((await control.read("web-extracts", `${U}${file}`))!)).toEqual({ width: 1440, height: 1024 });
    expect(await window.text("[data-testid=last-command]")).toBe(
      `python launch_chrome_webdriver.py --url "${standins.liveSite.landingUrl}" --headless --scroll --wait 2 --width 1440 --length 1024`,
    );
    await clickText("ul[aria-label=Captures] button", file, { partial: true });
    await window.waitFor(shows("✓ Selected for Layout Comparison"), { what: "the chosen capture" });
    await clickText("main button", "Next");

    // Compare: the viewer with its boxes over the loaded error map.
    await clickText("button", "Compare Layouts");
    await window.waitFor(`return document.querySelectorAll("[data-issue-box]").length === 3;`, {
      timeoutMs: 60000,
      what: "the viewer's three boxes",
    });
    const errorMap = await window.execute<[number, number]>(
      `const img = document.querySelector("[data-testid=image-area] img"); return [img.naturalWidth, img.naturalHeight];`,
    );
    expect(errorMap).toEqual([1440, 1024]);

    // A chip filters, a box opens its details.
    await clickText("[data-testid=issue-types] button", "color mismatch: 1");
    await window.waitFor(`return document.querySelectorAll("[data-issue-box]").length === 1;`, { what: "the filtered box" });
    await window.click("[data-issue-box]");
    await window.waitFor(shows("Issue Details"), { what: "the issue's details" });
    expect(await window.text("[data-testid=issue-details]")).toContain("Color mismatch in the hero heading text");
    await clickText("[data-testid=issue-types] button", "color mismatch: 1", { partial: true });

    // Both copy formats, read back from the X clipboard.
    const [reportBlob] = (await control.list("comparisons-done", U)).filter((blob) => blob.name.endsWith("_errors_report.json"));
    const report = JSON.parse((await control.read("comparisons-done", reportBlob.name))!.toString("utf8")) as ComparisonReport;
    await window.click('button[title="Copy technical JSON format for developers"]');
    await window.waitFor(shows("DEV format copied!"), { what: "the DEV copy" });
    await expect.poll(() => window.clipboardText(), CLIPBOARD_WAIT).toBe(devReportText(report));
    await window.click('button[title="Copy natural language format for AI assistants"]');
    await window.waitFor(shows("AI format copied!"), { what: "the AI copy" });
    await expect.poll(() => window.clipboardText(), CLIPBOARD_WAIT).toBe(aiReportText(report));

    // The error map's download: the blob's bytes, and the window stays.
    const [mapBlob] = (await control.list("comparisons-done", U)).filter((blob) => blob.name.endsWith("_error_map.png"));
    await window.click('button[title="Download Error Map"]');
    const saved = join(downloads, "error_map.png");
    const blobBytes = (await control.read("comparisons-done", mapBlob.name))!;
    // The file is made when the download starts and filled as it runs.
    await expect
      .poll(() => existsSync(saved) && Buffer.compare(readFileSync(saved), blobBytes) === 0, { timeout: 60000 })
      .toBe(true);
    expect(readdirSync(downloads)).toEqual(["error_map.png"]);
    expect(await window.url()).toBe("quorvend://localhost/");

    // Home: the new project, a Chrome capture with its three errors.
    await clickText("nav button", "Back");
    await window.waitFor(`return [...document.querySelectorAll("li")].some((li) => li.innerText.includes("_error_map.png"));`, {
      what: "the new project",
    });
    const row = await window.execute<string>(
      `return [...document.querySelectorAll("li")].find((li) => li.innerText.includes("_error_map.png")).innerText;`,
    );
    expect(row).toContain("Chrome");
    expect(row).toContain("3 errors");

    // The profile, and back.
    await window.click("header button[aria-haspopup=menu]");
    await window.click('a[href="/profile"]');
    await window.waitFor(shows("Manage your account settings and preferences"), { what: "the profile page" });
    await window.waitFor(`return [...document.querySelectorAll("input")].some((i) => i.value === "alice@contoso.quorvend.test");`, {
      what: "the profile's e-mail",
    });
    await window.hookConsole();
    await window.execute("history.back(); return null;");
    await window.waitFor(shows("New Comparison"), { what: "the dashboard again" });
    await window.hookConsole();

    // Sign-out empties both keychain services.
    await window.click("header button[aria-haspopup=menu]");
    await clickText("[role=menu] button", "Sign Out", { partial: true });
    await window.waitFor(shows("Sign In with Azure AD"), { what: "the sign-in card after sign-out" });
    await expect.poll(() => accounts("TheQuorvendDesktop")).toEqual([]);
    await expect.poll(() => accounts("the_quorvend_backend_api")).toEqual([]);

    // The secrets scan: no token, code, verifier, state or SAS signature of
    // the run in the app's output, the page console or the stand-ins' logs.
    const { table } = standins;
    expect(table.leaksIn(window.output())).toEqual([]);
    expect(table.leaksIn(JSON.stringify(await window.consoleLines()))).toEqual([]);
    expect(table.leaksIn(JSON.stringify(control.requests))).toEqual([]);
    expect(table.leaksIn(JSON.stringify(standins.identity.control.requests))).toEqual([]);
    expect(table.leaksIn(JSON.stringify(standins.browser.log()))).toEqual([]);
    expect(table.leaksIn(JSON.stringify(standins.liveSite.requests))).toEqual([]);
    expect(table.leaksIn(JSON.stringify(standins.proxy.log))).toEqual([]);
  }, 300000);
});
