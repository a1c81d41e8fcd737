import { describe, expect, it } from "vitest";
import { profileFromGraph, profileFromIdToken } from "@/app/auth/callback/user-profile";

// An unsigned JWT-shaped token with these claims, base64url as the platform
// writes it (UTF-8, no padding).
function idToken(claims: Record<string, unknown>): string {
  const part = (value: unknown) => Buffer.from(JSON.stringify(value), "utf8").toString("base64url");
  return `${part({ alg: "none" })}.${part(claims)}.sig`;
}

describe("the user profile of the sign-in callback", () => {
  it.each([
    [
      { sub: "s1", name: "Zoë Ångström-Łukasz 山田", email: "zoe@example.test", preferred_username: "zoe@corp.test" },
      { sub: "s1", name: "Zoë Ångström-Łukasz 山田", displayName: "Zoë Ångström-Łukasz 山田", email: "zoe@example.test", preferred_username: "zoe@corp.test" },
    ],
    [
      { sub: "s2", name: "No Mail", preferred_username: "Mixed.Case+tag@corp.test" },
      { sub: "s2", name: "No Mail", displayName: "No Mail", email: "Mixed.Case+tag@corp.test", preferred_username: "Mixed.Case+tag@corp.test" },
    ],
    [{ sub: "s3", email: "nameless@corp.test" }, { sub: "s3", email: "nameless@corp.test" }],
  ])("reads the ID token's claims %#", (claims, profile) => {
    expect(JSON.parse(JSON.stringify(profileFromIdToken(idToken(claims))))).toEqual(profile);
  });

  it.each(["opaque-token", "a.%%%.c", `a.${Buffer.from("[1]").toString("base64url")}.c`])(
    "fails on %j, which is not a readable JWT",
    (token) => {
      expect(() => profileFromIdToken(token)).toThrow();
    },
  );

  it("takes Graph's answer, the principal name standing in for a missing mail", () => {
    expect(profileFromGraph({ id: "g1", displayName: "Grace", mail: null, userPrincipalName: "grace@corp.test" })).toEqual({
      sub: "g1",
      name: "Grace",
      displayName: "Grace",
      email: "grace@corp.test",
      userPrincipalName: "grace@corp.test",
      preferred_username: "grace@corp.test",
    });
  });
});
