// The page's one client of the desktop host: a typed function per host
// command and the one host event. Every screen calls these functions; the
// command names, their argument keys and the script bridge itself stay in
// this module. Each call resolves with the command's answer or rejects with
// the host's error text (a string).
import { HOST_BRIDGE_GLOBAL } from "@/lib/host-bridge";

// ---------------------------------------------------------------------------
// Records the commands take and answer.

// Byte data is a JSON array of integers 0 to 255 in a command's arguments and
// answers. The page hands bytes to the host as a Uint8Array, which the
// bridge carries as the bytes themselves (an array of numbers is four times
// as long as text), and asks for byte answers as a Uint8Array the same way.
export type Bytes = number[];
export type ByteData = Bytes | Uint8Array;

// The application configuration the host keeps in the keychain.
export interface AppConfig {
  azure_client_id: string | null;
  azure_authority: string | null;
  backend_api_base_url: string | null;
  backend_scope: string | null;
  storage_account: string | null;
  container_names: string | null;
}

// The answer of startAuthFlow: the address to open in the system browser.
export interface AuthUrlResponse {
  url: string;
  state: string;
}

// The signed-in user, read from the stored ID token's claims.
export interface UserInfo {
  name: string | null;
  email: string | null;
  preferred_username: string | null;
  oid: string | null;
}

// What backendApiRequest answers (as JSON text), on success and as its
// error text for a failed HTTP status.
export interface BackendResponseEnvelope {
  body: unknown;
  headers: Record<string, string>;
  status: number;
  statusText: string;
}

// One entry of a blob listing; `etag` only in listBlobsDetailed's answer.
export interface BlobEntry {
  contentType: string;
  etag?: string;
  lastModified: string;
  name: string;
  size: number;
  url: string;
}

export interface ContainerEntry {
  lastModified: string;
  name: string;
}

export interface BlobMetadata {
  blobType: string;
  contentLength: number;
  contentType: string;
  etag: string;
  lastModified: string;
}

export interface ContainerProperties {
  etag: string;
  lastModified: string;
  leaseState: string;
  leaseStatus: string;
}

// The storage argument records take every field under its snake_case name
// or its camelCase alias (never both): each record below is one or the other.
export type UploadBytesArgs =
  | { folder_url: string; filename: string; sas_token: string; data: ByteData; content_type?: string }
  | { folderUrl: string; filename: string; sasToken: string; data: ByteData; contentType?: string };

export type UploadScreenshotArgs =
  | { screenshot_path: string; folder_url: string; sas_token: string }
  | { screenshotPath: string; folderUrl: string; sasToken: string };

export type ListBlobsDetailedArgs =
  | { storage_account: string; container_name: string; sas_token: string; list_url?: string }
  | { storageAccount: string; containerName: string; sasToken: string; listUrl?: string };

export type ListAzureContainersArgs =
  | { storage_account: string; sas_token: string }
  | { storageAccount: string; sasToken: string };

export type FetchAzureContainerFilesArgs =
  | { storage_account: string; container_name: string; sas_token: string }
  | { storageAccount: string; containerName: string; sasToken: string };

export type FetchAzureBlobContentArgs =
  | { storage_account: string; container_name: string; blob_name: string; sas_token: string }
  | { storageAccount: string; containerName: string; blobName: string; sasToken: string };

export type FetchAzureBlobBytesArgs = FetchAzureBlobContentArgs;

// Loose arguments of the sign-in commands.
export interface AuthClientIds {
  clientId: string;
  tenantId: string;
}

export interface StartAuthFlowArgs extends AuthClientIds {
  redirectUri: string;
  // One text of blank-separated scopes.
  scopes: string;
}

export interface HandleOAuthCallbackArgs extends AuthClientIds {
  // The redirect URL exactly as the "oauth-callback" event delivered it.
  callbackUrl: string;
  redirectUri: string;
}

export interface BackendApiRequestArgs {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: string | null;
}

export interface BlobArgs {
  storageAccount: string;
  containerName: string;
  blobName: string;
  sasToken: string;
}

export interface ContainerArgs {
  storageAccount: string;
  containerName: string;
  sasToken: string;
}

export interface UploadBlobRestArgs extends BlobArgs {
  data: ByteData;
  contentType?: string | null;
}

export interface CopyBlobArgs {
  storageAccount: string;
  sourceContainer: string;
  sourceBlob: string;
  destContainer: string;
  destBlob: string;
  sasToken: string;
}

export interface UploadBlobSdkArgs {
  account: string;
  key: string;
  container: string;
  blobName: string;
  data: ByteData;
  contentType?: string | null;
}

export interface ListBlobsWithSdkArgs {
  account: string;
  key: string;
  container: string;
}

export interface CaptureArgs {
  url: string;
  width: number | null;
  length: number | null;
}

export interface LaunchPythonPlaywrightArgs {
  scriptPath: string;
  args: string[];
}

// ---------------------------------------------------------------------------
// The script bridge (the host's internal global; see the host's page script).

interface HostEvent {
  event: string;
  id: number;
  payload: unknown;
}

// `bytesAnswer`: a byte answer comes as a Uint8Array, not an array of numbers.
interface InvokeOptions {
  bytesAnswer?: boolean;
}

interface HostBridge {
  invoke(command: string, args: Record<string, unknown>, options?: InvokeOptions): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
}

// The failure of every call made outside the desktop host.
export const HOST_NOT_AVAILABLE =
  "The desktop host's interface is not available: run the page inside the desktop application";

function bridge(): HostBridge {
  const candidate =
    typeof window === "undefined" ? undefined : (window as unknown as Record<string, unknown>)[HOST_BRIDGE_GLOBAL];
  if (!candidate || typeof (candidate as HostBridge).invoke !== "function") {
    throw new Error(HOST_NOT_AVAILABLE);
  }
  return candidate as HostBridge;
}

// Performance marks at the page's first call to the host and at its first
// answer, which start-up measurements read (performance.getEntriesByName):
// the page's own work up to its first call, then the host's answer.
export const FIRST_BRIDGE_CALL_MARK = "quorvend:first-bridge-call";
export const FIRST_BRIDGE_ANSWER_MARK = "quorvend:first-bridge-answer";
const marked = new Set<string>();

function markOnce(name: string) {
  if (marked.has(name)) return;
  marked.add(name);
  if (typeof performance !== "undefined" && typeof performance.mark === "function") performance.mark(name);
}

async function invoke<T>(command: string, args: object = {}, options?: InvokeOptions): Promise<T> {
  const host = bridge();
  const record = args as Record<string, unknown>;
  markOnce(FIRST_BRIDGE_CALL_MARK);
  try {
    return (await (options === undefined ? host.invoke(command, record) : host.invoke(command, record, options))) as T;
  } finally {
    markOnce(FIRST_BRIDGE_ANSWER_MARK);
  }
}

// ---------------------------------------------------------------------------
// Host core: settings and the system browser.

export const getAppConfig = () => invoke<AppConfig>("get_app_config");
export const saveAppConfig = (config: AppConfig) => invoke<string>("save_app_config", { config });
// Opens a URL (or file) with the system's default program.
export const shellOpen = (path: string) => invoke<null>("shell_open", { path });

// ---------------------------------------------------------------------------
// The host's own sign-in and token vault.

export const isAuthenticated = () => invoke<boolean>("is_authenticated");
export const getUserInfo = () => invoke<UserInfo>("get_user_info");
export const startAuthFlow = (args: StartAuthFlowArgs) => invoke<AuthUrlResponse>("start_auth_flow", args);
// Answers "Authentication successful" once the tokens are in the vault.
export const handleOAuthCallback = (args: HandleOAuthCallbackArgs) => invoke<string>("handle_oauth_callback", args);
export const getAccessToken = (args: AuthClientIds) => invoke<string>("get_access_token", args);
export const signOut = () => invoke<string>("sign_out");

export type UnlistenFn = () => Promise<void>;

// Subscribes to the host's "oauth-callback" event, whose payload is a sign-in
// redirect URL. The returned function ends the subscription.
export async function listenOAuthCallback(handler: (callbackUrl: string) => void): Promise<UnlistenFn> {
  const host = bridge();
  const id = await host.listen("oauth-callback", (event) => handler(String(event.payload)));
  return () => host.unlisten("oauth-callback", id);
}

// ---------------------------------------------------------------------------
// Backend relay and the page's backend credentials.

// Answers the JSON text of a BackendResponseEnvelope; a failed HTTP status
// rejects with that same text.
export const backendApiRequest = (args: BackendApiRequestArgs) => invoke<string>("backend_api_request", args);
// The stored text, or null when nothing is stored.
export const getBackendCredentials = () => invoke<string | null>("get_backend_credentials");
export const saveBackendCredentials = (credentials: string) =>
  invoke<string>("save_backend_credentials", { credentials });
export const clearBackendCredentials = () => invoke<string>("clear_backend_credentials");

// ---------------------------------------------------------------------------
// Blob storage.

export const uploadBlobRest = (args: UploadBlobRestArgs) => invoke<string>("upload_blob_rest", args);
export const uploadBytesToAzure = (args: UploadBytesArgs) => invoke<string>("upload_bytes_to_azure", { args });
export const uploadScreenshotToAzure = (args: UploadScreenshotArgs) =>
  invoke<string>("upload_screenshot_to_azure", { args });
export const listBlobsDetailed = (args: ListBlobsDetailedArgs) =>
  invoke<BlobEntry[]>("list_blobs_detailed", { args });
export const listAzureContainers = (args: ListAzureContainersArgs) =>
  invoke<ContainerEntry[]>("list_azure_containers", { args });
export const fetchAzureContainerFiles = (args: FetchAzureContainerFilesArgs) =>
  invoke<BlobEntry[]>("fetch_azure_container_files", { args });
export const fetchAzureBlobContent = (args: FetchAzureBlobContentArgs) =>
  invoke<string>("fetch_azure_blob_content", { args });
// Both answer the blob's bytes, asked for as bytes.
export const fetchAzureBlobBytes = (args: FetchAzureBlobBytesArgs) =>
  invoke<Uint8Array<ArrayBuffer>>("fetch_azure_blob_bytes", { args }, { bytesAnswer: true });
export const downloadBlobBytes = (args: BlobArgs) =>
  invoke<Uint8Array<ArrayBuffer>>("download_blob_bytes", args, { bytesAnswer: true });
export const getBlobMetadata = (args: BlobArgs) => invoke<BlobMetadata>("get_blob_metadata", args);
export const getContainerProperties = (args: ContainerArgs) =>
  invoke<ContainerProperties>("get_container_properties", args);
// The body text whatever the status.
export const fetchBlob = (url: string) => invoke<string>("fetch_blob", { url });
export const createContainer = (args: ContainerArgs) => invoke<string>("create_container", args);
export const deleteContainer = (args: ContainerArgs) => invoke<string>("delete_container", args);
export const deleteBlob = (args: BlobArgs) => invoke<string>("delete_blob", args);
export const copyBlob = (args: CopyBlobArgs) => invoke<string>("copy_blob", args);
// Both always reject: the host has no storage SDK.
export const uploadBlobSdk = (args: UploadBlobSdkArgs) => invoke<never>("upload_blob_sdk", args);
export const listBlobsWithSdk = (args: ListBlobsWithSdkArgs) => invoke<never>("list_blobs_with_sdk", args);

// ---------------------------------------------------------------------------
// Page capture and local files.

// Each answers the capture script's whole standard output.
export const captureWithChrome = (args: CaptureArgs) => invoke<string>("capture_with_chrome", args);
export const captureWithEdge = (args: CaptureArgs) => invoke<string>("capture_with_edge", args);
export const deleteLocalFile = (filePath: string) => invoke<string>("delete_local_file", { filePath });
export const launchPythonPlaywright = (args: LaunchPythonPlaywrightArgs) =>
  invoke<string>("launch_python_playwright", args);
export const getEffectiveChromeUserDataDir = () => invoke<string>("get_effective_chrome_user_data_dir");
export const checkChromeProfileAccess = () => invoke<string>("check_chrome_profile_access");
