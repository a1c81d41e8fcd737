import { describe, expect, it } from "vitest";
import { isComparisonReport, isRecord, isVisualRegressionName, reportKind } from "@/lib/comparison-report";

describe("the report's shape", () => {
  it.each<[unknown, string]>([
    [{ summary: { diff_regions_count: 2 }, corrections: [] }, "comparison"],
    [{ summary: { diff_regions_count: 2 }, corrections: null }, "error-list"],
    [{ summary: { total_errors: 1 }, corrections: [] }, "error-list"],
    [{ comparison_score: 0.5 }, "score"],
  ])("%j is a %s report", (report, kind) => {
    expect(reportKind(report)).toBe(kind);
  });

  // The Compare step opens any report with a summary and corrections; the
  // dashboard asks for the region count as well before it opens the viewer.
  it.each<[string, unknown, boolean, string]>([
    ["summary and corrections", { summary: { diff_regions_count: 0 }, corrections: [] }, true, "comparison"],
    ["no region count", { summary: {}, corrections: [] }, true, "error-list"],
    ["a null region count", { summary: { diff_regions_count: null }, corrections: [] }, true, "error-list"],
    ["a summary that is text", { summary: "good", corrections: [] }, false, "score"],
    ["a summary that is a list", { summary: [], corrections: [] }, false, "score"],
    ["corrections that are an object", { summary: { diff_regions_count: 1 }, corrections: {} }, false, "error-list"],
    ["a list", [], false, "score"],
    ["null", null, false, "score"],
  ])("%s: drawable %s, a %s report", (_name, report, drawable, kind) => {
    expect(isComparisonReport(report)).toBe(drawable);
    expect(reportKind(report)).toBe(kind);
  });

  it("objects and visual-regression names", () => {
    expect([{}, [], null, "x", 1].map(isRecord)).toEqual([true, false, false, false, false]);
    expect(["a_vis_regr.png", "A_VIS_REGR.PNG", "a_error_map.png", "visregr.png"].map(isVisualRegressionName)).toEqual([true, true, false, false]);
  });
});
