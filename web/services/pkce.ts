// A browser sign-in by authorization code with PKCE (S256): the pending
// session in the window's session storage, the authorize address and the
// code exchange at the token endpoint.
import { SECURITY_CONFIG } from "@/lib/appConfig";
import { postForm } from "./limited-fetch";

export interface PKCESession {
  codeVerifier: string;
  codeChallenge: string;
  state: string;
  // Creation time, milliseconds since the Unix epoch.
  timestamp: number;
}

export const PKCE_SESSION_KEY = "pkce_session";

// Standard Base64 with "+" as "-", "/" as "_" and no "=".
export function base64url(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function randomBase64url(byteCount: number): string {
  return base64url(crypto.getRandomValues(new Uint8Array(byteCount)));
}

async function codeChallengeFor(codeVerifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(codeVerifier));
  return base64url(new Uint8Array(digest));
}

export async function createPKCESession(): Promise<PKCESession> {
  const codeVerifier = randomBase64url(32);
  return {
    codeVerifier,
    codeChallenge: await codeChallengeFor(codeVerifier),
    state: randomBase64url(16),
    timestamp: Date.now(),
  };
}

export function storePKCESession(session: PKCESession): void {
  try {
    sessionStorage.setItem(PKCE_SESSION_KEY, JSON.stringify(session));
  } catch (error) {
    console.error("Failed to store PKCE session:", error);
    throw new Error("Failed to store PKCE session");
  }
}

// The pending session, or null when there is none or it is older than the
// time limit (exactly the limit is still valid); an expired one is removed.
export function retrievePKCESession(): PKCESession | null {
  try {
    const stored = sessionStorage.getItem(PKCE_SESSION_KEY);
    if (stored === null) return null;
    const session = JSON.parse(stored) as PKCESession;
    if (typeof session?.timestamp !== "number" || typeof session.codeVerifier !== "string") {
      throw new SyntaxError("unreadable session");
    }
    if (Date.now() - session.timestamp > SECURITY_CONFIG.PKCE_SESSION_TIMEOUT_MS) {
      sessionStorage.removeItem(PKCE_SESSION_KEY);
      return null;
    }
    return session;
  } catch (error) {
    // The stored text itself is never logged: it holds the verifier.
    console.error("Failed to retrieve PKCE session:", error instanceof SyntaxError ? "unreadable session" : error);
    return null;
  }
}

export function clearPKCESession(): void {
  try {
    sessionStorage.removeItem(PKCE_SESSION_KEY);
  } catch (error) {
    console.error("Failed to clear PKCE session:", error);
  }
}

export interface AuthorizationUrlOptions {
  authorizationEndpoint: string;
  clientId: string;
  redirectUri: string;
  scope: string;
  codeChallenge: string;
  state: string;
  responseType?: string;
}

export function buildAuthorizationUrl(options: AuthorizationUrlOptions): string {
  const url = new URL(options.authorizationEndpoint);
  const params: Array<[string, string]> = [
    ["client_id", options.clientId],
    ["response_type", options.responseType ?? "code"],
    ["redirect_uri", options.redirectUri],
    ["scope", options.scope],
    ["code_challenge", options.codeChallenge],
    ["code_challenge_method", "S256"],
    ["state", options.state],
  ];
  for (const [name, value] of params) url.searchParams.set(name, value);
  return url.toString();
}

export interface CodeExchangeOptions {
  tokenEndpoint: string;
  clientId: string;
  redirectUri: string;
  code: string;
  codeVerifier: string;
}

// The token endpoint's answer to a code or refresh grant.
export interface TokenResponse {
  access_token: string;
  refresh_token?: string;
  id_token?: string;
  expires_in: number;
}

export async function exchangeCodeForToken(options: CodeExchangeOptions): Promise<TokenResponse> {
  const response = await postForm(options.tokenEndpoint, [
    ["grant_type", "authorization_code"],
    ["client_id", options.clientId],
    ["redirect_uri", options.redirectUri],
    ["code", options.code],
    ["code_verifier", options.codeVerifier],
  ]);
  if (!response.ok) throw new Error(`Token exchange failed: ${response.status} - ${response.text}`);
  return readTokenResponse(response.text, "Token exchange failed");
}

// A 2xx answer's token JSON. A parse failure is reported without the
// answer's text, which may carry tokens.
export function readTokenResponse(text: string, failure: string): TokenResponse {
  let answer: unknown;
  try {
    answer = JSON.parse(text);
  } catch {
    throw new Error(`${failure}: the answer is not JSON`);
  }
  const tokens = answer as TokenResponse;
  const expiresIn = Number(tokens?.expires_in);
  if (typeof tokens?.access_token !== "string" || !Number.isFinite(expiresIn)) {
    throw new Error(`${failure}: the answer holds no access token`);
  }
  return { ...tokens, expires_in: expiresIn };
}
