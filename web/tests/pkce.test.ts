import { afterEach, describe, expect, it, vi } from "vitest";
import {
  PKCE_SESSION_KEY,
  buildAuthorizationUrl,
  createPKCESession,
  retrievePKCESession,
  storePKCESession,
} from "@/services/pkce";

afterEach(() => {
  vi.restoreAllMocks();
  sessionStorage.clear();
});

// RFC 7636, appendix B.
const RFC_OCTETS = [
  116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191, 240, 91,
  88, 5, 88, 83, 132, 141, 121,
];
const RFC_VERIFIER = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const RFC_CHALLENGE = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

describe("the PKCE session", () => {
  it("derives the verifier and the S256 challenge as RFC 7636 does", async () => {
    vi.spyOn(crypto, "getRandomValues").mockImplementation(((array: Uint8Array) => {
      array.set(RFC_OCTETS.slice(0, array.length));
      return array;
    }) as typeof crypto.getRandomValues);
    const session = await createPKCESession();
    expect(session.codeVerifier).toBe(RFC_VERIFIER);
    expect(session.codeChallenge).toBe(RFC_CHALLENGE);
  });

  it("has 43, 43 and 22 base64url characters and the creation time", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_123);
    const session = await createPKCESession();
    expect(session.codeVerifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(session.codeChallenge).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(session.state).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(session.timestamp).toBe(1_700_000_000_123);
    expect((await createPKCESession()).state).not.toBe(session.state);
  });

  it.each([
    [600000, true],
    [600001, false],
  ])("is still there %i ms after its creation: %s", async (age, kept) => {
    const now = vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    const session = await createPKCESession();
    storePKCESession(session);
    now.mockReturnValue(1_700_000_000_000 + age);
    expect(retrievePKCESession()).toEqual(kept ? session : null);
    expect(sessionStorage.getItem(PKCE_SESSION_KEY) !== null).toBe(kept);
  });

  it.each(["secret-verifier is not json", '{"codeVerifier":"secret-verifier","timestamp":"soon"}', "{}"])(
    "reads a stored %j as no session, and logs none of it",
    (stored) => {
      const error = vi.spyOn(console, "error").mockImplementation(() => {});
      sessionStorage.setItem(PKCE_SESSION_KEY, stored);
      expect(retrievePKCESession()).toBeNull();
      expect(error).toHaveBeenCalledWith("Failed to retrieve PKCE session:", expect.anything());
      expect(JSON.stringify(error.mock.calls)).not.toContain("secret-verifier");
    },
  );
});

describe("the authorize address", () => {
  it("sets its parameters in order, form-encoded", () => {
    const url = buildAuthorizationUrl({
      authorizationEndpoint: "https://login.quorvend.test/tenant-1/oauth2/v2.0/authorize",
      clientId: "client 1",
      redirectUri: "http://127.0.0.1:4000/auth/backend-callback",
      scope: "openid profile email api://client/access_as_user",
      codeChallenge: RFC_CHALLENGE,
      state: "s+t/a=te",
    });
    expect(url).toBe(
      "https://login.quorvend.test/tenant-1/oauth2/v2.0/authorize" +
        "?client_id=client+1&response_type=code" +
        "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4000%2Fauth%2Fbackend-callback" +
        "&scope=openid+profile+email+api%3A%2F%2Fclient%2Faccess_as_user" +
        `&code_challenge=${RFC_CHALLENGE}&code_challenge_method=S256&state=s%2Bt%2Fa%3Dte`,
    );
  });
});
