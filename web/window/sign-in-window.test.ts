// The whole host sign-in in the real app window (build/quorvend-road under
// the window harness): the card's button, the system-browser stand-in, the
// real second-launch hand-over, the keychain vault, a document move and
// sign-out. One fact beside it: the identity library's redirect to the
// app's own scheme ends on the web view's refusal, which is why the window
// signs in through the host.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { createHash, randomBytes } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { startWindow, type AppWindow } from "../../tests/standins/window-harness.mjs";
import { ROAD } from "../../tests/standins/road.mjs";

const run = promisify(execFile);

let standins: StandIns;
let window: AppWindow;

beforeAll(async () => {
  standins = await startStandIns({ user: "capitals" });
  window = await startWindow({ standins });
});

afterAll(async () => {
  await window?.close();
  await standins?.stop();
});

// The accounts of a keychain service, as secret-tool sees them.
async function accounts(service: string): Promise<string[]> {
  const { stderr } = await run("secret-tool", ["search", "--all", "service", service]).catch((error) => error);
  return [...String(stderr ?? "").matchAll(/^attribute\.account = (.*)$/gm)].map((match) => match[1]).sort();
}

// The dashboard's header with its user menu, and the menu's trigger.
const USER_MENU = "header button[aria-haspopup=menu]";
const DASHBOARD_SHOWN = `return document.querySelector(${JSON.stringify(USER_MENU)}) !== null;`;

const pageShows = (text: string) => `return document.body && document.body.innerText.includes(${JSON.stringify(text)});`;

describe("sign-in in the app window", () => {
  it("signs in through the system browser, stays signed in across documents and signs out", async () => {
    await window.navigate("quorvend://localhost/");
    await window.waitFor(pageShows("Sign In with Azure AD"), { what: "the sign-in card" });
    await window.click("button");
    await window.waitFor(DASHBOARD_SHOWN, { timeoutMs: 30000, what: "the signed-in dashboard" });
    expect(await window.text("header")).toContain("Carl Capitals");
    await window.click(USER_MENU);
    // The rendered text, as the page has it (the driver's element text leaves
    // out the lines cut with an ellipsis).
    expect(await window.execute("return document.querySelector('[role=menu]').innerText;")).toContain(
      "Carl.Capitals+QA@Contoso.Quorvend.test",
    );
    await window.click(USER_MENU);
    expect(await window.text("body")).not.toContain("Finish signing in in your browser");
    // The redirect came back as a second launch of the app.
    expect(standins.browser.log().map((entry) => entry.action)).toEqual(["handed-over"]);

    expect(await accounts("TheQuorvendDesktop")).toContain("token_metadata");
    expect(await accounts("the_quorvend_backend_api")).toEqual(["backend_credentials"]);

    await window.navigate("quorvend://localhost/help/");
    await window.execute("history.back(); return null;");
    await window.waitFor(DASHBOARD_SHOWN, { what: "the signed-in dashboard after a document move" });
    expect(await window.text("header")).toContain("Carl Capitals");

    await window.click(USER_MENU);
    await window.click("[role=menu] button");
    await window.waitFor(pageShows("Sign In with Azure AD"), { what: "the sign-in card after sign-out" });
    expect(await accounts("TheQuorvendDesktop")).toEqual([]);
    await expect.poll(() => accounts("the_quorvend_backend_api")).toEqual([]);

    // Neither the app's output nor the page console holds a code, token,
    // verifier or state of the run.
    expect(standins.table.leaksIn(window.output())).toEqual([]);
    expect(standins.table.leaksIn(JSON.stringify(await window.consoleLines()))).toEqual([]);
  });

  it("shows the web view's refusal for the identity library's redirect to the app's scheme", async () => {
    const redirect = "quorvend://localhost";
    standins.identity.control.allowRedirect(redirect);
    const verifier = randomBytes(32).toString("base64url");
    const query = new URLSearchParams({
      client_id: ROAD.clientId,
      response_type: "code",
      redirect_uri: redirect,
      response_mode: "fragment",
      scope: `openid profile ${ROAD.backendScope}`,
      code_challenge: createHash("sha256").update(verifier).digest("base64url"),
      code_challenge_method: "S256",
      state: randomBytes(16).toString("base64url"),
    });
    await window.navigate(`${standins.identity.authority}/oauth2/v2.0/authorize?${query}`);
    await window.waitFor(pageShows("Redirection to URL with a scheme that is not HTTP(S)"), {
      what: "the web view's refusal page",
    });
    // The app's page never loaded with the code.
    expect(await window.execute(`return document.body.innerText.includes("The Quorvend Desktop");`)).toBe(false);
  });
});
