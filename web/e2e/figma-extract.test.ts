// The Extract step in Chromium on the road build, signed in through the
// host: the extraction through the relay to the fake backend (which writes
// real frames into the storage emulator), its outcomes, the gallery with its
// measured frames, and the selection a chosen frame writes.
import { createServer } from "node:net";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { ROAD } from "../../tests/standins/road.mjs";
import { openUserMenu, signOutThroughMenu, startWorkspace, type WorkspacePage, type WorkspaceSession } from "./workspace-session";

const LINK = "https://www.figma.com/design/AbC123xyz0/Landing-page";
const FRAMES = ["Desktop_1440x1024.png", "Mobile_375x812.png", "Wide_1920x1080.png"];

let ws: WorkspaceSession;
let tab: WorkspacePage;
let page: Page;
let U: string;

beforeAll(async () => {
  ws = await startWorkspace({ user: "alice" });
  await ws.standins.backend.control.clearFolder("alice");
  await ws.standins.backend.control.clearFolder("capitals");
  U = ws.standins.backend.control.userFolder("alice");
  tab = await ws.open();
  page = tab.page;
  await ws.signIn(page);
  await page.getByRole("button", { name: "New Comparison" }).click();
});

afterAll(async () => {
  await ws?.stop();
});

afterEach(async () => {
  ws.standins.backend.control.reset();
  ws.standins.identity.control.reset();
  await page.unrouteAll();
});

const linkField = () => page.getByRole("textbox", { name: "Figma link" });
const extractButton = () => page.getByRole("button", { name: /Extract Design|Extracting\.\.\./ });
const badge = () => page.getByTestId("extraction-badge");
// A gallery row by its file name, as a button whose accessible name holds it.
const frameRow = (name: string) => page.getByRole("button", { name: new RegExp(`/${name.replace(/\./g, "\\.")}`) });
const details = () => page.getByLabel("Frame Details");
const stepBar = () => page.getByRole("navigation", { name: "Workspace steps" });
const extractions = () => ws.standins.backend.control.requests.filter((r) => r.path === "/figma-extractor/extract_figma");

// On the Capture step: the capture size the stored frame sets, as the
// command line of a capture shows it (of an address the host refuses at
// once, so no browser starts).
async function expectCaptureSize(width: number, height: number): Promise<void> {
  await page.getByRole("heading", { name: "Web Capture", exact: true }).waitFor();
  expect(await page.getByText("No Dimensions Selected").count()).toBe(0);
  await page.getByLabel("Website URL").fill("http://127.0.0.1/page");
  await page.getByRole("button", { name: /Launch Chrome$/ }).click();
  await page.getByText("❌ Error: Internal URLs not allowed in production").waitFor();
  expect(await page.getByTestId("last-command").innerText()).toMatch(new RegExp(`--width ${width} --length ${height}$`));
}

async function extract(link = LINK): Promise<void> {
  await linkField().fill(link);
  await extractButton().click();
  await expect.poll(() => badge().innerText()).not.toBe("PROCESSING");
}

// A loopback port where nothing listens.
async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as { port: number };
  await new Promise((resolve) => server.close(resolve));
  return port;
}

describe("the Extract step", () => {
  it("sends the trimmed link with the user's e-mail and shows the new frames after Refresh", async () => {
    await page.getByText("Share your Figma with alice@contoso.quorvend.test and paste link here").waitFor();
    expect(await linkField().getAttribute("placeholder")).toBe("https://www.figma.com/design/FILE_KEY/File-name");
    await page.getByText("No frames found").waitFor();
    await expect.poll(() => extractButton().isEnabled()).toBe(false);

    await extract(`  ${LINK} \t`);
    expect(await badge().innerText()).toBe("SUCCESS");
    await page.getByTestId("extraction-duration").waitFor();
    expect(await page.getByText(/^Image [123]$/).count()).toBe(3);
    const [request] = extractions();
    expect(request.body).toBe(`{"file_url":"${LINK}","details":false,"appUser":"alice@contoso.quorvend.test"}`);
    expect(request.headers["content-type"]).toBe("application/json");
    // The log names the token: one the identity stand-in issued to alice.
    expect(request.headers.authorization).toMatch(/^Bearer \[access_token #\d+ of alice\]$/);

    // The gallery changes only on Refresh.
    expect(await page.getByText("No frames found").count()).toBe(1);
    await page.getByRole("button", { name: "Refresh" }).click();
    await expect.poll(() => page.locator("button[data-frame]").count()).toBe(3);
    const sizes = await page.locator("button[data-frame]").evaluateAll((rows) =>
      rows.map((row) => [row.getAttribute("data-frame"), row.querySelector("[data-testid=frame-size]")?.textContent]),
    );
    expect(Object.fromEntries(sizes)).toEqual({
      [`${U}AbC123xyz0/Desktop_1440x1024.png`]: "1440×1024",
      [`${U}AbC123xyz0/Mobile_375x812.png`]: "375×812",
      [`${U}AbC123xyz0/Wide_1920x1080.png`]: "1920×1080",
    });
    expect(await page.getByText("manifest.json").count()).toBe(0);
  });

  it("stores a chosen frame's size and path, which enables step 2", async () => {
    await expect.poll(() => stepBar().getByRole("button", { name: "Capture" }).isEnabled()).toBe(false);
    await frameRow(FRAMES[2]).click();
    await details().getByText("Dimensions stored globally").waitFor();
    expect(await details().innerText()).toMatch(/Width\s+1920px\s+Height\s+1080px/);
    await expect.poll(() => stepBar().getByRole("button", { name: "Capture" }).isEnabled()).toBe(true);
    await stepBar().getByRole("button", { name: "Capture" }).click();
    await expectCaptureSize(1920, 1080);
    await stepBar().getByRole("button", { name: "Extract" }).click();
    // A new panel: nothing highlighted, the selection kept.
    await expect.poll(() => page.locator("button[data-frame]").count()).toBe(3);
    expect(await page.locator("button[data-frame][aria-pressed=true]").count()).toBe(0);
    expect(await stepBar().locator("[data-step='2']").isEnabled()).toBe(true);
  });

  it("stores the frame chosen last when an earlier choice is measured later", async () => {
    // The gallery cannot measure two frames; on selection the first of them
    // measures slowly, the second at once.
    const slow = FRAMES[0];
    const fast = FRAMES[1];
    await page.route(
      (url) => url.hostname === ROAD.blobHost && (url.pathname.endsWith(slow) || url.pathname.endsWith(fast)),
      (route: Route) => route.abort(),
    );
    await page.getByRole("button", { name: "Refresh" }).click();
    await expect.poll(() => page.getByTestId("frame-size").count()).toBe(1);
    await page.unrouteAll();
    // The slow image is held until the fast choice has shown: a busy machine
    // cannot let it overtake.
    let releaseSlow = () => {};
    const slowReleased = new Promise<void>((resolve) => (releaseSlow = resolve));
    await page.route(
      (url) => url.hostname === ROAD.blobHost && url.pathname.endsWith(slow),
      async (route: Route) => {
        await slowReleased;
        await route.continue();
      },
    );

    await frameRow(slow).click();
    await frameRow(fast).click();
    await details().getByText("Dimensions stored globally").waitFor();
    expect(await details().innerText()).toContain(fast);
    // The slow measurement ends: its row learns the size, the choice stays.
    releaseSlow();
    await expect.poll(() => frameRow(slow).getByTestId("frame-size").count(), { timeout: 30000 }).toBe(1);
    expect(await page.locator("button[data-frame][aria-pressed=true]").getAttribute("data-frame")).toBe(`${U}AbC123xyz0/${fast}`);
    await page.getByRole("button", { name: "Next", exact: true }).click();
    await expectCaptureSize(375, 812);
    await stepBar().getByRole("button", { name: "Extract" }).click();
  });

  // The backend's answer or the relay's failure → badge and error line.
  const outcomes: Array<[string, () => void | Promise<void>, string, string | null]> = [
    ["a JSON success", () => {}, "SUCCESS", null],
    ["an empty 2xx body", () => ws.standins.backend.control.set({ extract: { status: 200 } }), "ERROR", "Empty answer from the backend"],
    ["a 500 with a JSON body", () => ws.standins.backend.control.set({ extract: { status: 500, json: { detail: "Extraction failed" } } }), "ERROR", '{"detail":"Extraction failed"}'],
    ["a 400 with a text body", () => ws.standins.backend.control.set({ extract: { status: 400, text: "Not a Figma link" } }), "ERROR", "Not a Figma link"],
    ["a relay failure", async () => ws.standins.proxy.route(ROAD.gatewayHost, await closedPort()), "ERROR", "Network error: "],
  ];

  it.each(outcomes)("shows %s", async (_case, arrange, expectedBadge, error) => {
    await arrange();
    try {
      await extract();
    } finally {
      ws.standins.proxy.route(ROAD.gatewayHost, ws.standins.backend.port);
    }
    expect(await badge().innerText()).toBe(expectedBadge);
    await page.getByTestId("extraction-duration").waitFor();
    const errorLine = page.getByTestId("extraction-error");
    if (error === null) expect(await errorLine.count()).toBe(0);
    else expect(await errorLine.innerText()).toMatch(new RegExp(`^${error.replace(/[{}"]/g, "\\$&")}`));
    // The field and the gallery stay.
    expect(await linkField().inputValue()).toBe(LINK);
    expect(await page.locator("button[data-frame]").count()).toBe(3);
  });

  it("shows PROCESSING while the backend takes its time, and takes no second extraction meanwhile", async () => {
    ws.standins.backend.control.set({ extractDelayMs: 2500 });
    const before = extractions().length;
    await linkField().fill(LINK);
    await extractButton().click();
    expect(await badge().innerText()).toBe("PROCESSING");
    await page.getByRole("button", { name: "Extracting..." }).waitFor();
    expect(await extractButton().isEnabled()).toBe(false);
    await linkField().press("Enter");
    await expect.poll(() => badge().innerText(), { timeout: 30000 }).toBe("SUCCESS");
    expect(extractions().length - before).toBe(1);
  });

  it("answers Enter in an empty field with a dialog", async () => {
    await linkField().fill("   ");
    await linkField().press("Enter");
    await expect.poll(() => tab.alerts.at(-1)).toBe("Please enter a Figma URL");
  });

  it("shows Auth error with Retry when no token can be had", async () => {
    // Short-lived tokens make every request ask the host, whose refresh fails
    // once.
    await signOutThroughMenu(page);
    ws.standins.identity.control.set({ expiresIn: 240 });
    await ws.signIn(page);
    ws.standins.identity.control.set({ expiresIn: 240, tokenFailure: { status: 500, body: "down", grant: "refresh_token", times: 1 } });
    await page.getByRole("button", { name: "New Comparison" }).click();
    await page.getByText("Auth error").waitFor();
    await linkField().fill(LINK);
    expect(await extractButton().isEnabled()).toBe(false);
    await page.getByRole("button", { name: "Retry" }).click();
    await expect.poll(() => extractButton().isEnabled()).toBe(true);
    expect(await page.getByText("Auth error").count()).toBe(0);
  });

  it("takes a token for each extraction, and refuses Enter before a token has come", async () => {
    // Still short-lived tokens: each extraction asks for a token again.
    ws.standins.identity.control.set({ expiresIn: 240 });
    await extract();
    await extract();
    const [first, second] = extractions().slice(-2).map((r) => r.headers.authorization);
    expect(first).not.toBe(second);

    ws.standins.identity.control.set({ expiresIn: 240, tokenDelayMs: 2500 });
    await stepBar().getByRole("button", { name: "Back" }).click();
    await page.getByRole("button", { name: "New Comparison" }).click();
    await page.getByText("Authenticating...").waitFor();
    await linkField().fill(LINK);
    await linkField().press("Enter");
    await expect.poll(() => tab.alerts.at(-1)).toBe("Bearer token not available. Please wait for token acquisition or check credentials.");
    await expect.poll(() => extractButton().isEnabled(), { timeout: 30000 }).toBe(true);
  });

  it("forgets the selection when another user signs in", async () => {
    await frameRow(FRAMES[2]).click();
    await details().getByText("Dimensions stored globally").waitFor();
    await signOutThroughMenu(page);
    ws.standins.identity.control.setUser("capitals");
    await ws.signIn(page);
    const menu = await openUserMenu(page);
    await menu.getByText("Carl.Capitals+QA@Contoso.Quorvend.test").waitFor();
    await page.getByRole("heading", { name: "Projects" }).click();
    await page.getByRole("button", { name: "New Comparison" }).click();
    await page.getByText("Share your Figma with Carl.Capitals+QA@Contoso.Quorvend.test and paste link here").waitFor();
    expect(await stepBar().getByRole("button", { name: "Capture" }).isEnabled()).toBe(false);
    await page.getByText("No frames found").waitFor();
  });
});
