// The Vitest form of the test bridge (window.__QUORVEND__ set on happy-dom's
// window, backed by the real command driver) and in-process routing of the
// test host names, which page modules under Vitest reach the identity
// stand-in with.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { installOnWindow, startTestBridge, type TestBridge, type WindowBridge } from "../../tests/standins/test-bridge.mjs";
import { ROAD } from "../../tests/standins/road.mjs";
import { isAuthenticated, listenOAuthCallback, startAuthFlow } from "@/services/host-commands";

let standins: StandIns;
let bridge: TestBridge;
let host: WindowBridge;
let unroute: () => void;

beforeAll(async () => {
  standins = await startStandIns();
  unroute = standins.routeThisProcess();
  bridge = await startTestBridge({ env: standins.env });
  host = installOnWindow(bridge);
});

afterAll(async () => {
  host?.uninstall();
  unroute?.();
  await bridge?.close();
  await standins?.stop();
});

describe("the test bridge on happy-dom's window", () => {
  it("answers the page's host client through the command driver", async () => {
    const { url } = await startAuthFlow({
      clientId: ROAD.clientId,
      tenantId: ROAD.tenantId,
      redirectUri: ROAD.desktopRedirectUri,
      scopes: "openid",
    });
    expect(url.startsWith(`${standins.identity.authority}/oauth2/v2.0/authorize?`)).toBe(true);
    await expect(isAuthenticated()).resolves.toBe(false);
    const bridgeObject = (window as unknown as { __QUORVEND__: { invoke(command: string): Promise<unknown> } }).__QUORVEND__;
    await expect(bridgeObject.invoke("no_such_command")).rejects.toBe("Command no_such_command not found");
    expect(bridge.callsOf("start_auth_flow")[0].args.scopes).toBe("[redacted]");
  });

  it("delivers events the test raises to the page's listeners until they unlisten", async () => {
    const payloads: string[] = [];
    const stop = await listenOAuthCallback((callbackUrl) => payloads.push(callbackUrl));
    expect(host.emit("oauth-callback", "thequorvend://auth/callback?code=x")).toBe(1);
    await stop();
    expect(host.emit("oauth-callback", "thequorvend://auth/callback?code=y")).toBe(0);
    expect(payloads).toEqual(["thequorvend://auth/callback?code=x"]);
  });

  it("lets page code fetch the identity stand-in under its production address", async () => {
    standins.identity.control.allowOrigin(window.location.origin);
    const answer = await fetch(`${standins.identity.authority}/v2.0/.well-known/openid-configuration`);
    expect(answer.status).toBe(200);
    expect(((await answer.json()) as { token_endpoint: string }).token_endpoint).toBe(
      `${standins.identity.authority}/oauth2/v2.0/token`,
    );
  });
});
