import { useRef, type ReactNode } from "react";
import { useBringIntoView } from "@/components/bring-into-view";
import { MISSING, recordOf, valueText, type Correction } from "@/lib/comparison-report";
import { CheckIcon, CrossIcon } from "./icons";
import { IssueBadge } from "./issues-list";

type IssueDetailsProps = {
  correction: Correction;
  onClose: () => void;
};

function Field({ label, wide = false, children }: { label: string; wide?: boolean; children: ReactNode }) {
  return (
    <div className={wide ? "md:col-span-2" : undefined} data-field={label}>
      <div className="mb-1 text-xs uppercase tracking-wide text-gray-500 dark:text-gray-400">{label}</div>
      <div className="text-sm text-gray-900 dark:text-gray-100">{children}</div>
    </div>
  );
}

function Swatch({ color }: { color: unknown }) {
  return (
    <span
      className="inline-block h-4 w-4 rounded border border-gray-300 align-middle dark:border-gray-600"
      style={{ backgroundColor: typeof color === "string" ? color : undefined }}
    />
  );
}

// The eight fields of the chosen issue; a field the correction lacks is
// left out, and region or position figures it lacks show MISSING.
export default function IssueDetails({ correction, onClose }: IssueDetailsProps) {
  const region = recordOf(correction.region);
  const position = recordOf(correction.position_percent);
  const colors = recordOf(correction.colors);
  const cssProperties = recordOf(correction.css_properties);
  const cssChanges = recordOf(correction.css_changes);
  const fixes = Array.isArray(correction.suggested_fixes) ? correction.suggested_fixes : [];
  // The details open below the image and the list: each issue chosen brings
  // them into view.
  const panel = useRef<HTMLElement>(null);
  useBringIntoView(panel, correction.id, "if-hidden");
  return (
    <section
      ref={panel}
      className="scroll-mt-20 rounded-xl border border-gray-200 bg-white shadow-sm dark:border-gray-700 dark:bg-gray-900"
      data-testid="issue-details"
    >
      <header className="flex items-center gap-3 border-b border-gray-200 px-4 py-3 dark:border-gray-700">
        <IssueBadge correction={correction} size="h-8 w-8" />
        <h3 className="flex-1 text-gray-900 dark:text-gray-100">Issue Details</h3>
        <button
          type="button"
          aria-label="Close"
          onClick={onClose}
          className="rounded p-1 text-gray-500 hover:bg-gray-100 dark:text-gray-400 dark:hover:bg-gray-800"
        >
          <CrossIcon className="h-5 w-5" />
        </button>
      </header>
      <div className="grid grid-cols-1 gap-4 p-4 md:grid-cols-2">
        <Field label="Message">{valueText(correction.message)}</Field>
        <Field label="Region">
          {region ? (
            <>
              {`x: ${valueText(region.x)}, y: ${valueText(region.y)}`}
              <br />
              {`${valueText(region.width)} × ${valueText(region.height)}px`}
            </>
          ) : (
            MISSING
          )}
        </Field>
        <Field label="Position %">
          {position ? `${valueText(position.x)}% × ${valueText(position.y)}%` : MISSING}
        </Field>
        {typeof correction.text_content === "string" && (
          <Field label="Text Content" wide>{`"${correction.text_content}"`}</Field>
        )}
        {colors && (
          <Field label="Colors">
            <span className="flex flex-wrap items-center gap-2">
              <Swatch color={colors.target} />
              {`Target: ${valueText(colors.target)}`}
              <span aria-hidden="true">→</span>
              <Swatch color={colors.current} />
              {`Current: ${valueText(colors.current)}`}
            </span>
          </Field>
        )}
        {cssProperties && (
          <Field label="CSS Properties">
            <div className="rounded bg-gray-50 p-2 font-mono text-xs dark:bg-gray-800">
              {Object.entries(cssProperties).map(([name, value]) => (
                <div key={name}>{`${name}: ${String(value)};`}</div>
              ))}
            </div>
          </Field>
        )}
        {cssChanges && (
          <Field label="CSS Changes">
            <div className="rounded border border-amber-200 bg-amber-50 p-2 font-mono text-xs text-amber-900 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-200">
              {Object.entries(cssChanges).map(([name, value]) => (
                <div key={name}>{`${name}: ${String(value)}`}</div>
              ))}
            </div>
          </Field>
        )}
        {fixes.length > 0 && (
          <Field label="Suggested Fixes" wide>
            <ul className="space-y-1 rounded border border-green-200 bg-green-50 p-2 text-green-900 dark:border-green-800 dark:bg-green-950 dark:text-green-200">
              {fixes.map((fix, index) => (
                <li key={index} className="flex items-start gap-2">
                  <CheckIcon className="mt-0.5 h-4 w-4 shrink-0" />
                  {String(fix)}
                </li>
              ))}
            </ul>
          </Field>
        )}
      </div>
    </section>
  );
}
