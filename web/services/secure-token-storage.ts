// The page's token set for the backend. Inside the desktop host it lives in
// the host's backend-credentials keychain item, as one JSON text, and is
// never written to web storage; in a plain browser it lives in four
// local-storage keys.
import { SECURITY_CONFIG } from "@/lib/appConfig";
import { hasDesktopBridge } from "@/lib/desktop-host";
import { clearBackendCredentials, getBackendCredentials, saveBackendCredentials } from "./host-commands";

export interface BackendTokenRecord {
  accessToken: string;
  refreshToken?: string;
  idToken?: string;
  // Expiry of the access token, milliseconds since the Unix epoch.
  expiresAt: number;
}

export interface TokensToStore {
  accessToken: string;
  refreshToken?: string;
  idToken?: string;
  // Seconds from now.
  expiresIn: number;
}

export const TOKEN_STORAGE_KEYS = {
  accessToken: "quorvend_access_token",
  expiresAt: "quorvend_token_expiry",
  refreshToken: "quorvend_refresh_token",
  idToken: "quorvend_id_token",
} as const;

// The record's JSON text, its keys in field order, absent tokens left out.
function recordText(record: BackendTokenRecord): string {
  const ordered: BackendTokenRecord = { accessToken: record.accessToken } as BackendTokenRecord;
  if (record.refreshToken) ordered.refreshToken = record.refreshToken;
  if (record.idToken) ordered.idToken = record.idToken;
  ordered.expiresAt = record.expiresAt;
  return JSON.stringify(ordered);
}

// A stored text as a record, or null when it is not one. The text itself
// never reaches a log line.
function parseRecord(text: string): BackendTokenRecord | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const record = value as BackendTokenRecord;
  if (typeof record?.accessToken !== "string" || typeof record.expiresAt !== "number") return null;
  const optional = (token: unknown) => (typeof token === "string" && token !== "" ? token : undefined);
  return {
    accessToken: record.accessToken,
    refreshToken: optional(record.refreshToken),
    idToken: optional(record.idToken),
    expiresAt: record.expiresAt,
  };
}

export class SecureTokenStorage {
  private memoryCache: BackendTokenRecord | null = null;

  isDesktopHost(): boolean {
    return hasDesktopBridge();
  }

  // Valid while more than the expiry buffer is left.
  isTokenValid(record: BackendTokenRecord): boolean {
    return record.expiresAt - SECURITY_CONFIG.TOKEN_EXPIRY_BUFFER_MS > Date.now();
  }

  async storeTokens(tokens: TokensToStore): Promise<void> {
    const record: BackendTokenRecord = {
      accessToken: tokens.accessToken,
      refreshToken: tokens.refreshToken,
      idToken: tokens.idToken,
      expiresAt: Date.now() + 1000 * tokens.expiresIn,
    };
    this.memoryCache = record;
    if (this.isDesktopHost()) {
      try {
        await saveBackendCredentials(recordText(record));
        return;
      } catch (error) {
        console.error("Failed to store tokens in keyring:", error);
      }
    }
    this.storeInLocalStorage(record);
  }

  // The stored set while it is valid, else null.
  async getTokens(): Promise<BackendTokenRecord | null> {
    const record = await this.readStored();
    return record && this.isTokenValid(record) ? record : null;
  }

  // The stored set while it is valid, or a stale one that still holds a
  // refresh token (the bearer service renews it); else null.
  async getRenewableTokens(): Promise<BackendTokenRecord | null> {
    return this.readStored();
  }

  async getAccessToken(): Promise<string | null> {
    return (await this.getTokens())?.accessToken ?? null;
  }

  async getRefreshToken(): Promise<string | null> {
    return (await this.getTokens())?.refreshToken ?? null;
  }

  async hasValidToken(): Promise<boolean> {
    return (await this.getTokens()) !== null;
  }

  // Whole seconds left, at least 0; null without a set.
  async getTokenExpiryTime(): Promise<number | null> {
    const record = await this.getTokens();
    if (!record) return null;
    return Math.max(0, Math.floor((record.expiresAt - Date.now()) / 1000));
  }

  async clearTokens(): Promise<void> {
    this.memoryCache = null;
    if (this.isDesktopHost()) {
      try {
        await clearBackendCredentials();
      } catch (error) {
        console.error("Failed to clear tokens from keyring:", error);
      }
    }
    this.clearLocalStorage();
  }

  storeInLocalStorage(record: BackendTokenRecord): void {
    if (this.isDesktopHost()) {
      console.warn("⚠️ Tokens are not written to web storage inside the desktop host");
      return;
    }
    try {
      localStorage.setItem(TOKEN_STORAGE_KEYS.accessToken, record.accessToken);
      localStorage.setItem(TOKEN_STORAGE_KEYS.expiresAt, String(record.expiresAt));
      if (record.refreshToken) localStorage.setItem(TOKEN_STORAGE_KEYS.refreshToken, record.refreshToken);
      if (record.idToken) localStorage.setItem(TOKEN_STORAGE_KEYS.idToken, record.idToken);
    } catch (error) {
      console.error("Failed to store tokens in localStorage:", error);
    }
  }

  // The set held in web storage while it is valid (or stale with a refresh
  // token, see settle), else null.
  getFromLocalStorage(): BackendTokenRecord | null {
    try {
      const accessToken = localStorage.getItem(TOKEN_STORAGE_KEYS.accessToken);
      const expiry = localStorage.getItem(TOKEN_STORAGE_KEYS.expiresAt);
      if (!accessToken || !expiry) return null;
      const record: BackendTokenRecord = {
        accessToken,
        refreshToken: localStorage.getItem(TOKEN_STORAGE_KEYS.refreshToken) || undefined,
        idToken: localStorage.getItem(TOKEN_STORAGE_KEYS.idToken) || undefined,
        expiresAt: parseInt(expiry, 10),
      };
      const kept = this.settle(record);
      if (!kept) this.clearLocalStorage();
      return kept;
    } catch (error) {
      console.error("Failed to get tokens from localStorage:", error);
      return null;
    }
  }

  clearLocalStorage(): void {
    try {
      for (const key of Object.values(TOKEN_STORAGE_KEYS)) localStorage.removeItem(key);
    } catch (error) {
      console.error("Failed to clear localStorage:", error);
    }
  }

  private async readStored(): Promise<BackendTokenRecord | null> {
    if (this.memoryCache && this.isTokenValid(this.memoryCache)) return this.memoryCache;
    if (this.isDesktopHost()) {
      try {
        const text = await getBackendCredentials();
        if (text !== null) {
          const record = parseRecord(text);
          if (record) {
            const kept = this.settle(record);
            if (!kept) await this.clearTokens();
            return kept;
          }
          console.error("Failed to retrieve tokens from keyring:", "the stored item is not a token set");
        }
      } catch (error) {
        console.error("Failed to retrieve tokens from keyring:", error);
      }
    }
    return this.getFromLocalStorage();
  }

  // A set just read: a valid one becomes the memory cache; a stale one is
  // kept while it holds a refresh token, so it can be renewed instead of
  // signing the user out; one without comes back as null, for the caller
  // to delete.
  private settle(record: BackendTokenRecord): BackendTokenRecord | null {
    if (this.isTokenValid(record)) {
      this.memoryCache = record;
      return record;
    }
    return record.refreshToken ? record : null;
  }
}

export const secureTokenStorage = new SecureTokenStorage();
