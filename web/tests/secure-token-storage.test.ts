import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SecureTokenStorage, TOKEN_STORAGE_KEYS } from "@/services/secure-token-storage";

const T0 = 1_700_000_000_000;
let now: ReturnType<typeof vi.spyOn>;
let storage: SecureTokenStorage;

beforeEach(() => {
  now = vi.spyOn(Date, "now").mockReturnValue(T0);
  storage = new SecureTokenStorage();
});

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

function storedKeys(): Record<string, string> {
  const keys: Record<string, string> = {};
  for (const key of Object.values(TOKEN_STORAGE_KEYS)) {
    const value = localStorage.getItem(key);
    if (value !== null) keys[key] = value;
  }
  return keys;
}

describe("secureTokenStorage in a plain browser", () => {
  it("spreads the set over the four web-storage keys", async () => {
    await storage.storeTokens({ accessToken: "at", refreshToken: "rt", idToken: "it", expiresIn: 3600 });
    expect(storedKeys()).toEqual({
      quorvend_access_token: "at",
      quorvend_token_expiry: String(T0 + 3600_000),
      quorvend_refresh_token: "rt",
      quorvend_id_token: "it",
    });
    // A set without refresh and ID tokens leaves what their keys held.
    await storage.storeTokens({ accessToken: "at2", expiresIn: 60 });
    expect(storedKeys()).toMatchObject({ quorvend_access_token: "at2", quorvend_refresh_token: "rt" });
  });

  // Seconds left of a set stored for an hour -> valid, what stays in storage.
  it.each([
    [301, false, true, "kept"],
    [300, false, false, "deleted"],
    [300, true, false, "kept for renewal"],
  ])("with %i s left and refresh token %s: valid %s, %s", async (left, withRefresh, valid) => {
    await storage.storeTokens({ accessToken: "at", refreshToken: withRefresh ? "rt" : undefined, expiresIn: 3600 });
    now.mockReturnValue(T0 + (3600 - left) * 1000);
    // A fresh store (a new document) reads web storage, not its memory.
    const fresh = new SecureTokenStorage();
    expect((await fresh.getTokens())?.accessToken ?? null).toBe(valid ? "at" : null);
    const kept = valid || withRefresh;
    expect(storedKeys()[TOKEN_STORAGE_KEYS.accessToken] ?? null).toBe(kept ? "at" : null);
    expect((await fresh.getRenewableTokens())?.refreshToken ?? null).toBe(withRefresh ? "rt" : null);
    expect(await fresh.getTokenExpiryTime()).toBe(valid ? left : null);
  });

  it("treats an expiry that is not a number as invalid and removes the keys", async () => {
    localStorage.setItem(TOKEN_STORAGE_KEYS.accessToken, "at");
    localStorage.setItem(TOKEN_STORAGE_KEYS.expiresAt, "tomorrow");
    localStorage.setItem(TOKEN_STORAGE_KEYS.idToken, "it");
    expect(await storage.getTokens()).toBeNull();
    expect(storedKeys()).toEqual({});
  });

  it("removes all four keys on clearTokens", async () => {
    await storage.storeTokens({ accessToken: "at", refreshToken: "rt", idToken: "it", expiresIn: 3600 });
    await storage.clearTokens();
    expect(storedKeys()).toEqual({});
    expect(await storage.getTokens()).toBeNull();
  });
});
