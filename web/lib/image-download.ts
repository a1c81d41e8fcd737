// Saves an image the viewer shows as a file, without leaving the page: the
// bytes are read first and handed to a link to a page-made `blob:` URL,
// which the web view saves. (A download link to the image's own URL would
// navigate the window away to it instead.)
import { downloadBlobBytes } from "@/services/host-commands";
import { readBlobAddress } from "./blob-address";
import { hasDesktopBridge } from "./desktop-host";

export const ERROR_MAP_FILE_NAME = "error_map.png";
export const VISUAL_REGRESSION_FILE_NAME = "visual_regression.png";

// The object URL outlives the click long enough for the save to read it.
const OBJECT_URL_LIFETIME_MS = 60000;

// Inside the desktop host a storage URL is read through the host, which
// fetches the blob from the address it builds itself; anything else, and
// every URL outside the host, through fetch.
async function imageBlob(url: string): Promise<Blob> {
  const address = hasDesktopBridge() ? readBlobAddress(url) : null;
  if (address) return new Blob([await downloadBlobBytes(address)], { type: "image/png" });
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status} ${response.statusText}`.trimEnd());
  return response.blob();
}

export async function saveImage(url: string, fileName: string): Promise<void> {
  const objectUrl = URL.createObjectURL(await imageBlob(url));
  const link = document.createElement("a");
  link.href = objectUrl;
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(objectUrl), OBJECT_URL_LIFETIME_MS);
}

// The reason a download failed, as one line: the host's error text, or the
// message of what was thrown.
export function downloadFailureReason(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error && error.message) return error.message;
  return String(error);
}
