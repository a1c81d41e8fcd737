"use client";

import { createContext, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { AZURE_CONFIG, BACKEND_CONFIG } from "@/lib/appConfig";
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
import { completeHostRedirect, hostClientIds, meansSignedOut, onHostSignedOut } from "@/services/host-sign-in";

type DesktopAuthProviderProps = { children: ReactNode };

interface DesktopAuthState {
  isAuthenticated: boolean;
  isLoading: boolean;
  user: UserInfo | null;
  error: string | null;
}

interface DesktopAuthContextValue extends DesktopAuthState {
  signIn(): Promise<void>;
  signOut(): Promise<void>;
  getAccessToken(): Promise<string>;
}

// No page reads this context: the pages use useAuth.
const DesktopAuthContext = createContext<DesktopAuthContextValue | null>(null);

function reasonText(reason: unknown, fallback: string): string {
  const text = reason instanceof Error ? reason.message : String(reason ?? "");
  return text || fallback;
}

// What a vault check found; `user` undefined leaves the user as it was.
type HostStatus = { isAuthenticated: boolean; user?: UserInfo | null };

async function readHostStatus(): Promise<HostStatus> {
  try {
    const signedIn = await hostIsAuthenticated();
    return signedIn ? { isAuthenticated: true, user: await getUserInfo() } : { isAuthenticated: false };
  } catch (reason) {
    console.error("Failed to check auth status:", reason);
    return { isAuthenticated: false, user: null };
  }
}

// The vault check of this document's load. It runs once per document, also
// when the provider's effects run twice (the development server's checks).
let statusAtLoad: Promise<HostStatus> | null = null;

// Mirrors the host's token vault around every page inside the desktop host
// and completes every "oauth-callback" the host sends.
export default function DesktopAuthProvider({ children }: DesktopAuthProviderProps) {
  const [state, setState] = useState<DesktopAuthState>({
    isAuthenticated: false,
    isLoading: true,
    user: null,
    error: null,
  });
  const update = useCallback((patch: Partial<DesktopAuthState>) => setState((old) => ({ ...old, ...patch })), []);
  const mounted = useRef(true);

  const checkAuthStatus = useCallback(async (status?: Promise<HostStatus>) => {
    const next = await (status ?? readHostStatus());
    if (!mounted.current) return;
    setState((old) => ({
      ...old,
      isAuthenticated: next.isAuthenticated,
      user: next.user === undefined ? old.user : next.user,
      isLoading: false,
    }));
  }, []);

  useEffect(() => {
    mounted.current = true;
    statusAtLoad ??= readHostStatus();
    void checkAuthStatus(statusAtLoad);

    let unlisten: (() => Promise<void>) | null = null;
    let cancelled = false;
    listenOAuthCallback(async (callbackUrl) => {
      console.log("🔗 OAuth callback received");
      update({ isLoading: true, error: null });
      try {
        await completeHostRedirect(callbackUrl);
        await checkAuthStatus();
        console.log("✅ Authentication successful!");
      } catch (reason) {
        console.error("❌ OAuth callback failed:", reason);
        update({ error: reasonText(reason, "Authentication failed"), isLoading: false });
      }
    }).then(
      (stop) => {
        // Registered after the provider left: end it at once.
        if (cancelled) void stop();
        else unlisten = stop;
      },
      (reason) => console.error("Failed to setup OAuth callback listener:", reason),
    );
    const stopSignedOut = onHostSignedOut(() => update({ isAuthenticated: false, user: null }));
    return () => {
      mounted.current = false;
      cancelled = true;
      stopSignedOut();
      if (unlisten) void unlisten();
    };
  }, [checkAuthStatus, update]);

  const signIn = useCallback(async () => {
    update({ isLoading: true, error: null });
    console.log("🔐 Starting sign-in flow...");
    try {
      const { url } = await startAuthFlow({
        ...hostClientIds(),
        redirectUri: AZURE_CONFIG.REDIRECT_URI,
        scopes: BACKEND_CONFIG.FULL_SCOPES,
      });
      console.log("🌐 Opening browser for authentication...");
      await shellOpen(url);
      // Loading lasts until the redirect's callback completes.
    } catch (reason) {
      console.error("❌ Sign-in failed:", reason);
      update({ error: reasonText(reason, "Sign-in failed"), isLoading: false });
    }
  }, [update]);

  const signOut = useCallback(async () => {
    update({ isLoading: true, error: null });
    console.log("🚪 Signing out...");
    try {
      await hostSignOut();
      update({ isAuthenticated: false, user: null });
      console.log("✅ Signed out successfully");
    } catch (reason) {
      console.error("❌ Sign-out failed:", reason);
      update({ error: reasonText(reason, "Sign-out failed") });
    }
    update({ isLoading: false });
  }, [update]);

  const getAccessToken = useCallback(async () => {
    try {
      return await getHostAccessToken(hostClientIds());
    } catch (reason) {
      console.error("❌ Failed to get access token:", reason);
      if (meansSignedOut(reason)) update({ isAuthenticated: false, user: null });
      throw reason;
    }
  }, [update]);

  const value = useMemo(
    () => ({ ...state, signIn, signOut, getAccessToken }),
    [state, signIn, signOut, getAccessToken],
  );
  return <DesktopAuthContext.Provider value={value}>{children}</DesktopAuthContext.Provider>;
}
