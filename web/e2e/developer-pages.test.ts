// The two developer pages in Chromium on the road build, with the test
// bridge (the real command driver and keychain), the fake backend and the
// storage emulator: "/test-azure" runs its checks under the placeholder
// address; "/auth-example-simple" shows its card after the first render.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { attachToChromium, startTestBridge, type TestBridge } from "../../tests/standins/test-bridge.mjs";
import { startPackedSite, type PackedSite } from "./packed-site";

const PLACEHOLDER = "storage-test@example.invalid";

let standins: StandIns;
let site: PackedSite;
let bridge: TestBridge;
let context: BrowserContext;

beforeAll(async () => {
  standins = await startStandIns();
  site = await startPackedSite({ road: true, env: standins.env, chromiumArgs: standins.chromiumArgs() });
  bridge = await startTestBridge({ env: standins.env });
  context = await site.browser.newContext();
  await attachToChromium(context, bridge);
});

afterAll(async () => {
  await bridge?.invoke("clear_backend_credentials");
  await context?.close();
  await bridge?.close();
  await site?.stop();
  await standins?.stop();
});

afterEach(async () => {
  standins.backend.control.reset();
  await bridge.invoke("clear_backend_credentials");
});

// The page's token set in the keychain, as the bearer service stores it.
async function storeBackendToken() {
  const answer = standins.identity.control.issue();
  const record = { accessToken: answer.access_token, refreshToken: answer.refresh_token, expiresAt: Date.now() + answer.expires_in * 1000 };
  await bridge.invoke("save_backend_credentials", { credentials: JSON.stringify(record) });
}

async function openTestPage(): Promise<{ page: Page; console: string[] }> {
  const page = await context.newPage();
  const console: string[] = [];
  page.on("console", (message) => console.push(message.text()));
  await page.goto(`${site.origin}/test-azure`);
  await page.getByRole("button", { name: "Run Connection Tests" }).waitFor();
  return { page, console };
}

async function runAndRead(page: Page): Promise<string[]> {
  await page.getByRole("button", { name: "Run Connection Tests" }).click();
  await page.getByRole("button", { name: "Run Connection Tests" }).waitFor();
  return page.locator("[data-testid=test-results] li").allTextContents();
}

describe("/test-azure", () => {
  // The storage service reads container properties (Test 4) only under an
  // account SAS; under the container SAS the backend normally hands out,
  // Test 4 is refused.
  it("lists every check in order when the backend serves the placeholder address", async () => {
    await storeBackendToken();
    standins.backend.control.set({ allowEmails: [PLACEHOLDER], sas: { tokens: "account" } });
    const { page, console } = await openTestPage();
    const lines = await runAndRead(page);
    expect(lines).toEqual([
      "🔵 Starting Azure Blob Storage Connection Test...",
      "🔵 Creating service instance...",
      "✅ Service created successfully",
      "🔵 Test 1: Testing connection...",
      "✅ Connection successful! Found 3 containers",
      "🔵 Test 2: Listing containers...",
      "✅ Found 3 containers",
      '🔵 Test 3: Listing blobs in "figma-extracts"...',
      "✅ Found 0 blobs in figma-extracts",
      "🔵 Test 4: Getting container properties...",
      "✅ Container properties retrieved successfully",
      "✅ All tests completed successfully! 🎉",
      "✅ No cross-origin issues: every request went through the native host",
    ]);
    const colours = await page.locator("[data-testid=test-results] li").evaluateAll((items) => items.map((i) => i.className));
    expect(colours.slice(0, 2)).toEqual(["text-gray-700", "text-gray-700"]);
    expect(colours.at(-1)).toBe("text-green-600");
    const cards = await page.locator("[data-testid=found-containers] p").allTextContents();
    expect(cards.filter((_, i) => i % 2 === 0)).toEqual(["figma-extracts", "web-extracts", "comparisons-done"]);
    expect(Number.isNaN(Date.parse(cards[1].replace("Last Modified: ", "")))).toBe(false);
    const [sas] = standins.backend.control.requests;
    expect(sas.path).toBe(`/sas-issuer-backend/generate_sas?email=${encodeURIComponent(PLACEHOLDER)}`);
    expect(standins.table.leaksIn(console.join("\n"))).toEqual([]);
    await page.close();
  });

  it("ends with one red line when a step fails, keeping the lines before it", async () => {
    const cases: Array<[string, () => Promise<void>, string]> = [
      [
        "no token",
        async () => undefined,
        "❌ Test failed: Failed to list blobs in figma-extracts: Error: Authentication required. Please log in to access the backend API.",
      ],
      [
        "placeholder refused",
        storeBackendToken,
        '❌ Test failed: Failed to list blobs in figma-extracts: {"body":{"detail":"User mismatch"},',
      ],
    ];
    // Under a container SAS the run reaches Test 4, which the storage
    // service refuses.
    await storeBackendToken();
    standins.backend.control.set({ allowEmails: [PLACEHOLDER] });
    const { page: refused } = await openTestPage();
    expect((await runAndRead(refused)).at(-1)).toBe(
      "❌ Test failed: Failed to get container properties: HTTP 403 Forbidden: Failed to get container properties",
    );
    await refused.close();
    standins.backend.control.reset();
    await bridge.invoke("clear_backend_credentials");

    for (const [name, arrange, last] of cases) {
      await arrange();
      const { page } = await openTestPage();
      const lines = await runAndRead(page);
      expect(lines, name).toHaveLength(9);
      expect(lines[7], name).toBe('🔵 Test 3: Listing blobs in "figma-extracts"...');
      expect(lines[8].startsWith(last), `${name}: ${lines[8]}`).toBe(true);
      if (name === "placeholder refused") expect(lines[8]).toContain('"status":403');
      expect(await page.locator("[data-testid=test-results] li").last().getAttribute("class")).toBe("text-red-600");
      expect(await page.locator("[data-testid=found-containers]").count()).toBe(1);
      await page.close();
    }
  });

  it("ignores a second press while a run is under way", async () => {
    await storeBackendToken();
    standins.backend.control.set({ allowEmails: [PLACEHOLDER], sas: { tokens: "account" }, sasDelayMs: 1500 });
    const { page } = await openTestPage();
    const button = page.getByRole("button", { name: "Run Connection Tests" });
    await button.click();
    await page.getByRole("button", { name: "Running Tests..." }).click({ force: true });
    await button.waitFor();
    expect(await page.locator("[data-testid=test-results] li").count()).toBe(13);
    expect(standins.backend.control.requests.filter((r) => r.path.startsWith("/sas-issuer-backend/"))).toHaveLength(1);
    await page.close();
  });
});

describe("/auth-example-simple", () => {
  it("is a spinner in its document and the card once rendered", async () => {
    const html = await (await fetch(`${site.origin}/auth-example-simple`)).text();
    expect(html).toContain("Loading...");
    expect(html).not.toContain("How to use:");
    const page = await context.newPage();
    await page.goto(`${site.origin}/auth-example-simple`);
    const card = page.locator("[data-testid=oauth-example-card]");
    await card.waitFor();
    expect(await card.locator("ol li").allTextContents()).toHaveLength(6);
    expect(await card.locator("li code").allTextContents()).toEqual([
      "QuorvendDesktopAuthProvider",
      "useQuorvendDesktopAuth()",
      "README_OAUTH.md",
      "OAUTH_IMPLEMENTATION.md",
      "AZURE_AD_SETUP.md",
      "QUICK_START.md",
    ]);
    expect(await card.textContent()).toContain("Note: This example page ships in the packed front-end as a reference only");
    await page.close();
  });
});
