// The two sign-in callback pages in Chromium on the road build, with the
// identity stand-in issuing real codes for their redirect addresses.
import { createHash, randomBytes } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { ROAD } from "../../tests/standins/road.mjs";
import { startPackedSite, type PackedSite } from "./packed-site";

let standins: StandIns;
let site: PackedSite;
let context: BrowserContext;

beforeAll(async () => {
  standins = await startStandIns({ user: "unicode" });
  site = await startPackedSite({ road: true, env: standins.env, chromiumArgs: standins.chromiumArgs() });
  standins.identity.control.allowRedirect(`${site.origin}/auth/callback`);
  standins.identity.control.allowRedirect(`${site.origin}/auth/backend-callback`);
  standins.identity.control.allowOrigin(site.origin);
  context = await site.browser.newContext();
});

afterAll(async () => {
  await context?.close();
  await site?.stop();
  await standins?.stop();
});

interface Session {
  codeVerifier: string;
  codeChallenge: string;
  state: string;
  timestamp: number;
}

function newSession(): Session {
  const codeVerifier = randomBytes(32).toString("base64url");
  return {
    codeVerifier,
    codeChallenge: createHash("sha256").update(codeVerifier).digest("base64url"),
    state: randomBytes(16).toString("base64url"),
    timestamp: Date.now(),
  };
}

interface Watched {
  page: Page;
  console: string[];
}

async function newPage(): Promise<Watched> {
  const page = await context.newPage();
  const console: string[] = [];
  page.on("console", (message) => console.push(message.text()));
  return { page, console };
}

// A pending session in the window's session storage, as the page's own
// sign-in start would leave it.
async function storeSession(page: Page, session: Session | null) {
  await page.goto(site.origin + "/help");
  await page.evaluate((text) => {
    if (text === null) sessionStorage.removeItem("pkce_session");
    else sessionStorage.setItem("pkce_session", text);
  }, session && JSON.stringify(session));
}

const pendingSession = (page: Page) => page.evaluate(() => sessionStorage.getItem("pkce_session"));

// The identity stand-in's sign-in page for a redirect to `path`; it answers
// with a redirect that carries a real code.
function authorizeUrl(path: string, session: Session, scope: string): string {
  const query = new URLSearchParams({
    client_id: ROAD.clientId,
    response_type: "code",
    redirect_uri: site.origin + path,
    scope,
    code_challenge: session.codeChallenge,
    code_challenge_method: "S256",
    state: session.state,
  });
  return `${standins.identity.authority}/oauth2/v2.0/authorize?${query}`;
}

const graphRequests = () => standins.identity.control.requests.filter((r) => r.host === ROAD.graphHost && r.method === "GET").length;
const tokenPosts = () => standins.identity.control.requests.filter((r) => r.endpoint === "token" && r.method === "POST").length;

async function styleOf(page: Page, text: string, property: string): Promise<string> {
  return page.getByText(text, { exact: true }).evaluate((element, name) => getComputedStyle(element).getPropertyValue(name), property);
}

describe('"/auth/callback"', () => {
  // query (with the pending session's state for STATE) -> shown message
  const failures: Array<[string, string, boolean, string | RegExp]> = [
    ["no query", "", true, "No authorization code received. Please try logging in again."],
    ["an error without a description", "?error=access_denied", true, "access_denied: Unknown error"],
    ["an error with its description", "?error=consent_required&error_description=Ask+an+admin", true, "consent_required: Ask an admin"],
    ["no state", "?code=abc", true, "No state parameter received. Please try logging in again."],
    ["no pending session", "?code=abc&state=STATE", false, "PKCE session not found or expired. Please try logging in again."],
    ["another state", "?code=abc&state=other", true, "State parameter mismatch - possible CSRF attack. Please try logging in again."],
    ["a code the token endpoint refuses", "?code=not-a-code&state=STATE", true, /^Token exchange failed: 400 - \{.*"error":"invalid_grant"/],
  ];

  it.each(failures)("with %s shows the failure and drops the pending session", async (_case, query, pending, message) => {
    const { page, console } = await newPage();
    const session = newSession();
    await storeSession(page, pending ? session : null);
    const posts = tokenPosts();
    await page.goto(site.origin + "/auth/callback/" + query.replace("STATE", session.state));
    await page.getByRole("heading", { name: "Sign-In Failed" }).waitFor();
    const shown = await page.locator("p").first().innerText();
    expect(shown).toMatch(typeof message === "string" ? new RegExp(`^${message.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`) : message);
    expect(await styleOf(page, "✗", "background-color")).toBe("rgb(244, 67, 54)");
    expect(await styleOf(page, "Sign-In Failed", "color")).toBe("rgb(51, 51, 51)");
    expect(await pendingSession(page)).toBeNull();
    // Only a state that matches a pending session reaches the token endpoint.
    expect(tokenPosts() - posts).toBe(typeof message === "string" ? 0 : 1);
    expect(console.some((line) => line.startsWith("❌ Auth callback failed:"))).toBe(true);
    expect(console.join("\n")).not.toContain(session.state);

    await page.getByRole("button", { name: "Return to Application" }).click();
    await page.waitForURL(site.origin + "/");
    await page.close();
  });

  it.each([
    ["a user with a name", "unicode", "Zoë Ångström-Łukasiewicz 𝒬", false],
    ["a user without one", "noname", undefined, true],
  ] as const)("finishes the sign-in of %s, then returns to \"/\"", async (_case, user, name, asksGraph) => {
    standins.identity.control.setUser(user);
    const { page, console } = await newPage();
    const session = newSession();
    await storeSession(page, session);
    const graphCalls = graphRequests();
    await page.goto(authorizeUrl("/auth/callback", session, `openid profile email offline_access ${ROAD.backendScope}`));
    await page.getByRole("heading", { name: "Sign-In Successful!" }).waitFor();
    expect(await styleOf(page, "✓", "background-color")).toBe("rgb(76, 175, 80)");
    await page.getByText("Redirecting you back to the application...").waitFor();
    await page.waitForURL(site.origin + "/", { timeout: 30000 });

    const stored = await page.evaluate(() => ({
      access: localStorage.getItem("quorvend_access_token"),
      refresh: localStorage.getItem("quorvend_refresh_token"),
      id: localStorage.getItem("quorvend_id_token"),
      profile: sessionStorage.getItem("quorvend_user_profile"),
      pending: sessionStorage.getItem("pkce_session"),
    }));
    expect(standins.table.find(stored.access ?? "")?.kind).toBe("access_token");
    expect(standins.table.find(stored.refresh ?? "")?.kind).toBe("refresh_token");
    expect(standins.table.find(stored.id ?? "")?.kind).toBe("id_token");
    expect(stored.pending).toBeNull();
    const profile = JSON.parse(stored.profile ?? "{}") as { displayName?: string; email?: string };
    if (name) expect(profile.displayName?.startsWith("Zoë Ångström-Łukasiewicz")).toBe(true);
    expect(profile.email).toBe(standins.identity.users.find((u) => u.id === user)?.email);
    // Graph is asked only without a name claim.
    expect(graphRequests() - graphCalls).toBe(asksGraph ? 1 : 0);
    expect(standins.table.leaksIn(console.join("\n"))).toEqual([]);
    await page.close();
  });
});

describe('"/auth/backend-callback"', () => {
  it("shows the identity platform's refusal", async () => {
    const { page } = await newPage();
    await page.goto(site.origin + "/auth/backend-callback/?error=access_denied");
    await page.getByRole("heading", { name: "Authentication Failed" }).waitFor();
    await page.getByText("Authentication error: access_denied - Unknown error").waitFor();
    await page.getByRole("button", { name: "Return to Dashboard" }).click();
    await page.waitForURL(site.origin + "/");
    await page.close();
  });

  it("refuses a redirect whose state is not the pending sign-in's, before any code exchange", async () => {
    const { page, console } = await newPage();
    const session = newSession();
    await storeSession(page, session);
    const posts = tokenPosts();
    // A real code, sent back with another state than the one pending.
    await page.goto(authorizeUrl("/auth/backend-callback", { ...session, state: newSession().state }, `openid profile email ${ROAD.backendScope}`));
    await page.getByRole("heading", { name: "Authentication Failed" }).waitFor();
    await page.getByText("State mismatch - possible CSRF attack", { exact: true }).waitFor();
    expect(tokenPosts() - posts).toBe(0);
    expect(await pendingSession(page)).toBeNull();
    expect(console.join("\n")).not.toContain(session.state);
    await page.close();
  });

  it("finishes the backend sign-in through the bearer-token service", async () => {
    standins.identity.control.setUser("capitals");
    const { page, console } = await newPage();
    const session = newSession();
    await storeSession(page, session);
    await page.goto(authorizeUrl("/auth/backend-callback", session, `openid profile email ${ROAD.backendScope}`));
    await page.getByRole("heading", { name: "Authentication Successful" }).waitFor();
    await page.getByText("Redirecting to dashboard...").waitFor();
    await page.waitForURL(site.origin + "/", { timeout: 30000 });
    const access = await page.evaluate(() => localStorage.getItem("quorvend_access_token"));
    expect(standins.table.find(access ?? "")?.kind).toBe("access_token");
    expect(await pendingSession(page)).toBeNull();
    expect(standins.table.leaksIn(console.join("\n"))).toEqual([]);
    await page.close();
  });
});
