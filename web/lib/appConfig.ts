// The front-end's configuration: every identity, backend and storage
// setting, fixed when the front-end is built (values from web/.env). Fields
// written as getters are computed on every read, from the page's origin and
// from whether the page runs inside the desktop host.
import { isInDesktopHost, pageOrigin } from "./desktop-host";

// The desktop host forwards URLs of this scheme to the page as the event
// "oauth-callback".
export const DESKTOP_REDIRECT_URI = "thequorvend://auth/callback";

// Host of the identity platform's sign-in endpoints.
export const IDENTITY_SIGNIN_HOST = process.env.NEXT_PUBLIC_IDENTITY_SIGNIN_HOST ?? "";
// Host of Microsoft Graph, which the sign-in callback may ask for the
// user's profile.
export const GRAPH_API_HOST = process.env.NEXT_PUBLIC_GRAPH_API_HOST ?? "";
// Domain under which the backend gateway's hosts lie.
export const API_GATEWAY_DOMAIN = process.env.NEXT_PUBLIC_API_GATEWAY_DOMAIN ?? "";
const CLIENT_ID = process.env.NEXT_PUBLIC_AZURE_CLIENT_ID ?? "";
const TENANT_ID = process.env.NEXT_PUBLIC_AZURE_TENANT_ID ?? "";
const BACKEND_BASE_URL =
  "https://" +
  (process.env.NEXT_PUBLIC_BACKEND_GATEWAY_HOST ?? "") +
  "." +
  API_GATEWAY_DOMAIN +
  (process.env.NEXT_PUBLIC_BACKEND_BASE_PATH ?? "").replace(/\/+$/, "");
const BACKEND_SCOPE = `api://${CLIENT_ID}/access_as_user`;

export const AZURE_CONFIG = {
  CLIENT_ID,
  TENANT_ID,
  AUTHORITY: `https://${IDENTITY_SIGNIN_HOST}/${TENANT_ID}`,
  get AUTHORIZATION_ENDPOINT(): string {
    return `${this.AUTHORITY}/oauth2/v2.0/authorize`;
  },
  get TOKEN_ENDPOINT(): string {
    return `${this.AUTHORITY}/oauth2/v2.0/token`;
  },
  get REDIRECT_URI(): string {
    return isInDesktopHost() ? DESKTOP_REDIRECT_URI : `${pageOrigin()}/auth/callback`;
  },
  get BACKEND_CALLBACK_URI(): string {
    return `${pageOrigin()}/auth/backend-callback`;
  },
};

export const BACKEND_CONFIG = {
  BASE_URL: BACKEND_BASE_URL,
  CLIENT_ID,
  SCOPE: BACKEND_SCOPE,
  get FULL_SCOPES(): string {
    return `openid profile email ${this.SCOPE}`;
  },
};

export const STORAGE_CONFIG = {
  ACCOUNT_NAME: process.env.NEXT_PUBLIC_STORAGE_ACCOUNT_NAME ?? "",
  CONTAINERS: ["figma-extracts", "web-extracts", "comparisons-done"] as readonly string[],
};

export const SECURITY_CONFIG = {
  TOKEN_EXPIRY_BUFFER_MS: 300000,
  PKCE_SESSION_TIMEOUT_MS: 600000,
};
