// The Compare step's rules that need no screen: the backend's answer, which
// listed files belong to a comparison, which of them the viewer opens, and
// the text of the error box.
import type { BlobEntry } from "@/services/host-commands";
import { isComparisonReport, isRecord, isVisualRegressionName, type ComparisonReport } from "./comparison-report";

export const COMPARISON_CONTAINER = "comparisons-done";

// The backend's answer to a comparison; every field is optional.
export interface ComparisonAnswer {
  // Prefix of the blob names of this comparison's output files.
  output_folder?: string;
  // Similarity in per cent.
  comparison_score?: number;
  differences_detected?: unknown;
  explanation?: string;
  // Base64 of a PNG.
  annotated_image?: string;
  details?: unknown;
}

export type ComparisonFile =
  | { name: string; url: string; type: "image" }
  | { name: string; url: string; type: "json"; content: unknown };

// The answer of an envelope's body: the body when it is an object, else an
// answer without fields (an empty body among them).
export function comparisonAnswerOf(body: unknown): ComparisonAnswer {
  return isRecord(body) ? (body as ComparisonAnswer) : {};
}

// The listed entries of one comparison's output, in listing order. A folder
// keeps its own files: when the listing holds names under `outputFolder` and
// "/" (or the folder already ends in "/"), only those count, so "U/cmp_1"
// does not take "U/cmp_10/…". Otherwise the answer names a plain name
// prefix, tested as such (case-sensitive).
export function comparisonEntries<T extends Pick<BlobEntry, "name">>(entries: readonly T[], outputFolder: string): T[] {
  const folder = outputFolder.endsWith("/") ? outputFolder : `${outputFolder}/`;
  const inFolder = entries.filter((entry) => entry.name.startsWith(folder));
  if (inFolder.length > 0 || outputFolder.endsWith("/")) return inFolder;
  return entries.filter((entry) => entry.name.startsWith(outputFolder));
}

// The file name of a blob: its last "/"-separated segment, or the whole
// name when that is empty.
export function comparisonFileName(blobName: string): string {
  const last = blobName.split("/").pop() ?? "";
  return last === "" ? blobName : last;
}

// How an output file is read: an image (shown by its URL), a report or
// other JSON (read and parsed), or neither (ignored). Endings are
// case-sensitive, so "X.PNG" is ignored.
export function comparisonFileKind(name: string): "image" | "json" | null {
  if (name.endsWith(".png") || name.endsWith(".jpg") || name.endsWith(".jpeg")) return "image";
  if (name.endsWith(".json")) return "json";
  return null;
}

const isVisualRegression = (file: ComparisonFile) => isVisualRegressionName(file.name);

type ReportFile = ComparisonFile & { type: "json"; content: ComparisonReport };

export interface ComparisonOutputs {
  errorMap: ComparisonFile | null;
  visualRegression: ComparisonFile | null;
  report: ReportFile | null;
}

// The three files the viewer is opened with, each the first of its kind.
export function pickComparisonOutputs(files: readonly ComparisonFile[]): ComparisonOutputs {
  const images = files.filter((file) => file.type === "image");
  const report = files.find(
    (file): file is ReportFile => file.type === "json" && isComparisonReport(file.content),
  );
  return {
    errorMap: images.find((file) => !isVisualRegression(file)) ?? null,
    visualRegression: images.find(isVisualRegression) ?? null,
    report: report ?? null,
  };
}

const COLD_START =
  "The analysis service is temporarily unavailable. This can happen when the service is starting up (cold start) or is experiencing high load.";
const COLD_START_ADVICE =
  "Please wait 30-60 seconds and try again. If the problem persists, the backend service may need attention.";
const SERVER_ERROR = "The backend service encountered an error.";
const SERVER_ERROR_ADVICE = "An internal server error occurred. Please try again later.";
const AUTH_FAILED = "Authentication failed.";
const AUTH_ADVICE = "Your session may have expired. Please log out and log in again.";
const TIMED_OUT = "The analysis request timed out.";
const TIMED_OUT_ADVICE =
  "The image analysis is taking longer than expected. Please try with smaller images or try again later.";
const FAILED = "Failed to compare images";

// The error box offers "Retry Comparison" when its text says the service is
// away for now.
const RETRY_MARKER = "temporarily unavailable";

export interface ComparisonError {
  text: string;
  offerRetry: boolean;
}

// The error box of a failed comparison, from the failure's text: a relay
// refusal carries the backend's envelope as JSON, whose status and `detail`
// text choose a heading and advice; any other text is shown as it is. A
// `detail` that is not a text (a validation list) counts as empty for the
// rules and is added as compact JSON when no rule gives advice.
export function comparisonError(failure: string): ComparisonError {
  const text = composedErrorText(failure);
  return { text, offerRetry: text.includes(RETRY_MARKER) };
}

function composedErrorText(failure: string): string {
  let envelope: unknown;
  try {
    envelope = JSON.parse(failure);
  } catch {
    return failure;
  }
  if (!isRecord(envelope)) return failure;
  const body = envelope.body;
  const rawDetail = isRecord(body) ? body.detail : undefined;
  const detail = typeof rawDetail === "string" ? rawDetail : "";
  const status = envelope.status;

  let heading: string;
  let advice = "";
  if (status === 500 && detail.includes("503")) [heading, advice] = [COLD_START, COLD_START_ADVICE];
  else if (status === 500) [heading, advice] = [SERVER_ERROR, detail || SERVER_ERROR_ADVICE];
  else if (status === 401 || status === 403) [heading, advice] = [AUTH_FAILED, AUTH_ADVICE];
  else if (detail.toLowerCase().includes("timeout")) [heading, advice] = [TIMED_OUT, TIMED_OUT_ADVICE];
  else if (detail) heading = detail;
  else heading = FAILED;

  if (!advice && rawDetail !== undefined && rawDetail !== null && typeof rawDetail !== "string") {
    advice = JSON.stringify(rawDetail);
  }
  return advice ? `${heading}\n\n${advice}` : heading;
}
