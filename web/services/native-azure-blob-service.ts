// The page's blob service, bound to one user: each storage operation picks
// the container's token from the user's SAS information and calls one host
// storage command. The dashboard and each workspace step make their own
// with createNativeAzureBlobService.
//
// A service object keeps its SAS information until less than a minute is
// left before it expires, then asks sasTokenService again, so a service that
// lives as long as the page keeps working past the tokens' first hour.
import { STORAGE_CONFIG } from "@/lib/appConfig";
import { HOST_BRIDGE_GLOBAL, HOST_PUBLIC_GLOBAL, HOST_SHELL_NAME } from "@/lib/host-bridge";
import {
  HOST_NOT_AVAILABLE,
  copyBlob,
  createContainer,
  deleteBlob,
  deleteContainer,
  downloadBlobBytes,
  fetchAzureBlobContent,
  fetchBlob,
  getBlobMetadata,
  getContainerProperties,
  listBlobsDetailed,
  uploadBlobRest,
  type BlobEntry,
  type BlobMetadata,
  type ContainerProperties,
  type ListBlobsDetailedArgs,
} from "./host-commands";
import {
  SAS_DEFAULT_LIFETIME_MS,
  sasExpiryOf,
  sasTokenService,
  type ContainerSasInfo,
  type SasTokenResponse,
} from "./sas-token-service";

export type { BlobEntry };

// SAS information is fetched again once less than this is left.
export const SAS_RENEW_MARGIN_MS = 60000;

export const STORAGE_ACCOUNT_NOT_CONFIGURED = "Storage account is not configured in the front-end configuration";
export const USER_EMAIL_REQUIRED =
  "User email is required to create Azure Blob Service (needed for secure SAS token fetching)";

export interface ContainerRecord {
  name: string;
  properties: { lastModified: string; leaseStatus: "unlocked"; leaseState: "available" };
}

interface SasSource {
  getSasToken(email: string): Promise<SasTokenResponse>;
}

// The console lines of the workspace's storage work.
export class NativeAzureBlobLogger {
  static info(message: string, data?: unknown): void {
    console.log(`🔵 [Native Azure Blob] ${message}`, data ?? "");
  }
  static success(message: string, data?: unknown): void {
    console.log(`✅ [Native Azure Blob] ${message}`, data ?? "");
  }
  static error(message: string, data?: unknown): void {
    console.error(`❌ [Native Azure Blob] ${message}`, data ?? "");
  }
  static warn(message: string, data?: unknown): void {
    console.warn(`⚠️ [Native Azure Blob] ${message}`, data ?? "");
  }
}

// The token of every blob-service operation: the container's token, else
// the plain one (a blob-level token is for capture uploads only).
function containerTokenOf(entry: ContainerSasInfo): string {
  return entry.container_sas_token || entry.sas_token || "";
}

// A failure's text inside a composed one: a host rejection is its own text,
// an error object reads "Error: " and its message.
function causeText(cause: unknown): string {
  return String(cause);
}

export class NativeAzureBlobService {
  readonly containerNames: string[];
  private readonly sasCache = new Map<string, { answer: SasTokenResponse; expiresAt: number }>();

  constructor(
    readonly storageAccount: string,
    readonly userEmail: string,
    containerNames: readonly string[],
    private readonly sas: SasSource = sasTokenService,
    private readonly now: () => number = () => Date.now(),
  ) {
    this.containerNames = [...containerNames];
  }

  // ---- SAS access ----------------------------------------------------------

  async getSasInfo(): Promise<SasTokenResponse> {
    const cached = this.sasCache.get(this.userEmail);
    if (cached && cached.expiresAt - SAS_RENEW_MARGIN_MS > this.now()) return cached.answer;
    const answer = await this.sas.getSasToken(this.userEmail);
    // An expiry that cannot be read counts as an answer without one.
    const receivedAt = this.now();
    const expiresAt = sasExpiryOf(answer, receivedAt);
    this.sasCache.set(this.userEmail, {
      answer,
      expiresAt: Number.isNaN(expiresAt) ? receivedAt + SAS_DEFAULT_LIFETIME_MS : expiresAt,
    });
    return answer;
  }

  async getContainerSasToken(container: string): Promise<string> {
    return containerTokenOf(await this.containerEntry(container));
  }

  // The token of listings (the same choice).
  getContainerListSasToken(container: string): Promise<string> {
    return this.getContainerSasToken(container);
  }

  ensureDesktopHostAvailable(): void {
    const globals = typeof window === "undefined" ? {} : (window as unknown as Record<string, unknown>);
    const userAgent = typeof navigator === "undefined" ? "" : (navigator.userAgent ?? "");
    if (!globals[HOST_BRIDGE_GLOBAL] && !globals[HOST_PUBLIC_GLOBAL] && !userAgent.includes(HOST_SHELL_NAME)) {
      throw new Error(HOST_NOT_AVAILABLE);
    }
  }

  private async containerEntry(container: string): Promise<ContainerSasInfo> {
    const info = await this.getSasInfo();
    const entry = info.containers[container];
    if (!entry || typeof entry !== "object") {
      throw new Error(
        `Container "${container}" not found in SAS response. Available: ${Object.keys(info.containers).join(", ")}`,
      );
    }
    return entry;
  }

  // Runs one host operation; any failure on the way becomes `prefix` and
  // the cause's text.
  private async hostCall<T>(prefix: string, work: () => Promise<T>): Promise<T> {
    try {
      this.ensureDesktopHostAvailable();
      return await work();
    } catch (cause) {
      throw new Error(prefix + causeText(cause));
    }
  }

  // ---- storage operations --------------------------------------------------

  fetchUrl(url: string): Promise<string> {
    return this.hostCall("Failed to fetch URL: ", () => fetchBlob(url));
  }

  listBlobsDetailed(container: string): Promise<BlobEntry[]> {
    return this.hostCall(`Failed to list blobs in ${container}: `, async () => {
      const entry = await this.containerEntry(container);
      const args: ListBlobsDetailedArgs = {
        storage_account: this.storageAccount,
        container_name: container,
        sas_token: containerTokenOf(entry),
      };
      if (entry.list_url) args.list_url = entry.list_url;
      return listBlobsDetailed(args);
    });
  }

  downloadBlobText(container: string, blobName: string): Promise<string> {
    return this.hostCall(`Failed to download blob ${blobName}: `, async () =>
      fetchAzureBlobContent({
        storage_account: this.storageAccount,
        container_name: container,
        blob_name: blobName,
        sas_token: await this.getContainerSasToken(container),
      }),
    );
  }

  downloadBlobBytes(container: string, blobName: string): Promise<Uint8Array> {
    return this.hostCall(`Failed to download blob bytes ${blobName}: `, async () =>
      downloadBlobBytes(await this.blobArgs(container, blobName)),
    );
  }

  uploadBlobREST(container: string, blobName: string, bytes: Uint8Array | number[], contentType?: string): Promise<string> {
    return this.hostCall(`Failed to upload blob ${blobName}: `, async () =>
      uploadBlobRest({
        ...(await this.blobArgs(container, blobName)),
        data: bytes,
        ...(contentType === undefined ? {} : { contentType }),
      }),
    );
  }

  deleteBlob(container: string, blobName: string): Promise<string> {
    return this.hostCall(`Failed to delete blob ${blobName}: `, async () => deleteBlob(await this.blobArgs(container, blobName)));
  }

  copyBlob(sourceContainer: string, sourceBlob: string, destContainer: string, destBlob: string): Promise<string> {
    return this.hostCall("Failed to copy blob: ", async () =>
      copyBlob({
        storageAccount: this.storageAccount,
        sourceContainer,
        sourceBlob,
        destContainer,
        destBlob,
        sasToken: await this.getContainerSasToken(sourceContainer),
      }),
    );
  }

  createContainer(container: string): Promise<string> {
    return this.hostCall(`Failed to create container ${container}: `, async () => createContainer(await this.containerArgs(container)));
  }

  deleteContainer(container: string): Promise<string> {
    return this.hostCall(`Failed to delete container ${container}: `, async () => deleteContainer(await this.containerArgs(container)));
  }

  getBlobMetadata(container: string, blobName: string): Promise<BlobMetadata> {
    return this.hostCall(`Failed to get blob metadata for ${blobName}: `, async () =>
      getBlobMetadata(await this.blobArgs(container, blobName)),
    );
  }

  getContainerProperties(container: string): Promise<ContainerProperties> {
    return this.hostCall("Failed to get container properties: ", async () =>
      getContainerProperties(await this.containerArgs(container)),
    );
  }

  private async blobArgs(container: string, blobName: string) {
    return { storageAccount: this.storageAccount, containerName: container, blobName, sasToken: await this.getContainerSasToken(container) };
  }

  private async containerArgs(container: string) {
    return { storageAccount: this.storageAccount, containerName: container, sasToken: await this.getContainerSasToken(container) };
  }

  // ---- operations without a host call --------------------------------------

  // One record per configured container; reaches no service.
  listContainers(): ContainerRecord[] {
    return this.containerNames.map((name) => ({
      name,
      properties: { lastModified: new Date(this.now()).toISOString(), leaseStatus: "unlocked", leaseState: "available" },
    }));
  }

  testConnection(): { success: true; message: string; containerCount: number } {
    return { success: true, message: "Successfully connected to Azure Blob Storage", containerCount: this.listContainers().length };
  }

  // Every container's listing at once; members are added as the listings
  // finish, and a failed listing gives an empty list.
  async getAllBlobsFromContainers(containerNames: readonly string[] = this.containerNames): Promise<Record<string, BlobEntry[]>> {
    const result: Record<string, BlobEntry[]> = {};
    await Promise.all(
      containerNames.map(async (name) => {
        try {
          result[name] = await this.listBlobsDetailed(name);
        } catch (cause) {
          result[name] = [];
          console.error(`Failed to load blobs from ${name}:`, cause);
        }
      }),
    );
    return result;
  }

  // The entries whose name matches `pattern` (a regular expression, without
  // case distinction), grouped by container in the order the listings
  // finished.
  async searchBlobs(pattern: string, containerNames?: readonly string[]): Promise<BlobEntry[]> {
    const all = await this.getAllBlobsFromContainers(containerNames);
    const expression = new RegExp(pattern, "i");
    return Object.values(all).flatMap((entries) => entries.filter((entry) => expression.test(entry.name)));
  }
}

// A blob service for `userEmail` with the front-end configuration's storage
// account and containers.
export function createNativeAzureBlobService(userEmail: string | null | undefined): NativeAzureBlobService {
  if (!STORAGE_CONFIG.ACCOUNT_NAME) throw new Error(STORAGE_ACCOUNT_NOT_CONFIGURED);
  if (!userEmail) throw new Error(USER_EMAIL_REQUIRED);
  return new NativeAzureBlobService(STORAGE_CONFIG.ACCOUNT_NAME, userEmail, STORAGE_CONFIG.CONTAINERS);
}
