"use client";

import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "@/services/backend-api";
import { oauthBearerTokenService } from "@/services/oauth-bearer-token-service";
import type { TokenStatus } from "./extraction-form";

// Whether a bearer token for the backend could be obtained: asked when the
// step opens, on every change of the user, and on "Retry".
export function useBearerTokenStatus(userEmail: string | undefined) {
  const [haveToken, setHaveToken] = useState(false);
  const [tokenStatus, setTokenStatus] = useState<TokenStatus>("idle");
  // Later requests win over earlier ones that end later.
  const tokenRequest = useRef(0);

  const acquireBearerToken = useCallback(async () => {
    const request = ++tokenRequest.current;
    setTokenStatus("loading");
    try {
      await oauthBearerTokenService.getBearerToken();
      if (request !== tokenRequest.current) return;
      setHaveToken(true);
      setTokenStatus("success");
    } catch (reason) {
      console.error("❌ Bearer token could not be obtained:", failureText(reason));
      if (request === tokenRequest.current) setTokenStatus("error");
    }
  }, []);

  useEffect(() => {
    void acquireBearerToken();
  }, [userEmail, acquireBearerToken]);

  // An extraction found the token gone.
  const tokenLost = useCallback(() => {
    setHaveToken(false);
    setTokenStatus("error");
  }, []);

  return { haveToken, tokenStatus, acquireBearerToken, tokenLost };
}
