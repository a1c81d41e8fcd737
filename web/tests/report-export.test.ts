import { afterEach, describe, expect, it, vi } from "vitest";
import type { ComparisonReport, Correction } from "@/lib/comparison-report";
import { aiReportText, copyReport, devReportText } from "@/lib/report-export";
import { EMPTY_REPORT, EMPTY_REPORT_AI, EMPTY_REPORT_DEV, SMALL_REPORT, SMALL_REPORT_AI, SMALL_REPORT_DEV } from "./fixtures/reports";

describe("copy texts", () => {
  it.each([
    ["a small report", SMALL_REPORT, SMALL_REPORT_DEV, SMALL_REPORT_AI],
    ["the empty report", EMPTY_REPORT, EMPTY_REPORT_DEV, EMPTY_REPORT_AI],
  ])("%s gives the golden DEV and AI texts", (_name, report, dev, ai) => {
    expect(devReportText(report)).toBe(dev);
    expect(aiReportText(report)).toBe(ai);
  });

  it.each([
    [87.44, 3, "87.4%", "3.00%"],
    [1.005, 1.005, "1.0%", "1.00%"],
    [99.95, 0.125, "100.0%", "0.13%"],
  ])("rounds %s and %s as toFixed does", (similarity, difference, one, two) => {
    const report = { ...EMPTY_REPORT, summary: { ...EMPTY_REPORT.summary, similarity_percentage: similarity, diff_percentage: difference } };
    expect(JSON.parse(devReportText(report)).summary).toMatchObject({ similarity: one, difference: two });
    expect(aiReportText(report)).toContain(`**Similarity Score:** ${one}\n**Difference:** ${two}\n`);
  });

  it("passes the image size on unchanged, null included", () => {
    for (const size of [{ width: 2000, height: 1000 }, null, "2000x1000"]) {
      const report = { ...EMPTY_REPORT, summary: { ...EMPTY_REPORT.summary, image1_size: size } };
      const summary = JSON.parse(devReportText(report)).summary;
      expect(Object.keys(summary)).toEqual(["similarity", "difference", "total_issues", "image_dimensions"]);
      expect(summary.image_dimensions).toEqual(size);
    }
  });

  it("keeps nulls in the DEV text and reads them as absent in the AI text", () => {
    const withNulls = {
      id: 7,
      message: "Missing icon",
      region: null,
      position_percent: null,
      text_content: null,
      css_properties: null,
      css_changes: null,
      suggested_fixes: null,
    } as unknown as Correction;
    const report: ComparisonReport = { ...EMPTY_REPORT, corrections: [withNulls] };
    expect(JSON.parse(devReportText(report)).corrections).toEqual([
      { id: 7, type: "Missing icon", region: null, css_properties: null, css_changes: null, suggested_fixes: null },
    ]);
    expect(aiReportText(report)).toBe(
      EMPTY_REPORT_AI.replace("Found:** 0", "Found:** 1") +
        "### Issues to Fix:\n\n**1. Missing icon**\n- Location: (—, —) with size —\u00d7—px\n\n",
    );
  });

  it("writes what a report without its summary numbers has, instead of failing", () => {
    const report = { summary: {}, corrections: [{ id: 1, message: "x", region: { x: 1, y: 2 } }] } as unknown as ComparisonReport;
    expect(aiReportText(report)).toContain("**Similarity Score:** —\n**Difference:** —\n**Total Issues Found:** 1\n");
    expect(aiReportText(report)).toContain("- Location: (1, 2) with size —\u00d7—px\n");
    expect(JSON.parse(devReportText(report)).summary).toEqual({ similarity: "—", difference: "—", total_issues: 1 });
  });
});

describe("copyReport", () => {
  afterEach(() => vi.restoreAllMocks());

  it("answers false and logs the refusal", async () => {
    const refusal = new DOMException("Write permission denied.", "NotAllowedError");
    vi.spyOn(navigator.clipboard, "writeText").mockRejectedValue(refusal);
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await copyReport(SMALL_REPORT, "dev")).toBe(false);
    expect(log).toHaveBeenCalledWith("Failed to copy:", refusal);
  });
});
