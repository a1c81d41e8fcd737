// The bearer token of every backend call of the page. It takes the tokens
// the sign-in providers obtain, keeps one in memory, renews it with a
// refresh token when it holds one (inside the desktop host: through the
// host's own token), and stores every token it takes with secureTokenStorage.
import { isInDesktopHost, pageOrigin } from "@/lib/desktop-host";
import { SECURITY_CONFIG } from "@/lib/appConfig";
import { configService } from "./config-service";
import { getAccessToken as getHostAccessToken } from "./host-commands";
import { hostClientIds, meansSignedOut, reportHostSignedOut } from "./host-sign-in";
import { tokenLifetimeSeconds } from "./jwt-payload";
import { postForm } from "./limited-fetch";
import {
  buildAuthorizationUrl,
  clearPKCESession,
  createPKCESession,
  exchangeCodeForToken,
  readTokenResponse,
  retrievePKCESession,
  storePKCESession,
} from "./pkce";
import { secureTokenStorage, type SecureTokenStorage } from "./secure-token-storage";

export const AUTHENTICATION_REQUIRED = "Authentication required. Please log in to access the backend API.";

// A token the identity platform gives without an expiry is taken to last
// this long.
export const DEFAULT_TOKEN_LIFETIME_SECS = 3600;

export interface CachedToken {
  accessToken: string;
  expiresAt: number;
  refreshToken?: string;
}

export interface AuthConfig {
  clientId: string;
  authority: string;
  scope: string;
  authorizationEndpoint: string;
  tokenEndpoint: string;
  redirectUri: string;
}

export class OAuthBearerTokenService {
  private cachedToken: CachedToken | null = null;
  // Counts every change of cachedToken, so a stored set read at load that
  // arrives after a newer token was set is dropped instead of replacing it.
  private tokenVersion = 0;
  // The refresh in flight: callers that find the token expired at the same
  // time share its request and its answer, since the identity platform may
  // rotate the refresh token on first use.
  private refreshFlight: { refreshToken: string; result: Promise<string> } | null = null;
  // Counts clearCache calls: a token that arrives after a sign-out began is
  // handed to its caller but neither cached nor stored again.
  private clears = 0;

  constructor(
    private readonly storage: SecureTokenStorage = secureTokenStorage,
    loadAtStart = true,
  ) {
    if (loadAtStart && typeof window !== "undefined") void this.loadCachedToken();
  }

  async getBearerToken(): Promise<string> {
    if (this.hasValidToken()) return this.cachedToken!.accessToken;
    const refreshToken = this.cachedToken?.refreshToken;
    if (refreshToken) {
      try {
        return await this.refreshAccessToken(refreshToken);
      } catch {
        this.clearCache();
      }
    }
    // Inside the desktop host the host's vault renews its own token.
    if (isInDesktopHost()) {
      const token = await this.tokenFromHost();
      if (token) return token;
    }
    throw new Error(AUTHENTICATION_REQUIRED);
  }

  setTokenFromMsal(accessToken: string, expiresInSeconds: number, refreshToken?: string): void {
    this.setCachedToken({ accessToken, expiresAt: Date.now() + 1000 * expiresInSeconds, refreshToken });
  }

  hasValidToken(): boolean {
    return this.cachedToken !== null && Date.now() < this.cachedToken.expiresAt - SECURITY_CONFIG.TOKEN_EXPIRY_BUFFER_MS;
  }

  clearCache(): void {
    this.clears++;
    this.cachedToken = null;
    this.tokenVersion++;
    void this.clearStoredToken();
    clearPKCESession();
  }

  refreshAccessToken(refreshToken: string): Promise<string> {
    if (this.refreshFlight?.refreshToken === refreshToken) return this.refreshFlight.result;
    const result = this.sendRefresh(refreshToken).finally(() => {
      if (this.refreshFlight?.result === result) this.refreshFlight = null;
    });
    this.refreshFlight = { refreshToken, result };
    return result;
  }

  async getAuthConfig(): Promise<AuthConfig> {
    const config = await configService.getConfig();
    const authority = config.azure_authority ?? "";
    return {
      clientId: config.azure_client_id ?? "",
      authority,
      scope: config.backend_scope ?? "",
      authorizationEndpoint: `${authority}/oauth2/v2.0/authorize`,
      tokenEndpoint: `${authority}/oauth2/v2.0/token`,
      redirectUri: `${pageOrigin()}/auth/backend-callback`,
    };
  }

  async loadCachedToken(): Promise<void> {
    const version = this.tokenVersion;
    try {
      const stored = await this.storage.getRenewableTokens();
      if (stored && version === this.tokenVersion) {
        this.cachedToken = {
          accessToken: stored.accessToken,
          expiresAt: stored.expiresAt,
          refreshToken: stored.refreshToken,
        };
        this.tokenVersion++;
      }
    } catch {
      // Nothing cached: the providers hand over the next token.
    }
  }

  async storeToken(token: CachedToken): Promise<void> {
    try {
      await this.storage.storeTokens({
        accessToken: token.accessToken,
        refreshToken: token.refreshToken,
        expiresIn: Math.floor((token.expiresAt - Date.now()) / 1000),
      });
    } catch {
      console.warn("Failed to store token securely");
    }
  }

  async clearStoredToken(): Promise<void> {
    try {
      await this.storage.clearTokens();
    } catch {
      // Best effort: sign-out goes on.
    }
  }

  // The backend's own browser sign-in: the window leaves for the identity
  // platform and returns to "/auth/backend-callback".
  async initiateAuthentication(): Promise<void> {
    const config = await this.getAuthConfig();
    if (!config.clientId || !config.authority) throw new Error("Backend authentication not configured");
    const session = await createPKCESession();
    storePKCESession(session);
    window.location.assign(
      buildAuthorizationUrl({
        authorizationEndpoint: config.authorizationEndpoint,
        clientId: config.clientId,
        redirectUri: config.redirectUri,
        scope: `openid profile email ${config.scope}`,
        codeChallenge: session.codeChallenge,
        state: session.state,
      }),
    );
  }

  async handleAuthCallback(code: string, state: string): Promise<void> {
    const config = await this.getAuthConfig();
    const session = retrievePKCESession();
    if (!session) throw new Error("PKCE session not found or expired");
    if (session.state !== state) {
      clearPKCESession();
      throw new Error("State mismatch - possible CSRF attack");
    }
    const tokens = await exchangeCodeForToken({
      tokenEndpoint: config.tokenEndpoint,
      clientId: config.clientId,
      redirectUri: config.redirectUri,
      code,
      codeVerifier: session.codeVerifier,
    });
    this.setCachedToken({
      accessToken: tokens.access_token,
      expiresAt: Date.now() + 1000 * tokens.expires_in,
      refreshToken: tokens.refresh_token,
    });
    clearPKCESession();
  }

  private setCachedToken(token: CachedToken): void {
    this.cachedToken = token;
    this.tokenVersion++;
    void this.storeToken(token);
  }

  private async sendRefresh(refreshToken: string): Promise<string> {
    const clears = this.clears;
    const config = await this.getAuthConfig();
    const response = await postForm(config.tokenEndpoint, [
      ["grant_type", "refresh_token"],
      ["client_id", config.clientId],
      ["refresh_token", refreshToken],
      ["scope", `openid profile email ${config.scope}`],
    ]);
    if (!response.ok) throw new Error("Token refresh failed");
    const tokens = readTokenResponse(response.text, "Token refresh failed");
    if (clears !== this.clears) return tokens.access_token;
    this.setCachedToken({
      accessToken: tokens.access_token,
      expiresAt: Date.now() + 1000 * tokens.expires_in,
      refreshToken: tokens.refresh_token ?? refreshToken,
    });
    return tokens.access_token;
  }

  // The host's current access token (it refreshes its own when needed), or
  // null when the host has none; a host answer that shows its token set gone
  // signs the page out.
  private async tokenFromHost(): Promise<string | null> {
    const clears = this.clears;
    try {
      const token = await getHostAccessToken(hostClientIds());
      if (clears !== this.clears) return token;
      this.setTokenFromMsal(token, tokenLifetimeSeconds(token, DEFAULT_TOKEN_LIFETIME_SECS));
      return token;
    } catch (reason) {
      if (meansSignedOut(reason)) {
        this.clearCache();
        reportHostSignedOut();
      }
      return null;
    }
  }
}

export const oauthBearerTokenService = new OAuthBearerTokenService();
