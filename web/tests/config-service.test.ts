import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AZURE_CONFIG, BACKEND_CONFIG, STORAGE_CONFIG } from "@/lib/appConfig";
import { HOST_BRIDGE_GLOBAL } from "@/lib/host-bridge";
import { ConfigService, type AppConfig } from "@/services/config-service";

const globals = window as unknown as Record<string, unknown>;

const defaults: AppConfig = {
  azure_client_id: AZURE_CONFIG.CLIENT_ID,
  azure_authority: AZURE_CONFIG.AUTHORITY,
  backend_api_base_url: BACKEND_CONFIG.BASE_URL,
  backend_scope: BACKEND_CONFIG.SCOPE,
  storage_account: STORAGE_CONFIG.ACCOUNT_NAME,
  container_names: "figma-extracts,web-extracts,comparisons-done",
};

let service: ConfigService;

beforeEach(() => {
  service = new ConfigService();
});

afterEach(() => {
  vi.restoreAllMocks();
  delete globals[HOST_BRIDGE_GLOBAL];
});

describe("configService", () => {
  it("loads the build-time defaults under the AppConfig keys", async () => {
    expect(await service.getConfig()).toEqual(defaults);
    expect(Object.keys(await service.getConfig())).toEqual(Object.keys(defaults));
    expect(await service.isConfigured()).toBe(true);
    expect(await service.getValue("backend_scope")).toBe(BACKEND_CONFIG.SCOPE);
  });

  it("shares one load between concurrent callers", async () => {
    const load = vi.spyOn(service, "loadConfig");
    const [a, b] = await Promise.all([service.getConfig(), service.getConfig()]);
    expect(load).toHaveBeenCalledTimes(1);
    expect(a).toBe(b);
    await service.getConfig();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("rebuilds the defaults after clearCache", async () => {
    const load = vi.spyOn(service, "loadConfig");
    await service.getConfig();
    service.clearCache();
    expect(await service.getConfig()).toEqual(defaults);
    expect(load).toHaveBeenCalledTimes(2);
  });

  it("splits container names at commas, trimming and dropping empty parts", async () => {
    expect(await service.getStorageConfig()).toEqual({
      storageAccount: STORAGE_CONFIG.ACCOUNT_NAME,
      containerNames: ["figma-extracts", "web-extracts", "comparisons-done"],
    });
    globals[HOST_BRIDGE_GLOBAL] = { invoke: vi.fn().mockResolvedValue(null) };
    await service.saveConfig({ ...defaults, container_names: " a , ,b,, c " });
    expect((await service.getStorageConfig()).containerNames).toEqual(["a", "b", "c"]);
  });

  it("answers empty texts for missing values", async () => {
    globals[HOST_BRIDGE_GLOBAL] = { invoke: vi.fn().mockResolvedValue(null) };
    const empty: AppConfig = {
      azure_client_id: null,
      azure_authority: null,
      backend_api_base_url: null,
      backend_scope: null,
      storage_account: null,
      container_names: null,
    };
    await service.saveConfig(empty);
    expect(await service.isConfigured()).toBe(false);
    expect(await service.getBackendScope()).toBe("");
    expect(await service.getBackendApiBaseUrl()).toBe("");
    expect(await service.getStorageConfig()).toEqual({ storageAccount: "", containerNames: [] });
    expect((await service.getMsalConfig()).auth.clientId).toBe("");
  });

  it("gives the identity library the bare page origin and session storage", async () => {
    vi.spyOn(window, "location", "get").mockReturnValue({ origin: "quorvend://localhost" } as Location);
    expect(await service.getMsalConfig()).toEqual({
      auth: {
        clientId: AZURE_CONFIG.CLIENT_ID,
        authority: AZURE_CONFIG.AUTHORITY,
        redirectUri: "quorvend://localhost",
        postLogoutRedirectUri: "quorvend://localhost",
        navigateToLoginRequestUrl: false,
      },
      cache: { cacheLocation: "sessionStorage", storeAuthStateInCookie: false },
    });
  });

  it("declines to save outside the desktop host with a warning only", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(service.saveConfig({ ...defaults, backend_scope: "changed" })).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(await service.getValue("backend_scope")).toBe(BACKEND_CONFIG.SCOPE);
  });

  it("saves through save_app_config inside the host and keeps the record", async () => {
    const invoke = vi.fn().mockResolvedValue(null);
    globals[HOST_BRIDGE_GLOBAL] = { invoke };
    const changed = { ...defaults, storage_account: "other" };
    await service.saveConfig(changed);
    expect(invoke).toHaveBeenCalledWith("save_app_config", { config: changed });
    expect(await service.getConfig()).toEqual(changed);
  });

  it("reports a failed save with its own text and keeps the old record", async () => {
    globals[HOST_BRIDGE_GLOBAL] = { invoke: vi.fn().mockRejectedValue("Keychain error: locked") };
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await service.getConfig();
    await expect(service.saveConfig({ ...defaults, storage_account: "x" })).rejects.toThrow(
      "Failed to save configuration securely",
    );
    expect(error).toHaveBeenCalledWith("Failed to save config:", "Keychain error: locked");
    expect(await service.getValue("storage_account")).toBe(STORAGE_CONFIG.ACCOUNT_NAME);
  });
});
