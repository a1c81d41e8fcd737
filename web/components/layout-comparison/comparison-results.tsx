"use client";

import AnalysisResultsViewer from "@/components/analysis-viewer/analysis-results-viewer";
import { Outline, type IconProps } from "@/components/analysis-viewer/icons";
import { Spinner } from "@/components/workspace/icons";
import { percentText } from "@/lib/comparison-report";
import { pickComparisonOutputs, type ComparisonAnswer, type ComparisonFile } from "@/lib/layout-comparison";

function ChartIcon(props: IconProps) {
  return (
    <Outline {...props}>
      <path d="M4 20V10m6 10V4m6 16v-7m4 7H2" />
    </Outline>
  );
}

const present = (value: unknown) => value !== undefined && value !== null;

function FileList({ files }: { files: readonly ComparisonFile[] }) {
  const images = files.filter((file) => file.type === "image");
  const reports = files.filter((file): file is ComparisonFile & { type: "json" } => file.type === "json");
  return (
    <div data-testid="comparison-files">
      <h4 className="mb-3 text-gray-900 dark:text-gray-100">Output Files ({files.length})</h4>
      <div className="grid gap-4 md:grid-cols-2">
        {images.map((file) => (
          <figure key={file.url}>
            <figcaption className="mb-1 truncate text-sm text-gray-700 dark:text-gray-300">{file.name}</figcaption>
            <div className="aspect-video overflow-hidden rounded-lg border border-gray-200 dark:border-gray-700">
              <img src={file.url} alt={file.name} className="h-full w-full object-cover object-top" />
            </div>
          </figure>
        ))}
      </div>
      {reports.map((file) => (
        <div key={file.url} className="mt-4">
          <p className="mb-1 text-sm text-gray-700 dark:text-gray-300">{file.name}</p>
          <pre className="max-h-80 overflow-auto rounded-lg bg-gray-900 p-3 font-mono text-xs text-green-400">
            {JSON.stringify(file.content, null, 2)}
          </pre>
        </div>
      ))}
    </div>
  );
}

type ComparisonResultsProps = {
  answer: ComparisonAnswer;
  files: readonly ComparisonFile[];
  loadingFiles: boolean;
  // A new comparison gets a new viewer.
  runId: number;
};

// The backend's answer to one comparison: the viewer on its error map and
// report (or its output files as they are), then the answer's own fields.
export default function ComparisonResults({ answer, files, loadingFiles, runId }: ComparisonResultsProps) {
  const { errorMap, visualRegression, report } = pickComparisonOutputs(files);
  return (
    <section aria-label="Comparison Results" className="mt-8 rounded-xl border border-gray-200 bg-white p-6 dark:border-gray-800 dark:bg-gray-900">
      <h3 className="mb-4 flex items-center gap-2 text-lg text-gray-900 dark:text-gray-100">
        <ChartIcon className="h-5 w-5 text-brand" />
        Comparison Results
      </h3>
      {loadingFiles && (
        <p role="status" className="mb-4 flex items-center gap-2 text-sm text-gray-500 dark:text-gray-400">
          <Spinner className="h-4 w-4 text-brand" />
          Loading comparison files from Azure...
        </p>
      )}
      {files.length > 0 &&
        (errorMap && report ? (
          <AnalysisResultsViewer
            key={runId}
            imageUrl={errorMap.url}
            comparisonData={report.content}
            imageName={errorMap.name}
            visualRegressionUrl={visualRegression?.url}
          />
        ) : (
          <FileList files={files} />
        ))}
      <dl className="mt-6 grid gap-4 text-sm">
        {typeof answer.comparison_score === "number" && (
          <div>
            <dt className="text-gray-500 dark:text-gray-400">Similarity Score</dt>
            <dd className="text-2xl text-gray-900 dark:text-gray-100">{percentText(answer.comparison_score, 2)}</dd>
          </div>
        )}
        {present(answer.differences_detected) && (
          <div>
            <dt className="text-gray-500 dark:text-gray-400">Differences Detected</dt>
            <dd className="text-gray-900 dark:text-gray-100">{String(answer.differences_detected)}</dd>
          </div>
        )}
        {typeof answer.explanation === "string" && answer.explanation !== "" && (
          <div>
            <dt className="text-gray-500 dark:text-gray-400">Analysis Explanation</dt>
            <dd data-testid="comparison-explanation" className="whitespace-pre-wrap text-gray-900 dark:text-gray-100">
              {answer.explanation}
            </dd>
          </div>
        )}
        {typeof answer.annotated_image === "string" && answer.annotated_image !== "" && (
          <div>
            <dt className="text-gray-500 dark:text-gray-400">Annotated Differences</dt>
            <dd>
              <img src={`data:image/png;base64,${answer.annotated_image}`} alt="Annotated comparison" className="mt-1 max-w-full rounded" />
            </dd>
          </div>
        )}
      </dl>
      {present(answer.details) && (
        <details className="mt-4">
          <summary className="cursor-pointer text-sm text-gray-700 dark:text-gray-300">View Raw Details</summary>
          <pre data-testid="comparison-details" className="mt-2 max-h-96 overflow-auto rounded-lg bg-gray-900 p-3 font-mono text-xs text-green-400">
            {JSON.stringify(answer.details, null, 2)}
          </pre>
        </details>
      )}
    </section>
  );
}
