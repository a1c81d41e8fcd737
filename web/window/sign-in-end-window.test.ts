// A host sign-in that can end, in the real app window (build/quorvend-road
// under the window harness): a system browser that cannot be opened is
// reported at once with its cause, and a sign-in given up while waiting is
// forgotten by the page and the host, so its redirect, arriving after all,
// is refused.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { startWindow, WINDOW_START_LIMIT_MS, type AppWindow } from "../../tests/standins/window-harness.mjs";

let standins: StandIns;
let window: AppWindow | undefined;

beforeAll(async () => {
  standins = await startStandIns({ user: "capitals" });
});

afterEach(async () => {
  await window?.invoke("sign_out").catch(() => {});
  await window?.close();
  window = undefined;
});

afterAll(async () => {
  await standins?.stop();
});

const js = (value: unknown) => JSON.stringify(value);
const pageShows = (text: string) => `return document.body && document.body.innerText.includes(${js(text)});`;
const WAITING = "Finish signing in in your browser, then come back here.";

// The alert's text once one is open (the driver answers "no such alert"
// until then).
async function alertShown(open: AppWindow): Promise<string> {
  const deadline = Date.now() + 20000;
  for (;;) {
    const text = await open.alertText().catch(() => null);
    if (typeof text === "string") return text;
    if (Date.now() > deadline) throw new Error("no alert opened");
    await new Promise((r) => setTimeout(r, 100));
  }
}

// These cases start their own window: their limit holds the window's start
// and the two minutes every other case has.
const WITH_A_WINDOW_START = WINDOW_START_LIMIT_MS + 120000;

describe("a sign-in that can end", () => {
  it("says at once that the browser could not be opened, and why", async () => {
    // An xdg-open that finds no browser, as on a machine without one.
    const bin = mkdtempSync(join(process.env.QV_TEST_RUN_DIR || tmpdir(), "no-browser-"));
    writeFileSync(join(bin, "xdg-open"), "#!/bin/sh\necho 'xdg-open: no method available for opening it' >&2\nexit 3\n", { mode: 0o755 });
    window = await startWindow({ standins, env: { PATH: `${bin}:${standins.env.PATH ?? process.env.PATH}` } });
    await window.navigate("quorvend://localhost/");
    await window.waitFor(pageShows("Sign In with Azure AD"), { what: "the sign-in card" });
    await window.click("button");
    expect(await alertShown(window)).toBe(
      "Login failed: Failed to open it: xdg-open ended with status 3 (no program to open it was found)",
    );
    await window.acceptAlert();
    await window.waitFor(`return !document.body.innerText.includes(${js(WAITING)});`, { what: "the card without the waiting line" });
    expect(await window.execute(pageShows("Sign In with Azure AD"))).toBe(true);
  }, WITH_A_WINDOW_START);

  it("goes back to the card on Cancel and refuses the redirect that comes after", async () => {
    // The browser stand-in keeps the redirect: the user has not come back.
    window = await startWindow({ standins, handover: false });
    await window.navigate("quorvend://localhost/");
    await window.waitFor(pageShows("Sign In with Azure AD"), { what: "the sign-in card" });
    await window.click("button");
    await window.waitFor(pageShows(WAITING), { what: "the waiting line" });
    const redirect = await standins.browser.nextRedirect();

    await window.execute(`[...document.querySelectorAll("button")].find((b) => b.innerText === "Cancel sign-in").click(); return null;`);
    await window.waitFor(`return !document.body.innerText.includes(${js(WAITING)});`, { what: "the card without the waiting line" });
    expect(await window.execute(`return [...document.querySelectorAll("button")].map((b) => b.innerText);`)).toEqual([
      "Sign In with Azure AD",
    ]);

    await window.handOver(redirect);
    expect(await alertShown(window)).toBe("Login failed: No OAuth session found");
    await window.acceptAlert();
    expect(await window.invoke("is_authenticated")).toEqual({ ok: true, value: false });
    expect(standins.table.leaksIn(window.output())).toEqual([]);
  }, WITH_A_WINDOW_START);
});
