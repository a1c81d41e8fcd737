import { spacedKey } from "@/lib/issue-matching";
import { valueText } from "@/lib/comparison-report";
import { CheckIcon, CrossIcon } from "./icons";

type IssueTypeFiltersProps = {
  // The summary's issue-type keys with their counts, in the report's order.
  types: Array<[string, unknown]>;
  active: ReadonlySet<string>;
  shownCount: number;
  totalCount: number;
  onToggle: (key: string) => void;
  onClear: () => void;
};

export function ClearFiltersButton({ onClear }: { onClear: () => void }) {
  return (
    <button
      type="button"
      onClick={onClear}
      className="inline-flex items-center gap-1 text-sm text-brand hover:underline"
    >
      <CrossIcon className="h-3.5 w-3.5" />
      Clear filters
    </button>
  );
}

export default function IssueTypeFilters({ types, active, shownCount, totalCount, onToggle, onClear }: IssueTypeFiltersProps) {
  const filtering = active.size > 0;
  return (
    <div className="min-w-0 flex-1" data-testid="issue-types">
      <div className="mb-2 flex items-center gap-3">
        <span className="text-sm text-gray-700 dark:text-gray-300">Issue Types:</span>
        {filtering && <ClearFiltersButton onClear={onClear} />}
      </div>
      <div className="flex flex-wrap gap-2">
        {types.map(([key, count]) => {
          const on = active.has(key);
          return (
            <button
              key={key}
              type="button"
              data-chip={key}
              aria-pressed={on}
              title={`Click to ${on ? "remove" : "filter by"} ${spacedKey(key)}`}
              onClick={() => onToggle(key)}
              className={
                on
                  ? "inline-flex items-center gap-1 rounded-full border border-brand-deeper bg-brand-deeper px-3 py-1 text-sm text-white"
                  : "inline-flex items-center gap-1 rounded-full border border-gray-300 bg-white px-3 py-1 text-sm text-gray-700 hover:border-brand hover:text-brand dark:border-gray-600 dark:bg-gray-800 dark:text-gray-200"
              }
            >
              {on && <CheckIcon className="h-3.5 w-3.5" />}
              {`${spacedKey(key)}: ${valueText(count)}`}
            </button>
          );
        })}
      </div>
      {filtering && (
        <p className="mt-2 text-xs text-gray-500 dark:text-gray-400" data-testid="showing">
          {`Showing ${shownCount} of ${totalCount} issues`}
        </p>
      )}
    </div>
  );
}
