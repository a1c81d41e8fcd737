// The page's side of the host's own sign-in, shared by both sign-in
// providers and the bearer-token service: the values every sign-in command
// is sent, one completion per redirect, and the news that the host's token
// set is gone.
import { AZURE_CONFIG, BACKEND_CONFIG, DESKTOP_REDIRECT_URI } from "@/lib/appConfig";
import { handleOAuthCallback, type AuthClientIds, type StartAuthFlowArgs } from "./host-commands";

// The tenant is the last "/"-separated part of the authority.
export function hostTenantId(): string {
  const parts = AZURE_CONFIG.AUTHORITY.split("/");
  return parts[parts.length - 1] ?? "";
}

export function hostClientIds(): AuthClientIds {
  return { clientId: AZURE_CONFIG.CLIENT_ID, tenantId: hostTenantId() };
}

export function hostSignInArgs(): StartAuthFlowArgs {
  return { ...hostClientIds(), redirectUri: DESKTOP_REDIRECT_URI, scopes: BACKEND_CONFIG.FULL_SCOPES };
}

// Both providers listen for "oauth-callback" and each would hand the same
// redirect to the host, which can redeem its code only once. The first
// delivery of a URL runs the completion; every other delivery of that URL in
// this document (the other provider's, a repeated event) awaits the same
// result. A redirect that carries the identity platform's refusal fails here,
// without asking the host.
const completions = new Map<string, Promise<void>>();

async function completeOnce(callbackUrl: string): Promise<void> {
  const query = new URL(callbackUrl).searchParams;
  const error = query.get("error");
  if (error !== null) throw new Error(`OAuth error: ${error} - ${query.get("error_description")}`);
  await handleOAuthCallback({ ...hostClientIds(), callbackUrl, redirectUri: DESKTOP_REDIRECT_URI });
}

export function completeHostRedirect(callbackUrl: string): Promise<void> {
  let completion = completions.get(callbackUrl);
  if (!completion) {
    completion = completeOnce(callbackUrl);
    completions.set(callbackUrl, completion);
    // Every caller handles the outcome; this copy only keeps an unawaited
    // failure from being reported as unhandled.
    completion.catch(() => {});
  }
  return completion;
}

// Host rejections of get_access_token after which the host holds no usable
// token set: nothing stored, no refresh token, or a grant the identity
// platform has revoked (its error code, which the host drops the set for).
// The bridge carries only the error text, so the text decides.
const SIGNED_OUT_TEXTS = ["No tokens found", "No refresh token", "invalid_grant"];

export function meansSignedOut(reason: unknown): boolean {
  const text = String(reason);
  return SIGNED_OUT_TEXTS.some((marker) => text.includes(marker));
}

type SignedOutListener = () => void;
const signedOutListeners = new Set<SignedOutListener>();

// Called when a host answer showed the token set gone; every provider that
// listens shows the user signed out.
export function reportHostSignedOut(): void {
  for (const listener of Array.from(signedOutListeners)) listener();
}

export function onHostSignedOut(listener: SignedOutListener): () => void {
  signedOutListeners.add(listener);
  return () => {
    signedOutListeners.delete(listener);
  };
}
