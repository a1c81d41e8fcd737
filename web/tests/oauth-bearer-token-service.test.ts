import { afterEach, describe, expect, it, vi } from "vitest";
import { AUTHENTICATION_REQUIRED, OAuthBearerTokenService } from "@/services/oauth-bearer-token-service";
import { PKCE_SESSION_KEY, createPKCESession, storePKCESession } from "@/services/pkce";
import { SecureTokenStorage } from "@/services/secure-token-storage";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
  sessionStorage.clear();
});

describe("oauthBearerTokenService without a token endpoint", () => {
  it("fails at once with nothing cached and no refresh token, without a request", async () => {
    const fetch = vi.spyOn(globalThis, "fetch");
    const service = new OAuthBearerTokenService(new SecureTokenStorage(), false);
    await expect(service.getBearerToken()).rejects.toThrow(AUTHENTICATION_REQUIRED);
    expect(fetch).not.toHaveBeenCalled();
  });

  it("serves the set stored by an earlier document once its load is done", async () => {
    await new SecureTokenStorage().storeTokens({ accessToken: "stored", expiresIn: 3600 });
    const service = new OAuthBearerTokenService(new SecureTokenStorage(), false);
    await service.loadCachedToken();
    expect(await service.getBearerToken()).toBe("stored");
  });

  it("keeps a token set while the load of the stored one was still running", async () => {
    await new SecureTokenStorage().storeTokens({ accessToken: "stored", expiresIn: 3600 });
    const service = new OAuthBearerTokenService(new SecureTokenStorage(), false);
    const load = service.loadCachedToken();
    service.setTokenFromMsal("newer", 3600);
    await load;
    expect(await service.getBearerToken()).toBe("newer");
  });

  it("forgets the token and the stored set on clearCache", async () => {
    const storage = new SecureTokenStorage();
    const service = new OAuthBearerTokenService(storage, false);
    service.setTokenFromMsal("token", 3600);
    await vi.waitFor(async () => expect(await storage.getAccessToken()).toBe("token"));
    service.clearCache();
    await vi.waitFor(async () => expect(await new SecureTokenStorage().getTokens()).toBeNull());
    await expect(service.getBearerToken()).rejects.toThrow(AUTHENTICATION_REQUIRED);
  });

  it("drops a pending backend sign-in on clearCache", async () => {
    storePKCESession(await createPKCESession());
    expect(sessionStorage.getItem(PKCE_SESSION_KEY)).not.toBeNull();
    new OAuthBearerTokenService(new SecureTokenStorage(), false).clearCache();
    expect(sessionStorage.getItem(PKCE_SESSION_KEY)).toBeNull();
  });

  it("refuses a backend callback whose state is not the pending one's, drops the session and sends nothing", async () => {
    storePKCESession(await createPKCESession());
    const fetch = vi.spyOn(globalThis, "fetch");
    const service = new OAuthBearerTokenService(new SecureTokenStorage(), false);
    await expect(service.handleAuthCallback("a-code", "another-state")).rejects.toThrow("State mismatch - possible CSRF attack");
    expect(sessionStorage.getItem(PKCE_SESSION_KEY)).toBeNull();
    expect(fetch).not.toHaveBeenCalled();
    await expect(service.getBearerToken()).rejects.toThrow(AUTHENTICATION_REQUIRED);
  });
});
