"use client";

import { stepBar, type StepState, type StepView, type WorkspaceView } from "@/lib/workspace-steps";
import { ArrowLeftIcon, CheckIcon, ChevronLeftIcon, ChevronRightIcon, CrossIcon } from "./icons";

type StepBarProps = {
  view: StepView;
  figmaSelected: boolean;
  captureSelected: boolean;
  onNavigate: (view: WorkspaceView) => void;
};

const CIRCLE: Record<StepState["circle"], string> = {
  current: "bg-gradient-to-br from-brand to-brand-light text-white shadow-[0_0_12px_rgba(245,116,15,0.6)]",
  done: "bg-gradient-to-br from-brand to-brand-light text-white",
  idle: "bg-gray-200 text-gray-500 dark:bg-gray-700 dark:text-gray-300",
};

function Mark({ mark }: { mark: StepState["mark"] }) {
  if (mark === "check") return <CheckIcon className="h-4 w-4" />;
  if (mark === "cross") return <CrossIcon className="h-4 w-4" />;
  return <>{mark}</>;
}

// The fill grows from the left by scaling, not by its width: the 500 ms
// transition then repaints the bar alone at each frame, with no layout of
// the page.
function Bar({ full }: { full: boolean }) {
  return (
    <span className="mx-2 h-1 w-12 overflow-hidden rounded-full bg-gray-200 sm:w-20 dark:bg-gray-700" aria-hidden="true">
      <span
        className={`block h-full w-full origin-left bg-brand transition-transform duration-500 ${full ? "scale-x-100" : "scale-x-0"}`}
        data-filled={full}
      />
    </span>
  );
}

// "Back", the three steps with their bars, and the previous/next arrows.
export default function StepBar({ view, figmaSelected, captureSelected, onNavigate }: StepBarProps) {
  const bar = stepBar(view, figmaSelected, captureSelected);
  const go = (target: StepView | null) => {
    if (target) onNavigate(target);
  };
  const step = (state: StepState, index: number) => {
    const current = state.circle === "current";
    return (
      <button
        type="button"
        disabled={!state.enabled}
        onClick={() => go(state.target)}
        aria-current={current ? "step" : undefined}
        data-step={index + 1}
        data-mark={state.mark}
        className={`flex items-center gap-2 ${state.dimmed ? "cursor-not-allowed opacity-50" : ""}`}
      >
        <span className={`flex h-7 w-7 items-center justify-center rounded-full text-sm ${CIRCLE[state.circle]}`}>
          <Mark mark={state.mark} />
        </span>
        <span className={`text-sm ${current ? "text-brand-deeper dark:text-brand" : "text-gray-500 dark:text-gray-400"}`}>{state.label}</span>
      </button>
    );
  };
  const arrow = "rounded-md p-1 text-gray-600 hover:bg-gray-100 disabled:cursor-not-allowed disabled:opacity-40 dark:text-gray-300 dark:hover:bg-gray-800";
  return (
    <nav aria-label="Workspace steps" className="mb-6 flex items-center justify-between gap-4 rounded-xl bg-white px-4 py-3 shadow-sm dark:bg-gray-900">
      <button
        type="button"
        onClick={() => onNavigate("home")}
        className="flex items-center gap-1 text-sm text-gray-600 hover:text-brand dark:text-gray-300"
      >
        <ArrowLeftIcon className="h-4 w-4" />
        Back
      </button>
      <div className="flex items-center">
        {step(bar.steps[0], 0)}
        <Bar full={bar.bars[0]} />
        {step(bar.steps[1], 1)}
        <Bar full={bar.bars[1]} />
        {step(bar.steps[2], 2)}
      </div>
      <div className="flex items-center gap-1">
        <button type="button" aria-label="Previous step" disabled={!bar.previous} onClick={() => go(bar.previous)} className={arrow}>
          <ChevronLeftIcon className="h-4 w-4" />
        </button>
        <button type="button" aria-label="Next step" disabled={!bar.next} onClick={() => go(bar.next)} className={arrow}>
          <ChevronRightIcon className="h-4 w-4" />
        </button>
      </div>
    </nav>
  );
}
