// The host's own sign-in as the page runs it (the host branch), in Chromium
// on the road build with the test bridge: the real command driver, keychain
// and system-browser stand-in, the identity stand-in behind them.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { attachToChromium, startTestBridge, type ChromiumBridge, type TestBridge } from "../../tests/standins/test-bridge.mjs";
import { ROAD } from "../../tests/standins/road.mjs";
import { openHome as openHomeWith, startSignIn as startSignInWith } from "./host-sign-in";
import { startPackedSite, type PackedSite } from "./packed-site";
import { dashboardShown, keychainAccounts, openUserMenu, signOutThroughMenu } from "./workspace-session";

const WAITING = "Finish signing in in your browser, then come back here.";

let standins: StandIns;
let site: PackedSite;
let bridge: TestBridge;
let context: BrowserContext;
let host: ChromiumBridge;
// Every host call with its argument values, as the page made it.
const made: Array<{ command: string; args: Record<string, unknown> }> = [];

beforeAll(async () => {
  standins = await startStandIns({ user: "alice" });
  site = await startPackedSite({ road: true, env: standins.env, chromiumArgs: standins.chromiumArgs() });
  bridge = await startTestBridge({ env: standins.env, onCall: (command, args) => made.push({ command, args }) });
  context = await site.browser.newContext();
  host = await attachToChromium(context, bridge);
});

afterAll(async () => {
  await context?.close();
  await bridge?.close();
  await site?.stop();
  await standins?.stop();
});

afterEach(() => {
  standins.identity.control.reset();
});

function callsOf(command: string) {
  return made.filter((call) => call.command === command);
}

const openHome = () => openHomeWith(context, host, site.origin);
const startSignIn = (page: Page) => startSignInWith(page, { bridge, standins });

const signedIn = dashboardShown;
const signOut = signOutThroughMenu;


describe("the host branch of sign-in", () => {
  it("signs in through the system browser and the redirect the host hands over", async () => {
    const { page, alerts, console } = await openHome();
    const redirect = await startSignIn(page);

    expect(callsOf("start_auth_flow").at(-1)?.args).toEqual({
      clientId: ROAD.clientId,
      tenantId: ROAD.tenantId,
      redirectUri: "thequorvend://auth/callback",
      scopes: `openid profile email ${ROAD.backendScope}`,
    });
    const opened = String(callsOf("shell_open").at(-1)?.args.path);
    expect(opened.startsWith(`${standins.identity.authority}/oauth2/v2.0/authorize?client_id=`)).toBe(true);
    expect(new URL(opened).searchParams.get("client_id")).toBe(ROAD.clientId);
    await page.getByText(WAITING).waitFor();
    // The button stays usable while the browser is open.
    await expect(page.getByRole("button", { name: "Sign In with Azure AD" }).isEnabled()).resolves.toBe(true);

    const exchanges = callsOf("handle_oauth_callback").length;
    expect(await host.emit(page, "oauth-callback", redirect)).toBe(2);
    await signedIn(page);
    const menu = await openUserMenu(page);
    await menu.getByText("Alice Example").waitFor();
    await menu.getByText("alice@contoso.quorvend.test").waitFor();
    expect(callsOf("handle_oauth_callback").length - exchanges).toBe(1);
    expect(callsOf("handle_oauth_callback").at(-1)?.args).toEqual({
      callbackUrl: redirect,
      clientId: ROAD.clientId,
      tenantId: ROAD.tenantId,
      redirectUri: "thequorvend://auth/callback",
    });
    expect(alerts).toEqual([]);
    expect(await page.getByText(WAITING).count()).toBe(0);
    // The bearer service took the host's token: it went to the page's
    // backend-credentials item.
    await expect.poll(() => keychainAccounts("the_quorvend_backend_api")).toEqual(["backend_credentials"]);
    expect(standins.table.leaksIn(console.join("\n"))).toEqual([]);

    // A new document mirrors the host's vault: reload, and a move to "/help"
    // and back.
    await page.reload();
    await signedIn(page);
    await (await openUserMenu(page)).getByRole("menuitem", { name: "Help & Support" }).click();
    await page.waitForURL(/\/help\/?$/);
    await page.goBack();
    await signedIn(page);
    await page.locator("header").getByText("Alice Example").waitFor();

    await signOut(page);
    await expect.poll(() => keychainAccounts("the_quorvend_backend_api")).toEqual([]);
    expect(keychainAccounts("TheQuorvendDesktop")).toEqual([]);
    await page.reload();
    await host.waitForListener(page, "oauth-callback", { count: 2 });
    expect(await page.getByRole("button", { name: "Sign In with Azure AD" }).count()).toBe(1);
    expect(standins.table.leaksIn(console.join("\n"))).toEqual([]);
    await page.close();
  });

  // How the redirect goes wrong -> the alert (none when the sign-in
  // completes), and whether the host is asked to redeem it.
  const failures: Array<[string, (page: Page) => Promise<string[]>, RegExp | null, number]> = [
    [
      "the identity platform's refusal",
      async () => ["thequorvend://auth/callback?error=access_denied&error_description=The+user+declined"],
      /^Login failed: Error: OAuth error: access_denied - The user declined$/,
      0,
    ],
    [
      "the token endpoint refusing the code",
      async (page) => {
        standins.identity.control.set({
          tokenFailure: { status: 400, error: "invalid_grant", description: "AADSTS70008: The code has expired.", grant: "authorization_code", times: 1 },
        });
        return [await startSignIn(page)];
      },
      /^Login failed: Token exchange failed: invalid_grant - AADSTS70008: The code has expired\.$/,
      1,
    ],
    [
      "a redirect of an older sign-in",
      async (page) => {
        const older = await startSignIn(page);
        await startSignIn(page);
        return [older];
      },
      /^Login failed: Invalid state parameter$/,
      1,
    ],
    [
      "the same redirect twice in one document",
      async (page) => {
        const redirect = await startSignIn(page);
        return [redirect, redirect];
      },
      null,
      1,
    ],
  ];

  it.each(failures)("with %s", async (_case, redirects, alert, exchanges) => {
    const { page, alerts } = await openHome();
    const before = callsOf("handle_oauth_callback").length;
    for (const redirect of await redirects(page)) {
      await host.emit(page, "oauth-callback", redirect);
      await page.waitForTimeout(200);
    }
    if (alert) {
      await expect.poll(() => alerts).toHaveLength(1);
      expect(alerts[0]).toMatch(alert);
      expect(await page.getByText(WAITING).count()).toBe(0);
    } else {
      await signedIn(page);
      await page.waitForTimeout(300);
      expect(alerts).toEqual([]);
      await signOut(page);
    }
    expect(callsOf("handle_oauth_callback").length - before).toBe(exchanges);
    await page.close();
  });
});
