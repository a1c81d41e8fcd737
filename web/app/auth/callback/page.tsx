"use client";

import { useEffect, useState, type CSSProperties } from "react";
import { useRouter } from "next/navigation";
import { AZURE_CONFIG, GRAPH_API_HOST } from "@/lib/appConfig";
import { limitedFetch } from "@/services/limited-fetch";
import { clearPKCESession, exchangeCodeForToken, retrievePKCESession, type TokenResponse } from "@/services/pkce";
import { secureTokenStorage } from "@/services/secure-token-storage";
import { profileFromGraph, profileFromIdToken, type UserProfile } from "./user-profile";

// Session-storage key of the signed-in user's profile; no page reads it back.
const USER_PROFILE_KEY = "quorvend_user_profile";

type Status = "processing" | "success" | "error";

async function userProfile(tokens: TokenResponse): Promise<UserProfile> {
  let profile: UserProfile = {};
  if (tokens.id_token) {
    try {
      profile = profileFromIdToken(tokens.id_token);
      console.log("👤 User:", profile.displayName ?? profile.email);
    } catch (reason) {
      console.warn("Could not parse ID token:", reason instanceof Error ? reason.message : "unreadable");
    }
  }
  if (!profile.displayName && tokens.access_token) {
    try {
      const response = await limitedFetch(`https://${GRAPH_API_HOST}/v1.0/me`, {
        headers: { Authorization: `Bearer ${tokens.access_token}` },
      });
      if (response.ok) {
        profile = profileFromGraph(JSON.parse(response.text) as Record<string, unknown>);
        console.log("👤 User (from Graph):", profile.displayName);
      }
    } catch (reason) {
      console.warn("Could not fetch user info from Graph:", reason instanceof Error ? reason.message : reason);
    }
  }
  return profile;
}

// Steps 1 to 10 of finishing the browser sign-in; throws what the view shows.
async function completeSignIn(query: URLSearchParams): Promise<void> {
  const error = query.get("error");
  if (error !== null) throw new Error(`${error}: ${query.get("error_description") ?? "Unknown error"}`);
  const code = query.get("code");
  if (code === null) throw new Error("No authorization code received. Please try logging in again.");
  const state = query.get("state");
  if (state === null) throw new Error("No state parameter received. Please try logging in again.");

  console.log("🔄 Processing PKCE callback...");
  const session = retrievePKCESession();
  if (!session) throw new Error("PKCE session not found or expired. Please try logging in again.");
  if (session.state !== state) {
    console.error("State mismatch:");
    throw new Error("State parameter mismatch - possible CSRF attack. Please try logging in again.");
  }
  console.log("✅ State verified successfully");
  console.log("🔄 Exchanging code for tokens...");
  const tokens = await exchangeCodeForToken({
    tokenEndpoint: AZURE_CONFIG.TOKEN_ENDPOINT,
    clientId: AZURE_CONFIG.CLIENT_ID,
    redirectUri: AZURE_CONFIG.REDIRECT_URI,
    code,
    codeVerifier: session.codeVerifier,
  });
  console.log("✅ Token exchange successful");

  const profile = await userProfile(tokens);
  await secureTokenStorage.storeTokens({
    accessToken: tokens.access_token,
    refreshToken: tokens.refresh_token,
    idToken: tokens.id_token,
    expiresIn: tokens.expires_in,
  });
  try {
    sessionStorage.setItem(USER_PROFILE_KEY, JSON.stringify(profile));
  } catch (reason) {
    console.warn("Could not keep the user profile:", reason);
  }
  clearPKCESession();
  console.log("✅ Authentication complete!");
}

// The redirect is finished once per document, also when the page's effects
// run twice (the development server's checks): a code is redeemed once.
let completion: Promise<void> | null = null;

function finishOnce(): Promise<void> {
  completion ??= completeSignIn(new URLSearchParams(window.location.search)).catch((reason: unknown) => {
    console.error("❌ Auth callback failed:", reason instanceof Error ? reason.message : reason);
    clearPKCESession();
    throw reason;
  });
  return completion;
}

const styles: Record<string, CSSProperties> = {
  page: {
    minHeight: "100vh",
    padding: 40,
    background: "#f5f5f5",
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    justifyContent: "center",
    textAlign: "center",
  },
  heading: { color: "#333", marginBottom: 10, fontSize: 24 },
  text: { color: "#666" },
  spinner: {
    width: 50,
    height: 50,
    border: "4px solid #e0e0e0",
    borderTop: "4px solid #0078d4",
    borderRadius: "50%",
    marginBottom: 20,
  },
  disc: {
    width: 50,
    height: 50,
    borderRadius: "50%",
    color: "white",
    fontSize: 30,
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    marginBottom: 20,
  },
  button: {
    padding: "10px 20px",
    background: "#0078d4",
    color: "white",
    fontSize: 14,
    border: "none",
    borderRadius: 4,
    cursor: "pointer",
  },
};

export default function AuthCallbackPage() {
  const router = useRouter();
  const [started, setStarted] = useState(false);
  const [status, setStatus] = useState<Status>("processing");
  const [message, setMessage] = useState<string | null>(null);

  useEffect(() => {
    setStarted(true);
    let left = false;
    finishOnce().then(
      () => {
        if (left) return;
        setStatus("success");
        setTimeout(() => {
          router.push("/");
          if (window.opener) {
            (window.opener as Window).postMessage({ type: "AUTH_SUCCESS" }, window.location.origin);
            window.close();
          }
        }, 1000);
      },
      (reason: unknown) => {
        if (left) return;
        setStatus("error");
        setMessage(reason instanceof Error && reason.message ? reason.message : "Authentication failed");
      },
    );
    return () => {
      left = true;
    };
  }, [router]);

  if (!started) {
    return (
      <main style={styles.page}>
        <h1 style={styles.heading}>Loading...</h1>
      </main>
    );
  }
  return (
    <main style={styles.page}>
      {status === "processing" && (
        <>
          <div className="animate-spin" style={styles.spinner} />
          <h1 style={styles.heading}>Completing Sign-In...</h1>
          <p style={styles.text}>Please wait while we securely complete your authentication.</p>
        </>
      )}
      {status === "success" && (
        <>
          <div style={{ ...styles.disc, background: "#4caf50" }}>✓</div>
          <h1 style={styles.heading}>Sign-In Successful!</h1>
          <p style={styles.text}>Redirecting you back to the application...</p>
        </>
      )}
      {status === "error" && (
        <>
          <div style={{ ...styles.disc, background: "#f44336" }}>✗</div>
          <h1 style={styles.heading}>Sign-In Failed</h1>
          <p style={{ ...styles.text, marginBottom: 20 }}>{message}</p>
          <button type="button" style={styles.button} onClick={() => router.push("/")}>
            Return to Application
          </button>
        </>
      )}
    </main>
  );
}
