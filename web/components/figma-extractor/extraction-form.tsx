"use client";

import { badgeOf, type ExtractionBadge, type ExtractionRecord } from "@/lib/figma-extraction";
import { CloudUploadIcon, ErrorCircleIcon, Spinner } from "@/components/workspace/icons";

export type TokenStatus = "idle" | "loading" | "success" | "error";

export const FIGMA_LINK_PLACEHOLDER = "https://www.figma.com/design/FILE_KEY/File-name";

type ExtractionFormProps = {
  userEmail?: string;
  link: string;
  onLinkChange: (link: string) => void;
  extracting: boolean;
  tokenStatus: TokenStatus;
  onRetry: () => void;
  onExtract: () => void;
  record: ExtractionRecord | null;
};

function TokenStatusBar({ status, onRetry }: { status: TokenStatus; onRetry: () => void }) {
  if (status === "success") return null;
  return (
    <div role="status" className="flex min-h-8 items-center gap-2 rounded-md px-3 py-1.5 text-sm text-gray-600 dark:text-gray-300">
      {status === "loading" && (
        <>
          <Spinner className="h-4 w-4 text-brand" />
          Authenticating...
        </>
      )}
      {status === "error" && (
        <>
          <ErrorCircleIcon className="h-4 w-4 text-red-500" />
          <span className="text-red-600 dark:text-red-400">Auth error</span>
          <button type="button" onClick={onRetry} className="ml-auto text-brand underline hover:text-brand-deep">
            Retry
          </button>
        </>
      )}
    </div>
  );
}

const BADGE: Record<ExtractionBadge, string> = {
  PROCESSING: "bg-yellow-100 text-yellow-800 dark:bg-yellow-900/40 dark:text-yellow-200",
  SUCCESS: "bg-green-100 text-green-800 dark:bg-green-900/40 dark:text-green-200",
  ERROR: "bg-red-100 text-red-800 dark:bg-red-900/40 dark:text-red-200",
};

function LatestExtraction({ record }: { record: ExtractionRecord }) {
  const badge = badgeOf(record);
  return (
    <section aria-label="Latest Extraction" className="rounded-xl border border-gray-200 bg-white p-4 dark:border-gray-800 dark:bg-gray-900">
      <div className="mb-2 flex items-center justify-between">
        <h3 className="text-gray-900 dark:text-gray-100">Latest Extraction</h3>
        <span className={`rounded-full px-2 py-0.5 text-xs ${BADGE[badge]}`} data-testid="extraction-badge">
          {badge}
        </span>
      </div>
      <p className="truncate text-sm text-gray-700 dark:text-gray-300">{record.figmaUrl}</p>
      <p className="mt-1 text-xs text-gray-500 dark:text-gray-400">
        {record.timestamp.toLocaleString()}
        {record.duration !== undefined && <span data-testid="extraction-duration">{` • ${record.duration}ms`}</span>}
      </p>
      {record.error !== undefined && (
        <p className="mt-1 truncate text-sm text-red-600 dark:text-red-400" data-testid="extraction-error">
          {record.error}
        </p>
      )}
    </section>
  );
}

// The top of the Extract step: what to share, the link field and the latest
// extraction.
export default function ExtractionForm(props: ExtractionFormProps) {
  const { userEmail, link, onLinkChange, extracting, tokenStatus, onRetry, onExtract, record } = props;
  const disabled = extracting || tokenStatus !== "success" || link.trim() === "";
  return (
    <div className="space-y-6">
      <div className="text-center">
        <h1 className="text-3xl text-gray-900 dark:text-gray-100">Compare your design to reality</h1>
        <p className="mt-2 text-gray-600 dark:text-gray-400">
          Detect visual and code differences between your Figma frames and your website in seconds.
        </p>
      </div>
      <div>
        <h2 className="mb-3 text-xl text-gray-900 dark:text-gray-100">Connect your Figma file</h2>
        <div className="space-y-3 rounded-xl border border-gray-200 bg-white p-6 dark:border-gray-800 dark:bg-gray-900">
          <p className="text-sm text-gray-700 dark:text-gray-300">
            Share your Figma with{" "}
            <span className="text-purple-600 dark:text-purple-400">{userEmail || "your email"}</span> and paste link here
          </p>
          <TokenStatusBar status={tokenStatus} onRetry={onRetry} />
          <div className="flex gap-2">
            <input
              type="url"
              aria-label="Figma link"
              value={link}
              placeholder={FIGMA_LINK_PLACEHOLDER}
              onChange={(event) => onLinkChange(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter" && !extracting) onExtract();
              }}
              className="min-w-0 flex-1 rounded-lg border border-gray-300 bg-white px-3 py-2 text-sm text-gray-900 focus:border-brand focus:outline-none focus:ring-2 focus:ring-brand/30 dark:border-gray-700 dark:bg-gray-950 dark:text-gray-100"
            />
            <button
              type="button"
              onClick={onExtract}
              disabled={disabled}
              className="flex items-center gap-2 rounded-lg bg-gradient-to-r from-brand to-brand-deep px-4 py-2 text-sm text-white hover:from-brand-deep hover:to-brand-deeper disabled:cursor-not-allowed disabled:opacity-50"
            >
              {extracting ? <Spinner className="h-4 w-4" /> : <CloudUploadIcon className="h-4 w-4" />}
              {extracting ? "Extracting..." : "Extract Design"}
            </button>
          </div>
        </div>
      </div>
      {record && <LatestExtraction record={record} />}
    </div>
  );
}
