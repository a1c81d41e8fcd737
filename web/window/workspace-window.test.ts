// The workspace in the real app window (build/quorvend-road under the window
// harness): signed in through the system browser, a seeded project's details
// with the viewer over its image from the emulator (through the routing
// proxy), an extraction through the fake backend, a frame chosen from the
// gallery, the profile page and back, and sign-out.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { startWindow, type AppWindow } from "../../tests/standins/window-harness.mjs";
import { SMALL_REPORT } from "../tests/fixtures/reports";

const LINK = "https://www.figma.com/design/AbC123xyz0/Landing-page";

let standins: StandIns;
let window: AppWindow;
let U: string;

beforeAll(async () => {
  standins = await startStandIns({ user: "alice" });
  const { control } = standins.backend;
  await control.clearFolder("alice");
  U = control.userFolder("alice");
  await control.seed([
    { container: "comparisons-done", name: `${U}cmp_1/chrome_capture_errors_report.json`, json: SMALL_REPORT },
    { container: "comparisons-done", name: `${U}cmp_1/chrome_capture_error_map.png`, png: { width: 1440, height: 1024 } },
  ]);
  window = await startWindow({ standins });
});

// Leaves the run's keychain signed out for the next file, also after a
// failure.
afterAll(async () => {
  await window?.invoke("sign_out").catch(() => {});
  await window?.invoke("clear_backend_credentials").catch(() => {});
  await window?.close();
  await standins?.stop();
});

const USER_MENU = "header button[aria-haspopup=menu]";
const js = (value: unknown) => JSON.stringify(value);
const pageShows = (text: string) => `return document.body && document.body.innerText.includes(${js(text)});`;
// The first button whose text holds `text` (and, with `inside`, lies in
// that element).
const buttonWith = (text: string, inside = "body") =>
  `[...document.querySelector(${js(inside)}).querySelectorAll("button")].find((b) => b.innerText.includes(${js(text)}))`;
const clickButton = async (text: string, inside?: string) => {
  await window.waitFor(`return !!${buttonWith(text, inside)} && !${buttonWith(text, inside)}.disabled;`, { what: `button "${text}"` });
  await window.execute(`${buttonWith(text, inside)}.click(); return null;`);
};

describe("the workspace in the app window", () => {
  it("signs in, shows a project's details, extracts a file, stores a frame, visits the profile and signs out", async () => {
    await window.navigate("quorvend://localhost/");
    await window.waitFor(pageShows("Sign In with Azure AD"), { what: "the sign-in card" });
    await window.click("button");
    await window.waitFor(pageShows("chrome_capture_error_map.png"), { timeoutMs: 30000, what: "the seeded project" });

    // The details: the viewer over the error map, loaded from the emulator.
    await clickButton("See details");
    const image = `document.querySelector('[data-testid=analysis-viewer] img[alt="chrome_capture_error_map.png"]')`;
    const size = await window.waitFor<number[]>(`const i = ${image}; return i && i.complete && i.naturalWidth > 0 ? [i.naturalWidth, i.naturalHeight] : null;`, {
      timeoutMs: 20000,
      what: "the error map in the viewer",
    });
    expect(size).toEqual([1440, 1024]);
    await clickButton("Close", "[role=dialog]");
    // Opened again, the viewer finds its image loaded as it mounts, and its
    // boxes are in the page as soon as the click is handled: drawn with the
    // dialog's first paint, not a frame later.
    await window.waitFor(`return !document.querySelector("[role=dialog]");`, { what: "the details closed" });
    const reopened = await window.execute(
      `${buttonWith("See details")}.click(); const i = ${image}; return { complete: !!i && i.complete, boxes: document.querySelectorAll("[data-issue-box]").length };`,
    );
    expect(reopened).toEqual({ complete: true, boxes: 3 });
    await clickButton("Close", "[role=dialog]");

    // The Extract step: the extraction, the gallery after Refresh, a frame.
    await clickButton("New Comparison");
    await window.waitFor(pageShows("Share your Figma with alice@contoso.quorvend.test and paste link here"), { what: "the Extract step" });
    await window.type('input[aria-label="Figma link"]', LINK);
    await clickButton("Extract Design");
    const badge = await window.waitFor<string>(
      `const b = document.querySelector("[data-testid=extraction-badge]"); return b && b.innerText !== "PROCESSING" ? b.innerText : null;`,
      { timeoutMs: 30000, what: "the extraction's end" },
    );
    expect(badge).toBe("SUCCESS");
    expect(standins.backend.control.requests.filter((r) => r.path === "/figma-extractor/extract_figma").map((r) => r.body)).toEqual([
      `{"file_url":"${LINK}","details":false,"appUser":"alice@contoso.quorvend.test"}`,
    ]);
    await clickButton("Refresh");
    const sizes = await window.waitFor<string[]>(
      `const s = [...document.querySelectorAll("[data-testid=frame-size]")].map((e) => e.innerText); return s.length === 3 ? s.sort() : null;`,
      { timeoutMs: 30000, what: "three measured frames" },
    );
    expect(sizes).toEqual(["1440×1024", "1920×1080", "375×812"]);
    await clickButton("Desktop_1440x1024.png", "[aria-label='Figma frames']");
    await window.waitFor(pageShows("Dimensions stored globally"), { what: "the stored frame" });
    expect(await window.execute(`return ${buttonWith("Capture", "nav[aria-label='Workspace steps']")}.disabled;`)).toBe(false);

    // The profile, a document of its own, and back.
    await window.click(USER_MENU);
    await window.click("[role=menu] a[href='/profile']");
    await window.waitFor(pageShows("Manage your account settings and preferences"), { what: "the profile page" });
    await window.waitFor(`return [...document.querySelectorAll("input")].some((i) => i.value === "alice@contoso.quorvend.test");`, {
      what: "the profile's e-mail",
    });
    // Back loads "/" as a new document (the view keeps no page cache), and
    // this waits for its signed-in header.
    await window.execute("history.back(); return null;");
    await window.waitFor(`return location.pathname === "/" && document.querySelector(${js(USER_MENU)}) !== null;`, {
      what: "the dashboard after the profile",
    });

    await window.click(USER_MENU);
    await window.click("[role=menu] button");
    await window.waitFor(pageShows("Sign In with Azure AD"), { what: "the sign-in card after sign-out" });

    expect(standins.table.leaksIn(window.output())).toEqual([]);
    expect(standins.table.leaksIn(JSON.stringify(await window.consoleLines()))).toEqual([]);
  });
});
