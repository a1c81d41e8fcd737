// The comparison report: the ".json" file the backend writes into a
// comparison's output folder in the `comparisons-done` container. The
// dashboard, the Compare step, the analysis viewer and the report export all
// read it through these types.
//
// The report comes from outside, so the readers below take it as it is: a
// member the types call required may still be missing, null or of another
// type, and every reader says what it makes of that.

export interface Region {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PositionPercent {
  x: number;
  y: number;
}

// The colour in the design (`target`) and in the capture (`current`), as CSS
// colour texts.
export interface CorrectionColors {
  target: string;
  current: string;
}

// One issue of the report.
export interface Correction {
  // Unique within the report: the number on the badges.
  id: number | string;
  // The issue in words; its words decide the colour and the filter matching.
  message: string;
  // Bounding box in pixels of the error map at its natural size.
  region: Region;
  position_percent: PositionPercent;
  text_content?: string | null;
  colors?: CorrectionColors | null;
  css_properties?: Record<string, unknown> | null;
  css_changes?: Record<string, unknown> | null;
  suggested_fixes?: string[] | null;
}

export interface ComparisonSummary {
  similarity_percentage: number;
  diff_percentage: number;
  diff_regions_count: number;
  // Issue-type key (words joined by "_") to count.
  diff_types: Record<string, number>;
  // Passed on unchanged by the DEV format.
  image1_size?: unknown;
}

export interface ComparisonReport {
  summary: ComparisonSummary;
  // In report order, which the list, the overlays and the AI numbering follow.
  corrections: Correction[];
}

export type ReportFormat = "dev" | "ai";

// Shown for a number or a text the report lacks.
export const MISSING = "—";

// A JSON object: not null, not a list.
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const present = (value: unknown) => value !== undefined && value !== null;

// A report the viewer can draw: an object summary and a corrections list
// (an empty one counts). The Compare step opens the first such file.
export function isComparisonReport(content: unknown): content is ComparisonReport {
  return isRecord(content) && isRecord(content.summary) && Array.isArray(content.corrections);
}

export type ReportKind = "comparison" | "error-list" | "score";

// Which layout the dashboard gives a report: a comparison report that also
// has its region count (the dashboard opens the viewer only then), an error
// list (a summary), else a score.
export function reportKind(report: unknown): ReportKind {
  if (isComparisonReport(report) && present(report.summary.diff_regions_count)) return "comparison";
  if (isRecord(report) && isRecord(report.summary)) return "error-list";
  return "score";
}

// One comparison writes an error map and a visual-regression image beside
// each other; the latter's file name says so, in any letter case.
export function isVisualRegressionName(fileName: string): boolean {
  return fileName.toLowerCase().includes("vis_regr");
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

// The report's summary object, or an empty one.
export function summaryOf(report: ComparisonReport): Partial<ComparisonSummary> {
  return isRecord(report.summary) ? report.summary : {};
}

// The report's corrections that are objects, in report order.
export function correctionsOf(report: ComparisonReport): Correction[] {
  return Array.isArray(report.corrections) ? report.corrections.filter(isRecord) : [];
}

// The issue-type keys with their counts, in the report object's key order.
export function diffTypesOf(report: ComparisonReport): Array<[string, unknown]> {
  const types = summaryOf(report).diff_types;
  return isRecord(types) ? Object.entries(types) : [];
}

// The percentage rounded as the page's fixed-decimals conversion writes it
// (87.44 → "87.4", 3 → "3.00"), with "%"; MISSING when it is not a number.
export function percentText(value: unknown, decimals: number): string {
  return isFiniteNumber(value) ? `${value.toFixed(decimals)}%` : MISSING;
}

// A value of the report in the page's own number-to-text form (12, 12.5);
// MISSING for null or absent.
export function valueText(value: unknown): string {
  return value === null || value === undefined ? MISSING : String(value);
}

// The message as text; a missing message reads as empty.
export function messageOf(correction: Correction): string {
  return typeof correction.message === "string" ? correction.message : "";
}

// The correction's region when all four members are numbers, else null: an
// issue without one is listed but gets no box.
export function usableRegion(correction: Correction): Region | null {
  const region: unknown = correction.region;
  if (!isRecord(region)) return null;
  const { x, y, width, height } = region;
  if (![x, y, width, height].every(isFiniteNumber)) return null;
  return { x, y, width, height } as Region;
}

// The member of an optional object-valued field when it is an object.
export function recordOf(value: unknown): Record<string, unknown> | null {
  return isRecord(value) ? value : null;
}
