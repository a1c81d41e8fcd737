// The claims of a JWT-shaped token, read without checking its signature:
// the page uses them only to name the user and to learn a token's expiry.

// The second "."-separated part, Base64url-decoded as UTF-8 JSON. Throws
// when the token has no such part or it does not decode to a JSON object.
export function decodeJwtPayload(token: string): Record<string, unknown> {
  const part = token.split(".")[1];
  if (part === undefined) throw new Error("not a JWT");
  const binary = atob(part.replace(/-/g, "+").replace(/_/g, "/"));
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  const payload: unknown = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  if (payload === null || typeof payload !== "object" || Array.isArray(payload)) throw new Error("not a JWT");
  return payload as Record<string, unknown>;
}

// Whole seconds until the token's `exp` claim (at least 0), or `fallback`
// when the token is not a readable JWT with a numeric `exp`.
export function tokenLifetimeSeconds(token: string, fallback: number, now = Date.now()): number {
  try {
    const exp = decodeJwtPayload(token).exp;
    if (typeof exp === "number" && Number.isFinite(exp)) return Math.max(0, Math.floor(exp - now / 1000));
  } catch {
    // Not a JWT: the fallback below.
  }
  return fallback;
}
