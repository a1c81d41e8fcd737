// Signing the page in through the host's own sign-in, for page tests on the
// road build with the test bridge (see sign-in-host.test.ts):
//
//   const { page } = await openHome(context, host, site.origin);
//   const redirect = await startSignIn(page, { bridge, standins });
//   await host.emit(page, "oauth-callback", redirect);
//   await dashboardShown(page);                    // workspace-session.ts
//
// The host's vault then holds the stand-in's tokens for its current user, so
// every later document of the same bridge starts signed in too.
import type { BrowserContext, Page } from "playwright-core";
import type { StandIns } from "../../tests/standins/standins.mjs";
import type { ChromiumBridge, TestBridge } from "../../tests/standins/test-bridge.mjs";

export interface HomePage {
  page: Page;
  // Alerts the page raised (each accepted), and its console lines.
  alerts: string[];
  console: string[];
}

// "/" with both sign-in providers listening for the host's redirect.
export async function openHome(context: BrowserContext, host: ChromiumBridge, origin: string): Promise<HomePage> {
  const page = await context.newPage();
  const alerts: string[] = [];
  const console: string[] = [];
  page.on("dialog", (dialog) => {
    alerts.push(dialog.message());
    void dialog.accept();
  });
  page.on("console", (message) => console.push(message.text()));
  await page.goto(origin + "/");
  await host.waitForListener(page, "oauth-callback", { count: 2 });
  return { page, alerts, console };
}

// Presses the card's button and answers the redirect that the system-browser
// stand-in brought back from the identity stand-in (not yet handed to the page).
export async function startSignIn(page: Page, { bridge, standins }: { bridge: TestBridge; standins: StandIns }): Promise<string> {
  const opened = bridge.callsOf("shell_open").length;
  await page.getByRole("button", { name: "Sign In with Azure AD" }).click();
  const deadline = Date.now() + 30000;
  while (bridge.callsOf("shell_open").filter((call) => call.outcome !== "pending").length <= opened) {
    if (Date.now() > deadline) throw new Error("the sign-in card opened no browser within 30 s");
    await page.waitForTimeout(50);
  }
  return standins.browser.nextRedirect();
}
