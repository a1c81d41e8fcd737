"use client";

import { useRef, useState, type MouseEvent } from "react";
import AnalysisResultsViewer from "@/components/analysis-viewer/analysis-results-viewer";
import { useFocusTrap } from "@/components/use-focus-trap";
import { isRecord, reportKind, type ComparisonReport } from "@/lib/comparison-report";
import { hasDesktopBridge } from "@/lib/desktop-host";
import type { RecentComparison } from "@/lib/recent-projects";
import { shellOpen } from "@/services/host-commands";
import { CrossIcon, WarningIcon } from "./icons";
import { BrowserChip } from "./project-row";
import { ErrorListReportView, ScoreReportView } from "./report-tiles";

type ProjectDetailsProps = { project: RecentComparison; onClose: () => void };

function AnalysisResults({ project }: { project: RecentComparison }) {
  const report = isRecord(project.jsonData) ? project.jsonData : {};
  switch (reportKind(project.jsonData)) {
    case "comparison":
      return (
        <AnalysisResultsViewer
          imageUrl={project.url}
          comparisonData={project.jsonData as ComparisonReport}
          imageName={project.name}
        />
      );
    case "error-list":
      return <ErrorListReportView report={report} />;
    default:
      return <ScoreReportView report={report} />;
  }
}

// The report as text, written only once it is opened: a large report's text
// would otherwise be made with every details view that never shows it.
function RawJson({ data }: { data: unknown }) {
  const [open, setOpen] = useState(false);
  return (
    <details className="mt-4" onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary className="cursor-pointer text-sm text-gray-600 dark:text-gray-300">View Raw JSON Data</summary>
      {open && (
        <pre className="mt-2 max-h-96 overflow-auto rounded-lg bg-gray-900 p-4 font-mono text-xs text-green-400">
          {JSON.stringify(data, null, 2)}
        </pre>
      )}
    </details>
  );
}

// Inside the desktop host a new window cannot be opened, so the image goes to
// the system browser; elsewhere the link opens it in a new window. A failure
// is handed to `failed` as a short text for the dialog.
function openFullImage(event: MouseEvent<HTMLAnchorElement>, url: string, failed: (text: string | null) => void) {
  if (!hasDesktopBridge()) return;
  event.preventDefault();
  let https = false;
  try {
    https = new URL(url).protocol === "https:";
  } catch {
    // Not a URL: nothing to open.
  }
  failed(null);
  if (!https) {
    console.error("❌ The image's address is not an https address; not opened");
    failed("Could not open the image: its address is not an https address.");
    return;
  }
  shellOpen(url).catch((reason) => {
    console.error("❌ Could not open the image:", reason);
    const cause = reason instanceof Error ? reason.message : String(reason ?? "");
    failed(`Could not open the image in the browser${cause ? `: ${cause}` : "."}`);
  });
}

// "Comparison Details": one project's file facts, its report and image.
export default function ProjectDetails({ project, onClose }: ProjectDetailsProps) {
  const hasReport = project.jsonData !== null;
  const comparisonReport = hasReport && reportKind(project.jsonData) === "comparison";
  // The dialog itself takes focus, so that its title is read first and Tab
  // starts at its first control.
  const card = useRef<HTMLDivElement>(null);
  useFocusTrap(card, true, onClose);
  const [openFailure, setOpenFailure] = useState<string | null>(null);
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <div
        ref={card}
        role="dialog"
        aria-modal="true"
        aria-labelledby="project-details-title"
        tabIndex={-1}
        className="flex max-h-[90vh] w-full max-w-4xl flex-col rounded-2xl bg-white shadow-2xl dark:bg-gray-900 focus:outline-none"
      >
        <div className="flex items-center justify-between border-b border-gray-200 px-6 py-4 dark:border-gray-800">
          <div className="flex items-center gap-3">
            <h2 id="project-details-title" className="text-xl text-gray-900 dark:text-gray-100">
              Comparison Details
            </h2>
            <BrowserChip type={project.projectType} />
          </div>
          <button type="button" aria-label="Close details" onClick={onClose} className="rounded-md p-1 text-gray-500 hover:bg-gray-100 dark:hover:bg-gray-800">
            <CrossIcon />
          </button>
        </div>

        <div className="flex-1 space-y-6 overflow-y-auto px-6 py-4">
          <section>
            <h3 className="mb-2 text-gray-900 dark:text-gray-100">File Information</h3>
            <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
              <dt className="text-gray-500 dark:text-gray-400">Name:</dt>
              <dd className="break-all text-gray-900 dark:text-gray-100">{project.name}</dd>
              <dt className="text-gray-500 dark:text-gray-400">Date:</dt>
              <dd className="text-gray-900 dark:text-gray-100">{project.lastModified ? project.lastModified.toLocaleString() : "Unknown"}</dd>
              {project.size > 0 && (
                <>
                  <dt className="text-gray-500 dark:text-gray-400">Size:</dt>
                  <dd className="text-gray-900 dark:text-gray-100">{`${(project.size / 1024).toFixed(1)} KB`}</dd>
                </>
              )}
            </dl>
          </section>

          {hasReport ? (
            <section>
              <h3 className="mb-2 text-gray-900 dark:text-gray-100">Analysis Results</h3>
              <AnalysisResults project={project} />
              <RawJson data={project.jsonData} />
            </section>
          ) : (
            <div className="flex items-center gap-2 rounded-lg border border-yellow-300 bg-yellow-50 p-4 text-sm text-yellow-800 dark:border-yellow-700 dark:bg-yellow-900/30 dark:text-yellow-200">
              <WarningIcon className="h-5 w-5 shrink-0" />
              No JSON analysis data available for this comparison.
            </div>
          )}

          {!comparisonReport && (
            <section>
              <h3 className="mb-2 text-gray-900 dark:text-gray-100">Visual Comparison</h3>
              <img src={project.url} alt={project.name} className="w-full rounded-lg border border-gray-200 dark:border-gray-800" />
            </section>
          )}
        </div>

        <div className="flex items-center justify-end gap-3 border-t border-gray-200 px-6 py-4 dark:border-gray-800">
          {openFailure && (
            <p role="alert" className="mr-auto text-sm text-red-600 dark:text-red-400">
              {openFailure}
            </p>
          )}
          <button type="button" onClick={onClose} className="rounded-lg border border-gray-300 px-4 py-2 text-sm text-gray-700 hover:bg-gray-50 dark:border-gray-700 dark:text-gray-200 dark:hover:bg-gray-800">
            Close
          </button>
          <a
            href={project.url}
            target="_blank"
            rel="noopener noreferrer"
            onClick={(event) => openFullImage(event, project.url, setOpenFailure)}
            className="rounded-lg bg-gradient-to-r from-brand to-brand-deep px-4 py-2 text-sm text-white hover:from-brand-deep hover:to-brand-deeper"
          >
            Open Full Image
          </a>
        </div>
      </div>
    </div>
  );
}
