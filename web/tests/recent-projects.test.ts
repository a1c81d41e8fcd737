import { describe, expect, it } from "vitest";
import type { BlobEntry } from "@/services/host-commands";
import { planProjects, projectSummary, projectTypeOf, relativeDate } from "@/lib/recent-projects";

const U = "alice@contoso.quorvend.test/";

function entry(name: string, lastModified = "Wed, 16 Dec 2026 10:00:00 GMT"): BlobEntry {
  return { name, url: `https://devstoreaccount1.blob.quorvend.test/comparisons-done/${name}?sig=x`, size: 1, lastModified, contentType: "" };
}

// The report found for the first listed PNG, from a listing of names.
function reportFor(names: string[], email = "alice@contoso.quorvend.test"): string | null | undefined {
  return planProjects(names.map((name) => entry(name)), email)[0]?.reportName;
}

describe("finding a project's report", () => {
  it.each<[string, string[], string | null | undefined]>([
    ["the same base name beats the folder's errors report", [`${U}run1/x_errors_report.json`, `${U}run1/page.png`, `${U}run1/page.json`], `${U}run1/page.json`],
    ["the folder's errors report", [`${U}run1/page.png`, `${U}run1/b.json`, `${U}run1/c_errors_report.json`], `${U}run1/c_errors_report.json`],
    ["else the folder's first report", [`${U}run1/page.png`, `${U}run1/b.json`, `${U}run1/a.json`], `${U}run1/b.json`],
    ["a report in another folder by the file's time stamp", [`${U}chrome_20250101_120000.png`, `${U}out/r_20250101_120000.json`], `${U}out/r_20250101_120000.json`],
    ["not by a stamp written otherwise", [`${U}chrome_20250101_120000.png`, `${U}out/r_20250101-120000.json`], null],
    ["capital endings count", [`${U}run2/Page.PNG`, `${U}run2/Page.Json`], `${U}run2/Page.Json`],
    ["nothing without a report", [`${U}lonely.png`], null],
    ["the e-mail prefix keeps its letter case", ["Alice@contoso.quorvend.test/run1/page.png"], undefined],
  ])("%s", (_case, names, expected) => {
    expect(reportFor(names)).toBe(expected);
  });

  it("takes the five newest PNGs, equal times in listing order and a missing time last", () => {
    const at = (second: number) => `Wed, 16 Dec 2026 10:00:0${second} GMT`;
    const listing = [
      entry(`${U}no-time.png`, ""),
      entry(`${U}p1.png`, at(1)),
      entry(`${U}p5a.png`, at(5)),
      entry(`${U}p3.png`, at(3)),
      entry(`${U}p5b.png`, at(5)),
      entry(`${U}p2.png`, at(2)),
      entry(`${U}p4.png`, at(4)),
      entry(`${U}p6_vis_regr.png`, at(6)),
      entry(`${U}p7.jpg`, at(7)),
      entry(`bob@contoso.quorvend.test/p9.png`, at(9)),
    ];
    expect(planProjects(listing, "alice@contoso.quorvend.test").map((plan) => plan.png.name)).toEqual(
      ["p5a", "p5b", "p4", "p3", "p2"].map((name) => `${U}${name}.png`),
    );
  });

  it.each([
    ["edge_vs_chrome.png", "chrome"],
    ["EDGE_capture.png", "edge"],
    ["capture.png", "unknown"],
  ])("%s is a %s project", (name, type) => {
    expect(projectTypeOf(name)).toBe(type);
  });
});

describe("relative dates", () => {
  const now = Date.parse("2026-12-16T12:00:00Z");
  const before = (ms: number) => new Date(now - ms);
  const MIN = 60000;
  const DAY = 24 * 60 * MIN;
  it.each<[string, Date | null, string]>([
    ["no date", null, "Unknown date"],
    ["a future time", before(-5 * MIN), "Just now"],
    ["59 seconds", before(59000), "Just now"],
    ["one minute", before(MIN), "1 minute ago"],
    ["59 minutes", before(59 * MIN), "59 minutes ago"],
    ["61 minutes", before(61 * MIN), "1 hour ago"],
    ["6 days", before(6 * DAY), "6 days ago"],
    ["7 days", before(7 * DAY), before(7 * DAY).toLocaleDateString()],
  ])("%s", (_case, date, text) => {
    expect(relativeDate(date, now)).toBe(text);
  });
});

describe("summaries and report kinds", () => {
  const corrections = (count: number) => Array.from({ length: count }, (_, id) => ({ id, message: "m" }));
  it.each<[string, unknown, string, string[], string[]]>([
    ["no corrections", { summary: { diff_regions_count: 0 }, corrections: [] }, "warning", ["0 errors"], ["green"]],
    ["three corrections", { summary: { diff_regions_count: 3 }, corrections: corrections(3) }, "warning", ["3 errors"], ["red"]],
    ["errors with majors", { summary: { total_errors: 4, major_issues: 2 } }, "warning", ["4 errors", "(2 major)"], ["red", "orange"]],
    ["errors without majors", { summary: { total_errors: 0, major_issues: 0 } }, "warning", ["0 errors"], ["green"]],
    ["a score as a fraction", { comparison_score: 0.999 }, "check", ["100% match"], ["plain"]],
    ["a score rounded", { comparison_score: 0.873, differences_detected: 2 }, "check", ["87% match"], ["plain"]],
    ["differences", { differences_detected: 5 }, "check", ["5 differences"], ["plain"]],
    ["a bare report", {}, "check", ["Analysis available"], ["plain"]],
  ])("%s", (_case, report, icon, texts, tones) => {
    const summary = projectSummary(report);
    expect(summary.icon).toBe(icon);
    expect(summary.parts.map((part) => part.text)).toEqual(texts);
    expect(summary.parts.map((part) => part.tone)).toEqual(tones);
  });
});
