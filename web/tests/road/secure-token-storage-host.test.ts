// secureTokenStorage inside the desktop host: the set goes through the real
// command driver into the Secret Service (the test services' gnome-keyring),
// never into web storage.
import { execFileSync, spawnSync } from "node:child_process";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { installOnWindow, startTestBridge, type TestBridge, type WindowBridge } from "../../../tests/standins/test-bridge.mjs";
import { SecureTokenStorage, TOKEN_STORAGE_KEYS } from "@/services/secure-token-storage";

const ITEM = ["service", "the_quorvend_backend_api", "account", "backend_credentials"];

function lookup(): string | null {
  try {
    return execFileSync("secret-tool", ["lookup", ...ITEM], { encoding: "utf8" });
  } catch {
    return null;
  }
}

function store(text: string) {
  execFileSync("secret-tool", ["store", "--label=backend credentials", ...ITEM], { input: text });
}

function webStorageKeys(): string[] {
  return Object.values(TOKEN_STORAGE_KEYS).filter((key) => localStorage.getItem(key) !== null);
}

let bridge: TestBridge;
let host: WindowBridge;

beforeAll(async () => {
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error("No session bus: run through scripts/with-test-services.sh");
  bridge = await startTestBridge();
  host = installOnWindow(bridge);
});

afterAll(async () => {
  host?.uninstall();
  await bridge?.close();
});

afterEach(() => {
  vi.restoreAllMocks();
  // secret-tool exits with 1 when there was nothing to clear.
  spawnSync("secret-tool", ["clear", ...ITEM]);
  localStorage.clear();
});

describe("secureTokenStorage inside the desktop host", () => {
  it("keeps the set as one JSON text in the backend-credentials item, keys in order", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    const storage = new SecureTokenStorage();
    await storage.storeTokens({ accessToken: "at.1", idToken: "id.1", refreshToken: "rt.1", expiresIn: 3600 });
    expect(lookup()).toBe('{"accessToken":"at.1","refreshToken":"rt.1","idToken":"id.1","expiresAt":1700003600000}');
    await storage.storeTokens({ accessToken: "at.2", expiresIn: 60 });
    expect(lookup()).toBe('{"accessToken":"at.2","expiresAt":1700000060000}');
    expect(webStorageKeys()).toEqual([]);

    // Another document reads it back from the keychain.
    await storage.storeTokens({ accessToken: "at.3", refreshToken: "rt.3", expiresIn: 3600 });
    expect(await new SecureTokenStorage().getTokens()).toEqual({
      accessToken: "at.3",
      refreshToken: "rt.3",
      idToken: undefined,
      expiresAt: 1_700_003_600_000,
    });
    await new SecureTokenStorage().clearTokens();
    expect(lookup()).toBeNull();
  });

  it("reads an item that is not a token set as none, logs none of it and leaves it", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    store("secret-looking text, not JSON");
    expect(await new SecureTokenStorage().getTokens()).toBeNull();
    expect(lookup()).toBe("secret-looking text, not JSON");
    expect(error).toHaveBeenCalledWith("Failed to retrieve tokens from keyring:", expect.anything());
    expect(JSON.stringify(error.mock.calls)).not.toContain("secret-looking");
  });
});

describe("secureTokenStorage when the keychain cannot be reached", () => {
  it("keeps the set in memory only, for this document", async () => {
    const noBus = await startTestBridge({ env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/quorvend-test-bus" } });
    const offline = installOnWindow(noBus);
    try {
      const error = vi.spyOn(console, "error").mockImplementation(() => {});
      vi.spyOn(console, "warn").mockImplementation(() => {});
      const storage = new SecureTokenStorage();
      await storage.storeTokens({ accessToken: "memory-only", refreshToken: "rt", expiresIn: 3600 });
      expect(error).toHaveBeenCalledWith("Failed to store tokens in keyring:", expect.stringMatching(/^Failed to save credentials: /));
      expect(noBus.callsOf("save_backend_credentials").map((call) => call.outcome)).toEqual(["error"]);
      expect((await storage.getTokens())?.accessToken).toBe("memory-only");
      // A new document finds nothing: the keychain read fails too, and web
      // storage was never written.
      expect(await new SecureTokenStorage().getTokens()).toBeNull();
      expect(noBus.callsOf("get_backend_credentials").map((call) => call.outcome)).toEqual(["error"]);
      expect(webStorageKeys()).toEqual([]);
      expect(lookup()).toBeNull();
    } finally {
      offline.uninstall();
      host = installOnWindow(bridge);
      await noBus.close();
    }
  });
});
