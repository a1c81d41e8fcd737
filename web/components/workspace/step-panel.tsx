"use client";

// What the dashboard gives every step panel.
export interface StepPanelProps {
  // The signed-in user's e-mail; absent without one.
  userEmail?: string;
  onNavigateBack: () => void;
  // Absent on the last step.
  onNavigateNext?: () => void;
}

// The footer of a step panel: "Back", and "Next" in the brand colour.
export function StepFooter({ onNavigateBack, onNavigateNext }: Omit<StepPanelProps, "userEmail">) {
  return (
    <div className="mt-8 flex justify-between border-t border-gray-200 pt-6 dark:border-gray-800">
      <button
        type="button"
        onClick={onNavigateBack}
        className="rounded-lg border border-gray-300 px-5 py-2 text-gray-700 hover:bg-gray-50 dark:border-gray-700 dark:text-gray-200 dark:hover:bg-gray-800"
      >
        Back
      </button>
      {onNavigateNext && (
        <button type="button" onClick={onNavigateNext} className="rounded-lg bg-brand-deeper px-5 py-2 text-white hover:bg-brand-deepest">
          Next
        </button>
      )}
    </div>
  );
}
