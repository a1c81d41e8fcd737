"use client";

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
// Types only: the library itself is loaded when the browser branch starts it.
import type { AccountInfo, AuthenticationResult, Configuration, PublicClientApplication } from "@azure/msal-browser";
import { AZURE_CONFIG, BACKEND_CONFIG, DESKTOP_REDIRECT_URI, IDENTITY_SIGNIN_HOST } from "@/lib/appConfig";
import { isDesktopOrigin, isInDesktopHost, pageOrigin } from "@/lib/desktop-host";
import {
  getAccessToken as getHostAccessToken,
  getUserInfo,
  isAuthenticated as hostIsAuthenticated,
  listenOAuthCallback,
  shellOpen,
  signOut as hostSignOut,
  startAuthFlow,
  type UserInfo,
} from "@/services/host-commands";
import {
  completeHostRedirect,
  hostClientIds,
  hostSignInArgs,
  hostTenantId,
  onHostSignedOut,
} from "@/services/host-sign-in";
import { tokenLifetimeSeconds } from "@/services/jwt-payload";
import { DEFAULT_TOKEN_LIFETIME_SECS, oauthBearerTokenService } from "@/services/oauth-bearer-token-service";

type AuthenticationProviderProps = { children: ReactNode };

export interface AuthContextValue {
  isAuthenticated: boolean;
  user: AccountInfo | null;
  accessToken: string | null;
  login(): Promise<void>;
  logout(): Promise<void>;
  userEmail: string | null;
  // A host sign-in is open in the system browser and its redirect has not
  // come back yet.
  waitingForBrowser: boolean;
  // Gives up the host sign-in that is waiting: the page stops waiting and
  // the host forgets the pending sign-in, so a redirect that still arrives
  // is refused.
  cancelSignIn(): Promise<void>;
}

interface AuthState {
  isAuthenticated: boolean;
  user: AccountInfo | null;
  accessToken: string | null;
  waitingForBrowser: boolean;
}

const SIGNED_OUT: Pick<AuthState, "isAuthenticated" | "user" | "accessToken"> = {
  isAuthenticated: false,
  user: null,
  accessToken: null,
};

const AuthContext = createContext<AuthContextValue | null>(null);

// The token request everywhere in this provider: the backend scope alone.
const TOKEN_SCOPES = [BACKEND_CONFIG.SCOPE];

// Fixed when the module loads. The identity platform's host is named as
// known, so the library reads its OpenID configuration from the authority
// itself instead of asking a public discovery service.
function identityLibraryConfig(): Configuration {
  const redirectUri = isDesktopOrigin() ? DESKTOP_REDIRECT_URI : pageOrigin();
  return {
    auth: {
      clientId: AZURE_CONFIG.CLIENT_ID,
      authority: AZURE_CONFIG.AUTHORITY,
      knownAuthorities: [IDENTITY_SIGNIN_HOST],
      redirectUri,
      postLogoutRedirectUri: redirectUri,
      navigateToLoginRequestUrl: false,
    },
    cache: { cacheLocation: "sessionStorage", storeAuthStateInCookie: false },
  };
}
const IDENTITY_LIBRARY_CONFIG = identityLibraryConfig();

// The host branch, the host's own sign-in through the system browser, is
// live wherever the page runs inside the desktop host (the broad test): the
// web view refuses the identity platform's redirect to the app's scheme,
// and a native app signs in through the system browser, not an embedded one.
function hostBranch(): boolean {
  return isInDesktopHost();
}

// Whole seconds until `expiresOn`, or the default without one.
function lifetimeOf(result: AuthenticationResult): number {
  if (!result.expiresOn) return DEFAULT_TOKEN_LIFETIME_SECS;
  return Math.floor((result.expiresOn.getTime() - Date.now()) / 1000);
}

function accountFromUserInfo(info: UserInfo): AccountInfo {
  const sub = (info as UserInfo & { sub?: string }).sub ?? "";
  return {
    homeAccountId: sub,
    localAccountId: sub,
    environment: IDENTITY_SIGNIN_HOST,
    tenantId: hostTenantId(),
    username: info.email ?? "",
    name: info.name ?? undefined,
    // The whole UserInfo, as the pages read the claims from here.
    idTokenClaims: { ...info } as unknown as AccountInfo["idTokenClaims"],
  };
}

function emailOf(user: AccountInfo | null): string | null {
  if (!user) return null;
  const claims = (user.idTokenClaims ?? {}) as Record<string, unknown>;
  const email = user.username || claims.preferred_username || claims.email;
  return typeof email === "string" && email !== "" ? email : null;
}

// The signed-in state after a host sign-in has completed (or at load, when
// the host's vault already holds valid tokens).
async function signedInThroughHost(): Promise<Partial<AuthState>> {
  const token = await getHostAccessToken(hostClientIds());
  const info = await getUserInfo();
  oauthBearerTokenService.setTokenFromMsal(token, tokenLifetimeSeconds(token, DEFAULT_TOKEN_LIFETIME_SECS));
  return { accessToken: token, isAuthenticated: true, ...(info ? { user: accountFromUserInfo(info) } : {}) };
}

// ---------------------------------------------------------------------------
// The mount sequence runs once per document, also when the provider's
// effects run twice (the development server's checks) or it mounts again.
// Its steps report state through the sink of the provider mounted now; the
// state so far is replayed to a provider that mounts later.

type Sink = (patch: Partial<AuthState>) => void;
let mountSequence: Promise<void> | null = null;
let mountSink: Sink | null = null;
let stateSoFar: Partial<AuthState> = {};
let identityLibrary: PublicClientApplication | null = null;
const identityLibraryReady: Array<(instance: PublicClientApplication) => void> = [];

function report(patch: Partial<AuthState>) {
  stateSoFar = { ...stateSoFar, ...patch };
  mountSink?.(patch);
}

async function mirrorHostVault(): Promise<void> {
  try {
    if (!(await hostIsAuthenticated())) return;
    report(await signedInThroughHost());
    console.log("✅ Signed in through the desktop host");
  } catch (reason) {
    console.error("❌ Could not read the host's sign-in:", reason);
  }
}

// The identity library is a large part of the page's script and only the
// browser branch uses it, so it is loaded here, not with the page.
async function startIdentityLibrary(): Promise<void> {
  try {
    const { PublicClientApplication } = await import("@azure/msal-browser");
    const instance = new PublicClientApplication(IDENTITY_LIBRARY_CONFIG);
    await instance.initialize();
    identityLibrary = instance;
    for (const notify of identityLibraryReady.splice(0)) notify(instance);
    console.log("🔐 MSAL initialized, handling redirect...");

    const result = await instance.handleRedirectPromise();
    if (result) {
      console.log("✅ Login via redirect successful");
      console.log("👤 User:", result.account?.username);
      report({ user: result.account, isAuthenticated: true, accessToken: result.accessToken });
      oauthBearerTokenService.setTokenFromMsal(result.accessToken, lifetimeOf(result));
      return;
    }

    console.log("🔍 No redirect response, checking for existing accounts...");
    const accounts = instance.getAllAccounts();
    if (accounts.length === 0) {
      console.log("⏳ No existing accounts found, user needs to log in");
      return;
    }
    const account = accounts[0];
    console.log("✅ Found existing account:", account.username);
    report({ user: account, isAuthenticated: true });
    console.log("🔄 Acquiring token silently...");
    try {
      const silent = await instance.acquireTokenSilent({ scopes: TOKEN_SCOPES, account });
      report({ accessToken: silent.accessToken });
      oauthBearerTokenService.setTokenFromMsal(silent.accessToken, lifetimeOf(silent));
    } catch (reason) {
      console.error("❌ Silent token acquisition failed:", reason);
      report(SIGNED_OUT);
      oauthBearerTokenService.clearCache();
    }
  } catch (reason) {
    console.error("❌ MSAL initialization error:", reason);
  }
}

function runMountSequence(): Promise<void> {
  mountSequence ??= hostBranch() ? mirrorHostVault() : startIdentityLibrary();
  return mountSequence;
}

// ---------------------------------------------------------------------------

// The page's sign-in state for "/" and "/profile": the user, the access
// token for the backend, login and logout.
export default function AuthenticationProvider({ children }: AuthenticationProviderProps) {
  const [state, setState] = useState<AuthState>({ ...SIGNED_OUT, waitingForBrowser: false });
  const [instance, setInstance] = useState<PublicClientApplication | null>(identityLibrary);
  const update = useCallback((patch: Partial<AuthState>) => setState((old) => ({ ...old, ...patch })), []);

  useEffect(() => {
    const sink: Sink = update;
    mountSink = sink;
    update(stateSoFar);
    if (identityLibrary) setInstance(identityLibrary);
    else identityLibraryReady.push(setInstance);
    void runMountSequence();
    const stopSignedOut = onHostSignedOut(() => update(SIGNED_OUT));
    return () => {
      if (mountSink === sink) mountSink = null;
      const waiting = identityLibraryReady.indexOf(setInstance);
      if (waiting >= 0) identityLibraryReady.splice(waiting, 1);
      stopSignedOut();
    };
  }, [update]);

  const processOAuthCallback = useCallback(
    async (callbackUrl: string) => {
      console.log("🔗 Processing OAuth callback");
      try {
        console.log("🔄 Exchanging the authorization code through the host...");
        await completeHostRedirect(callbackUrl);
        console.log("✅ Token exchange successful");
        update({ ...(await signedInThroughHost()), waitingForBrowser: false });
      } catch (reason) {
        console.error("❌ OAuth callback failed:", reason);
        update({ waitingForBrowser: false });
        window.alert(`Login failed: ${String(reason)}`);
      }
    },
    [update],
  );

  // The host branch's listener for the redirect the host hands over.
  useEffect(() => {
    if (!hostBranch()) return;
    let unlisten: (() => Promise<void>) | null = null;
    let cancelled = false;
    listenOAuthCallback((callbackUrl) => {
      console.log("🔗 Received oauth-callback event");
      void processOAuthCallback(callbackUrl);
    }).then(
      (stop) => {
        if (cancelled) {
          void stop();
          return;
        }
        unlisten = stop;
        console.log("👂 Deep link listener registered");
      },
      (reason) => console.error("Failed to setup deep link listener:", reason),
    );
    return () => {
      cancelled = true;
      if (unlisten) void unlisten();
    };
  }, [processOAuthCallback]);

  const login = useCallback(async () => {
    try {
      if (hostBranch()) {
        console.log("🔐 Starting sign-in in the system browser...");
        const { url } = await startAuthFlow(hostSignInArgs());
        console.log("🌐 Opening system browser for login...");
        update({ waitingForBrowser: true });
        try {
          await shellOpen(url);
        } catch (reason) {
          update({ waitingForBrowser: false });
          throw reason;
        }
        return;
      }
      if (!instance) {
        console.error("❌ MSAL instance not initialized");
        return;
      }
      console.log("🔐 Initiating MSAL login redirect...");
      await instance.loginRedirect({ scopes: TOKEN_SCOPES });
    } catch (reason) {
      console.error("❌ Login failed:", reason);
      window.alert(`Login failed: ${String(reason)}`);
    }
  }, [instance, update]);

  // `sign_out` is the host's command that drops the pending sign-in (at the
  // card nobody is signed in, so the vault it empties is empty already).
  const cancelSignIn = useCallback(async () => {
    update({ waitingForBrowser: false });
    try {
      await hostSignOut();
      console.log("↩️ Sign-in cancelled");
    } catch (reason) {
      console.error("Could not cancel the sign-in:", reason);
    }
  }, [update]);

  const logout = useCallback(async () => {
    const host = hostBranch();
    if (!instance && !host) return;
    try {
      oauthBearerTokenService.clearCache();
      if (host) {
        await hostSignOut();
        update(SIGNED_OUT);
        console.log("👋 Logged out");
        return;
      }
      await instance!.logoutRedirect();
    } catch (reason) {
      console.error("Logout failed:", reason);
    }
  }, [instance, update]);

  const value = useMemo<AuthContextValue>(
    () => ({ ...state, login, logout, cancelSignIn, userEmail: emailOf(state.user) }),
    [state, login, logout, cancelSignIn],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const context = useContext(AuthContext);
  if (!context) throw new Error("useAuth must be used within an AuthenticationProvider");
  return context;
}
