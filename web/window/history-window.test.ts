// Back in the real app window (build/quorvend-road under the window
// harness) brings a fresh document: the theme chosen on the profile is on
// the workspace it returns to, and after sign-out on the profile the
// signed-in workspace never shows again.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { startWindow, type AppWindow } from "../../tests/standins/window-harness.mjs";

let standins: StandIns;
let window: AppWindow;

beforeAll(async () => {
  standins = await startStandIns({ user: "alice" });
  window = await startWindow({ standins });
});

afterAll(async () => {
  await window?.invoke("sign_out").catch(() => {});
  await window?.close();
  await standins?.stop();
});

const USER_MENU = "header button[aria-haspopup=menu]";
const js = (value: unknown) => JSON.stringify(value);
const pageShows = (text: string) => `return document.body && document.body.innerText.includes(${js(text)});`;
const clickButton = (text: string) =>
  window.execute(`[...document.querySelectorAll("button")].find((b) => b.innerText.trim() === ${js(text)}).click(); return null;`);

// Leaves "/" for the profile, marking the document left: a document that
// comes back from the page cache still carries the mark.
async function toProfile() {
  await window.execute("window.__qvLeftHere = true; return null;");
  await window.click(USER_MENU);
  await window.click("[role=menu] a[href='/profile']");
  await window.waitFor(pageShows("Manage your account settings and preferences"), { what: "the profile page" });
}

describe("Back in the app window", () => {
  it("returns to a fresh workspace: the chosen theme on it, and never the signed-in screen after sign-out", async () => {
    await window.navigate("quorvend://localhost/");
    await window.waitFor(pageShows("Sign In with Azure AD"), { what: "the sign-in card" });
    await window.click("button");
    await window.waitFor(`return document.querySelector(${js(USER_MENU)}) !== null;`, { timeoutMs: 30000, what: "the dashboard" });
    expect(await window.execute("return document.documentElement.classList.contains('dark');")).toBe(false);

    await toProfile();
    await clickButton("Preferences");
    await clickButton("Dark");
    await window.execute("history.back(); return null;");
    await window.waitFor(`return location.pathname === "/" && document.querySelector(${js(USER_MENU)}) !== null;`, {
      what: "the dashboard after the profile",
    });
    expect(await window.execute("return [window.__qvLeftHere === true, document.documentElement.classList.contains('dark')];")).toEqual([
      false,
      true,
    ]);

    await toProfile();
    await clickButton("Sign Out");
    await window.waitFor(pageShows("Please sign in to view your profile."), { what: "the profile signed out" });
    await window.execute("history.back(); return null;");
    // Every look at the window until the card shows: the user menu is never
    // there (a look during the move between documents finds no page).
    const seen = { menu: false, fresh: false, card: false };
    const deadline = Date.now() + 20000;
    while (!seen.card && Date.now() < deadline) {
      const look = await window
        .execute<{ menu: boolean; fresh: boolean; card: boolean }>(
          `return { menu: document.querySelector(${js(USER_MENU)}) !== null, fresh: window.__qvLeftHere !== true,
                    card: location.pathname === "/" && !!document.body && document.body.innerText.includes("Sign In with Azure AD") };`,
        )
        .catch(() => null);
      if (!look) continue;
      seen.menu ||= look.menu;
      seen.fresh = look.fresh;
      seen.card = look.card;
    }
    expect(seen).toEqual({ menu: false, fresh: true, card: true });
  });
});
