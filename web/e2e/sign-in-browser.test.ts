// The browser branch of sign-in (a plain browser, no desktop host): the
// identity library's redirect flow against the identity stand-in, in
// Chromium on the road build.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { startPackedSite, type PackedSite } from "./packed-site";
import { dashboardShown, openUserMenu, signOutThroughMenu } from "./workspace-session";

let standins: StandIns;
let site: PackedSite;
let context: BrowserContext;
let page: Page;
const console: string[] = [];

beforeAll(async () => {
  standins = await startStandIns({ user: "nomail" });
  site = await startPackedSite({ road: true, env: standins.env, chromiumArgs: standins.chromiumArgs() });
  standins.identity.control.allowRedirect(site.origin);
  standins.identity.control.allowOrigin(site.origin);
  context = await site.browser.newContext();
  page = await context.newPage();
  page.on("console", (message) => console.push(message.text()));
});

afterAll(async () => {
  await context?.close();
  await site?.stop();
  await standins?.stop();
});

const signInButton = () => page.getByRole("button", { name: "Sign In with Azure AD" });
const signedIn = () => dashboardShown(page);

function grants(type: string) {
  return standins.identity.control.requests.filter((r) => r.endpoint === "token" && r.grantType === type).length;
}

// The bearer-token service's set, in web storage outside the host.
const storedAccessToken = () => page.evaluate(() => localStorage.getItem("quorvend_access_token"));

describe("the browser branch of sign-in", () => {
  it("signs in with the identity library's redirect, renews silently after a reload, and signs out", async () => {
    // Tokens that are due for renewal at once, so a reload renews.
    standins.identity.control.set({ expiresIn: 240 });
    await page.goto(site.origin + "/");
    await signInButton().click();
    await signedIn();
    // The user without an e-mail claim: the account's user name stands in.
    const menu = await openUserMenu(page);
    await menu.getByText("Nora Nomail").waitFor();
    await menu.getByText("nora.nomail@contoso.quorvend.test").waitFor();
    const first = await storedAccessToken();
    expect(standins.table.find(first ?? "")?.kind).toBe("access_token");
    expect(grants("authorization_code")).toBe(1);

    const refreshes = grants("refresh_token");
    await page.reload();
    await signedIn();
    await expect.poll(storedAccessToken).not.toBe(first);
    expect(grants("refresh_token")).toBe(refreshes + 1);
    expect(standins.table.find((await storedAccessToken()) ?? "")?.kind).toBe("access_token");

    await signOutThroughMenu(page);
    expect(page.url().replace(/\/$/, "")).toBe(site.origin);
    expect(await storedAccessToken()).toBeNull();
    expect(standins.table.leaksIn(console.join("\n"))).toEqual([]);
  });

  it("shows the user signed out, and keeps no token, when the silent renewal is refused", async () => {
    standins.identity.control.set({ expiresIn: 240 });
    await page.goto(site.origin + "/");
    await signInButton().click();
    await signedIn();
    expect(await storedAccessToken()).not.toBeNull();

    standins.identity.control.set({ refresh: "refuse", silent: "refuse" });
    await page.reload();
    await signInButton().waitFor();
    await expect.poll(() => console.some((line) => line.startsWith("❌ Silent token acquisition failed:"))).toBe(true);
    await expect.poll(storedAccessToken).toBeNull();
    expect(standins.table.leaksIn(console.join("\n"))).toEqual([]);
  });
});
