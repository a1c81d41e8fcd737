// The workspace's views and the step bar over its three steps: which
// controls are enabled, where each leads, and how each step is drawn.
export type WorkspaceView = "home" | "figma" | "web-capture" | "layout-comparison";
export type StepView = Exclude<WorkspaceView, "home">;

export const STEP_VIEWS: readonly StepView[] = ["figma", "web-capture", "layout-comparison"];

export interface StepState {
  label: "Extract" | "Capture" | "Compare";
  enabled: boolean;
  // Drawn at half opacity with a not-allowed pointer.
  dimmed: boolean;
  circle: "current" | "done" | "idle";
  mark: "1" | "2" | "3" | "check" | "cross";
  // Where a click leads; null when it does nothing.
  target: StepView | null;
}

export interface StepBarState {
  steps: [StepState, StepState, StepState];
  // Whether the first and second connecting bars are filled.
  bars: [boolean, boolean];
  // The arrows' targets; null means disabled.
  previous: StepView | null;
  next: StepView | null;
}

// A Figma frame counts as selected when its path is set, a capture likewise.
export function stepBar(view: StepView, figmaSelected: boolean, captureSelected: boolean): StepBarState {
  const index = STEP_VIEWS.indexOf(view);
  const doneMark = (selected: boolean) => (selected ? "check" : "cross");

  const extract: StepState = {
    label: "Extract",
    enabled: true,
    dimmed: false,
    circle: index === 0 ? "current" : "done",
    mark: index === 0 ? "1" : doneMark(figmaSelected),
    target: "figma",
  };
  const captureEnabled = !(view === "figma" && !figmaSelected);
  const capture: StepState = {
    label: "Capture",
    enabled: captureEnabled,
    dimmed: !captureEnabled,
    circle: index === 1 ? "current" : index === 2 ? "done" : "idle",
    mark: index === 2 ? doneMark(captureSelected) : "2",
    target: captureEnabled && figmaSelected ? "web-capture" : null,
  };
  const compareEnabled = figmaSelected && captureSelected;
  const compare: StepState = {
    label: "Compare",
    enabled: compareEnabled,
    dimmed: !compareEnabled && view !== "layout-comparison",
    circle: index === 2 ? "current" : "idle",
    mark: "3",
    target: compareEnabled ? "layout-comparison" : null,
  };

  const previous = index === 0 ? null : STEP_VIEWS[index - 1];
  const nextBlocked =
    view === "layout-comparison" || (view === "figma" && !figmaSelected) || (view === "web-capture" && !captureSelected);
  return {
    steps: [extract, capture, compare],
    bars: [index >= 1, index >= 2],
    previous,
    next: nextBlocked ? null : STEP_VIEWS[index + 1],
  };
}
