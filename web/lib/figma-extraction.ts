// The Extract step's record of one extraction and the reading of the
// backend's answer, and the frame gallery's choice of images.
import type { BlobEntry } from "@/services/host-commands";
import { failureText, readEnvelope } from "@/services/backend-api";
import { newestFirst } from "./recent-projects";

export interface ExtractionRecord {
  // "extract-" and the start time in milliseconds.
  id: string;
  timestamp: Date;
  // The link as sent, trimmed.
  figmaUrl: string;
  userEmail: string;
  // After success: the body of the backend's answer.
  responseData?: unknown;
  // After failure: what went wrong.
  error?: string;
  // After the end: milliseconds from the start.
  duration?: number;
}

export type ExtractionBadge = "PROCESSING" | "SUCCESS" | "ERROR";

// Only a non-empty body counts as success, so a 2xx without one ends as an
// error rather than looking as if it were still running.
export const EMPTY_ANSWER = "Empty answer from the backend";

export function badgeOf(record: ExtractionRecord): ExtractionBadge {
  if (record.error !== undefined) return "ERROR";
  if (record.responseData) return "SUCCESS";
  return "PROCESSING";
}

// What a 2xx answer of the relay (the envelope's JSON text) adds to the
// record.
export function answerOutcome(text: string): Pick<ExtractionRecord, "responseData" | "error"> {
  let body: unknown;
  try {
    body = readEnvelope(text).body;
  } catch {
    return { error: text };
  }
  return body ? { responseData: body } : { error: EMPTY_ANSWER };
}

// The error text of a failed extraction: for a failed HTTP status the
// answer's body (an object, an array or null as compact JSON, another
// non-empty value as text); for the relay's own refusals and network
// failures, the failure text itself.
export function failureOutcome(reason: unknown): string {
  const text = failureText(reason);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return text;
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed) || !("body" in parsed)) return text;
  const body = (parsed as { body: unknown }).body;
  if (body === null || typeof body === "object") return JSON.stringify(body);
  if (body) return String(body);
  return text;
}

// A gallery frame: a listing entry with the image's natural size once
// measured.
export type FrameEntry = BlobEntry & { width?: number; height?: number };

export const GALLERY_SIZE = 10;
const IMAGE_ENDINGS = [".png", ".jpg", ".jpeg", ".svg"];

// The ten newest images of a listing.
export function galleryEntries(entries: readonly BlobEntry[]): BlobEntry[] {
  const images = entries.filter((entry) => IMAGE_ENDINGS.some((ending) => entry.name.toLowerCase().endsWith(ending)));
  return newestFirst(images).slice(0, GALLERY_SIZE);
}
