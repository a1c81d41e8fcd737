import { describe, expect, it } from "vitest";
import type { Correction } from "@/lib/comparison-report";
import { filterCorrections, issueColor, matchesIssueType } from "@/lib/issue-matching";

const issue = (id: number, message: string) => ({ id, message }) as Correction;

describe("matchesIssueType", () => {
  it.each([
    ["spaced key in the message", "Missing element in header", "missing_element", true],
    ["joined key as one word", "textcolor differs", "text_color", true],
    ["words in order across tokens", "Color of the header text: wrong", "color_text", true],
    ["words only in the reverse order", "Text has another color", "color_text", false],
    ["a short word inside a longer token", "Misaligned buttons, wrong sizes", "align_size", true],
    ["tokens split at ':', ',', '.' and '-'", "font-weight.mismatch", "weight_mismatch", true],
    ["one word missing", "Missing thing", "missing_element", false],
    ["two words inside one token only", "Textandcolor differs", "text_color", false],
    ["one token per word, not one for all", "Sizesize wrong", "size_size_size", false],
    ["capitals in message and key", "MISSING Element", "Missing_Element", true],
  ])("%s", (_name, message, key, expected) => {
    expect(matchesIssueType(issue(1, message), key)).toBe(expected);
  });

  it("passes an issue matching either of two active keys, in report order", () => {
    const corrections = [issue(1, "Size off"), issue(2, "Color off"), issue(3, "Missing button"), issue(4, "Wrong position")];
    expect(filterCorrections(corrections, new Set(["missing_element", "size"])).map((c) => c.id)).toEqual([1]);
    expect(filterCorrections(corrections, new Set(["position", "color"])).map((c) => c.id)).toEqual([2, 4]);
    expect(filterCorrections(corrections, new Set())).toBe(corrections);
  });
});

describe("issueColor", () => {
  it.each([
    ["Color of missing icon", "rgb(239, 68, 68)", "rgba(239, 68, 68, 0.6)", "missing"],
    ["Missing colour", "rgb(239, 68, 68)", "rgba(239, 68, 68, 0.6)", "missing"],
    ["Background COLOR differs", "rgb(245, 158, 11)", "rgba(245, 158, 11, 0.6)", "color"],
    ["Font size and position", "rgb(59, 130, 246)", "rgba(59, 130, 246, 0.6)", "size"],
    ["Wrong position", "rgb(168, 85, 247)", "rgba(168, 85, 247, 0.6)", "position"],
    ["Background colour differs", "rgb(245, 116, 15)", "rgba(245, 116, 15, 0.6)", "other"],
    ["", "rgb(245, 116, 15)", "rgba(245, 116, 15, 0.6)", "other"],
  ])("%j", (message, color, activeFill, tone) => {
    expect(issueColor(message)).toEqual({ color, activeFill, tone });
  });
});
