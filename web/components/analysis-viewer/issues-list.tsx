import { memo, useEffect, useRef, useState } from "react";
import { messageOf, recordOf, valueText, type Correction } from "@/lib/comparison-report";
import { issueColor } from "@/lib/issue-matching";
import { FlagIcon, WarningIcon } from "./icons";
import { ClearFiltersButton } from "./issue-type-filters";

type IssuesListProps = {
  corrections: Correction[];
  totalCount: number;
  filtering: boolean;
  selectedIssue: Correction | null;
  onSelect: (correction: Correction) => void;
  onHover: (correction: Correction | null) => void;
  onClearFilters: () => void;
};

export function IssueBadge({ correction, size = "h-6 w-6" }: { correction: Correction; size?: string }) {
  return (
    <span
      className={`flex ${size} shrink-0 items-center justify-center rounded-full text-xs font-bold text-white`}
      style={{ backgroundColor: issueColor(messageOf(correction)).color }}
    >
      {valueText(correction.id)}
    </span>
  );
}

// Whether `correction` is the issue held as selected or hovered.
export function sameIssue(held: Correction | null, correction: Correction): boolean {
  return held !== null && held.id === correction.id;
}

// Rows made at first, and added each time the end of the list scrolls into
// view: a report of hundreds of issues shows at once, and the list holds
// every row it has shown.
export const ROWS_AT_A_TIME = 20;

const IssueRow = memo(function IssueRow({ correction, selected, onSelect, onHover }: {
  correction: Correction;
  selected: boolean;
  onSelect: (correction: Correction) => void;
  onHover: (correction: Correction | null) => void;
}) {
  const region = recordOf(correction.region) ?? {};
  return (
    <li>
      <button
        type="button"
        data-issue-row={valueText(correction.id)}
        aria-pressed={selected}
        onClick={() => onSelect(correction)}
        onMouseEnter={() => onHover(correction)}
        onMouseLeave={() => onHover(null)}
        className={`flex w-full items-start gap-3 rounded-lg border-2 p-3 text-left transition-colors ${
          selected
            ? "border-brand bg-brand/10 dark:bg-brand/20"
            : "border-gray-200 bg-gray-50 hover:border-brand/50 dark:border-gray-700 dark:bg-gray-800"
        }`}
      >
        <IssueBadge correction={correction} />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm text-gray-900 dark:text-gray-100">{valueText(correction.message)}</span>
          {typeof correction.text_content === "string" && (
            <span className="block truncate text-xs text-gray-600 dark:text-gray-400">{`"${correction.text_content}"`}</span>
          )}
          <span className="block text-xs text-gray-600 dark:text-gray-400">
            {`Position: (${valueText(region.x)}, ${valueText(region.y)})`}
          </span>
        </span>
      </button>
    </li>
  );
});

// The number of rows to make of `total`: ROWS_AT_A_TIME more each time the
// end marker comes into the scrolled view; every row where the browser
// cannot tell (no IntersectionObserver).
function useRowsShown(total: number, corrections: Correction[]) {
  const [shown, setShown] = useState(ROWS_AT_A_TIME);
  const scroller = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLLIElement>(null);
  // Another filter starts again from the top.
  const [listed, setListed] = useState(corrections);
  if (listed !== corrections) {
    setListed(corrections);
    setShown(ROWS_AT_A_TIME);
  }
  const observable = typeof IntersectionObserver !== "undefined";
  const more = observable && shown < total;
  useEffect(() => {
    if (!more || !end.current) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setShown((old) => old + ROWS_AT_A_TIME);
      },
      // A screenful ahead, so scrolling seldom reaches the end marker.
      { root: scroller.current, rootMargin: "0px 0px 700px 0px" },
    );
    observer.observe(end.current);
    return () => observer.disconnect();
  }, [more, shown]);
  return { count: observable ? Math.min(shown, total) : total, more, scroller, end };
}

export default function IssuesList(props: IssuesListProps) {
  const { corrections, filtering } = props;
  const rows = useRowsShown(corrections.length, corrections);
  return (
    <section className="flex max-h-[700px] flex-col rounded-xl border border-gray-200 bg-white shadow-sm dark:border-gray-700 dark:bg-gray-900">
      <header className="flex items-center gap-2 border-b border-gray-200 px-4 py-3 text-gray-800 dark:border-gray-700 dark:text-gray-100">
        <WarningIcon className="h-5 w-5 text-brand" />
        <h3>Issues List</h3>
        {filtering && (
          <span className="ml-auto text-sm text-gray-500 dark:text-gray-400" data-testid="list-count">
            {`${corrections.length} of ${props.totalCount}`}
          </span>
        )}
      </header>
      <div ref={rows.scroller} className="overflow-y-auto p-3">
        {corrections.length === 0 ? (
          <div className="flex flex-col items-center gap-2 py-10 text-center text-gray-500 dark:text-gray-400">
            <FlagIcon className="h-8 w-8" />
            <p>No issues match the selected filters</p>
            <ClearFiltersButton onClear={props.onClearFilters} />
          </div>
        ) : (
          <ul className="space-y-2">
            {corrections.slice(0, rows.count).map((correction) => (
              <IssueRow
                key={valueText(correction.id)}
                correction={correction}
                selected={sameIssue(props.selectedIssue, correction)}
                onSelect={props.onSelect}
                onHover={props.onHover}
              />
            ))}
            {rows.more && <li ref={rows.end} aria-hidden="true" className="h-px" data-more-rows />}
          </ul>
        )}
      </div>
    </section>
  );
}
