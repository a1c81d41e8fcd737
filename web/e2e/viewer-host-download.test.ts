// The viewer's download inside the desktop host: the harness page with the
// test bridge (the real command driver) and a blob in azurite, reached under
// its production address through the routing proxy.
import { createHmac } from "node:crypto";
import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { attachToChromium, startTestBridge, type TestBridge } from "../../tests/standins/test-bridge.mjs";
import { ROAD } from "../../tests/standins/road.mjs";
import { makePng } from "../../tests/standins/png.mjs";
import { startHarnessSite, type HarnessSite } from "./viewer-harness/serve";

// The storage emulator's own development account key (published with it).
const EMULATOR_ACCOUNT_KEY = "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";

// An account SAS (signed version 2019-12-12) for the emulator's account.
function accountSas(account: string): string {
  const version = "2019-12-12";
  const expiry = "2099-01-01T00:00:00Z";
  const toSign = [account, "rwdlacup", "b", "sco", "", expiry, "", "https", version, ""].join("\n");
  const signature = createHmac("sha256", Buffer.from(EMULATOR_ACCOUNT_KEY, "base64")).update(toSign).digest("base64");
  return new URLSearchParams({ sv: version, ss: "b", srt: "sco", sp: "rwdlacup", se: expiry, spr: "https", sig: signature })
    .toString();
}

let standins: StandIns;
let bridge: TestBridge;
let site: HarnessSite;
const account = ROAD.storageAccount;
const container = `viewer-${process.pid}`;
const blobName = "ann+qa@example.com/run-1/error_map.png";
const bytes = makePng(640, 320, { seed: 3 });
const sas = accountSas(account);

beforeAll(async () => {
  standins = await startStandIns();
  bridge = await startTestBridge({ env: standins.env });
  // The image itself loads from its storage address: Chromium takes the
  // routing proxy and trusts the test server.
  site = await startHarnessSite({ chromiumArgs: standins.chromiumArgs() });
  await bridge.invoke("create_container", { storageAccount: account, containerName: container, sasToken: sas });
  await bridge.invoke("upload_blob_rest", {
    storageAccount: account,
    containerName: container,
    blobName,
    data: [...bytes],
    sasToken: sas,
    contentType: "image/png",
  });
});

afterAll(async () => {
  await bridge?.invoke("delete_container", { storageAccount: account, containerName: container, sasToken: sas }).catch(() => {});
  await bridge?.close();
  await site?.stop();
  await standins?.stop();
});

async function openInHost(imageUrl: string): Promise<Page> {
  const context = await site.browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 900 } });
  await attachToChromium(context, bridge);
  const page = await context.newPage();
  await page.goto(`${site.origin}/?case=small&image=${encodeURIComponent(imageUrl)}`);
  await page.getByText("Analysis Results").waitFor();
  return page;
}

describe("download inside the desktop host", () => {
  it("saves the blob's exact bytes, read through download_blob_bytes from the storage URL", async () => {
    const imageUrl = `https://${ROAD.blobHost}/${container}/${blobName}?${sas}`;
    const page = await openInHost(imageUrl);
    await page.waitForFunction(() => document.querySelector<HTMLImageElement>("[data-testid=image-area] img")?.naturalWidth === 640);
    const before = page.url();
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "Download" }).click(),
    ]);
    expect(download.suggestedFilename()).toBe("error_map.png");
    expect(readFileSync((await download.path())!).equals(bytes)).toBe(true);
    expect(page.url()).toBe(before);
    expect(bridge.callsOf("download_blob_bytes").map((call) => call.outcome)).toEqual(["ok"]);
    await page.context().close();
  });

  it("shows the host's error text beside the button when the blob cannot be read", async () => {
    const page = await openInHost(`https://${ROAD.blobHost}/${container}/no-such-map.png?${sas}`);
    await page.getByRole("button", { name: "Download" }).click();
    const failure = page.getByTestId("download-error");
    await failure.waitFor();
    expect(await failure.textContent()).toBe("Download failed: HTTP 404 Not Found: Failed to download blob");
    expect(await page.getByText("Analysis Results").isVisible()).toBe(true);
    await page.context().close();
  });
});
