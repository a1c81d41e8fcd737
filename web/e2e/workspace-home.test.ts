// The dashboard's home view in Chromium on the road build, signed in through
// the host: projects seeded into the storage emulator, listed through the
// fake backend's SAS and the real storage commands, and each report kind's
// details.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { SMALL_REPORT } from "../tests/fixtures/reports";
import { dashboardShown, startWorkspace, type WorkspaceSession } from "./workspace-session";

let ws: WorkspaceSession;
let page: Page;
let U: string;

const ERROR_LIST = {
  summary: { total_errors: 2, missing_elements: 1, extra_elements: 0, changed_elements: 1, critical_issues: 1, major_issues: 0, minor_issues: 1 },
  errors: [
    {
      error_id: 7,
      type: "missing",
      severity: "critical",
      element_type: "button",
      description: "The sign-up button is missing",
      position: { x: 40, y: 80, bbox: { width: 120, height: 32 }, grid_row: 2, grid_col: 3 },
      size: { width: 120, height: 32, area: 3840 },
      changes: ["add the button"],
      html_css_fixes: [".signup { display: block; }"],
    },
    { error_id: 8, type: "changed", severity: "minor", element_type: "text", description: "The heading is lighter" },
  ],
};
const SCORE = { comparison_score: 0.873, differences_detected: 4, grid_size: 16, explanation: "Two regions differ.\nBoth are small." };

beforeAll(async () => {
  ws = await startWorkspace({ user: "alice" });
  const { control } = ws.standins.backend;
  await control.clearFolder("alice");
  await control.clearFolder("capitals");
  U = control.userFolder("alice");
  const png = { width: 1440, height: 1024 };
  await control.seed([
    { container: "comparisons-done", name: `${U}errors/page_edge.json`, json: ERROR_LIST },
    { container: "comparisons-done", name: `${U}out/r_20261216_101500.json`, json: SCORE },
    { container: "comparisons-done", name: `${U}cmp_1/chrome_capture_errors_report.json`, json: SMALL_REPORT },
  ]);
  // Oldest first, a second apart: the emulator's times have one-second
  // resolution.
  await control.seed(
    [
      { container: "comparisons-done", name: `${U}old/first.png`, png },
      { container: "comparisons-done", name: `${U}old/second.png`, png },
      { container: "comparisons-done", name: `${U}errors/page_edge.png`, png },
      { container: "comparisons-done", name: `${U}chrome_20261216_101500.png`, png },
      { container: "comparisons-done", name: `${U}bare/plain.png`, png },
      { container: "comparisons-done", name: `${U}cmp_1/chrome_capture_error_map.png`, png },
      { container: "comparisons-done", name: `${U}cmp_1/chrome_capture_vis_regr.png`, png },
      { container: "comparisons-done", name: `${control.userFolder("capitals")}theirs.png`, png },
    ],
    { apartMs: 1100 },
  );
  ({ page } = await ws.open());
  await ws.signIn(page);
});

afterAll(async () => {
  await ws?.stop();
});

const rows = () => page.getByRole("list", { name: "Recent comparisons" }).getByRole("listitem");
const dialog = () => page.getByRole("dialog", { name: "Comparison Details" });

async function openDetails(name: string): Promise<Locator> {
  await rows().filter({ hasText: name }).getByRole("button", { name: "See details" }).click();
  return dialog();
}

async function closeDetails() {
  await dialog().getByRole("button", { name: "Close", exact: true }).click();
  await dialog().waitFor({ state: "detached" });
}

describe("the home view", () => {
  it("lists the user's five newest comparisons with their chips, dates and summaries", async () => {
    await expect.poll(() => rows().count()).toBe(5);
    const texts = await rows().allInnerTexts();
    expect(texts.map((text) => text.split("\n")[0])).toEqual([
      "chrome_capture_error_map.png",
      "plain.png",
      "chrome_20261216_101500.png",
      "page_edge.png",
      "second.png",
    ]);
    // Chips: "chrome" in the name is tested before "edge".
    const chips = texts.map((text) => text.match(/\b(Chrome|Edge)\b/)?.[1] ?? "");
    expect(chips).toEqual(["Chrome", "", "Chrome", "Edge", ""]);
    for (const text of texts) expect(text).toContain("Just now");
    const summaries = await page.getByTestId("project-summary").allInnerTexts();
    expect(summaries.map((text) => text.replace(/\s+/g, " ").trim())).toEqual(["3 errors", "87% match", "2 errors"]);
    expect(await page.getByText("theirs.png").count()).toBe(0);
    expect(await page.getByText("vis_regr").count()).toBe(0);
  });

  it("opens a comparison report in the analysis viewer over its image from the emulator", async () => {
    const details = await openDetails("chrome_capture_error_map.png");
    const viewer = details.getByTestId("analysis-viewer");
    await viewer.waitFor();
    await expect.poll(() => viewer.locator("[data-issue-box]").count()).toBe(3);
    const image = viewer.getByRole("img", { name: "chrome_capture_error_map.png" });
    expect(await image.evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight])).toEqual([1440, 1024]);
    expect(await details.getByRole("heading", { name: "Visual Comparison" }).count()).toBe(0);
    expect(await details.getByText("No JSON analysis data available for this comparison.").count()).toBe(0);

    // File facts: the listing's size and time.
    const [stored] = await ws.standins.backend.control.list("comparisons-done", `${U}cmp_1/chrome_capture_error_map.png`);
    const expectedDate = await page.evaluate((time) => new Date(time).toLocaleString(), stored.lastModified!.toISOString());
    const facts = await details.locator("dl").first().innerText();
    expect(facts).toContain(expectedDate);
    expect(facts).toContain(`${(stored.size / 1024).toFixed(1)} KB`);

    await details.getByText("View Raw JSON Data").click();
    expect(JSON.parse(await details.locator("pre").innerText())).toEqual(SMALL_REPORT);
    await closeDetails();
  });

  it("shows an error list's tiles and cards, and the image beside them", async () => {
    const details = await openDetails("page_edge.png");
    const tiles = Object.fromEntries(
      await details.locator("[data-tile]").evaluateAll((all) => all.map((tile) => [tile.getAttribute("data-tile"), tile.firstElementChild?.textContent])),
    );
    // Critical and Minor above 0 are shown; Major at 0 is not.
    expect(tiles).toEqual({ "Total Errors": "2", Missing: "1", Extra: "0", Changed: "1", Critical: "1", Minor: "1" });
    await details.getByText("Detailed Errors (2)").waitFor();
    const cards = await details.getByTestId("report-error").allInnerTexts();
    expect(cards[0]).toMatch(/MISSING[\s\S]*#7[\s\S]*CRITICAL[\s\S]*button/);
    expect(cards[0]).toContain("Position: (40, 80) | BBox: 120×32 | Grid: Row 2, Col 3");
    expect(cards[0]).toContain("Size: 120×32 (3840 px²)");
    expect(cards[0]).toContain("• add the button");
    expect(cards[1]).not.toContain("Position:");
    const firstCard = details.getByTestId("report-error").first();
    await firstCard.getByText("Suggested Fixes (1)").click();
    await firstCard.getByText(".signup { display: block; }").waitFor();
    const image = details.getByRole("img", { name: "page_edge.png" });
    await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(1440);
    await closeDetails();
  });

  it("shows a score report found by its time stamp, and a project without a report", async () => {
    let details = await openDetails("chrome_20261216_101500.png");
    const tiles = await details.locator("[data-tile]").allInnerTexts();
    expect(tiles.map((tile) => tile.replace(/\s+/g, " "))).toEqual(["87% Match Score", "4 Differences", "16 Grid Size"]);
    const explanation = details.getByRole("heading", { name: "Explanation" }).locator("xpath=following-sibling::p");
    expect(await explanation.innerText()).toBe("Two regions differ.\nBoth are small.");
    await details.getByRole("button", { name: "Close details" }).click();
    await dialog().waitFor({ state: "detached" });

    details = await openDetails("plain.png");
    await details.getByText("No JSON analysis data available for this comparison.").waitFor();
    expect(await details.getByText("Analysis Results").count()).toBe(0);
    await details.getByRole("heading", { name: "Visual Comparison" }).waitFor();
    await closeDetails();
  });

  it("opens the full image in the system browser", async () => {
    const details = await openDetails("plain.png");
    const before = ws.callsOf("shell_open").length;
    await details.getByRole("link", { name: "Open Full Image" }).click();
    await expect.poll(() => ws.callsOf("shell_open").length).toBe(before + 1);
    const opened = String(ws.callsOf("shell_open").at(-1)!.args.path);
    const url = new URL(opened);
    // The host percent-encodes blob names in the URLs it builds ("@" too).
    const encoded = encodeURI(U).replaceAll("@", "%40");
    expect(`${url.origin}${url.pathname}`).toBe(`https://devstoreaccount1.blob.quorvend.test/comparisons-done/${encoded}bare/plain.png`);
    expect(url.searchParams.get("sig")).not.toBeNull();
    // The system-browser stand-in got it (its log leaves the query out).
    await expect.poll(() => ws.standins.browser.log().at(-1)?.url.split("?")[0]).toBe(`${url.origin}${url.pathname}`);
    // The page stays where it was.
    expect(page.url()).toBe(`${ws.site.origin}/`);
    expect(await details.getByRole("alert").count()).toBe(0);

    // With no browser to open it, the dialog says so.
    ws.standins.browser.refuse(true);
    try {
      await details.getByRole("link", { name: "Open Full Image" }).click();
      await details
        .getByRole("alert")
        .getByText("Could not open the image in the browser: Failed to open it: xdg-open ended with status 3 (no program to open it was found)", { exact: true })
        .waitFor();
    } finally {
      ws.standins.browser.refuse(false);
    }
    await closeDetails();
  });

  it("holds the keyboard in the details dialog until Escape gives it back to its row", async () => {
    // The focused element: its name, and whether it lies in the dialog.
    const focused = () =>
      page.evaluate(() => {
        const active = document.activeElement as HTMLElement | null;
        const name = active?.getAttribute("aria-label") || active?.innerText?.trim() || active?.tagName;
        return { name, inDialog: Boolean(active?.closest("[role=dialog]")), isDialog: active?.getAttribute("role") === "dialog" };
      });
    const opener = rows().filter({ hasText: "plain.png" }).getByRole("button", { name: "See details" });
    await opener.click();
    await dialog().waitFor();
    expect(await focused()).toMatchObject({ isDialog: true });
    // From the dialog on through its controls (the scrolling body may take
    // a stop of its own) and round from the last to the first.
    const names: string[] = [];
    for (let press = 0; press < 6; press++) {
      await page.keyboard.press("Tab");
      const now = await focused();
      expect(now.inDialog, `press ${press} on ${now.name}`).toBe(true);
      names.push(String(now.name));
    }
    expect(names[0]).toBe("Close details");
    const last = names.indexOf("Open Full Image");
    expect(names.slice(0, last)).toContain("Close");
    expect(names[last + 1]).toBe("Close details");
    // And back from the first to the last.
    await dialog().getByRole("button", { name: "Close details" }).focus();
    await page.keyboard.press("Shift+Tab");
    expect(await focused()).toMatchObject({ name: "Open Full Image", inDialog: true });
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    expect(await opener.evaluate((button) => button === document.activeElement)).toBe(true);

    // A dialog full of controls (the analysis viewer): Tab never leaves it.
    const viewerOpener = rows().filter({ hasText: "chrome_capture_error_map.png" }).getByRole("button", { name: "See details" });
    await viewerOpener.click();
    await dialog().getByTestId("analysis-viewer").waitFor();
    const seen = new Set<string>();
    for (let press = 0; press < 40; press++) {
      await page.keyboard.press(press % 7 === 6 ? "Shift+Tab" : "Tab");
      const now = await focused();
      expect(now.inDialog, `press ${press} on ${now.name}`).toBe(true);
      seen.add(String(now.name));
    }
    expect(seen.size).toBeGreaterThan(3);
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    expect(await viewerOpener.evaluate((button) => button === document.activeElement)).toBe(true);
  });

  it("shows why the projects could not be listed, and lists them again on the next visit", async () => {
    const { control } = ws.standins.backend;
    control.set({ sas: { status: 403, json: { detail: "User mismatch" } } });
    await page.reload();
    await dashboardShown(page);
    const alert = page.locator("main [role=alert]");
    await alert.waitFor();
    expect(await alert.innerText()).toMatch(/^Could not load recent comparisons: Failed to list blobs in comparisons-done: .*User mismatch/);
    // The backend's detail as the cause, not the relay's answer with its headers.
    expect(await alert.innerText()).toBe("Could not load recent comparisons: Failed to list blobs in comparisons-done: User mismatch");
    expect(await page.getByText("No projects yet").count()).toBe(0);

    control.reset();
    await page.getByRole("button", { name: "New Comparison" }).click();
    await page.getByRole("navigation", { name: "Workspace steps" }).getByRole("button", { name: "Back" }).click();
    await expect.poll(() => rows().count()).toBe(5);
    expect(await page.locator("main [role=alert]").count()).toBe(0);
  });
});
