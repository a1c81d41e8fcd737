"use client";

import type { FrameEntry } from "@/lib/figma-extraction";
import { ErrorCircleIcon, ImageIcon, RefreshIcon, Spinner } from "@/components/workspace/icons";

type FrameGalleryProps = {
  frames: FrameEntry[];
  loading: boolean;
  error: string;
  selected: FrameEntry | null;
  // Absent without a blob service: no "Refresh".
  onRefresh?: () => void;
  onSelect: (frame: FrameEntry) => void;
};

const localDate = (text: string) => {
  const time = Date.parse(text);
  return Number.isNaN(time) ? "" : new Date(time).toLocaleDateString();
};
const kib = (size: number, decimals: number) => `${(size / 1024).toFixed(decimals)} KB`;
const chip = "rounded bg-gray-100 px-1.5 py-0.5 text-xs text-gray-600 dark:bg-gray-800 dark:text-gray-300";

function FrameRow({ frame, selected, onSelect }: { frame: FrameEntry; selected: boolean; onSelect: () => void }) {
  return (
    <li>
      <button
        type="button"
        onClick={onSelect}
        aria-pressed={selected}
        data-frame={frame.name}
        className={`flex w-full items-center gap-3 rounded-lg border bg-white p-2 text-left dark:bg-gray-900 ${
          selected ? "border-purple-500 ring-2 ring-purple-300 dark:ring-purple-700" : "border-gray-200 hover:border-gray-300 dark:border-gray-700"
        }`}
      >
        <img src={frame.url} alt="" className="h-16 w-16 shrink-0 rounded object-cover" />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm text-gray-900 dark:text-gray-100">{frame.name}</span>
          <span className="mt-1 flex flex-wrap items-center gap-2 text-xs text-gray-500 dark:text-gray-400">
            {localDate(frame.lastModified)}
            <span className={chip}>{kib(frame.size, 0)}</span>
            {frame.width ? <span className={chip} data-testid="frame-size">{`${frame.width}×${frame.height ?? ""}`}</span> : null}
          </span>
        </span>
      </button>
    </li>
  );
}

function FrameDetails({ frame }: { frame: FrameEntry | null }) {
  if (!frame) {
    return <p className="py-10 text-center text-sm text-gray-500 dark:text-gray-400">Select a frame to view details</p>;
  }
  const field = (label: string, value: string) => (
    <div>
      <dt className="text-xs text-gray-500 dark:text-gray-400">{label}</dt>
      <dd className="break-all text-sm text-gray-900 dark:text-gray-100">{value}</dd>
    </div>
  );
  return (
    <div className="rounded-lg bg-white p-4 dark:bg-gray-900" aria-label="Frame Details">
      <h4 className="mb-3 text-gray-900 dark:text-gray-100">Frame Details</h4>
      <img src={frame.url} alt={frame.name} className="mb-3 h-48 w-full rounded object-cover object-left-top" />
      <dl className="space-y-2">
        {field("File Name", frame.name)}
        {frame.width !== undefined && field("Width", `${frame.width}px`)}
        {frame.height !== undefined && field("Height", `${frame.height}px`)}
        {field("Size", kib(frame.size, 1))}
        {field("Modified", localDate(frame.lastModified))}
      </dl>
      {frame.width ? <p className="mt-3 text-sm text-green-700 dark:text-green-400">Dimensions stored globally</p> : null}
    </div>
  );
}

function GalleryBody({ frames, loading, error, selected, onSelect }: Omit<FrameGalleryProps, "onRefresh">) {
  if (loading) {
    return (
      <div className="flex items-center justify-center gap-3 py-10 text-gray-500 dark:text-gray-400">
        <Spinner className="h-5 w-5 text-brand" />
        Loading frames...
      </div>
    );
  }
  if (error) {
    return (
      <div role="alert" className="flex items-start gap-2 py-6 text-sm text-red-600 dark:text-red-400">
        <ErrorCircleIcon className="h-5 w-5 shrink-0" />
        <p className="break-words">{error}</p>
      </div>
    );
  }
  if (frames.length === 0) {
    return (
      <div className="flex flex-col items-center py-10 text-center">
        <ImageIcon className="mb-2 h-10 w-10 text-gray-300 dark:text-gray-600" />
        <p className="text-gray-700 dark:text-gray-200">No frames found</p>
        <p className="text-sm text-gray-500 dark:text-gray-400">Extract a Figma file to see frames here</p>
      </div>
    );
  }
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
      <ul className="space-y-2" aria-label="Figma frames">
        {frames.map((frame) => (
          <FrameRow key={frame.name} frame={frame} selected={selected?.name === frame.name} onSelect={() => onSelect(frame)} />
        ))}
      </ul>
      <FrameDetails frame={selected} />
    </div>
  );
}

// "Recent Figma Frames": the ten newest frames of the user's folder, and the
// chosen one's details.
export default function FrameGallery({ onRefresh, ...body }: FrameGalleryProps) {
  return (
    <section className="rounded-xl bg-gray-100 p-6 dark:bg-gray-800/60">
      <div className="mb-4 flex items-start justify-between">
        <div>
          <h3 className="text-gray-900 dark:text-gray-100">Recent Figma Frames</h3>
          <p className="text-sm text-gray-600 dark:text-gray-400">Last 10 extracted frames from your files</p>
        </div>
        {onRefresh && (
          <button
            type="button"
            onClick={onRefresh}
            disabled={body.loading}
            className="flex items-center gap-1 rounded-md border border-gray-300 bg-white px-2 py-1 text-xs text-gray-700 hover:bg-gray-50 disabled:opacity-60 dark:border-gray-600 dark:bg-gray-900 dark:text-gray-200"
          >
            <RefreshIcon className={`h-3.5 w-3.5 ${body.loading ? "animate-spin" : ""}`} />
            Refresh
          </button>
        )}
      </div>
      <GalleryBody {...body} />
    </section>
  );
}
