// The user profile the sign-in callback derives, best effort, from the ID
// token's claims or from Microsoft Graph's "/v1.0/me".
import { decodeJwtPayload } from "@/services/jwt-payload";

export interface UserProfile {
  sub?: string;
  name?: string;
  displayName?: string;
  email?: string;
  preferred_username?: string;
  userPrincipalName?: string;
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

// Throws when the token's payload cannot be read.
export function profileFromIdToken(idToken: string): UserProfile {
  const claims = decodeJwtPayload(idToken);
  return {
    sub: text(claims.sub),
    name: text(claims.name),
    displayName: text(claims.name),
    email: text(claims.email) ?? text(claims.preferred_username),
    preferred_username: text(claims.preferred_username),
  };
}

export function profileFromGraph(me: Record<string, unknown>): UserProfile {
  return {
    sub: text(me.id),
    name: text(me.displayName),
    displayName: text(me.displayName),
    email: text(me.mail) ?? text(me.userPrincipalName),
    userPrincipalName: text(me.userPrincipalName),
    preferred_username: text(me.userPrincipalName),
  };
}
