// Reads a blob URL of the host's own form back into the four values the host
// builds it from, the arguments of its blob commands. The host writes every
// blob address as
//   https://{account}.{blob endpoint domain}/{container}/{blob name}?{token}
// with the container and blob name percent-encoded segment by segment ("/"
// kept) and the token as it stands, so the names are decoded and the token
// is cut out of the text as it is. A name written unencoded reads the same
// (a blob name keeps its folders, "@" and "+").
import type { BlobArgs } from "@/services/host-commands";

// Storage account names are lower-case letters and digits.
const ACCOUNT = /^[a-z0-9]+$/;

// A percent-encoded name, or null when its escapes are not UTF-8 text.
function decodeName(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

// The address the URL names, or null when it is not of that form. The host
// fills the form again from the result to the same URL.
export function readBlobAddress(url: string): BlobArgs | null {
  const scheme = "https://";
  if (!url.startsWith(scheme)) return null;
  const rest = url.slice(scheme.length);
  const query = rest.indexOf("?");
  if (query < 0) return null;
  const path = rest.slice(0, query);
  const sasToken = rest.slice(query + 1);
  const hostEnd = path.indexOf("/");
  const containerEnd = path.indexOf("/", hostEnd + 1);
  if (hostEnd < 0 || containerEnd < 0) return null;
  const host = path.slice(0, hostEnd);
  const dot = host.indexOf(".");
  const storageAccount = host.slice(0, dot);
  const containerName = decodeName(path.slice(hostEnd + 1, containerEnd));
  const blobName = decodeName(path.slice(containerEnd + 1));
  if (dot < 0 || dot === host.length - 1 || !ACCOUNT.test(storageAccount)) return null;
  if (!containerName || !blobName) return null;
  return { storageAccount, containerName, blobName, sasToken };
}
