import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext } from "playwright-core";
import { startPackedSite, watchedPage, type PackedSite } from "./packed-site";

const ROUTES = [
  "/",
  "/profile",
  "/help",
  "/auth/callback",
  "/auth/backend-callback",
  "/test-azure",
  "/auth-example-simple",
  "/404",
  "/_not-found",
];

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

describe("every route of the packed front-end", () => {
  it.each(ROUTES)("%s loads and runs its scripts with no policy violation", async (route) => {
    const { page, violations, failures } = await watchedPage(context);
    const response = await page.goto(site.origin + route, { waitUntil: "networkidle" });
    expect(response?.status()).toBe(200);
    expect(response?.headers()["content-type"]).toBe("text/html");
    expect(response?.headers()["content-security-policy"]).toContain("script-src 'self' 'wasm-unsafe-eval' 'sha256-");
    // The framework's inline data scripts ran (their hashes are admitted)
    // and its runtime took the page over.
    expect(await page.evaluate(() => Array.isArray((self as unknown as { __next_f?: unknown[] }).__next_f))).toBe(true);
    expect(violations).toEqual([]);
    expect(failures).toEqual([]);
    await page.close();
  });

  it("refuses string evaluation and inline scripts added after the build", async () => {
    const { page, violations } = await watchedPage(context);
    await page.goto(site.origin + "/", { waitUntil: "networkidle" });
    // Code the test itself evaluates is exempt from the page's policy, so the
    // attempts go through the page's own timers, elements and handlers.
    await page.evaluate(() => {
      const w = window as unknown as Record<string, unknown>;
      (setTimeout as unknown as (code: string, ms: number) => void)("window.__fromString = true", 0);
      const script = document.createElement("script");
      script.textContent = "window.__injected = true";
      document.head.append(script);
      const button = document.createElement("button");
      button.setAttribute("onclick", "window.__handler = true");
      document.body.append(button);
      button.click();
      w.__checked = true;
    });
    await page.waitForTimeout(200);
    const ran = await page.evaluate(() => {
      const w = window as unknown as Record<string, unknown>;
      return { fromString: w.__fromString ?? false, injected: w.__injected ?? false, handler: w.__handler ?? false };
    });
    expect(ran).toEqual({ fromString: false, injected: false, handler: false });
    const kinds = violations.join("\n");
    expect(kinds).toMatch(/unsafe-eval|eval/);
    expect(kinds).toMatch(/inline/);
    await page.close();
  });

  it("answers an unknown path with the root document and its hashes", async () => {
    const root = await context.request.get(site.origin + "/");
    const unknown = await context.request.get(site.origin + "/no/such/page");
    expect(unknown.status()).toBe(200);
    expect(await unknown.text()).toBe(await root.text());
    expect(unknown.headers()["content-security-policy"]).toBe(root.headers()["content-security-policy"]);
  });

  it("serves route payloads as text/plain and the icon with a blank in its name", async () => {
    const payload = await context.request.get(site.origin + "/help/index.txt");
    expect(payload.headers()["content-type"]).toBe("text/plain");
    expect(payload.headers()["content-security-policy"]).toBeUndefined();
    const icon = await context.request.get(site.origin + "/sample-images/google%201.svg");
    expect(icon.status()).toBe(200);
    expect(icon.headers()["content-type"]).toBe("image/svg+xml");
  });
});

describe("document head", () => {
  it.each(ROUTES.filter((route) => !route.includes("404") && !route.includes("not-found")))(
    "%s carries the product title, description, icon link and language",
    async (route) => {
      const { page } = await watchedPage(context);
      await page.goto(site.origin + route, { waitUntil: "networkidle" });
      expect(await page.title()).toBe("The Quorvend Desktop");
      const head = await page.evaluate(() => {
        const icon = document.querySelector('link[rel="icon"]');
        return {
          lang: document.documentElement.lang,
          charset: document.characterSet,
          viewport: document.querySelector('meta[name="viewport"]')?.getAttribute("content"),
          description: document.querySelector('meta[name="description"]')?.getAttribute("content"),
          iconHref: icon?.getAttribute("href"),
          iconSizes: icon?.getAttribute("sizes"),
          iconType: icon?.getAttribute("type"),
          fontClasses: [...document.documentElement.classList].filter((c) => c.startsWith("font-variable-")),
          preloads: [...document.querySelectorAll('link[rel="preload"][as="font"]')].map((l) => l.getAttribute("href")),
        };
      });
      expect(head).toMatchObject({
        lang: "en",
        charset: "UTF-8",
        viewport: "width=device-width, initial-scale=1",
        description:
          "Desktop application with Azure AD authentication, Python script launcher, and Azure Blob Storage integration",
        iconSizes: "256x256",
        iconType: "image/x-icon",
        fontClasses: ["font-variable-instrument-sans", "font-variable-goldman"],
      });
      expect(head.iconHref).toMatch(/^\/favicon\.ico\?favicon\.[0-9a-z_-]+\.ico$/);
      expect(head.preloads).toEqual(
        expect.arrayContaining(["/fonts/instrument-sans-latin-400-normal.woff2", "/fonts/goldman-latin-400-normal.woff2"]),
      );
      const icon = await context.request.get(site.origin + head.iconHref!);
      expect(icon.status()).toBe(200);
      expect(icon.headers()["content-type"]).toBe("image/x-icon");
      await page.close();
    },
  );
});

describe("colour theme", () => {
  // stored value (null = absent) x system scheme -> html has `dark`
  const table: Array<[string | null, "light" | "dark", boolean]> = [
    [null, "light", false],
    [null, "dark", true],
    ["system", "light", false],
    ["system", "dark", true],
    ["dark", "light", true],
    ["dark", "dark", true],
    ["light", "light", false],
    ["light", "dark", false],
    ["sepia", "dark", false],
  ];
  it.each(table)("stored %j on a %s system: dark %s", async (stored, scheme, dark) => {
    const themed = await site.browser.newContext({ colorScheme: scheme });
    if (stored !== null) {
      await themed.addInitScript((value) => window.localStorage.setItem("theme", value), stored);
    }
    const { page, violations } = await watchedPage(themed);
    await page.goto(site.origin + "/help", { waitUntil: "networkidle" });
    const look = await page.evaluate(() => ({
      dark: document.documentElement.classList.contains("dark"),
      background: getComputedStyle(document.body).backgroundColor,
      main: getComputedStyle(document.querySelector("main")!).backgroundColor,
    }));
    expect(look.dark).toBe(dark);
    // The colour variables follow the class alone, like the dark utilities.
    expect(look.background).toBe(dark ? "rgb(10, 10, 10)" : "rgb(255, 255, 255)");
    expect(look.main === "rgb(255, 255, 255)").toBe(!dark);
    expect(violations).toEqual([]);
    await themed.close();
  });

  it("does not follow a later change of the system preference", async () => {
    const { page } = await watchedPage(context);
    await page.emulateMedia({ colorScheme: "light" });
    await page.goto(site.origin + "/", { waitUntil: "networkidle" });
    await page.emulateMedia({ colorScheme: "dark" });
    expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(false);
    await page.close();
  });
});

describe("type and global rules", () => {
  it("sets all text in Instrument Sans at weight 400; only font-goldman switches to Goldman", async () => {
    const { page, violations } = await watchedPage(context);
    await page.goto(site.origin + "/", { waitUntil: "networkidle" });
    const fonts = await page.evaluate(async () => {
      const probe = document.createElement("div");
      probe.innerHTML = '<b class="font-bold font-mono">bold</b><span class="font-goldman font-bold">title</span>';
      document.body.append(probe);
      const [bold, title] = [...probe.children].map((e) => getComputedStyle(e));
      const loaded = await Promise.all([document.fonts.load("16px 'Instrument Sans'"), document.fonts.load("16px Goldman")]);
      return {
        boldWeight: bold.fontWeight,
        boldFamily: bold.fontFamily,
        titleWeight: title.fontWeight,
        titleFamily: title.fontFamily,
        faces: loaded.map((faces) => faces.length),
      };
    });
    expect(fonts.boldWeight).toBe("400");
    expect(fonts.boldFamily).toMatch(/^"Instrument Sans", "Instrument Sans Fallback"/);
    expect(fonts.titleWeight).toBe("400");
    expect(fonts.titleFamily).toMatch(/^Goldman, "Goldman Fallback"/);
    // Both faces come from the packed front-end itself.
    expect(fonts.faces.every((n) => n > 0)).toBe(true);
    expect(violations).toEqual([]);
    await page.close();
  });

  it("hides an element placed inline at a fixed position at the bottom", async () => {
    const { page } = await watchedPage(context);
    await page.goto(site.origin + "/", { waitUntil: "networkidle" });
    const display = await page.evaluate(() => {
      const overlay = document.createElement("div");
      overlay.setAttribute("style", "position: fixed; bottom: 0; left: 0");
      overlay.textContent = "overlay";
      document.body.append(overlay);
      return getComputedStyle(overlay).display;
    });
    expect(display).toBe("none");
    await page.close();
  });
});

describe("not-found document", () => {
  it.each([
    ["light", "rgba(0, 0, 0, 0.3)"],
    ["dark", "rgba(255, 255, 255, 0.3)"],
  ] as const)("is styled by its inline style element and attributes on a %s system", async (scheme, border) => {
    const themed = await site.browser.newContext({ colorScheme: scheme });
    const { page, violations } = await watchedPage(themed);
    await page.goto(site.origin + "/404", { waitUntil: "networkidle" });
    const shown = await page.evaluate(() => {
      const heading = document.querySelector("h1")!;
      return {
        titles: [...document.querySelectorAll("title")].map((t) => t.textContent),
        robots: document.querySelector('meta[name="robots"]')?.getAttribute("content"),
        heading: heading.textContent,
        text: document.querySelector("h2")?.textContent,
        headingDisplay: getComputedStyle(heading).display,
        headingBorder: getComputedStyle(heading).borderRightColor,
        centred: getComputedStyle(heading.parentElement!.parentElement!).textAlign,
      };
    });
    // The document as packed names the not-found title before the
    // product's; the framework's metadata hydration later adds the product
    // title once more at the top of the head.
    const raw = await (await context.request.get(site.origin + "/404")).text();
    expect([...raw.matchAll(/<title>([^<]*)<\/title>/g)].map((m) => m[1])).toEqual([
      "404: This page could not be found.",
      "The Quorvend Desktop",
    ]);
    expect(shown.titles).toContain("404: This page could not be found.");
    expect(shown.robots).toBe("noindex");
    expect(shown.heading).toBe("404");
    expect(shown.text).toBe("This page could not be found.");
    // From the inline style attributes and the inline style element, which
    // 'unsafe-inline' admits because style-src carries no nonce.
    expect(shown.headingDisplay).toBe("inline-block");
    expect(shown.headingBorder).toBe(border);
    expect(violations).toEqual([]);
    await themed.close();
  });
});
