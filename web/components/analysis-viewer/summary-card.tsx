import type { ReactNode } from "react";
import { percentText, valueText, type ComparisonSummary } from "@/lib/comparison-report";

type SummaryCardProps = {
  summary: Partial<ComparisonSummary>;
  // All corrections of the report, whatever the filter.
  issueCount: number;
  // The filter chips and the copy buttons, under the dividing line.
  children: ReactNode;
};

function Figure({ value, label, className }: { value: string; label: string; className: string }) {
  return (
    <div className="text-center">
      <div className={`text-2xl ${className}`} data-figure={label}>
        {value}
      </div>
      <div className="text-xs text-gray-500 dark:text-gray-400">{label}</div>
    </div>
  );
}

export default function SummaryCard({ summary, issueCount, children }: SummaryCardProps) {
  return (
    <section className="rounded-xl border border-gray-200 bg-white p-6 shadow-sm dark:border-gray-700 dark:bg-gray-900">
      <div className="flex flex-wrap items-center justify-between gap-4">
        <div>
          <h2 className="text-xl text-gray-900 dark:text-gray-100">Analysis Results</h2>
          <p className="text-sm text-gray-600 dark:text-gray-400" data-testid="issue-count">
            {issueCount} issue{issueCount === 1 ? "" : "s"} detected
          </p>
        </div>
        <div className="flex gap-8">
          <Figure value={percentText(summary.similarity_percentage, 1)} label="Similarity" className="text-green-600" />
          <Figure value={percentText(summary.diff_percentage, 2)} label="Difference" className="text-red-600" />
          <Figure value={valueText(summary.diff_regions_count)} label="Regions" className="text-brand" />
        </div>
      </div>
      <div className="mt-4 flex flex-wrap items-start justify-between gap-4 border-t border-gray-200 pt-4 dark:border-gray-700">
        {children}
      </div>
    </section>
  );
}
