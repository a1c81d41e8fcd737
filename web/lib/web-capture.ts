// The Capture step's rules that need no screen: the address as the capture
// takes it, the size it is taken at, the command line shown for it, where
// the capture script's output names the written PNG, the name a manual
// upload is stored under, and which listed images the gallery shows.
import type { BlobEntry } from "@/services/host-commands";
import { newestFirst } from "./recent-projects";

export type CaptureBrowser = "chrome" | "edge";

export const BROWSER_NAMES: Record<CaptureBrowser, string> = { chrome: "Chrome", edge: "Edge" };

// The container of captures and manual uploads.
export const CAPTURE_CONTAINER = "web-extracts";
// Width of a capture when no frame is chosen; the length is then open.
export const DEFAULT_CAPTURE_WIDTH = 1512;
export const GALLERY_SIZE = 10;
export const MANUAL_UPLOAD_PREFIX = "manual_upload_";
// The file types a manual upload takes; the picker offers the same list.
export const ACCEPTED_UPLOAD_TYPES = ["image/png", "image/jpeg", "image/jpg", "image/svg+xml"] as const;

const GALLERY_ENDINGS = [".png", ".jpg", ".jpeg", ".svg"];
const UPLOAD_EXTENSIONS = ["png", "jpg", "jpeg", "svg"];
const TYPE_EXTENSIONS: Record<string, string> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/jpg": "jpg",
  "image/svg+xml": "svg",
};

// The typed address with a scheme: http and https (any letter case) stay as
// typed, "//host" gets "https:", anything else "https://". The host's
// capture rule refuses what is not a public http(s) address.
export function normalizeCaptureUrl(text: string): string {
  const address = text.trim();
  if (/^https?:\/\//i.test(address)) return address;
  if (address.startsWith("//")) return `https:${address}`;
  return `https://${address}`;
}

export interface CaptureSize {
  width: number;
  // null: the capture is not limited in length.
  length: number | null;
}

// The size sent to the host: the chosen frame's width and height, where set
// and not zero.
export function captureSize(selectedWidth: number | null, selectedHeight: number | null): CaptureSize {
  return {
    width: selectedWidth ? selectedWidth : DEFAULT_CAPTURE_WIDTH,
    length: selectedHeight ? selectedHeight : null,
  };
}

// The first output line of a capture; it shows the selection, not the
// values sent.
export function launchingLine(browser: CaptureBrowser, selectedWidth: number | null, selectedHeight: number | null): string {
  const shown = (value: number | null) => (value === null || value === undefined ? "default" : String(value));
  return (
    `🚀 Launching ${BROWSER_NAMES[browser]} WebDriver capture with WIDTH: ${shown(selectedWidth)}px, ` +
    `LENGTH: ${shown(selectedHeight)}px...`
  );
}

// The command line the host runs, for display only.
export function displayCommandLine(browser: CaptureBrowser, url: string, size: CaptureSize): string {
  const script = browser === "chrome" ? "launch_chrome_webdriver.py" : "launch_edge_webdriver.py";
  const length = size.length === null ? "" : ` --length ${size.length}`;
  return `python ${script} --url "${url}" --headless --scroll --wait 2 --width ${size.width}${length}`;
}

const SAVED_LINE = /screenshot saved:\s*([^\r\n]*\.png)/i;
const WINDOWS_PATH = /[a-z]:\\(?:[^\\/:*?"<>|\r\n]+\\)*[^\\/:*?"<>|\r\n]*\.png/i;
const POSIX_PATH = /\/[^\s:*?"<>|]*\.png/;
const TERMINAL_COLOUR = /\x1b\[[0-9;]*m/g;

// The path of the PNG the capture script wrote, from its whole output: the
// path after "Screenshot saved:" (colour codes removed), else a Windows
// absolute path, else a POSIX one; null when there is none.
export function extractScreenshotPath(output: string): string | null {
  const saved = SAVED_LINE.exec(output);
  if (saved) return saved[1].trim().replace(TERMINAL_COLOUR, "").trim();
  const windows = WINDOWS_PATH.exec(output);
  if (windows) return windows[0].trim();
  const posix = POSIX_PATH.exec(output);
  if (posix) return posix[0].trim();
  return null;
}

// The blob name of a manual upload: the prefix, the time in UTC to the
// millisecond (so two uploads within one second keep apart), and an image
// extension: the typed one when it is png, jpg, jpeg or svg (in the letter
// case typed), else the one of the file's type, so the gallery lists it.
export function manualUploadName(fileName: string, fileType: string, now: Date): string {
  const stamp = now.toISOString().replace(/[:.]/g, "-").slice(0, 23);
  const dot = fileName.lastIndexOf(".");
  const typed = dot >= 0 ? fileName.slice(dot + 1) : "";
  const extension = UPLOAD_EXTENSIONS.includes(typed.toLowerCase()) ? typed : (TYPE_EXTENSIONS[fileType] ?? "png");
  return `${MANUAL_UPLOAD_PREFIX}${stamp}.${extension}`;
}

export function isAcceptedUploadType(type: string): boolean {
  return (ACCEPTED_UPLOAD_TYPES as readonly string[]).includes(type);
}

// A size in KiB with one decimal, as the upload lines show it.
export function kibText(bytes: number): string {
  return `${(bytes / 1024).toFixed(1)} KB`;
}

// The gallery's images of a listing: the image names (ending tested on the
// lower-cased name), newest first, the first ten.
export function galleryImages<T extends BlobEntry>(entries: readonly T[]): T[] {
  const images = entries.filter((entry) => GALLERY_ENDINGS.some((ending) => entry.name.toLowerCase().endsWith(ending)));
  return newestFirst(images).slice(0, GALLERY_SIZE);
}

// The selection's path of a listed capture: the container and the listed
// name (which already begins with the user's folder).
export function capturePath(name: string): string {
  return `${CAPTURE_CONTAINER}/${name}`;
}
