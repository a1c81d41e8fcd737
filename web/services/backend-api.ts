// The product backend's three endpoints as the page calls them, through the
// host's relay (backend_api_request): the requests, their headers and body
// key order, and the reading of the relay's answer and refusal texts.
import { BACKEND_CONFIG } from "@/lib/appConfig";
import type { BackendApiRequestArgs, BackendResponseEnvelope } from "./host-commands";

export const FIGMA_EXTRACT_PATH = "/figma-extractor/extract_figma";
export const ERROR_DETECTION_PATH = "/quorvend-backend-20251202/PRO/v1/error_detection";
export const GENERATE_SAS_PATH = "/sas-issuer-backend/generate_sas";

// The comparison's fixed settings; the user chooses neither.
export const COMPARISON_THRESHOLD = 25;
export const COMPARISON_MIN_REGION_AREA = 200;

export interface ComparisonPaths {
  // "figma-extracts/" + the frame's blob name.
  targetImagePath: string;
  // "web-extracts/" + the capture's blob name.
  currentImagePath: string;
  appUser: string;
}

// Extraction of a Figma file's frames: any 2xx with a non-empty body is
// success, and the frames then appear in "figma-extracts".
export function extractFigmaRequest(token: string, fileUrl: string, appUser: string): BackendApiRequestArgs {
  return {
    url: BACKEND_CONFIG.BASE_URL + FIGMA_EXTRACT_PATH,
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify({ file_url: fileUrl.trim(), details: false, appUser }),
  };
}

// Comparison of a stored frame with a stored capture.
export function comparisonRequest(token: string, paths: ComparisonPaths): BackendApiRequestArgs {
  return {
    url: BACKEND_CONFIG.BASE_URL + ERROR_DETECTION_PATH,
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify({
      target_image_path: paths.targetImagePath,
      current_image_path: paths.currentImagePath,
      app_user: paths.appUser,
      threshold: COMPARISON_THRESHOLD,
      min_region_area: COMPARISON_MIN_REGION_AREA,
    }),
  };
}

// The user's SAS information; only a 200 answer counts.
export function sasRequest(baseUrl: string, token: string, email: string): BackendApiRequestArgs {
  return {
    url: `${baseUrl}${GENERATE_SAS_PATH}?email=${encodeURIComponent(email)}`,
    method: "GET",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: null,
  };
}

// The relay's answer text (a 2xx) as its envelope.
export function readEnvelope(text: string): BackendResponseEnvelope {
  return JSON.parse(text) as BackendResponseEnvelope;
}

// The envelope inside a relay refusal (a failed HTTP status), or null when
// the refusal is one of the relay's own plain texts (rate limit, address
// refused, network failure) or not from the relay at all.
export function envelopeOfFailure(reason: unknown): BackendResponseEnvelope | null {
  const text = failureText(reason);
  try {
    const value = JSON.parse(text) as unknown;
    if (value && typeof value === "object" && typeof (value as { status?: unknown }).status === "number") {
      return value as BackendResponseEnvelope;
    }
  } catch {
    // A plain text.
  }
  return null;
}

// The text of a failure: an error's message, else the value as text (the
// host rejects with its error text itself).
export function failureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  return String(reason);
}

// How the relay's envelope text begins: it is written with sorted keys, so
// `body` always comes first.
const ENVELOPE_HEAD = '{"body":';
const MOST_DETAIL_CHARS = 300;

// What a relay envelope says, in words: the backend's `detail` text when
// its body has one, else the status and its phrase ("HTTP 403 Forbidden").
function envelopeSentence(envelope: BackendResponseEnvelope): string {
  const body = envelope.body as { detail?: unknown } | null;
  const detail = body && typeof body === "object" && typeof body.detail === "string" ? body.detail.replace(/\s+/g, " ").trim() : "";
  if (detail !== "") return detail.length > MOST_DETAIL_CHARS ? `${detail.slice(0, MOST_DETAIL_CHARS)}…` : detail;
  const phrase = typeof envelope.statusText === "string" && envelope.statusText !== "" ? ` ${envelope.statusText}` : "";
  return `HTTP ${envelope.status}${phrase}`;
}

// A failure as a sentence, for the page's own texts that show a cause. The
// layers below pass a relay refusal on whole (the envelope's JSON text after
// their own prefixes, headers and all) and put "Error: " before a wrapped
// error's message; here the envelope becomes what it says and those
// "Error: " markers go. Any other text stays as it is.
export function readableFailure(reason: unknown): string {
  let text = failureText(reason);
  const at = text.indexOf(ENVELOPE_HEAD);
  if (at >= 0) {
    const envelope = envelopeOfFailure(text.slice(at));
    if (envelope) text = text.slice(0, at) + envelopeSentence(envelope);
  }
  return text.replace(/(^|: )(?:Error: )+/g, "$1");
}
