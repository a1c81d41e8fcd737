// The front-end configuration presented as an `AppConfig` record (the
// host's settings record, snake_case keys) for the bearer-token service.
// It only ever holds the build-time defaults, unless saveConfig stored a
// record inside the desktop host; it never reads the host's stored copy.
import { AZURE_CONFIG, BACKEND_CONFIG, STORAGE_CONFIG } from "@/lib/appConfig";
import { hasDesktopBridge, pageOrigin } from "@/lib/desktop-host";
import { saveAppConfig, type AppConfig } from "./host-commands";

export type { AppConfig };

export interface MsalConfig {
  auth: {
    clientId: string;
    authority: string;
    redirectUri: string;
    postLogoutRedirectUri: string;
    navigateToLoginRequestUrl: boolean;
  };
  cache: { cacheLocation: "sessionStorage"; storeAuthStateInCookie: boolean };
}

const DEFAULT_CONFIG: AppConfig = {
  azure_client_id: AZURE_CONFIG.CLIENT_ID,
  azure_authority: AZURE_CONFIG.AUTHORITY,
  backend_api_base_url: BACKEND_CONFIG.BASE_URL,
  backend_scope: BACKEND_CONFIG.SCOPE,
  storage_account: STORAGE_CONFIG.ACCOUNT_NAME,
  container_names: STORAGE_CONFIG.CONTAINERS.join(","),
};

export class ConfigService {
  private cachedConfig: AppConfig | null = null;
  private isLoaded = false;
  private loadPromise: Promise<AppConfig> | null = null;

  isDesktopHost(): boolean {
    return hasDesktopBridge();
  }

  async getConfig(): Promise<AppConfig> {
    if (this.isLoaded && this.cachedConfig) return this.cachedConfig;
    if (this.loadPromise) return this.loadPromise;
    this.loadPromise = this.loadConfig();
    try {
      return await this.loadPromise;
    } finally {
      this.loadPromise = null;
    }
  }

  async loadConfig(): Promise<AppConfig> {
    this.cachedConfig = { ...DEFAULT_CONFIG };
    this.isLoaded = true;
    return this.cachedConfig;
  }

  async saveConfig(config: AppConfig): Promise<void> {
    if (!this.isDesktopHost()) {
      console.warn("⚠️ Configuration can only be saved inside the desktop host");
      return;
    }
    try {
      await saveAppConfig(config);
      this.cachedConfig = config;
      this.isLoaded = true;
    } catch (error) {
      console.error("Failed to save config:", error);
      throw new Error("Failed to save configuration securely");
    }
  }

  async isConfigured(): Promise<boolean> {
    const config = await this.getConfig();
    return Boolean(
      config.azure_client_id && config.azure_authority && config.backend_api_base_url && config.backend_scope,
    );
  }

  async getValue<K extends keyof AppConfig>(key: K): Promise<AppConfig[K]> {
    return (await this.getConfig())[key];
  }

  clearCache(): void {
    this.cachedConfig = null;
    this.isLoaded = false;
  }

  async getMsalConfig(): Promise<MsalConfig> {
    const config = await this.getConfig();
    return {
      auth: {
        clientId: config.azure_client_id ?? "",
        authority: config.azure_authority ?? "",
        redirectUri: pageOrigin(),
        postLogoutRedirectUri: pageOrigin(),
        navigateToLoginRequestUrl: false,
      },
      cache: { cacheLocation: "sessionStorage", storeAuthStateInCookie: false },
    };
  }

  async getBackendScope(): Promise<string> {
    return (await this.getConfig()).backend_scope ?? "";
  }

  async getBackendApiBaseUrl(): Promise<string> {
    return (await this.getConfig()).backend_api_base_url ?? "";
  }

  async getStorageConfig(): Promise<{ storageAccount: string; containerNames: string[] }> {
    const config = await this.getConfig();
    return {
      storageAccount: config.storage_account ?? "",
      containerNames: (config.container_names ?? "")
        .split(",")
        .map((name) => name.trim())
        .filter((name) => name !== ""),
    };
  }
}

export const configService = new ConfigService();
