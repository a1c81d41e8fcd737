// Where the Capture step stores an image: the user's folder of
// "web-extracts" and the token for it, from the user's SAS information
// (cached per e-mail by sasTokenService). The console names the folder and
// the kind of token, never the token.
import { isDirectoryScoped, DIRECTORY_SAS_WARNING, sasTokenSummary } from "@/lib/sas-diagnostics";
import { CAPTURE_CONTAINER } from "@/lib/web-capture";
import { sasTokenService, uploadTokenOf, type ContainerSasInfo } from "./sas-token-service";

export const NO_UPLOAD_EMAIL = "User email not available for upload";

export interface UploadTarget {
  folderUrl: string;
  sasToken: string;
}

function tokenKind(entry: ContainerSasInfo): string {
  if (entry.container_sas_token) return "container SAS (container_sas_token)";
  if (entry.blob_sas_token) return "blob SAS (blob_sas_token)";
  if (entry.sas_token) return "SAS (sas_token)";
  return "no token";
}

// The folder and token of an upload into "web-extracts". A screenshot upload
// also warns when the blob-level token is directory-scoped.
export async function captureUploadTarget(userEmail: string | undefined, { screenshot }: { screenshot: boolean }): Promise<UploadTarget> {
  if (!userEmail) throw new Error(NO_UPLOAD_EMAIL);
  const sas = await sasTokenService.getSasToken(userEmail);
  const entry = sas.containers[CAPTURE_CONTAINER];
  if (!entry || typeof entry !== "object") throw new Error(`Container "${CAPTURE_CONTAINER}" not found in SAS response`);
  const sasToken = uploadTokenOf(entry);
  // A folder address carries no query; should one come, it stays out of the console.
  console.log(`📦 Container: ${CAPTURE_CONTAINER}, folder: ${entry.folder_url.split("?")[0]}`);
  console.log(`🔑 Using ${tokenKind(entry)}: ${sasTokenSummary(sasToken)}`);
  if (screenshot && isDirectoryScoped(entry.blob_sas_token || entry.sas_token || "")) console.warn(DIRECTORY_SAS_WARNING);
  return { folderUrl: entry.folder_url, sasToken };
}
