// sasTokenService and the blob service on real parts: the host commands
// through the test bridge (the real command driver, its relay and storage
// client), the fake backend behind the routing proxy, the storage emulator.
// Bearer tokens are real ones from the identity stand-in.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startStandIns, type StandIns } from "../../../tests/standins/standins.mjs";
import { installOnWindow, startTestBridge, type TestBridge, type WindowBridge } from "../../../tests/standins/test-bridge.mjs";
import { TEST_USERS } from "../../../tests/standins/test-users.mjs";
import { BACKEND_CONFIG, STORAGE_CONFIG } from "@/lib/appConfig";
import { HOST_NOT_AVAILABLE } from "@/services/host-commands";
import { SasTokenService, uploadTokenOf } from "@/services/sas-token-service";
import {
  NativeAzureBlobService,
  STORAGE_ACCOUNT_NOT_CONFIGURED,
  USER_EMAIL_REQUIRED,
  createNativeAzureBlobService,
} from "@/services/native-azure-blob-service";

// Addresses of this file only: the emulator is shared by the whole run.
const USERS = TEST_USERS.map((u) => ({ ...u, email: u.email && u.email.replace("@", `+services-${process.pid}@`) }));
const EMAIL = USERS[0].email!;
const MINUTE = 60000;

let standins: StandIns;
let bridge: TestBridge;
let host: WindowBridge;
let token: string;
const hostCalls: Array<{ command: string; args: Record<string, unknown> }> = [];
const consoleText: string[] = [];

// The host's relay admits one backend call per 50 ms: the bearer source,
// asked before every SAS request, spaces them out (four times the limit,
// so a busy machine that delays one call and not the next cannot bunch them).
const bearer = { getBearerToken: () => new Promise<string>((r) => setTimeout(() => r(token), 200)) };
const sasRequests = () => standins.backend.control.requests.filter((r) => r.path.startsWith("/sas-issuer-backend/"));
const argsOf = (command: string) => hostCalls.filter((c) => c.command === command).map((c) => c.args);

// A clock the test moves; it starts at the real time, since the fake
// backend's expiry times are real ones.
function fakeClock() {
  let now = Date.now();
  return { now: () => now, advance: (ms: number) => void (now += ms) };
}

beforeAll(async () => {
  standins = await startStandIns({ users: USERS });
  token = standins.identity.control.issue().access_token;
  bridge = await startTestBridge({ env: standins.env, onCall: (command, args) => hostCalls.push({ command, args }) });
  host = installOnWindow(bridge);
  await standins.backend.control.clearFolder("alice");
  for (const level of ["log", "warn", "error", "info"] as const) {
    const original = console[level];
    vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => {
      consoleText.push(parts.map((p) => (typeof p === "string" ? p : JSON.stringify(p) ?? String(p))).join(" "));
      original(...parts);
    });
  }
});

afterAll(async () => {
  vi.restoreAllMocks();
  // No diagnostic of the services carries a token or a SAS signature.
  expect(standins.table.leaksIn(consoleText.join("\n"))).toEqual([]);
  await standins?.backend.control.clearFolder("alice");
  host?.uninstall();
  await bridge?.close();
  await standins?.stop();
});

beforeEach(() => standins.backend.control.reset());
afterEach(() => {
  hostCalls.length = 0;
});

describe("sasTokenService", () => {
  it("keeps one entry per address as written, until five minutes before it expires", async () => {
    const clock = fakeClock();
    const service = new SasTokenService(bearer, clock.now);
    const upper = EMAIL.toUpperCase();
    standins.backend.control.set({ allowEmails: [upper], sas: { expiry: "none" } });
    const first = await service.getSasToken(EMAIL);
    expect(first.user_folder).toBe(`${EMAIL}/`);
    expect((await service.getSasToken(upper)).user_folder).toBe(`${upper}/`);
    clock.advance(54 * MINUTE);
    expect(await service.getSasToken(EMAIL)).toBe(first);
    await service.getSasToken(upper);
    expect(sasRequests()).toHaveLength(2);
    clock.advance(2 * MINUTE);
    expect(await service.getSasToken(EMAIL)).not.toBe(first);
    expect(sasRequests()).toHaveLength(3);

    service.clearCache(EMAIL);
    await service.getSasToken(EMAIL);
    expect(sasRequests()).toHaveLength(4);
  });

  it("takes an address of 254 characters, and forgets every address on clearCache() without one", async () => {
    const longest = `${"b".repeat(254 - "@example.test".length)}@example.test`;
    expect(longest).toHaveLength(254);
    standins.backend.control.set({ allowEmails: [longest], sas: { expiry: "none" } });
    const service = new SasTokenService(bearer);
    expect((await service.getSasToken(longest)).user_folder).toBe(`${longest}/`);
    await service.getSasToken(EMAIL);
    await service.getSasToken(longest);
    await service.getSasToken(EMAIL);
    expect(sasRequests()).toHaveLength(2);
    service.clearCache();
    await service.getSasToken(longest);
    await service.getSasToken(EMAIL);
    expect(sasRequests()).toHaveLength(4);
  });

  it("returns an answer that expires within five minutes, or whose expiry cannot be read, but never serves it again", async () => {
    for (const shape of [{ expiresIn: 240 }, { expiry: "unreadable" as const }]) {
      standins.backend.control.reset();
      standins.backend.control.set({ sas: shape });
      const service = new SasTokenService(bearer);
      expect((await service.getSasToken(EMAIL)).containers["figma-extracts"]).toBeDefined();
      await service.getSasToken(EMAIL);
      expect(sasRequests()).toHaveLength(2);
    }
  });

  it("shares one backend request between fetches for one address at the same time", async () => {
    const service = new SasTokenService(bearer);
    const [a, b] = await Promise.all([service.getSasToken(EMAIL), service.getSasToken(EMAIL)]);
    expect(a).toBe(b);
    expect(sasRequests()).toHaveLength(1);
  });

  it("fails with its own texts, and passes the bearer's and the relay's failures on as they are", async () => {
    const service = new SasTokenService(bearer);
    const long = `${"a".repeat(255 - "@example.test".length)}@example.test`;
    const failing = new SasTokenService({ getBearerToken: async () => Promise.reject(new Error("Authentication required. Please log in to access the backend API.")) });
    const cases: Array<[string, () => Promise<unknown>, string | RegExp]> = [
      ["empty", () => service.getSasToken(""), "Email is required to fetch SAS token"],
      ["blanks", () => service.getSasToken("   "), "Email is required to fetch SAS token"],
      ["leading blank", () => service.getSasToken(` ${EMAIL}`), "Invalid email format"],
      ["255 characters", () => service.getSasToken(long), "Invalid email format"],
      ["no token", () => failing.getSasToken(EMAIL), "Authentication required. Please log in to access the backend API."],
    ];
    for (const [name, call, text] of cases) await expect(call(), name).rejects.toThrow(text);
    expect(long).toHaveLength(255);

    const backendCases: Array<[object, string]> = [
      [{ sas: { status: 204 } }, "Failed to fetch SAS token: HTTP 204"],
      [{ sas: { omit: ["user_folder"] } }, "Invalid SAS token response: missing required fields"],
      [{ sas: { omit: ["containers"] } }, "Invalid SAS token response: missing required fields"],
    ];
    for (const [scenario, text] of backendCases) {
      standins.backend.control.set(scenario);
      await expect(service.getSasToken(EMAIL), JSON.stringify(scenario)).rejects.toThrow(text);
    }
    standins.backend.control.set({ sas: { status: 403, json: { detail: "No storage for this user" } } });
    const refusal = await service.getSasToken(EMAIL).catch((reason: unknown) => reason);
    expect(typeof refusal).toBe("string");
    expect(JSON.parse(refusal as string)).toMatchObject({ status: 403, body: { detail: "No storage for this user" } });

    const base = BACKEND_CONFIG.BASE_URL;
    try {
      for (const [url, text] of [
        ["", "Backend API URL not configured"],
        ["https://api.example.com", "Backend API URL is not from an allowed domain"],
        ["http://api.gateway.quorvend.test", "Backend API URL is not from an allowed domain"],
        ["https://gateway.quorvend.test.example.com", "Backend API URL is not from an allowed domain"],
        // A look-alike that only ends in the domain's letters.
        ["https://evilgateway.quorvend.test", "Backend API URL is not from an allowed domain"],
        ["https://api.evilgateway.quorvend.test", "Backend API URL is not from an allowed domain"],
      ]) {
        BACKEND_CONFIG.BASE_URL = url;
        await expect(service.getSasToken(EMAIL), url).rejects.toThrow(text);
      }
    } finally {
      BACKEND_CONFIG.BASE_URL = base;
    }
  });
});

describe("the blob service", () => {
  const freshService = (sas = new SasTokenService(bearer), now?: () => number) =>
    new NativeAzureBlobService(STORAGE_CONFIG.ACCOUNT_NAME, EMAIL, STORAGE_CONFIG.CONTAINERS, sas, now);

  it("lists with the container token and the listing address the backend gave", async () => {
    const folder = `${EMAIL}/listing/`;
    await standins.backend.control.seed({ container: "figma-extracts", name: `${folder}frame.png`, png: { width: 30, height: 20 } });
    const service = freshService();
    const entries = await service.listBlobsDetailed("figma-extracts");
    expect(entries.map((e) => e.name)).toContain(`${folder}frame.png`);
    const info = await service.getSasInfo();
    const [sent] = argsOf("list_blobs_detailed");
    expect(sent).toEqual({
      args: {
        storage_account: "devstoreaccount1",
        container_name: "figma-extracts",
        sas_token: info.containers["figma-extracts"].container_sas_token,
        list_url: info.containers["figma-extracts"].list_url,
      },
    });

    standins.backend.control.set({ sas: { listUrl: false } });
    await freshService().listBlobsDetailed("figma-extracts");
    expect(Object.keys(argsOf("list_blobs_detailed")[1].args as object)).toEqual(["storage_account", "container_name", "sas_token"]);
  });

  it("gives an entry with only a blob token an empty token, which a capture upload would use", async () => {
    standins.backend.control.set({ sas: { tokens: "blob-only" } });
    const service = freshService();
    expect(await service.getContainerSasToken("web-extracts")).toBe("");
    const entry = (await service.getSasInfo()).containers["web-extracts"];
    expect(uploadTokenOf(entry)).toBe(entry.blob_sas_token);
    expect(uploadTokenOf(entry)).not.toBe("");
  });

  it("reads, writes and deletes blobs through the host with the container's token", async () => {
    const service = freshService();
    const name = `${EMAIL}/roundtrip/report.json`;
    await standins.backend.control.seed({ container: "comparisons-done", name, json: { summary: { diff_regions_count: 1 } } });
    expect(JSON.parse(await service.downloadBlobText("comparisons-done", name))).toEqual({ summary: { diff_regions_count: 1 } });

    const png = `${EMAIL}/roundtrip/shot.png`;
    const bytes = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0, 255, 7]);
    expect(await service.uploadBlobREST("web-extracts", png, bytes, "image/png")).toBe(`Successfully uploaded blob: ${png}`);
    expect(await service.downloadBlobBytes("web-extracts", png)).toEqual(bytes);
    expect(await service.getBlobMetadata("web-extracts", png)).toMatchObject({ contentLength: 7, contentType: "image/png" });
    // The user's token for captures may not delete.
    await expect(service.deleteBlob("web-extracts", png)).rejects.toThrow(
      `Failed to delete blob ${png}: HTTP 403 Forbidden: Failed to delete blob - `,
    );
    expect(await standins.backend.control.read("web-extracts", png)).not.toBeNull();
    await expect(service.downloadBlobBytes("comparisons-done", png)).rejects.toThrow(`Failed to download blob bytes ${png}: HTTP 404`);
    expect(argsOf("upload_blob_rest")[0]).toMatchObject({ containerName: "web-extracts", blobName: png, contentType: "image/png" });
  });

  it("names the containers of the answer when one is missing", async () => {
    standins.backend.control.set({ sas: { dropContainer: "comparisons-done" } });
    await expect(freshService().listBlobsDetailed("comparisons-done")).rejects.toThrow(
      'Failed to list blobs in comparisons-done: Error: Container "comparisons-done" not found in SAS response. Available: figma-extracts, web-extracts',
    );
  });

  it("lists every container at once with one SAS request, and searches them", async () => {
    const name = `${EMAIL}/search/Needle_Frame.PNG`;
    await standins.backend.control.seed({ container: "web-extracts", name, png: true });
    const service = freshService();
    const all = await service.getAllBlobsFromContainers();
    expect(Object.keys(all).sort()).toEqual([...STORAGE_CONFIG.CONTAINERS].sort());
    expect(sasRequests()).toHaveLength(1);
    expect((await service.searchBlobs("needle_frame\\.png$")).map((e) => e.name)).toEqual([name]);
    const listings = argsOf("list_blobs_detailed").length;
    await expect(service.searchBlobs("([")).rejects.toThrow(SyntaxError);
    expect(argsOf("list_blobs_detailed").length).toBe(listings + 3);
  });

  it("gives a container whose listing fails an empty list, and lists the others", async () => {
    const name = `${EMAIL}/partial/kept.png`;
    await standins.backend.control.seed({ container: "figma-extracts", name, png: true });
    standins.backend.control.set({ sas: { dropContainer: "comparisons-done" } });
    const before = consoleText.length;
    const all = await freshService().getAllBlobsFromContainers();
    expect(all["comparisons-done"]).toEqual([]);
    expect(all["figma-extracts"].map((e) => e.name)).toContain(name);
    expect(Object.keys(all).sort()).toEqual([...STORAGE_CONFIG.CONTAINERS].sort());
    // One console error, for the one container (the cause follows its colon).
    const failures = consoleText.slice(before).filter((line) => line.startsWith("Failed to load blobs from "));
    expect(failures.map((line) => line.slice(0, line.indexOf(":") + 1))).toEqual(["Failed to load blobs from comparisons-done:"]);
  });

  it("copies a blob with the source container's token, and says so when the copy fails", async () => {
    const source = `${EMAIL}/copy/source.png`;
    const copied = `${EMAIL}/copy/copied.png`;
    await standins.backend.control.seed({ container: "web-extracts", name: source, png: { width: 12, height: 8 } });
    const service = freshService();
    expect(await service.copyBlob("web-extracts", source, "web-extracts", copied)).toBe(
      `Successfully copied blob from web-extracts/${source} to web-extracts/${copied}`,
    );
    const bytes = await standins.backend.control.read("web-extracts", source);
    expect(Buffer.compare((await standins.backend.control.read("web-extracts", copied))!, bytes!)).toBe(0);
    const token = await service.getContainerSasToken("web-extracts");
    expect(argsOf("copy_blob")[0]).toEqual({
      storageAccount: "devstoreaccount1",
      sourceContainer: "web-extracts",
      sourceBlob: source,
      destContainer: "web-extracts",
      destBlob: copied,
      sasToken: token,
    });
    // Out of another container the copy goes with that container's token,
    // which may only read: the copy fails, and its text names no blob.
    const frame = `${EMAIL}/copy/frame.png`;
    const landed = `${EMAIL}/copy/frame-copy.png`;
    await standins.backend.control.seed({ container: "figma-extracts", name: frame, png: true });
    const refusal = await service.copyBlob("figma-extracts", frame, "web-extracts", landed).catch((reason: Error) => reason);
    expect(argsOf("copy_blob")[1].sasToken).toBe(await service.getContainerSasToken("figma-extracts"));
    expect(refusal).toBeInstanceOf(Error);
    expect((refusal as Error).message).toMatch(/^Failed to copy blob: /);
    expect(await standins.backend.control.read("web-extracts", landed)).toBeNull();
  });

  it("renews its SAS information when less than a minute is left", async () => {
    const clock = fakeClock();
    standins.backend.control.set({ sas: { expiresIn: 240 } });
    const service = freshService(new SasTokenService(bearer, clock.now), clock.now);
    const first = await service.getSasInfo();
    clock.advance(2 * MINUTE);
    expect(await service.getSasInfo()).toBe(first);
    clock.advance(90000);
    expect(await service.getSasInfo()).not.toBe(first);
    expect(sasRequests()).toHaveLength(2);

    // Without an expiry the answer lasts an hour.
    standins.backend.control.set({ sas: { expiry: "none" } });
    const lasting = freshService(new SasTokenService(bearer, clock.now), clock.now);
    const held = await lasting.getSasInfo();
    clock.advance(58 * MINUTE);
    expect(await lasting.getSasInfo()).toBe(held);
    clock.advance(90000);
    expect(await lasting.getSasInfo()).not.toBe(held);
  });

  it("needs the desktop host for host operations and not for the others", async () => {
    const service = freshService();
    host.uninstall();
    try {
      await expect(service.listBlobsDetailed("web-extracts")).rejects.toThrow(`Failed to list blobs in web-extracts: Error: ${HOST_NOT_AVAILABLE}`);
      expect(service.listContainers().map((c) => c.name)).toEqual(["figma-extracts", "web-extracts", "comparisons-done"]);
      expect(service.testConnection()).toEqual({ success: true, message: "Successfully connected to Azure Blob Storage", containerCount: 3 });
    } finally {
      host = installOnWindow(bridge);
    }
    expect(sasRequests()).toHaveLength(0);
  });

  it("is made only with a storage account and an e-mail", () => {
    expect(() => createNativeAzureBlobService("")).toThrow(USER_EMAIL_REQUIRED);
    expect(() => createNativeAzureBlobService(null)).toThrow(USER_EMAIL_REQUIRED);
    expect(createNativeAzureBlobService(EMAIL).storageAccount).toBe("devstoreaccount1");
    const account = STORAGE_CONFIG.ACCOUNT_NAME;
    try {
      STORAGE_CONFIG.ACCOUNT_NAME = "";
      expect(() => createNativeAzureBlobService(EMAIL)).toThrow(STORAGE_ACCOUNT_NOT_CONFIGURED);
      // The account is asked about first.
      expect(() => createNativeAzureBlobService("")).toThrow(STORAGE_ACCOUNT_NOT_CONFIGURED);
    } finally {
      STORAGE_CONFIG.ACCOUNT_NAME = account;
    }
  });
});
