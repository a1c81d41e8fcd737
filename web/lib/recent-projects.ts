// The dashboard's projects: the newest comparison images in the user's
// folder of "comparisons-done", each with the report that belongs to it, and
// the texts a project row shows (relative date, summary). Pure functions over
// listing entries and parsed reports; the loading itself is the dashboard's.
import type { BlobEntry } from "@/services/host-commands";
import { isRecord, isVisualRegressionName } from "./comparison-report";

export type ProjectType = "chrome" | "edge" | "unknown";

// One project: a comparison's PNG and its report.
export interface RecentComparison {
  // The PNG's file name (the blob name after its last "/").
  name: string;
  // The PNG's blob URL from the listing.
  url: string;
  lastModified: Date | null;
  size: number;
  projectType: ProjectType;
  // The parsed report, or null when none was found or it could not be read.
  jsonData: unknown;
}

// A PNG to show and the blob name of its report, if one was found.
export interface ProjectPlan {
  png: BlobEntry;
  reportName: string | null;
}

export const MAX_PROJECTS = 5;

const TIME_STAMP = /(\d{8}[_-]?\d{6})/;

export function fileNameOf(blobName: string): string {
  return blobName.slice(blobName.lastIndexOf("/") + 1);
}

// The part of a blob name before its last "/" (empty without one).
function folderOf(blobName: string): string {
  const slash = blobName.lastIndexOf("/");
  return slash < 0 ? "" : blobName.slice(0, slash);
}

function withoutEnding(name: string, ending: string): string {
  return name.toLowerCase().endsWith(ending) ? name.slice(0, name.length - ending.length) : name;
}

export function projectTypeOf(fileName: string): ProjectType {
  const lower = fileName.toLowerCase();
  if (lower.includes("chrome")) return "chrome";
  if (lower.includes("edge")) return "edge";
  return "unknown";
}

// The listing's time text as a date; null when there is none or it cannot
// be read.
export function listingTime(text: string | undefined): Date | null {
  if (!text) return null;
  const time = Date.parse(text);
  return Number.isNaN(time) ? null : new Date(time);
}

// Listing entries by their time, newest first; an entry without a readable
// time counts as the oldest, and equal times keep the listing's order (the
// sort is stable).
// Each entry's time is read once, not at every comparison: a listing of
// thousands would otherwise parse each time text a dozen times over.
export function newestFirst<T extends Pick<BlobEntry, "lastModified">>(entries: readonly T[]): T[] {
  const timed = entries.map((entry) => ({ entry, time: listingTime(entry.lastModified)?.getTime() ?? Number.NEGATIVE_INFINITY }));
  timed.sort((a, b) => (a.time === b.time ? 0 : a.time > b.time ? -1 : 1));
  return timed.map(({ entry }) => entry);
}

// The user's five newest comparison PNGs with their reports' names, from a
// listing of "comparisons-done". `userEmail` is matched as given, letter
// case included.
export function planProjects(entries: readonly BlobEntry[], userEmail: string): ProjectPlan[] {
  const folder = `${userEmail}/`;
  const mine = entries.filter((entry) => entry.name.startsWith(folder));
  // Of a comparison's two images only the error map is a project.
  const pngs = mine.filter(
    (entry) => entry.name.toLowerCase().endsWith(".png") && !isVisualRegressionName(fileNameOf(entry.name)),
  );
  const reports = mine.filter((entry) => entry.name.toLowerCase().endsWith(".json"));

  const byBaseName = new Map<string, string>();
  const byFolder = new Map<string, string[]>();
  for (const report of reports) {
    const base = withoutEnding(report.name, ".json");
    if (!byBaseName.has(base)) byBaseName.set(base, report.name);
    const inFolder = byFolder.get(folderOf(report.name)) ?? [];
    inFolder.push(report.name);
    byFolder.set(folderOf(report.name), inFolder);
  }

  const findReport = (png: BlobEntry): string | null => {
    const sameName = byBaseName.get(withoutEnding(png.name, ".png"));
    if (sameName !== undefined) return sameName;
    const neighbours = byFolder.get(folderOf(png.name)) ?? [];
    const errorsReport = neighbours.find((name) => name.toLowerCase().endsWith("errors_report.json"));
    if (errorsReport !== undefined) return errorsReport;
    if (neighbours.length > 0) return neighbours[0];
    const stamp = fileNameOf(png.name).match(TIME_STAMP)?.[1];
    if (stamp !== undefined) return reports.find((report) => report.name.includes(stamp))?.name ?? null;
    return null;
  };

  return newestFirst(pngs).slice(0, MAX_PROJECTS).map((png) => ({ png, reportName: findReport(png) }));
}

export function projectOf(png: BlobEntry, jsonData: unknown): RecentComparison {
  const name = fileNameOf(png.name);
  return {
    name,
    url: png.url,
    lastModified: listingTime(png.lastModified),
    size: png.size,
    projectType: projectTypeOf(name),
    jsonData,
  };
}

const MINUTE = 60000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

function ago(count: number, unit: string): string {
  return `${count} ${unit}${count > 1 ? "s" : ""} ago`;
}

// "Just now", "N minutes ago", "N hours ago", "N days ago", then the date in
// the user's locale.
export function relativeDate(date: Date | null, now: number = Date.now()): string {
  if (!date) return "Unknown date";
  const difference = now - date.getTime();
  if (difference < MINUTE) return "Just now";
  if (difference < HOUR) return ago(Math.floor(difference / MINUTE), "minute");
  if (difference < DAY) return ago(Math.floor(difference / HOUR), "hour");
  if (difference < 7 * DAY) return ago(Math.floor(difference / DAY), "day");
  return date.toLocaleDateString();
}

// ---------------------------------------------------------------------------
// Reports.

const present = (value: unknown) => value !== undefined && value !== null;

export type SummaryTone = "red" | "green" | "orange" | "plain";

export interface ProjectSummary {
  icon: "warning" | "check";
  parts: Array<{ text: string; tone: SummaryTone }>;
}

const countTone = (count: unknown): SummaryTone => (typeof count === "number" && count > 0 ? "red" : "green");

// The summary a project row shows for its report. `comparison_score` is read
// as a fraction of 1 here.
export function projectSummary(report: unknown): ProjectSummary {
  const record = isRecord(report) ? report : {};
  const summary = isRecord(record.summary) ? record.summary : {};
  if (Array.isArray(record.corrections)) {
    const count = record.corrections.length;
    return { icon: "warning", parts: [{ text: `${count} errors`, tone: countTone(count) }] };
  }
  if (present(summary.total_errors)) {
    const parts: ProjectSummary["parts"] = [{ text: `${summary.total_errors} errors`, tone: countTone(summary.total_errors) }];
    if (typeof summary.major_issues === "number" && summary.major_issues > 0) {
      parts.push({ text: `(${summary.major_issues} major)`, tone: "orange" });
    }
    return { icon: "warning", parts };
  }
  if (typeof record.comparison_score === "number") {
    return { icon: "check", parts: [{ text: `${Math.round(record.comparison_score * 100)}% match`, tone: "plain" }] };
  }
  if (present(record.differences_detected)) {
    return { icon: "check", parts: [{ text: `${record.differences_detected} differences`, tone: "plain" }] };
  }
  return { icon: "check", parts: [{ text: "Analysis available", tone: "plain" }] };
}
