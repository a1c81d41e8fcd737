// The test bridge in Chromium, on the road build's packed front-end with the
// stand-ins: window.__QUORVEND__ in every document, backed by the real
// command driver, and a whole host sign-in through it (the system-browser
// stand-in posting the redirect to the harness, the test raising it as
// "oauth-callback").
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { attachToChromium, startTestBridge, type ChromiumBridge, type TestBridge } from "../../tests/standins/test-bridge.mjs";
import { ROAD } from "../../tests/standins/road.mjs";
import { startPackedSite, type PackedSite } from "./packed-site";
import { dashboardShown } from "./workspace-session";

declare global {
  interface Window {
    __QUORVEND__: {
      invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
      listen(event: string, handler: (event: { event: string; id: number; payload: unknown }) => void): Promise<number>;
      unlisten(event: string, id: number): Promise<void>;
    };
    __received: unknown[];
  }
}

const SIGN_IN = {
  clientId: ROAD.clientId,
  tenantId: ROAD.tenantId,
  redirectUri: ROAD.desktopRedirectUri,
};

let standins: StandIns;
let site: PackedSite;
let bridge: TestBridge;
let context: BrowserContext;
let host: ChromiumBridge;

beforeAll(async () => {
  standins = await startStandIns();
  site = await startPackedSite({ road: true, env: standins.env, chromiumArgs: standins.chromiumArgs() });
  bridge = await startTestBridge({ env: standins.env });
  context = await site.browser.newContext();
  host = await attachToChromium(context, bridge);
});

afterAll(async () => {
  await context?.close();
  await bridge?.close();
  await site?.stop();
  await standins?.stop();
});

function call(page: Page, command: string, args: Record<string, unknown> = {}) {
  return page.evaluate(
    ([name, values]) =>
      window.__QUORVEND__.invoke(name, values).then(
        (value) => ({ ok: true, value }),
        (error: unknown) => ({ ok: false, error }),
      ),
    [command, args] as const,
  );
}

describe("the test bridge in Chromium", () => {
  it("defines window.__QUORVEND__ as the host does, answering through the command driver", async () => {
    const page = await context.newPage();
    await page.goto(site.origin + "/");
    const shape = await page.evaluate(() => {
      const object = window.__QUORVEND__ as unknown as Record<string, unknown>;
      return {
        functions: ["invoke", "listen", "unlisten"].map((name) => typeof object[name]),
        frozen: Object.isFrozen(object),
        enumerable: Object.keys(window).includes("__QUORVEND__"),
      };
    });
    expect(shape).toEqual({ functions: ["function", "function", "function"], frozen: true, enumerable: false });

    // The page reaches the identity stand-in under its production URL form
    // (Chromium's proxy and trust switches, the stand-in's CORS).
    standins.identity.control.allowOrigin(site.origin);
    const issuer = await page.evaluate(
      (url) => fetch(url).then((answer) => answer.json()).then((config: { issuer: string }) => config.issuer),
      `${standins.identity.authority}/v2.0/.well-known/openid-configuration`,
    );
    expect(issuer).toBe(`${standins.identity.authority}/v2.0`);

    // The driver runs with the road settings: the host builds its sign-in
    // address on the stand-in's host.
    const started = await call(page, "start_auth_flow", { ...SIGN_IN, scopes: `openid profile email ${ROAD.backendScope}` });
    expect(started.ok).toBe(true);
    expect((started as { value: { url: string } }).value.url).toMatch(
      new RegExp(`^https://${ROAD.signinHost}/${ROAD.tenantId}/oauth2/v2\\.0/authorize\\?client_id=`),
    );
    // A rejection is the host's error text.
    expect(await call(page, "no_such_command")).toEqual({ ok: false, error: "Command no_such_command not found" });
    expect(bridge.calls.slice(-2)).toEqual([
      {
        command: "start_auth_flow",
        args: { clientId: "[redacted]", tenantId: "[redacted]", redirectUri: "[redacted]", scopes: "[redacted]" },
        outcome: "ok",
      },
      { command: "no_such_command", args: {}, outcome: "error" },
    ]);
    await page.close();
  });

  it("runs a whole host sign-in across documents, with events raised by the test", async () => {
    standins.identity.control.setUser("capitals");
    const page = await context.newPage();
    await page.goto(site.origin + "/help");
    const { url } = (await page.evaluate(
      (args) => window.__QUORVEND__.invoke("start_auth_flow", args),
      { ...SIGN_IN, scopes: `openid profile email ${ROAD.backendScope}` },
    )) as { url: string };
    // The host's pending sign-in lives in the driver, so it outlasts the document.
    await page.goto(site.origin + "/");
    // The page's own sign-in providers listen there too (and complete the
    // redirect); the test's listener comes on top of theirs.
    await host.waitForListener(page, "oauth-callback", { count: 2 });
    const pageListeners = await host.listenerCount(page, "oauth-callback");
    await page.evaluate(async () => {
      window.__received = [];
      await window.__QUORVEND__.listen("oauth-callback", (event) => window.__received.push(event));
    });
    expect(await host.listenerCount(page, "oauth-callback")).toBe(pageListeners + 1);

    // shell_open runs the system-browser stand-in, which follows the sign-in
    // page to its redirect and posts it to the harness.
    expect(await call(page, "shell_open", { path: url })).toEqual({ ok: true, value: null });
    const redirect = await standins.browser.nextRedirect();
    expect(redirect).toMatch(/^thequorvend:\/\/auth\/callback\?code=/);
    expect(await host.emit(page, "oauth-callback", redirect)).toBe(pageListeners + 1);
    const received = (await page.evaluate(() => window.__received)) as Array<{ event: string; payload: unknown }>;
    expect(received.map(({ event, payload }) => ({ event, payload }))).toEqual([{ event: "oauth-callback", payload: redirect }]);

    // The page completed the sign-in through the driver, once.
    await dashboardShown(page);
    expect(bridge.callsOf("handle_oauth_callback").map((c) => c.outcome)).toEqual(["ok"]);
    expect(await call(page, "is_authenticated")).toEqual({ ok: true, value: true });
    const user = (await call(page, "get_user_info")) as { value: Record<string, unknown> };
    expect(user.value.email).toBe("Carl.Capitals+QA@Contoso.Quorvend.test");
    expect(standins.identity.control.requests.filter((r) => r.endpoint === "token")).toHaveLength(1);
    expect(await call(page, "sign_out")).toEqual({ ok: true, value: "Signed out successfully" });

    // Nothing the bridge or the browser stand-in recorded holds a secret.
    expect(standins.table.leaksIn(JSON.stringify(bridge.calls))).toEqual([]);
    expect(standins.table.leaksIn(JSON.stringify(standins.browser.log()))).toEqual([]);
    expect(standins.browser.log().map((entry) => entry.action)).toEqual(["posted"]);
    await page.close();
  });
});
