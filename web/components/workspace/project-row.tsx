"use client";

import { projectSummary, relativeDate, type ProjectType, type RecentComparison, type SummaryTone } from "@/lib/recent-projects";
import { CalendarIcon, CheckIcon, ChromeLogo, EdgeLogo, WarningIcon } from "./icons";

// The "Chrome" or "Edge" chip of a project; nothing for an unknown browser.
export function BrowserChip({ type }: { type: ProjectType }) {
  if (type === "unknown") return null;
  const chrome = type === "chrome";
  return (
    <span
      className={`inline-flex shrink-0 items-center gap-1 rounded-full px-2 py-0.5 text-xs ${
        chrome ? "bg-yellow-100 text-yellow-800 dark:bg-yellow-900/40 dark:text-yellow-200" : "bg-blue-100 text-blue-800 dark:bg-blue-900/40 dark:text-blue-200"
      }`}
    >
      {chrome ? <ChromeLogo /> : <EdgeLogo />}
      {chrome ? "Chrome" : "Edge"}
    </span>
  );
}

const TONE: Record<SummaryTone, string> = {
  red: "text-red-600 dark:text-red-400",
  green: "text-green-600 dark:text-green-400",
  orange: "text-orange-600 dark:text-orange-400",
  plain: "text-gray-600 dark:text-gray-300",
};

function Summary({ report }: { report: unknown }) {
  const summary = projectSummary(report);
  const Icon = summary.icon === "warning" ? WarningIcon : CheckIcon;
  return (
    <span className="flex items-center gap-1" data-testid="project-summary">
      <Icon className={`h-4 w-4 ${TONE[summary.parts[0].tone]}`} />
      {summary.parts.map((part) => (
        <span key={part.text} className={TONE[part.tone]}>
          {part.text}
        </span>
      ))}
    </span>
  );
}

type ProjectRowProps = { project: RecentComparison; onDetails: () => void };

export default function ProjectRow({ project, onDetails }: ProjectRowProps) {
  return (
    <li className="flex items-center justify-between gap-4 px-6 py-4 hover:bg-gray-50 dark:hover:bg-gray-800/50">
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate text-gray-900 dark:text-gray-100">{project.name}</span>
          <BrowserChip type={project.projectType} />
        </div>
        <div className="mt-1 flex flex-wrap items-center gap-4 text-sm text-gray-500 dark:text-gray-400">
          <span className="flex items-center gap-1">
            <CalendarIcon className="h-4 w-4" />
            {relativeDate(project.lastModified)}
          </span>
          {project.jsonData !== null && <Summary report={project.jsonData} />}
        </div>
      </div>
      <button
        type="button"
        onClick={onDetails}
        className="shrink-0 rounded-lg border border-gray-200 px-3 py-1.5 text-sm text-gray-700 hover:border-brand hover:text-brand dark:border-gray-700 dark:text-gray-200"
      >
        See details
      </button>
    </li>
  );
}
