"use client";

import { createContext, useContext, useMemo, type ReactNode } from "react";
import { oauthBearerTokenService } from "@/services/oauth-bearer-token-service";

type EnhancedAuthenticationProviderProps = { children: ReactNode };

interface EnhancedAuthContextValue {
  // Completes the backend's own browser sign-in with the redirect's code and
  // state; fails with the error whose message the callback page shows.
  handleBackendAuthCallback(code: string, state: string): Promise<void>;
}

const EnhancedAuthContext = createContext<EnhancedAuthContextValue | null>(null);

// The provider of "/auth/backend-callback": the bearer-token service
// completes exactly the sign-in that redirects there.
export default function EnhancedAuthenticationProvider({ children }: EnhancedAuthenticationProviderProps) {
  const value = useMemo<EnhancedAuthContextValue>(
    () => ({ handleBackendAuthCallback: (code, state) => oauthBearerTokenService.handleAuthCallback(code, state) }),
    [],
  );
  return <EnhancedAuthContext.Provider value={value}>{children}</EnhancedAuthContext.Provider>;
}

export function useEnhancedAuth(): EnhancedAuthContextValue {
  const context = useContext(EnhancedAuthContext);
  if (!context) throw new Error("useEnhancedAuth must be used within an EnhancedAuthenticationProvider");
  return context;
}
