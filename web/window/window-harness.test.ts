// The window harness on the real app: build/quorvend-road in automation
// mode under the test services, with the stand-ins. The page's real bridge,
// the web view's route to the test hosts (proxy and certificates), the
// app's output and page console, and the real second-launch hand-over of a
// sign-in redirect by the xdg-open stand-in into the running window.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { startWindow, type AppWindow } from "../../tests/standins/window-harness.mjs";
import { ROAD } from "../../tests/standins/road.mjs";

const SIGN_IN = { clientId: ROAD.clientId, tenantId: ROAD.tenantId, redirectUri: ROAD.desktopRedirectUri };

let standins: StandIns;
let window: AppWindow;

beforeAll(async () => {
  standins = await startStandIns();
  window = await startWindow({ standins });
});

afterAll(async () => {
  await window?.close();
  await standins?.stop();
});

describe("the app window under the harness", () => {
  it("loads the app page, answers through the real bridge and reaches the test hosts", async () => {
    await window.navigate("quorvend://localhost/");
    expect(await window.url()).toBe("quorvend://localhost/");
    const authenticated = await window.invoke("is_authenticated");
    expect(authenticated.ok).toBe(true);
    expect(typeof authenticated.value).toBe("boolean");
    expect(await window.invoke("no_such_command")).toEqual({ ok: false, error: "Command no_such_command not found" });

    // The web view follows the routing proxy and trusts the test server.
    const issuer = await window.executeAsync(
      `const done = arguments[arguments.length - 1];
       fetch(arguments[0]).then((a) => a.json()).then((c) => done(c.issuer), (e) => done("failed: " + e));`,
      `${standins.identity.authority}/v2.0/.well-known/openid-configuration`,
    );
    expect(issuer).toBe(`${standins.identity.authority}/v2.0`);

    await window.execute('console.warn("a line for the harness"); return null;');
    expect(await window.consoleLines()).toContainEqual({ level: "warn", text: "a line for the harness" });
    expect(window.output()).toContain("Warning: Deep link registration failed: unsupported platform.");
  });

  it("gets a sign-in redirect from the xdg-open stand-in as a second launch", async () => {
    // A document without the sign-in card, whose provider would alert for a
    // redirect the host could not redeem (the vault's mirror still completes
    // it, without an alert).
    await window.navigate("quorvend://localhost/help/");
    await window.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__redirects = [];
       window.__QUORVEND__.listen("oauth-callback", (event) => window.__redirects.push(event.payload)).then(() => done(true));`,
    );
    const started = await window.invoke("start_auth_flow", { ...SIGN_IN, scopes: `openid profile email ${ROAD.backendScope}` });
    expect(started.ok).toBe(true);
    expect(await window.invoke("shell_open", { path: (started.value as { url: string }).url })).toEqual({ ok: true, value: null });

    // The stand-in started quorvend-road with the redirect; the running app
    // took it over and raised it in the page.
    const redirects = (await window.waitFor("return window.__redirects.length > 0 && window.__redirects;", {
      what: "the oauth-callback event",
    })) as string[];
    expect(redirects).toHaveLength(1);
    expect(redirects[0]).toMatch(/^thequorvend:\/\/auth\/callback\?code=/);
    expect(standins.browser.log().map((entry) => entry.action)).toEqual(["handed-over"]);

    // It is the redirect of this sign-in (the host's state); completing it is
    // the page's business (the sign-in providers' tests).
    expect(new URL(redirects[0]).searchParams.get("state")).toBe((started.value as { state: string }).state);
    // Sign out only once the page has completed it, so nothing stored
    // afterwards outlives the test.
    await expect.poll(async () => (await window.invoke("is_authenticated")).value, { timeout: 60000 }).toBe(true);
    expect(await window.invoke("sign_out")).toEqual({ ok: true, value: "Signed out successfully" });

    // Neither the app's output nor the page console holds a secret of the run.
    const console = JSON.stringify(await window.consoleLines());
    expect(standins.table.leaksIn(window.output())).toEqual([]);
    expect(standins.table.leaksIn(console)).toEqual([]);
  });
});
