// The header's user menu and the "/profile" page in Chromium on the road
// build, signed in through the host: the menu's texts and closing rules, the
// profile after a document move, the theme choice under the system's scheme,
// the switches, and signing out from the profile.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { dashboardShown, keychainAccounts, openUserMenu, signOutThroughMenu, startWorkspace, type WorkspaceSession } from "./workspace-session";

let ws: WorkspaceSession;
let page: Page;

beforeAll(async () => {
  ws = await startWorkspace({ user: "alice" });
  page = (await ws.open()).page;
  await ws.signIn(page);
});

afterAll(async () => {
  await ws?.stop();
});

const trigger = () => page.locator("header button[aria-haspopup=menu]");
const menuOpen = async () => (await trigger().getAttribute("aria-expanded")) === "true" && (await page.getByRole("menu").count()) === 1;
const isDark = (on: Page = page) => on.evaluate(() => document.documentElement.classList.contains("dark"));
const storedTheme = (on: Page = page) => on.evaluate(() => localStorage.getItem("theme"));
// The panel's head: avatar, name and e-mail.
const menuHead = async () => (await page.getByRole("menu").innerText()).split("\n").filter((line) => line.trim() !== "").slice(0, 3);
const pressed = (on: Page) => on.locator("[role=tabpanel] button[aria-pressed=true]").allInnerTexts();

// Opens "/profile" as a new document through the menu, once its user shows.
async function openProfile(): Promise<void> {
  await (await openUserMenu(page)).getByRole("menuitem", { name: "Profile Settings" }).click();
  await page.waitForURL(/\/profile\/?$/);
  await page.getByRole("heading", { name: "Profile Settings" }).waitFor();
}

async function signInAs(user: string): Promise<void> {
  await signOutThroughMenu(page);
  ws.standins.identity.control.setUser(user);
  await ws.signIn(page);
}

describe("the user menu", () => {
  it("shows the user and closes on a press outside, on its trigger, and on an entry, not on a press inside", async () => {
    const menu = await openUserMenu(page);
    expect(await trigger().innerText()).toContain("Alice Example");
    expect(await menuHead()).toEqual(["AE", "Alice Example", "alice@contoso.quorvend.test"]);

    const closers: Array<[string, () => Promise<void>, boolean]> = [
      ["a press inside the panel's head", () => menu.getByText("alice@contoso.quorvend.test").click(), true],
      ["a press on the page outside", () => page.getByRole("heading", { name: "Projects" }).click(), false],
      ["a click on the trigger", () => trigger().click(), false],
    ];
    for (const [what, press, staysOpen] of closers) {
      await openUserMenu(page);
      await press();
      await expect.poll(menuOpen, { message: what }).toBe(staysOpen);
    }

    await (await openUserMenu(page)).getByRole("menuitem", { name: "Help & Support" }).click();
    await page.waitForURL(/\/help\/?$/);
    await page.goBack();
    await dashboardShown(page);
    // A new document: the menu starts closed.
    expect(await menuOpen()).toBe(false);
  });

  it("is driven by keyboard: it takes the focus, keeps it among its entries and gives it back on Escape", async () => {
    await trigger().focus();
    await page.keyboard.press("Enter");
    await page.getByRole("menu").waitFor();
    const steps: Array<[string, string]> = [
      ["(open)", "Profile Settings"],
      ["ArrowDown", "Help & Support"],
      ["Tab", "Sign Out"],
      ["Tab", "Profile Settings"],
      ["Shift+Tab", "Sign Out"],
      ["ArrowDown", "Profile Settings"],
      ["End", "Sign Out"],
      ["ArrowUp", "Help & Support"],
    ];
    for (const [key, entry] of steps) {
      if (key !== "(open)") await page.keyboard.press(key);
      const focused = await page.evaluate(() => {
        const active = document.activeElement;
        return active?.getAttribute("role") === "menuitem" ? active.textContent?.trim() : `outside: ${active?.outerHTML.slice(0, 80)}`;
      });
      expect(focused, `after ${key}`).toBe(entry);
    }
    await page.keyboard.press("Escape");
    await expect.poll(menuOpen).toBe(false);
    expect(await trigger().evaluate((button) => button === document.activeElement)).toBe(true);
  });

  it("shows a user without a name or an e-mail, and the profile of each", async () => {
    await signInAs("noname");
    await openUserMenu(page);
    expect(await menuHead()).toEqual(["U", "User", "noname@contoso.quorvend.test"]);
    await openProfile();
    expect(await page.getByTestId("profile-avatar").innerText()).toBe("?");
    expect(await page.getByTestId("profile-name").innerText()).toBe("");
    expect(await page.getByLabel("Display Name").inputValue()).toBe("Not provided");
    expect(await page.getByLabel("Email Address").inputValue()).toBe("noname@contoso.quorvend.test");
    await page.goBack();
    await dashboardShown(page);

    await signInAs("nomail");
    await openUserMenu(page);
    expect(await menuHead()).toEqual(["NN", "Nora Nomail", "No email"]);
    await openProfile();
    expect(await page.getByLabel("Display Name").inputValue()).toBe("Nora Nomail");
    expect(await page.getByLabel("Email Address").inputValue()).toBe("Not provided");
    await page.goBack();
    await dashboardShown(page);
    await signInAs("alice");
  });
});

describe("the profile page", () => {
  it("shows the user after the move and goes back to the workspace, or nowhere without history", async () => {
    await openProfile();
    expect(await page.getByTestId("profile-avatar").innerText()).toBe("AE");
    expect(await page.getByTestId("profile-name").innerText()).toBe("Alice Example");
    expect(await page.getByLabel("Display Name").inputValue()).toBe("Alice Example");
    expect(await page.getByLabel("Email Address").inputValue()).toBe("alice@contoso.quorvend.test");
    expect(await page.getByRole("tab", { selected: true }).innerText()).toBe("General");
    expect(await page.title()).toBe("The Quorvend Desktop");
    await page.getByRole("button", { name: "Back" }).click();
    await page.waitForURL((url) => url.pathname === "/");
    await dashboardShown(page);

    // A window whose first document is "/profile".
    const [first] = await Promise.all([
      ws.context.waitForEvent("page"),
      page.evaluate((url) => window.open(url, "_blank", "noopener"), `${ws.site.origin}/profile`),
    ]);
    await first.getByRole("heading", { name: "Profile Settings" }).waitFor();
    await first.getByRole("button", { name: "Back" }).click();
    await first.waitForTimeout(300);
    expect(new URL(first.url()).pathname).toMatch(/^\/profile\/?$/);
    await first.close();
  });

  it("applies and stores the theme choice, following the system only while it is System", async () => {
    type Case = [string, string | null, "dark" | "light", string | null, boolean, string[]];
    // stored before, system scheme, button clicked → dark afterwards, shown as current
    const cases: Case[] = [
      ["nothing stored under a dark system", null, "dark", null, true, ["System"]],
      ["Light chosen under a dark system", "system", "dark", "Light", false, ["Light"]],
      ["Dark chosen under a light system", "light", "light", "Dark", true, ["Dark"]],
      ["System chosen under a light system", "dark", "light", "System", false, ["System"]],
      ["an unknown stored value", "sepia", "dark", null, false, []],
    ];
    for (const [what, before, scheme, click, dark, current] of cases) {
      // From a page that leaves the theme alone, so no listener of the
      // last profile writes over what the case stores.
      await page.goto(`${ws.site.origin}/help`);
      await page.emulateMedia({ colorScheme: scheme });
      await page.evaluate((value) => (value === null ? localStorage.removeItem("theme") : localStorage.setItem("theme", value)), before);
      await page.goto(`${ws.site.origin}/profile`);
      await page.getByRole("tab", { name: "Preferences" }).click();
      if (click) await page.getByRole("button", { name: click, exact: true }).click();
      const expectedStored = click?.toLowerCase() ?? before ?? "system";
      await expect.poll(() => storedTheme(), { message: what }).toBe(expectedStored);
      expect(await isDark(), what).toBe(dark);
      expect(await pressed(page), what).toEqual(current);
    }

    // While "System" is chosen the page follows the system at once; after
    // another choice it does not.
    await page.getByRole("button", { name: "System", exact: true }).click();
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => isDark()).toBe(true);
    await page.emulateMedia({ colorScheme: "light" });
    await expect.poll(() => isDark()).toBe(false);
    await page.getByRole("button", { name: "Light", exact: true }).click();
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForTimeout(200);
    expect(await isDark()).toBe(false);

    // A later document starts as stored.
    await page.goto(`${ws.site.origin}/`);
    await dashboardShown(page);
    expect(await isDark()).toBe(false);
    await page.evaluate(() => localStorage.removeItem("theme"));
    await page.emulateMedia({ colorScheme: "light" });
  });

  it("shows both notification switches on each time it opens", async () => {
    await page.goto(`${ws.site.origin}/profile`);
    await page.getByRole("tab", { name: "Preferences" }).click();
    const switches = page.getByRole("switch");
    expect(await switches.evaluateAll((all) => all.map((s) => s.getAttribute("aria-checked")))).toEqual(["true", "true"]);
    await page.getByRole("switch", { name: "Upload Success" }).click();
    expect(await page.getByRole("switch", { name: "Upload Success" }).getAttribute("aria-checked")).toBe("false");
    await page.goto(`${ws.site.origin}/`);
    await dashboardShown(page);
    await page.goto(`${ws.site.origin}/profile`);
    await page.getByRole("tab", { name: "Preferences" }).click();
    expect(await switches.evaluateAll((all) => all.map((s) => s.getAttribute("aria-checked")))).toEqual(["true", "true"]);
  });

  it("signs out in place: both keychain services empty, the signed-out text shown", async () => {
    await page.goto(`${ws.site.origin}/profile`);
    await page.getByRole("heading", { name: "Profile Settings" }).waitFor();
    expect(keychainAccounts("TheQuorvendDesktop").length).toBeGreaterThan(0);
    await page.getByRole("tabpanel").getByRole("button", { name: "Sign Out" }).click();
    await page.getByText("Please sign in to view your profile.").waitFor();
    expect(new URL(page.url()).pathname).toMatch(/^\/profile\/?$/);
    await expect.poll(() => keychainAccounts("the_quorvend_backend_api")).toEqual([]);
    expect(keychainAccounts("TheQuorvendDesktop")).toEqual([]);
    expect(await page.getByRole("button", { name: "Back" }).count()).toBe(0);
  });
});
