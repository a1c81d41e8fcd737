// The bearer-token service inside the desktop host: when its own token has
// run out it asks the host's vault (the real command driver, keychain and
// token endpoint stand-in), and a grant the identity platform revoked reads
// as signed out.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { ROAD } from "../../../tests/standins/road.mjs";
import { SECURITY_CONFIG } from "@/lib/appConfig";
import { startStandIns, type StandIns } from "../../../tests/standins/standins.mjs";
import { installOnWindow, startTestBridge, type TestBridge, type WindowBridge } from "../../../tests/standins/test-bridge.mjs";
import {
  getAccessToken,
  getUserInfo,
  handleOAuthCallback,
  isAuthenticated,
  shellOpen,
  signOut,
  startAuthFlow,
} from "@/services/host-commands";
import { hostClientIds, hostSignInArgs, onHostSignedOut } from "@/services/host-sign-in";
import { decodeJwtPayload } from "@/services/jwt-payload";
import { AUTHENTICATION_REQUIRED, OAuthBearerTokenService } from "@/services/oauth-bearer-token-service";
import { SecureTokenStorage } from "@/services/secure-token-storage";

let standins: StandIns;
let bridge: TestBridge;
let host: WindowBridge;

beforeAll(async () => {
  standins = await startStandIns({ user: "alice" });
  bridge = await startTestBridge({ env: standins.env });
  host = installOnWindow(bridge);
});

afterAll(async () => {
  host?.uninstall();
  await bridge?.close();
  await standins?.stop();
});

afterEach(async () => {
  standins.identity.control.reset();
  await signOut();
  await new SecureTokenStorage().clearTokens();
});

// A whole host sign-in: the host's address, the system-browser stand-in's
// redirect, the host's code exchange into its vault.
async function signInThroughHost() {
  const { url } = await startAuthFlow(hostSignInArgs());
  await shellOpen(url);
  const redirect = await standins.browser.nextRedirect();
  await handleOAuthCallback({ ...hostClientIds(), callbackUrl: redirect, redirectUri: ROAD.desktopRedirectUri });
}

const service = () => new OAuthBearerTokenService(new SecureTokenStorage(), false);

describe("getBearerToken inside the desktop host", () => {
  it("asks the host when its own token has run out, and keeps the token for its real lifetime", async () => {
    await signInThroughHost();
    const bearer = service();
    bearer.setTokenFromMsal("a token of an hour ago", 0);
    const token = await bearer.getBearerToken();
    expect(token).toBe(await getAccessToken(hostClientIds()));
    expect(standins.table.find(token)?.kind).toBe("access_token");
    // Taken for the seconds to its expiry claim: still valid, and served
    // without asking the host again.
    expect(bearer.hasValidToken()).toBe(true);
    const calls = bridge.callsOf("get_access_token").length;
    expect(await bearer.getBearerToken()).toBe(token);
    expect(bridge.callsOf("get_access_token").length).toBe(calls);
    expect(typeof decodeJwtPayload(token).exp).toBe("number");
    // Valid up to its expiry claim less the margin, and no longer: the
    // stand-in's tokens do not last a round hour.
    const expiresAt = (decodeJwtPayload(token).exp as number) * 1000;
    const margin = SECURITY_CONFIG.TOKEN_EXPIRY_BUFFER_MS;
    const clock = vi.spyOn(Date, "now");
    try {
      clock.mockReturnValue(expiresAt - margin - 5000);
      expect(bearer.hasValidToken()).toBe(true);
      clock.mockReturnValue(expiresAt - margin + 5000);
      expect(bearer.hasValidToken()).toBe(false);
    } finally {
      clock.mockRestore();
    }
  });

  it("reads a revoked grant as signed out", async () => {
    // The host's token is within its expiry margin at once, and the platform
    // refuses to renew it.
    standins.identity.control.set({ expiresIn: 200 });
    await signInThroughHost();
    standins.identity.control.set({ refresh: "refuse" });
    let signedOut = 0;
    const stop = onHostSignedOut(() => signedOut++);
    try {
      await expect(service().getBearerToken()).rejects.toThrow(AUTHENTICATION_REQUIRED);
      expect(signedOut).toBe(1);
      expect(bridge.callsOf("get_access_token").at(-1)?.outcome).toBe("error");
      // The host dropped the set it can no longer renew: no ID token either.
      await expect(isAuthenticated()).resolves.toBe(false);
      await expect(getUserInfo()).rejects.toMatch(/^Failed to retrieve token chunk 0: /);
    } finally {
      stop();
    }
  });
});
