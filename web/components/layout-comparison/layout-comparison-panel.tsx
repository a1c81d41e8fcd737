"use client";

import { useRef } from "react";
import { useAppContext } from "@/components/app-provider";
import { useBringIntoView } from "@/components/bring-into-view";
import { ChevronLeftIcon, DocumentIcon, Spinner } from "@/components/workspace/icons";
import type { StepPanelProps } from "@/components/workspace/step-panel";
import ComparisonResults from "./comparison-results";
import SelectionPreview from "./selection-preview";
import { useComparisonFiles } from "./use-comparison-files";
import { useComparisonRun } from "./use-comparison-run";

// Step 3, "Compare": the chosen frame and capture side by side, the
// backend's comparison of the two, and its output in the analysis viewer.
export default function LayoutComparisonPanel({ userEmail, onNavigateBack }: StepPanelProps) {
  const { selectedFigmaImagePath, selectedFigmaImageMetadata, selectedWebCaptureImagePath, selectedWebCaptureImageMetadata } =
    useAppContext();
  const outputs = useComparisonFiles(userEmail);
  const { isComparing, comparisonResult, error, runId, runComparison, canCompare } = useComparisonRun(userEmail, outputs);
  const results = useRef<HTMLDivElement>(null);
  // The results open below the button: each new one is brought to the top
  // once its files are read, when the page has grown to hold them.
  useBringIntoView(results, comparisonResult && !outputs.loading ? runId : null, "top");

  return (
    <section className="space-y-6">
      <div className="flex items-center gap-4 rounded-xl border border-gray-200 bg-white p-6 dark:border-gray-800 dark:bg-gray-900">
        <DocumentIcon className="h-10 w-10 text-brand" />
        <div>
          <h2 className="text-2xl text-gray-900 dark:text-gray-100">Layout Comparison</h2>
          <p className="text-sm text-gray-500 dark:text-gray-400">Compare Figma design with Web Capture to detect layout differences</p>
        </div>
      </div>

      <div className="rounded-xl border border-gray-200 bg-white p-6 dark:border-gray-800 dark:bg-gray-900">
        <h3 className="text-lg text-gray-900 dark:text-gray-100">Image Comparison</h3>
        <p className="mb-4 text-sm text-gray-500 dark:text-gray-400">Select images to compare</p>
        <div className="grid gap-6 md:grid-cols-2">
          <SelectionPreview
            badge="Expected"
            badgeClass="bg-brand-deeper"
            label="Figma Design"
            path={selectedFigmaImagePath}
            metadata={selectedFigmaImageMetadata}
            alt="Selected Figma design"
            emptyTitle="No Figma image selected"
            emptyHint="Select from Figma Extractor tab"
          />
          <SelectionPreview
            badge="Delivered"
            badgeClass="bg-cyan-700"
            label="Web Capture"
            path={selectedWebCaptureImagePath}
            metadata={selectedWebCaptureImageMetadata}
            alt="Selected web capture"
            emptyTitle="No web capture selected"
            emptyHint="Select from Web Capture tab"
          />
        </div>
      </div>

      <div className="flex justify-center">
        <button
          type="button"
          disabled={!canCompare}
          onClick={() => void runComparison()}
          className="flex items-center gap-2 rounded-lg bg-gradient-to-r from-brand to-brand-deep px-8 py-3 text-white hover:from-brand-deep hover:to-brand-deeper disabled:cursor-not-allowed disabled:opacity-50"
        >
          {isComparing && <Spinner className="h-4 w-4" />}
          {isComparing ? "Comparing Layouts..." : "Compare Layouts"}
        </button>
      </div>

      {error?.text && (
        <div role="alert" className="rounded-xl border border-red-200 bg-red-50 p-6 dark:border-red-900 dark:bg-red-950/40">
          <h3 className="text-red-800 dark:text-red-300">Comparison Error</h3>
          <p data-testid="comparison-error" className="mt-2 whitespace-pre-line break-words text-sm text-red-700 dark:text-red-300">
            {error.text}
          </p>
          {error.offerRetry && (
            <button
              type="button"
              disabled={isComparing}
              onClick={() => void runComparison()}
              className="mt-4 rounded-lg bg-red-600 px-4 py-2 text-sm text-white hover:bg-red-700 disabled:opacity-50"
            >
              {isComparing ? "Retrying..." : "Retry Comparison"}
            </button>
          )}
        </div>
      )}

      {comparisonResult && (
        <div ref={results} className="scroll-mt-20">
          <ComparisonResults answer={comparisonResult} files={outputs.files} loadingFiles={outputs.loading} runId={runId} />
        </div>
      )}

      <div className="border-t border-gray-200 pt-6 dark:border-gray-800">
        <button
          type="button"
          onClick={onNavigateBack}
          className="flex items-center gap-1 rounded-lg border border-gray-300 px-5 py-2 text-gray-700 hover:bg-gray-50 dark:border-gray-700 dark:text-gray-200 dark:hover:bg-gray-800"
        >
          <ChevronLeftIcon className="h-4 w-4" />
          Back
        </button>
      </div>
    </section>
  );
}
