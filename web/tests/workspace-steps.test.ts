import { describe, expect, it } from "vitest";
import { initials } from "@/lib/initials";
import { stepBar, type StepView } from "@/lib/workspace-steps";

describe("the step bar", () => {
  // view, frame chosen, capture chosen → enabled steps 2 and 3, dimmed steps
  // 2 and 3, step 2's target, previous, next, the three marks, the bars.
  it.each<[StepView, boolean, boolean, [boolean, boolean], [boolean, boolean], StepView | null, StepView | null, StepView | null, string[], [boolean, boolean]]>([
    ["figma", false, false, [false, false], [true, true], null, null, null, ["1", "2", "3"], [false, false]],
    ["figma", true, false, [true, false], [false, true], "web-capture", null, "web-capture", ["1", "2", "3"], [false, false]],
    ["figma", true, true, [true, true], [false, false], "web-capture", null, "web-capture", ["1", "2", "3"], [false, false]],
    ["web-capture", false, false, [true, false], [false, true], null, "figma", null, ["cross", "2", "3"], [true, false]],
    ["web-capture", true, false, [true, false], [false, true], "web-capture", "figma", null, ["check", "2", "3"], [true, false]],
    ["web-capture", true, true, [true, true], [false, false], "web-capture", "figma", "layout-comparison", ["check", "2", "3"], [true, false]],
    // Reached through a panel's own Next without a capture: a cross, step 3
    // disabled but not dimmed while it is the current one.
    ["layout-comparison", true, false, [true, false], [false, false], "web-capture", "web-capture", null, ["check", "cross", "3"], [true, true]],
    ["layout-comparison", false, false, [true, false], [false, false], null, "web-capture", null, ["cross", "cross", "3"], [true, true]],
    ["layout-comparison", true, true, [true, true], [false, false], "web-capture", "web-capture", null, ["check", "check", "3"], [true, true]],
  ])("on %s with frame %s and capture %s", (view, frame, capture, enabled, dimmed, captureTarget, previous, next, marks, bars) => {
    const bar = stepBar(view, frame, capture);
    expect(bar.steps.map((step) => step.enabled)).toEqual([true, ...enabled]);
    expect(bar.steps.map((step) => step.dimmed)).toEqual([false, ...dimmed]);
    expect(bar.steps[1].target).toBe(captureTarget);
    expect(bar.steps[2].target).toBe(enabled[1] ? "layout-comparison" : null);
    expect([bar.previous, bar.next]).toEqual([previous, next]);
    expect(bar.steps.map((step) => step.mark)).toEqual(marks);
    expect(bar.bars).toEqual(bars);
  });

  it("marks the current step and the done ones", () => {
    expect(stepBar("figma", false, false).steps.map((s) => s.circle)).toEqual(["current", "idle", "idle"]);
    expect(stepBar("web-capture", true, false).steps.map((s) => s.circle)).toEqual(["done", "current", "idle"]);
    expect(stepBar("layout-comparison", true, true).steps.map((s) => s.circle)).toEqual(["done", "done", "current"]);
  });
});

describe("initials", () => {
  it.each([
    ["three words in lower case with two blanks after the first", "ada  king lovelace", "AK"],
    ["one word", "alice", "A"],
    ["leading and trailing blanks", " bob smith ", "BS"],
    ["the menu's stand-in name", "User", "U"],
    ["nothing", "", ""],
    ["letters outside the Basic Multilingual Plane", "𝔘nicode 𝔑ame", "𝔘𝔑"],
  ])("%s", (_case, text, expected) => {
    expect(initials(text)).toBe(expected);
  });
});
