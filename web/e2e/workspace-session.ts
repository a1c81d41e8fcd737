// A signed-in workspace in Chromium for page tests: the stand-ins (identity,
// fake backend over azurite, system browser), the road build on the host's
// asset server, and the test bridge over the real command driver, signed in
// through the host's own sign-in as the page runs it.
import { spawnSync } from "node:child_process";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import type { TestUser } from "../../tests/standins/test-users.mjs";
import { attachToChromium, startTestBridge, type ChromiumBridge, type TestBridge } from "../../tests/standins/test-bridge.mjs";
import { openHome, startSignIn, type HomePage } from "./host-sign-in";
import { startPackedSite, type PackedSite } from "./packed-site";

export interface HostCall {
  command: string;
  args: Record<string, unknown>;
}

export type WorkspacePage = HomePage;

export interface WorkspaceSession {
  standins: StandIns;
  site: PackedSite;
  bridge: TestBridge;
  context: BrowserContext;
  host: ChromiumBridge;
  // Every host call with its argument values, as the page made it.
  calls: HostCall[];
  callsOf(command: string): HostCall[];
  // A new page on "/" with its alerts accepted and recorded and its console
  // collected, once both sign-in listeners are in place.
  open(): Promise<WorkspacePage>;
  // Signs in on "/" through the card's button and the redirect the
  // system-browser stand-in brings back; resolves once the dashboard shows.
  signIn(page: Page): Promise<void>;
  stop(): Promise<void>;
}

// `users` replaces the identity stand-in's test users (TEST_USERS).
export async function startWorkspace(options: { user?: string; users?: readonly TestUser[] } = {}): Promise<WorkspaceSession> {
  const standins = await startStandIns({ user: options.user ?? "alice", ...(options.users ? { users: options.users } : {}) });
  const site = await startPackedSite({ road: true, env: standins.env, chromiumArgs: standins.chromiumArgs() });
  const calls: HostCall[] = [];
  const bridge = await startTestBridge({ env: standins.env, onCall: (command, args) => calls.push({ command, args }) });
  const context = await site.browser.newContext();
  const host = await attachToChromium(context, bridge);
  const callsOf = (command: string) => calls.filter((call) => call.command === command);

  const open = () => openHome(context, host, site.origin);
  const signIn = async (page: Page) => {
    await host.emit(page, "oauth-callback", await startSignIn(page, { bridge, standins }));
    await dashboardShown(page);
  };

  return {
    standins,
    site,
    bridge,
    context,
    host,
    calls,
    callsOf,
    open,
    signIn,
    // Leaves the run's keychain as it found it: the next file starts
    // signed out.
    async stop() {
      await bridge?.invoke("sign_out").catch(() => {});
      await bridge?.invoke("clear_backend_credentials").catch(() => {});
      await context?.close();
      await bridge?.close();
      await site?.stop();
      await standins?.stop();
    },
  };
}

// The signed-in dashboard's home view.
export async function dashboardShown(page: Page): Promise<void> {
  await page.getByRole("heading", { name: "Projects" }).waitFor();
}

// Opens the header's user menu; answers its panel.
export async function openUserMenu(page: Page): Promise<Locator> {
  const trigger = page.locator("header button[aria-haspopup=menu]");
  if ((await trigger.getAttribute("aria-expanded")) !== "true") await trigger.click();
  const menu = page.getByRole("menu");
  await menu.waitFor();
  return menu;
}

// Signs out through the user menu and waits for the sign-in card.
export async function signOutThroughMenu(page: Page): Promise<void> {
  await (await openUserMenu(page)).getByRole("menuitem", { name: "Sign Out" }).click();
  await page.getByRole("button", { name: "Sign In with Azure AD" }).waitFor();
}

// The accounts of a keychain service, as secret-tool sees them.
export function keychainAccounts(service: string): string[] {
  const run = spawnSync("secret-tool", ["search", "--all", "service", service], { encoding: "utf8" });
  return [...run.stderr.matchAll(/^attribute\.account = (.*)$/gm)].map((match) => match[1]);
}
