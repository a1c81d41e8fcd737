import { afterEach, describe, expect, it, vi } from "vitest";
import { AZURE_CONFIG, BACKEND_CONFIG, DESKTOP_REDIRECT_URI, SECURITY_CONFIG, STORAGE_CONFIG } from "@/lib/appConfig";
import { HOST_BRIDGE_GLOBAL } from "@/lib/host-bridge";

const globals = window as unknown as Record<string, unknown>;
const env = process.env;

function setOrigin(origin: string) {
  vi.spyOn(window, "location", "get").mockReturnValue({ origin } as Location);
}

afterEach(() => {
  vi.restoreAllMocks();
  delete globals[HOST_BRIDGE_GLOBAL];
});

describe("appConfig", () => {
  it("builds the identity authority from the sign-in host and the tenant, without a trailing slash", () => {
    expect(AZURE_CONFIG.AUTHORITY).toBe(`https://${env.NEXT_PUBLIC_IDENTITY_SIGNIN_HOST}/${env.NEXT_PUBLIC_AZURE_TENANT_ID}`);
    expect(AZURE_CONFIG.AUTHORITY.endsWith("/")).toBe(false);
    expect(AZURE_CONFIG.AUTHORIZATION_ENDPOINT).toBe(`${AZURE_CONFIG.AUTHORITY}/oauth2/v2.0/authorize`);
    expect(AZURE_CONFIG.TOKEN_ENDPOINT).toBe(`${AZURE_CONFIG.AUTHORITY}/oauth2/v2.0/token`);
    for (const url of [AZURE_CONFIG.AUTHORIZATION_ENDPOINT, AZURE_CONFIG.TOKEN_ENDPOINT]) {
      expect(url.replace("https://", "")).not.toContain("//");
    }
  });

  it("has the production defaults of the environment file", () => {
    expect(env.NEXT_PUBLIC_IDENTITY_SIGNIN_HOST).toBe("login.microsoftonline.com");
    expect(env.NEXT_PUBLIC_API_GATEWAY_DOMAIN).toBe("azure-api.net");
    expect(AZURE_CONFIG.CLIENT_ID).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    expect(AZURE_CONFIG.TENANT_ID).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
  });

  it("computes the redirect address from the broad test, and the backend callback from the origin", () => {
    setOrigin("http://localhost:3000");
    expect(AZURE_CONFIG.REDIRECT_URI).toBe("http://localhost:3000/auth/callback");
    expect(AZURE_CONFIG.BACKEND_CALLBACK_URI).toBe("http://localhost:3000/auth/backend-callback");
    setOrigin("quorvend://localhost");
    globals[HOST_BRIDGE_GLOBAL] = {};
    expect(AZURE_CONFIG.REDIRECT_URI).toBe(DESKTOP_REDIRECT_URI);
    expect(DESKTOP_REDIRECT_URI).toBe("thequorvend://auth/callback");
    expect(AZURE_CONFIG.BACKEND_CALLBACK_URI).toBe("quorvend://localhost/auth/backend-callback");
  });

  it("puts the backend under the API gateway domain with its scope", () => {
    const url = new URL(BACKEND_CONFIG.BASE_URL);
    expect(url.protocol).toBe("https:");
    expect(url.hostname.endsWith(`.${env.NEXT_PUBLIC_API_GATEWAY_DOMAIN}`)).toBe(true);
    expect(BACKEND_CONFIG.BASE_URL.endsWith("/")).toBe(false);
    expect(BACKEND_CONFIG.CLIENT_ID).toBe(AZURE_CONFIG.CLIENT_ID);
    expect(BACKEND_CONFIG.SCOPE).toBe(`api://${AZURE_CONFIG.CLIENT_ID}/access_as_user`);
    expect(BACKEND_CONFIG.FULL_SCOPES).toBe(`openid profile email ${BACKEND_CONFIG.SCOPE}`);
  });

  it("lists the three containers in order and the time limits", () => {
    expect(STORAGE_CONFIG.CONTAINERS).toEqual(["figma-extracts", "web-extracts", "comparisons-done"]);
    expect(STORAGE_CONFIG.ACCOUNT_NAME).toBe(env.NEXT_PUBLIC_STORAGE_ACCOUNT_NAME);
    expect(SECURITY_CONFIG).toEqual({ TOKEN_EXPIRY_BUFFER_MS: 300000, PKCE_SESSION_TIMEOUT_MS: 600000 });
  });
});
