"use client";

import { isRecord } from "@/lib/comparison-report";

// The two report layouts the dashboard draws itself: an error list (count
// tiles and one card per error) and a score report (score tiles and the
// explanation).

const TILE_COLOURS = {
  red: "bg-red-50 text-red-700 dark:bg-red-900/30 dark:text-red-300",
  orange: "bg-orange-50 text-orange-700 dark:bg-orange-900/30 dark:text-orange-300",
  blue: "bg-blue-50 text-blue-700 dark:bg-blue-900/30 dark:text-blue-300",
  yellow: "bg-yellow-50 text-yellow-700 dark:bg-yellow-900/30 dark:text-yellow-300",
  green: "bg-green-50 text-green-700 dark:bg-green-900/30 dark:text-green-300",
  purple: "bg-purple-50 text-purple-700 dark:bg-purple-900/30 dark:text-purple-300",
};
type TileColour = keyof typeof TILE_COLOURS;

function Tile({ label, value, colour }: { label: string; value: unknown; colour: TileColour }) {
  return (
    <div className={`rounded-lg p-4 text-center ${TILE_COLOURS[colour]}`} data-tile={label}>
      <div className="text-2xl">{value === undefined || value === null ? "—" : String(value)}</div>
      <div className="text-sm">{label}</div>
    </div>
  );
}

const positive = (value: unknown) => typeof value === "number" && value > 0;
const has = (value: unknown) => value !== undefined && value !== null;

const SEVERITY = {
  critical: { edge: "border-red-500 bg-red-50 dark:bg-red-900/20", text: "text-red-600 dark:text-red-400" },
  major: { edge: "border-orange-500 bg-orange-50 dark:bg-orange-900/20", text: "text-orange-600 dark:text-orange-400" },
  other: { edge: "border-yellow-500 bg-yellow-50 dark:bg-yellow-900/20", text: "text-yellow-700 dark:text-yellow-400" },
};

const TYPE_CHIP: Record<string, string> = {
  missing: "bg-red-100 text-red-700 dark:bg-red-900/40 dark:text-red-300",
  extra: "bg-blue-100 text-blue-700 dark:bg-blue-900/40 dark:text-blue-300",
  other: "bg-yellow-100 text-yellow-800 dark:bg-yellow-900/40 dark:text-yellow-300",
};

const textOf = (value: unknown) => (has(value) ? String(value) : "");
const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function ErrorCard({ error }: { error: Record<string, unknown> }) {
  const severity = SEVERITY[error.severity === "critical" || error.severity === "major" ? error.severity : "other"];
  const type = textOf(error.type);
  const position = isRecord(error.position) ? error.position : null;
  const bbox = position && isRecord(position.bbox) ? position.bbox : null;
  const size = isRecord(error.size) ? error.size : null;
  const changes = listOf(error.changes);
  const fixes = listOf(error.html_css_fixes);
  return (
    <li className={`rounded-lg border-l-4 p-4 ${severity.edge}`} data-testid="report-error">
      <div className="mb-2 flex flex-wrap items-center gap-2 text-xs">
        <span className={`rounded px-2 py-0.5 ${TYPE_CHIP[type === "missing" || type === "extra" ? type : "other"]}`}>
          {type.toUpperCase()}
        </span>
        <span className="text-gray-500">#{textOf(error.error_id)}</span>
        <span className={severity.text}>{textOf(error.severity).toUpperCase()}</span>
        <span className="ml-auto rounded bg-gray-100 px-2 py-0.5 text-gray-600 dark:bg-gray-800 dark:text-gray-300">
          {textOf(error.element_type)}
        </span>
      </div>
      <p className="text-sm text-gray-800 dark:text-gray-200">{textOf(error.description)}</p>
      {position && (
        <p className="mt-2 text-xs text-gray-600 dark:text-gray-400">
          {`Position: (${textOf(position.x)}, ${textOf(position.y)})`}
          {bbox && ` | BBox: ${textOf(bbox.width)}×${textOf(bbox.height)}`}
          {has(position.grid_row) && ` | Grid: Row ${textOf(position.grid_row)}, Col ${textOf(position.grid_col)}`}
        </p>
      )}
      {size && (
        <p className="mt-1 text-xs text-gray-600 dark:text-gray-400">
          {`Size: ${textOf(size.width)}×${textOf(size.height)} (${textOf(size.area)} px²)`}
        </p>
      )}
      {changes.length > 0 && (
        <div className="mt-2 text-xs text-gray-700 dark:text-gray-300">
          <p>Changes:</p>
          <ul>
            {changes.map((change, index) => (
              <li key={index}>• {textOf(change)}</li>
            ))}
          </ul>
        </div>
      )}
      {fixes.length > 0 && (
        <details className="mt-2 text-xs">
          <summary className="cursor-pointer text-gray-700 dark:text-gray-300">{`Suggested Fixes (${fixes.length})`}</summary>
          <div className="mt-1 space-y-1 rounded bg-gray-900 p-2 font-mono text-green-400">
            {fixes.map((fix, index) => (
              <div key={index}>{textOf(fix)}</div>
            ))}
          </div>
        </details>
      )}
    </li>
  );
}

export function ErrorListReportView({ report }: { report: Record<string, unknown> }) {
  const summary = isRecord(report.summary) ? report.summary : {};
  const errors = listOf(report.errors).filter(isRecord);
  return (
    <div className="space-y-4">
      <div className="grid grid-cols-2 gap-3 sm:grid-cols-4">
        <Tile label="Total Errors" value={summary.total_errors} colour="red" />
        <Tile label="Missing" value={summary.missing_elements} colour="orange" />
        <Tile label="Extra" value={summary.extra_elements} colour="blue" />
        <Tile label="Changed" value={summary.changed_elements} colour="yellow" />
      </div>
      {(positive(summary.critical_issues) || positive(summary.major_issues) || positive(summary.minor_issues)) && (
        <div className="grid grid-cols-3 gap-3">
          {positive(summary.critical_issues) && <Tile label="Critical" value={summary.critical_issues} colour="red" />}
          {positive(summary.major_issues) && <Tile label="Major" value={summary.major_issues} colour="orange" />}
          {positive(summary.minor_issues) && <Tile label="Minor" value={summary.minor_issues} colour="yellow" />}
        </div>
      )}
      {errors.length > 0 && (
        <div>
          <h4 className="mb-2 text-gray-900 dark:text-gray-100">{`Detailed Errors (${errors.length})`}</h4>
          <ul className="max-h-96 space-y-3 overflow-y-auto">
            {errors.map((error, index) => (
              <ErrorCard key={index} error={error} />
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

// `comparison_score` is a fraction of 1 here.
export function ScoreReportView({ report }: { report: Record<string, unknown> }) {
  const score = report.comparison_score;
  const explanation = typeof report.explanation === "string" ? report.explanation : "";
  return (
    <div className="space-y-4">
      <div className="grid grid-cols-2 gap-3 sm:grid-cols-4">
        {typeof score === "number" && <Tile label="Match Score" value={`${Math.round(score * 100)}%`} colour="green" />}
        {has(report.differences_detected) && <Tile label="Differences" value={report.differences_detected} colour="orange" />}
        {has(report.grid_size) && <Tile label="Grid Size" value={report.grid_size} colour="blue" />}
        {has(report.color_tolerance) && <Tile label="Color Tolerance" value={report.color_tolerance} colour="purple" />}
      </div>
      {explanation !== "" && (
        <div className="rounded-lg bg-gray-50 p-4 dark:bg-gray-800">
          <h4 className="mb-1 text-gray-900 dark:text-gray-100">Explanation</h4>
          <p className="whitespace-pre-wrap text-sm text-gray-700 dark:text-gray-300">{explanation}</p>
        </div>
      )}
    </div>
  );
}
