// The bearer-token service against the identity stand-in's token endpoint,
// in a plain browser (no desktop host): web storage holds the set.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { ROAD } from "../../../tests/standins/road.mjs";
import { startStandIns, type StandIns } from "../../../tests/standins/standins.mjs";
import { AUTHENTICATION_REQUIRED, OAuthBearerTokenService } from "@/services/oauth-bearer-token-service";
import { SecureTokenStorage, TOKEN_STORAGE_KEYS } from "@/services/secure-token-storage";

let standins: StandIns;
let unroute: () => void;

beforeAll(async () => {
  standins = await startStandIns();
  unroute = standins.routeThisProcess();
  standins.identity.control.allowOrigin(window.location.origin);
});

afterAll(async () => {
  unroute?.();
  await standins?.stop();
});

afterEach(() => {
  standins.identity.control.reset();
  localStorage.clear();
});

function tokenRequests() {
  return standins.identity.control.requests.filter((request) => request.endpoint === "token" && request.method === "POST");
}

// A token set the stand-in issued for the backend scope, as the sign-in
// providers would hand it over.
function issued() {
  const answer = standins.identity.control.issue({ scope: `openid profile email offline_access ${ROAD.backendScope}` });
  return { access: answer.access_token, refresh: answer.refresh_token! };
}

function freshService() {
  return new OAuthBearerTokenService(new SecureTokenStorage(), false);
}

describe("getBearerToken against the identity stand-in", () => {
  // seconds left on the cached token, refresh token held, refresh answer ->
  // outcome, token requests sent
  it.each([
    ["a valid cache", 3600, true, "rotate", "cached", 0],
    ["an expired token and a refresh token", 299, true, "rotate", "refreshed", 1],
    ["a refused refresh", 299, true, "refuse", "refused", 1],
    ["nothing usable", 299, false, "rotate", "refused", 0],
  ] as const)("with %s", async (_case, secondsLeft, withRefresh, refresh, outcome, requests) => {
    const { access, refresh: refreshToken } = issued();
    standins.identity.control.set({ refresh });
    const before = tokenRequests().length;
    const service = freshService();
    service.setTokenFromMsal(access, secondsLeft, withRefresh ? refreshToken : undefined);

    const answer = await service.getBearerToken().catch((error: Error) => error);
    expect(tokenRequests().length - before).toBe(requests);
    if (outcome === "refused") {
      expect(answer).toEqual(new Error(AUTHENTICATION_REQUIRED));
      // The failed refresh dropped the stored set.
      await expect(new SecureTokenStorage().getRenewableTokens()).resolves.toBeNull();
      return;
    }
    const token = answer as string;
    expect(standins.table.find(token)?.kind).toBe("access_token");
    expect(token === access).toBe(outcome === "cached");
    if (outcome === "refreshed") {
      // The rotated refresh token is what the store now holds.
      const stored = await new SecureTokenStorage().getTokens();
      expect(stored?.accessToken).toBe(token);
      expect(stored?.refreshToken).not.toBe(refreshToken);
      expect(standins.table.find(stored!.refreshToken!)?.kind).toBe("refresh_token");
    }
  });

  it("sends one refresh for callers that find the token expired together", async () => {
    const { access, refresh } = issued();
    standins.identity.control.set({ tokenDelayMs: 300 });
    const before = tokenRequests().length;
    const service = freshService();
    service.setTokenFromMsal(access, 10, refresh);
    const tokens = await Promise.all([service.getBearerToken(), service.getBearerToken(), service.getBearerToken()]);
    expect(new Set(tokens).size).toBe(1);
    expect(tokens[0]).not.toBe(access);
    expect(tokenRequests().length - before).toBe(1);
  });

  it("asks for the backend scope, and keeps the refresh token it sent when the answer has none", async () => {
    const { access, refresh } = issued();
    // Refresh tokens only for offline_access, which a refresh does not ask
    // for: the answer carries no new one.
    standins.identity.control.set({ requireOfflineAccess: true });
    const forms: string[][][] = [];
    const send = globalThis.fetch;
    const spy = vi.spyOn(globalThis, "fetch").mockImplementation((input, init) => {
      if (typeof init?.body === "string") forms.push([...new URLSearchParams(init.body)]);
      return send(input, init);
    });
    try {
      const service = freshService();
      service.setTokenFromMsal(access, 10, refresh);
      const token = await service.getBearerToken();
      expect(token).not.toBe(access);
      expect(forms).toEqual([
        [
          ["grant_type", "refresh_token"],
          ["client_id", ROAD.clientId],
          ["refresh_token", refresh],
          ["scope", `openid profile email ${ROAD.backendScope}`],
        ],
      ]);
      expect(standins.table.find(token)?.audience).toBe(standins.table.find(access)?.audience);
      await vi.waitFor(async () => expect((await new SecureTokenStorage().getTokens())?.accessToken).toBe(token));
      expect((await new SecureTokenStorage().getTokens())?.refreshToken).toBe(refresh);
      // Held with the new token: once that runs out, the same refresh token
      // is sent again (which the stand-in, having spent it, refuses).
      const clock = vi.spyOn(Date, "now").mockReturnValue(Date.now() + 2 * 3600 * 1000);
      try {
        await expect(service.getBearerToken()).rejects.toThrow(AUTHENTICATION_REQUIRED);
      } finally {
        clock.mockRestore();
      }
      expect(forms.map((form) => Object.fromEntries(form).refresh_token)).toEqual([refresh, refresh]);
    } finally {
      spy.mockRestore();
    }
  });

  it("renews a stale stored set that still holds its refresh token, at the next document", async () => {
    const { access, refresh } = issued();
    await new SecureTokenStorage().storeTokens({ accessToken: access, refreshToken: refresh, expiresIn: 200 });
    const service = freshService();
    await service.loadCachedToken();
    const token = await service.getBearerToken();
    expect(token).not.toBe(access);
    expect(localStorage.getItem(TOKEN_STORAGE_KEYS.accessToken)).toBe(token);
  });
});
