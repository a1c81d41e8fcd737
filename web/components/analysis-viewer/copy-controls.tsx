import type { ReportFormat } from "@/lib/comparison-report";
import type { CopyFeedback } from "./use-copy-feedback";

type CopyControlsProps = {
  feedback: CopyFeedback | null;
  onCopy: (format: ReportFormat) => void;
};

export default function CopyControls({ feedback, onCopy }: CopyControlsProps) {
  return (
    <div className="ml-auto flex items-center gap-3">
      {feedback && (
        <span
          role="status"
          data-testid="copy-feedback"
          className={`animate-pulse text-sm ${feedback.failed ? "text-red-600" : "text-green-600"}`}
        >
          {feedback.text}
        </span>
      )}
      <button
        type="button"
        title="Copy technical JSON format for developers"
        onClick={() => onCopy("dev")}
        className="rounded-lg border border-gray-300 bg-white px-4 py-2 text-sm text-gray-800 hover:bg-gray-50 dark:border-gray-600 dark:bg-gray-800 dark:text-gray-100 dark:hover:bg-gray-700"
      >
        Copy for DEV
      </button>
      <button
        type="button"
        title="Copy natural language format for AI assistants"
        onClick={() => onCopy("ai")}
        className="rounded-lg bg-brand-deeper px-4 py-2 text-sm text-white hover:bg-brand-deepest"
      >
        Copy for AI
      </button>
    </div>
  );
}
