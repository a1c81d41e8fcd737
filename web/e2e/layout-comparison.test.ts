// The Compare step in Chromium on the road build, signed in through the
// host: a frame and a capture in the storage emulator chosen through the
// Extract and Capture steps, the fake backend's comparison and its
// scenarios, the output folder read through the real storage commands, and
// the analysis viewer.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { chooseCapture, chooseFrame, footerNext, openExtractStep, reopenCompareStep } from "./capture-session";
import { startWorkspace, type WorkspaceSession } from "./workspace-session";

const FRAME = "Desktop_1440x1024.png";
const CAPTURE = "chrome_capture_20261216_120000_000001_1.png";
const BASE = CAPTURE.replace(".png", "");

let ws: WorkspaceSession;
let page: Page;
let U: string;

const compareButton = () => page.getByRole("button", { name: /^(Compare Layouts|Comparing Layouts\.\.\.)$/ });
const errorBox = () => page.getByTestId("comparison-error");
const results = () => page.getByRole("region", { name: "Comparison Results" });
const comparisons = () => ws.standins.backend.control.requests.filter((r) => r.path.endsWith("/error_detection"));

// Runs one comparison and waits until the button is free again.
async function compare(): Promise<void> {
  await compareButton().click();
  await page.getByRole("button", { name: "Compare Layouts" }).waitFor({ timeout: 30000 });
}

beforeAll(async () => {
  ws = await startWorkspace({ user: "alice" });
  const { control } = ws.standins.backend;
  await control.clearFolder("alice");
  U = control.userFolder("alice");
  await control.seed([
    { container: "figma-extracts", name: `${U}AbC123xyz0/${FRAME}`, png: { width: 1440, height: 1024, seed: 1 } },
    { container: "web-extracts", name: `${U}${CAPTURE}`, png: { width: 1440, height: 1024, seed: 2 } },
  ]);
  ({ page } = await ws.open());
  await ws.signIn(page);

  // Reached through the panels' own Next: nothing chosen yet.
  await openExtractStep(page);
  await footerNext(page).click();
  await footerNext(page).click();
  await page.getByRole("heading", { name: "Layout Comparison" }).waitFor();
  expect(await compareButton().isDisabled()).toBe(true);
  expect(await page.getByText("No Figma image selected").count()).toBe(1);
  expect(await page.getByText("No web capture selected").count()).toBe(1);

  await openExtractStep(page);
  await chooseFrame(page, FRAME);
  await footerNext(page).click();
  await chooseCapture(page, CAPTURE);
  await footerNext(page).click();
  await page.getByRole("heading", { name: "Layout Comparison" }).waitFor();
});

afterAll(async () => {
  await ws?.stop();
});

describe("a comparison", () => {
  it("sends the two paths, then opens the viewer on its own error map and report", async () => {
    await page.getByRole("img", { name: "Selected Figma design" }).waitFor();
    await page.getByRole("img", { name: "Selected web capture" }).waitFor();
    expect(await page.getByText("1440 × 1024px").count()).toBe(2);
    await compareButton().click();
    await page.getByRole("button", { name: "Comparing Layouts..." }).waitFor();
    await page.getByRole("button", { name: "Compare Layouts" }).waitFor({ timeout: 30000 });

    const [sent] = comparisons();
    expect(sent.body).toBe(
      JSON.stringify({
        target_image_path: `figma-extracts/${U}AbC123xyz0/${FRAME}`,
        current_image_path: `web-extracts/${U}${CAPTURE}`,
        app_user: "alice@contoso.quorvend.test",
        threshold: 25,
        min_region_area: 200,
      }),
    );
    expect(sent.headers["content-type"]).toBe("application/json");

    const viewer = results().getByTestId("analysis-viewer");
    await viewer.waitFor();
    expect(await viewer.getByTestId("image-title").innerText()).toBe(`${BASE}_error_map.png`);
    await expect.poll(() => viewer.locator("[data-issue-box]").count()).toBe(3);

    await viewer.getByRole("switch").click();
    expect(await viewer.getByTestId("image-title").innerText()).toBe("Visual Regression");
    const regression = viewer.getByRole("img", { name: "Visual Regression" });
    expect(await regression.evaluate((img: HTMLImageElement) => new URL(img.src).pathname)).toMatch(/_vis_regr\.png$/);
    expect(await viewer.locator("[data-issue-box]").count()).toBe(0);

    const text = await results().locator("dl").innerText();
    expect(text).toContain("Similarity Score\n87.46%");
    expect(text).toContain("Differences Detected\n3");
    const explanation = await page.getByTestId("comparison-explanation").evaluate((node) => node.textContent);
    expect(explanation).toMatch(/^Found 3 differences between the design and the capture:\n {2}1\. {2}Missing/);
    expect(explanation).toContain("\n\nSimilarity:    87.456%");
    const annotated = results().getByRole("img", { name: "Annotated comparison" });
    await expect.poll(() => annotated.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(24);
    await results().getByText("View Raw Details").click();
    expect(JSON.parse(await page.getByTestId("comparison-details").innerText())).toMatchObject({ threshold: 25, min_region_area: 200 });
  });

  it("reads only its own folder when the answer names it without its slash", async () => {
    ws.standins.backend.control.set({ compare: { outputFolder: "no-slash" } });
    await reopenCompareStep(page);
    await compare();
    ws.standins.backend.control.reset();
    const viewer = results().getByTestId("analysis-viewer");
    await viewer.waitFor();
    expect(await viewer.getByTestId("image-title").innerText()).toBe(`${BASE}_error_map.png`);
  });
});

// Whether the element stands in the viewport below the fixed header: wholly,
// or, when it is taller than the view, with its top near the header.
async function inView(target: Locator): Promise<boolean> {
  const box = (await target.boundingBox())!;
  const header = (await page.locator("header").first().boundingBox())!;
  const viewport = page.viewportSize()!.height;
  const below = header.y + header.height;
  const fits = box.y + box.height <= viewport + 1;
  return box.y >= below - 1 && (fits || box.y <= below + 48);
}

describe("new content comes into view", () => {
  it("opens the next step at its top, not where the last step was left", async () => {
    // The footer's Next stands at the Capture step's bottom: the page is
    // scrolled there to click it.
    await reopenCompareStep(page);
    expect(await page.evaluate(() => document.documentElement.scrollHeight > window.innerHeight)).toBe(true);
    expect(await inView(page.getByRole("navigation", { name: "Workspace steps" }))).toBe(true);
    expect(await inView(page.getByRole("heading", { name: "Layout Comparison" }))).toBe(true);
  });

  it("brings the results into view when they appear, and the chosen issue's details", async () => {
    await reopenCompareStep(page);
    await compare();
    await results().getByTestId("analysis-viewer").waitFor();
    expect(await inView(results())).toBe(true);

    // The details open below the image and the list.
    const row = results().locator('[data-issue-row="1"]');
    await row.click();
    const details = page.getByTestId("issue-details");
    await details.waitFor();
    expect(await inView(details)).toBe(true);
  });
});

describe("answers the viewer cannot draw", () => {
  const images = [`${BASE}_error_map.png`, `${BASE}_vis_regr.png`];
  it.each([
    ["no output folder", { outputFolder: "none" as const }, null],
    ["a report without corrections, and an image in capitals", { report: "no-corrections" as const, capitalPng: true }, [...images, `${BASE}_errors_report.json`]],
    ["a report that is not JSON", { report: "invalid" as const }, images],
    ["a report whose corrections are null", { report: "null-corrections" as const }, [...images, `${BASE}_errors_report.json`]],
  ])("%s", async (_name, shape, listed) => {
    ws.standins.backend.control.set({ compare: shape });
    await reopenCompareStep(page);
    await compare();
    ws.standins.backend.control.reset();
    await results().getByText("Similarity Score").waitFor();
    expect(await results().getByTestId("analysis-viewer").count()).toBe(0);
    const files = results().getByTestId("comparison-files");
    if (listed === null) {
      expect(await files.count()).toBe(0);
      return;
    }
    expect(await files.getByRole("heading").innerText()).toBe(`Output Files (${listed.length})`);
    expect(await files.locator("figcaption, p").allInnerTexts()).toEqual(listed);
    expect(await results().getByText("X.PNG").count()).toBe(0);
  });
});

describe("a comparison that fails", () => {
  it.each([
    ["500 with 503", { status: 500, json: { detail: "Upstream answered 503" } },
      "The analysis service is temporarily unavailable. This can happen when the service is starting up (cold start) or is experiencing high load.\n\nPlease wait 30-60 seconds and try again. If the problem persists, the backend service may need attention."],
    ["500 without detail", { status: 500, json: {} }, "The backend service encountered an error.\n\nAn internal server error occurred. Please try again later."],
    ["401", { status: 401, json: { detail: "Invalid or expired token" } }, "Authentication failed.\n\nYour session may have expired. Please log out and log in again."],
    ["504 timeout", { status: 504, json: { detail: "Gateway Timeout" } },
      "The analysis request timed out.\n\nThe image analysis is taking longer than expected. Please try with smaller images or try again later."],
    ["422 with a text", { status: 422, json: { detail: "Images differ in size" } }, "Images differ in size"],
    ["422 with a list", { status: 422, json: { detail: [{ loc: ["body", "threshold"], msg: "Input should be 25" }] } },
      'Failed to compare images\n\n[{"loc":["body","threshold"],"msg":"Input should be 25"}]'],
  ])("%s", async (_name, answer, expected) => {
    ws.standins.backend.control.set({ compare: answer });
    await reopenCompareStep(page);
    await compare();
    expect(await errorBox().innerText()).toBe(expected);
    expect(await results().count()).toBe(0);
    const retry = page.getByRole("button", { name: "Retry Comparison" });
    expect(await retry.count()).toBe(expected.includes("temporarily unavailable") ? 1 : 0);
    if ((await retry.count()) === 1) {
      // The same body again; this time the backend compares.
      const first = comparisons().at(-1)!.body;
      ws.standins.backend.control.set({ compare: null });
      await retry.click();
      await page.getByRole("button", { name: "Compare Layouts" }).waitFor({ timeout: 30000 });
      expect(comparisons().at(-1)!.body).toBe(first);
      await results().getByTestId("analysis-viewer").waitFor();
      expect(await errorBox().count()).toBe(0);
    }
    ws.standins.backend.control.reset();
  });

  it("starts afresh when the step is left during a comparison", async () => {
    ws.standins.backend.control.set({ compareDelayMs: 2500 });
    await reopenCompareStep(page);
    await compareButton().click();
    await page.getByRole("button", { name: "Comparing Layouts..." }).waitFor();
    await reopenCompareStep(page);
    // The answer comes while the new panel shows, and is not its own: wait
    // until the backend has sent it, the host has answered the page and the
    // page has run a task after that.
    await expect.poll(() => comparisons().at(-1)?.status ?? null, { timeout: 60000 }).not.toBeNull();
    await expect.poll(() => ws.bridge.calls.filter((call) => call.outcome === "pending").length, { timeout: 60000 }).toBe(0);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    ws.standins.backend.control.reset();
    expect(await results().count()).toBe(0);
    expect(await errorBox().count()).toBe(0);
    expect(await page.getByRole("button", { name: "Compare Layouts" }).isEnabled()).toBe(true);
  });
});
