// The "/help" page on the packed front-end.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { startStandIns } from "../../tests/standins/standins.mjs";
import { attachToChromium, startTestBridge } from "../../tests/standins/test-bridge.mjs";
import { ROAD } from "../../tests/standins/road.mjs";
import { startPackedSite, watchedPage, type PackedSite } from "./packed-site";

let site: PackedSite;
let context: BrowserContext;

beforeAll(async () => {
  site = await startPackedSite();
  context = await site.browser.newContext();
});

afterAll(async () => {
  await context?.close();
  await site?.stop();
});

// What the article list shows: each card's title and its step numbers.
function articles(page: Page) {
  return page.locator("article").evaluateAll((cards) =>
    cards.map((card) => ({
      title: card.querySelector("h2")?.textContent,
      steps: [...card.querySelectorAll("[data-step-number]")].map((badge) => badge.textContent),
    })),
  );
}

const shownText = (page: Page) => page.locator("main").innerText();

async function openHelp() {
  const watched = await watchedPage(context);
  await watched.page.goto(site.origin + "/help", { waitUntil: "networkidle" });
  return watched;
}

const numbered = (count: number) => Array.from({ length: count }, (_, i) => String(i + 1));

describe("/help", () => {
  it("shows each tab's cards, numbered steps from 1 on every tab but FAQ", async () => {
    const { page, violations } = await openHelp();
    const tabs: Array<[string, Array<[string, number]>]> = [
      ["🚀Getting Started", [["Welcome to The Quorvend Desktop", 5], ["First Time Setup", 3]]],
      ["✨Features", [["Figma Extractor", 3], ["Web Capture", 3], ["Layout Comparison", 4]]],
      ["🔧Troubleshooting", [["Authentication Issues", 4], ["Azure Connection Problems", 4], ["Comparison Not Working", 4]]],
      [
        "❓FAQ",
        [
          ["What file formats are supported?", 0],
          ["How accurate is the layout comparison?", 0],
          ["Can I export comparison results?", 0],
          ["Is my data secure?", 0],
          ["How do I update the application?", 0],
        ],
      ],
    ];
    expect(await page.getByRole("tab").allTextContents()).toEqual(tabs.map(([label]) => label));
    for (const [label, cards] of tabs) {
      await page.getByRole("tab", { name: label.slice(2) }).click();
      expect(await page.getByRole("tab", { selected: true }).textContent()).toBe(label);
      expect(await articles(page)).toEqual(cards.map(([title, steps]) => ({ title, steps: numbered(steps) })));
    }
    expect(await page.getByText("The application supports PNG and JPG image formats").isVisible()).toBe(true);
    expect(await page.locator("ol").count()).toBe(0);

    const active = page.getByRole("tab", { selected: true });
    const inactive = page.getByRole("tab", { selected: false }).first();
    expect(await active.evaluate((e) => [getComputedStyle(e).backgroundColor, getComputedStyle(e).color])).toEqual([
      "rgb(21, 93, 252)",
      "rgb(255, 255, 255)",
    ]);
    expect(await inactive.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe("rgb(255, 255, 255)");
    expect(violations).toEqual([]);
    await page.close();
  });

  it("opens on Getting Started; search text, a repeated tab click and the support buttons change nothing", async () => {
    const { page } = await openHelp();
    expect(await page.getByRole("tab", { selected: true }).textContent()).toBe("🚀Getting Started");
    const search = page.getByPlaceholder("Search help articles...");
    expect(await search.inputValue()).toBe("");
    const before = await shownText(page);
    const url = page.url();

    await search.fill("capture");
    expect(await search.inputValue()).toBe("capture");
    await page.getByRole("tab", { name: "Getting Started" }).click();
    const popups: string[] = [];
    page.on("popup", (popup) => popups.push(popup.url()));
    await page.getByRole("button", { name: "Contact Support" }).click();
    await page.getByRole("button", { name: "View Documentation" }).click();
    await page.waitForTimeout(300);

    expect(await shownText(page)).toBe(before);
    expect(page.url()).toBe(url);
    expect(popups).toEqual([]);
    expect(await page.getByRole("heading", { name: "Still need help?" }).isVisible()).toBe(true);
    await page.close();
  });

  it("goes one entry back, and does nothing when there is none", async () => {
    // A window whose first document is "/help" (a new tab's own first entry).
    const opener = await context.newPage();
    await opener.goto(site.origin + "/404");
    const [page] = await Promise.all([
      context.waitForEvent("page"),
      opener.evaluate((url) => window.open(url, "_blank", "noopener"), site.origin + "/help"),
    ]);
    await page.waitForLoadState("networkidle");
    expect(await page.evaluate(() => window.history.length)).toBe(1);
    const first = page.url();
    await page.getByRole("button", { name: "Back" }).click();
    await page.waitForTimeout(300);
    expect(page.url()).toBe(first);
    expect(await page.getByRole("heading", { name: "Help & Support" }).isVisible()).toBe(true);

    await page.goto(site.origin + "/profile", { waitUntil: "networkidle" });
    await page.goto(site.origin + "/help", { waitUntil: "networkidle" });
    await Promise.all([page.waitForURL((u) => u.pathname.startsWith("/profile")), page.getByRole("button", { name: "Back" }).click()]);
    await page.close();
    await opener.close();
  });

  it("shows the same content signed in through the host and signed out", async () => {
    const standins = await startStandIns();
    const road = await startPackedSite({ road: true, env: standins.env, chromiumArgs: standins.chromiumArgs() });
    const bridge = await startTestBridge({ env: standins.env });
    try {
      const signIn = { clientId: ROAD.clientId, tenantId: ROAD.tenantId, redirectUri: ROAD.desktopRedirectUri };
      const { url } = await bridge.invoke<{ url: string }>("start_auth_flow", {
        ...signIn,
        scopes: `openid profile email ${ROAD.backendScope}`,
      });
      await bridge.invoke("shell_open", { path: url });
      await bridge.invoke("handle_oauth_callback", { ...signIn, callbackUrl: await standins.browser.nextRedirect() });
      expect(await bridge.invoke("is_authenticated")).toBe(true);

      const signedIn = await road.browser.newContext();
      await attachToChromium(signedIn, bridge);
      const signedOut = await road.browser.newContext();
      const everyTab = async (browserContext: BrowserContext) => {
        const page = await browserContext.newPage();
        await page.goto(road.origin + "/help", { waitUntil: "networkidle" });
        const texts: string[] = [];
        for (const tab of await page.getByRole("tab").all()) {
          await tab.click();
          texts.push(await shownText(page));
        }
        return texts;
      };
      const inside = await everyTab(signedIn);
      expect(inside).toEqual(await everyTab(signedOut));
      expect(inside[3]).toContain("How do I update the application?");
      await bridge.invoke("sign_out");
    } finally {
      await bridge.close();
      await road.stop();
      await standins.stop();
    }
  });
});
