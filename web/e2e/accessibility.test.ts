// axe-core over every route of the road build in Chromium, light and dark:
// the signed-out documents as a browser opens them, and the signed-in
// workspace through the host (home, the details dialog with the analysis
// viewer, each step with its content, profile, help, developer pages).
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { SMALL_REPORT } from "../tests/fixtures/reports";
import { chooseCapture, chooseFrame, footerNext, openExtractStep } from "./capture-session";
import { dashboardShown, startWorkspace, type WorkspaceSession } from "./workspace-session";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const FRAME = "Desktop_1440x1024.png";
const CAPTURE = "chrome_capture_20261216_120000_000001_1.png";
const SCHEMES = ["light", "dark"] as const;
type Scheme = (typeof SCHEMES)[number];

let ws: WorkspaceSession;
let page: Page;

// axe-core's findings on the page as it stands, one line per rule with the
// elements it names. The source goes in through the debugging protocol, which
// the page's content-security policy does not govern.
async function axeFindings(on: Page): Promise<string[]> {
  if (!(await on.evaluate(() => "axe" in window))) await on.evaluate(axeSource);
  return on.evaluate(async () => {
    type Check = { data?: { fgColor?: string; bgColor?: string; contrastRatio?: number } | null };
    type Finding = { id: string; impact: string | null; nodes: Array<{ target: unknown[]; html: string; any: Check[] }> };
    const axe = (window as unknown as { axe: { run(context: Document): Promise<{ violations: Finding[] }> } }).axe;
    const { violations } = await axe.run(document);
    // An element by its selector and the head of its markup; a contrast
    // finding with its two colours and their ratio.
    const named = (node: Finding["nodes"][number]) => {
      const colours = node.any.find((check) => check.data?.contrastRatio !== undefined)?.data;
      const contrast = colours ? ` ${colours.fgColor} on ${colours.bgColor} = ${colours.contrastRatio}` : "";
      return `${node.target.join(" ")} ${node.html.slice(0, 100)}${contrast}`;
    };
    return violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map(named).join(" | ")}`);
  });
}

// The page is in the colour scheme asked for (the theme follows the system).
async function expectScheme(on: Page, scheme: Scheme): Promise<void> {
  expect(await on.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(scheme === "dark");
}

beforeAll(async () => {
  ws = await startWorkspace({ user: "alice" });
  const { control } = ws.standins.backend;
  await control.clearFolder("alice");
  const U = control.userFolder("alice");
  await control.seed([
    { container: "figma-extracts", name: `${U}AbC123xyz0/${FRAME}`, png: { width: 1440, height: 1024, seed: 1 } },
    { container: "web-extracts", name: `${U}${CAPTURE}`, png: { width: 1440, height: 1024, seed: 2 } },
    { container: "comparisons-done", name: `${U}cmp_1/chrome_capture_errors_report.json`, json: SMALL_REPORT },
    { container: "comparisons-done", name: `${U}cmp_1/chrome_capture_error_map.png`, png: { width: 1440, height: 1024 } },
  ]);
  ({ page } = await ws.open());
  await ws.signIn(page);
});

afterAll(async () => {
  await ws?.stop();
});

// Each signed-out document with the state it settles in.
const SIGNED_OUT: Array<[string, (on: Page) => Promise<unknown>]> = [
  ["/", (on) => on.getByRole("button", { name: "Sign In with Azure AD" }).waitFor()],
  ["/profile", (on) => on.getByText("Please sign in to view your profile.").waitFor()],
  ["/help", (on) => on.getByRole("tab").first().waitFor()],
  ["/auth/callback", (on) => on.getByText("No authorization code received. Please try logging in again.").waitFor()],
  ["/auth/backend-callback", (on) => on.getByText("No authorization code received").waitFor()],
  ["/test-azure", (on) => on.getByRole("button", { name: "Run Connection Tests" }).waitFor()],
  ["/auth-example-simple", (on) => on.getByTestId("oauth-example-card").waitFor()],
  ["/404", (on) => on.getByText("This page could not be found.").waitFor()],
];

describe.each(SCHEMES)("axe-core, %s", (scheme) => {
  it.each(SIGNED_OUT)("finds nothing on %s signed out", async (route, settled) => {
    const context = await ws.site.browser.newContext({ colorScheme: scheme });
    try {
      const signedOut = await context.newPage();
      await signedOut.goto(ws.site.origin + route, { waitUntil: "networkidle" });
      await settled(signedOut);
      if (route !== "/404") await expectScheme(signedOut, scheme);
      expect(await axeFindings(signedOut)).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it("finds nothing in the signed-in workspace, its dialog, steps and pages", async () => {
    await page.emulateMedia({ colorScheme: scheme });
    // Every place is checked before the one verdict, which names them all.
    const findings: Record<string, string[]> = {};
    const check = async (where: string) => {
      const found = await axeFindings(page);
      if (found.length > 0) findings[where] = found;
    };

    await page.goto(ws.site.origin + "/", { waitUntil: "networkidle" });
    await dashboardShown(page);
    await expectScheme(page, scheme);
    // The seeded comparison (the light run adds one of its own).
    const seeded = page.getByRole("listitem").filter({ hasText: "chrome_capture_error_map.png" }).getByRole("button", { name: "See details" });
    await seeded.waitFor();
    await check("home");

    await seeded.click();
    const viewer = page.getByRole("dialog").getByTestId("analysis-viewer");
    await viewer.waitFor();
    await expect.poll(() => viewer.locator("[data-issue-box]").count()).toBe(3);
    await check("details dialog with the viewer");
    await viewer.locator("[data-issue-box]").first().click();
    await viewer.getByRole("heading", { name: "Issue Details" }).waitFor();
    await check("the viewer with an issue chosen");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });

    await openExtractStep(page);
    await chooseFrame(page, FRAME);
    await check("Extract step with a frame chosen");
    await footerNext(page).click();
    await chooseCapture(page, CAPTURE);
    await check("Capture step with a capture chosen");
    await footerNext(page).click();
    await page.getByRole("heading", { name: "Layout Comparison" }).waitFor();
    await check("Compare step");
    await page.getByRole("button", { name: "Compare Layouts" }).click();
    await page.getByRole("region", { name: "Comparison Results" }).getByTestId("analysis-viewer").waitFor({ timeout: 30000 });
    await page.getByRole("button", { name: "Compare Layouts" }).waitFor();
    await check("Compare step with its results");

    await page.goto(ws.site.origin + "/profile", { waitUntil: "networkidle" });
    await page.getByRole("heading", { name: "Profile Settings" }).waitFor();
    await expectScheme(page, scheme);
    await check("profile, General");
    await page.getByRole("tab", { name: "Preferences" }).click();
    await page.getByRole("heading", { name: "Appearance" }).waitFor();
    await check("profile, Preferences");

    await page.goto(ws.site.origin + "/help", { waitUntil: "networkidle" });
    await page.getByRole("heading", { name: "Help & Support" }).waitFor();
    await check("help");

    await page.goto(ws.site.origin + "/test-azure", { waitUntil: "networkidle" });
    await page.getByRole("button", { name: "Run Connection Tests" }).click();
    await page.getByText(/All tests completed successfully|Test failed/).waitFor();
    await check("storage test page after a run");
    await page.goto(ws.site.origin + "/auth-example-simple", { waitUntil: "networkidle" });
    await page.getByTestId("oauth-example-card").waitFor();
    await check("sign-in example page");
    expect(findings).toEqual({});
  });
});
