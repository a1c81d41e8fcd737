"use client";

import { ImageIcon } from "@/components/workspace/icons";
import { capturePath } from "@/lib/web-capture";
import type { BlobEntry } from "@/services/host-commands";

// A listed image with its measured natural size (absent when it did not
// load).
export type GalleryEntry = BlobEntry & { width?: number; height?: number };

type CaptureGalleryProps = {
  hasService: boolean;
  entries: GalleryEntry[];
  loading: boolean;
  error: string;
  // The entry as it was when clicked; the highlight follows its url.
  selected: GalleryEntry | null;
  onSelect: (entry: GalleryEntry) => void;
};

// The list's column scrolls past this height, which ten captures fill; the
// placeholder of the first listing takes the same.
const LIST_MAX_HEIGHT = "max-h-[600px]";
const LIST_HEIGHT = "h-[600px]";

const hasSize = (entry: GalleryEntry) => entry.width !== undefined && entry.height !== undefined;

function capturedText(lastModified: string): string {
  const time = Date.parse(lastModified);
  return Number.isNaN(time) ? lastModified : new Date(time).toLocaleString();
}

function Details({ entry }: { entry: GalleryEntry }) {
  return (
    <div data-testid="capture-details">
      <h4 className="mb-3 text-sm text-gray-900 dark:text-gray-100">Selected Image Details</h4>
      <div className="aspect-video overflow-hidden rounded-lg border border-gray-200 bg-white dark:border-gray-700 dark:bg-gray-900">
        <img src={entry.url} alt={entry.name} className="h-full w-full object-cover object-top" />
      </div>
      <dl className="mt-4 grid gap-3 text-sm">
        <div>
          <dt className="text-gray-500 dark:text-gray-400">Filename</dt>
          <dd className="break-all text-gray-900 dark:text-gray-100">{entry.name}</dd>
        </div>
        {hasSize(entry) && (
          <div>
            <dt className="text-gray-500 dark:text-gray-400">Dimensions</dt>
            <dd className="text-gray-900 dark:text-gray-100">
              {entry.width} × {entry.height} pixels
            </dd>
          </div>
        )}
        {entry.lastModified && (
          <div>
            <dt className="text-gray-500 dark:text-gray-400">Captured</dt>
            <dd className="text-gray-900 dark:text-gray-100">{capturedText(entry.lastModified)}</dd>
          </div>
        )}
        <div>
          <dt className="text-gray-500 dark:text-gray-400">Blob Path</dt>
          <dd className="break-all rounded bg-gray-100 px-2 py-1 font-mono text-xs text-gray-800 dark:bg-gray-800 dark:text-gray-200">
            {capturePath(entry.name)}
          </dd>
        </div>
      </dl>
      <p className="mt-4 text-sm text-green-700 dark:text-green-400">✓ Selected for Layout Comparison</p>
    </div>
  );
}

// The ten newest captures and uploads of the user, and the chosen one's
// details.
export default function CaptureGallery({ hasService, entries, loading, error, selected, onSelect }: CaptureGalleryProps) {
  let body;
  if (!hasService) {
    body = <p className="py-8 text-center text-sm text-gray-500 dark:text-gray-400">Initializing blob service...</p>;
  } else if (entries.length === 0) {
    body = loading ? (
      // The space of a full list while the first listing is under way, so
      // that its answer is drawn into the gallery's own box: a card that
      // grows is drawn again as a whole, and without a GPU (the view then
      // draws on the CPU) that one frame took about as long as the listing.
      <div className="grid grid-cols-12 gap-6" aria-hidden="true" data-testid="gallery-placeholder">
        <div className={`col-span-12 ${LIST_HEIGHT} md:col-span-4`} />
        <div className="col-span-12 min-h-48 md:col-span-8" />
      </div>
    ) : (
      <p className="py-8 text-center text-sm text-gray-500 dark:text-gray-400">
        No web captures found. Capture a website to see images here.
      </p>
    );
  } else {
    body = (
      <div className="grid grid-cols-12 gap-6">
        <div className={`col-span-12 ${LIST_MAX_HEIGHT} overflow-y-auto md:col-span-4`}>
          <h4 className="mb-2 text-sm text-gray-700 dark:text-gray-300">Select an Image:</h4>
          <ul className="space-y-3" aria-label="Captures">
            {entries.map((entry) => {
              const isSelected = selected?.url === entry.url;
              return (
                <li key={entry.url}>
                  <button
                    type="button"
                    aria-pressed={isSelected}
                    onClick={() => onSelect(entry)}
                    className={`w-full overflow-hidden rounded-lg border-2 bg-white text-left dark:bg-gray-900 ${
                      isSelected ? "border-cyan-500 ring-2 ring-cyan-300" : "border-gray-200 hover:border-cyan-300 dark:border-gray-700"
                    }`}
                  >
                    <div className="aspect-video overflow-hidden bg-gray-100 dark:bg-gray-800">
                      {/* Decoded off the page's thread: a page-sized capture
                          drawn at this size would otherwise hold up the frame
                          that shows the list. */}
                      <img src={entry.url} alt={entry.name} decoding="async" className="h-full w-full object-cover object-top" />
                    </div>
                    <div className="px-2 py-1.5">
                      <p className="truncate text-xs text-gray-900 dark:text-gray-100">{entry.name}</p>
                      <p className="text-xs text-gray-500 dark:text-gray-400">
                        {hasSize(entry) ? `${entry.width} × ${entry.height}` : "Loading..."}
                      </p>
                    </div>
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
        <div className="col-span-12 md:col-span-8">
          {selected ? (
            <Details entry={selected} />
          ) : (
            <div className="flex h-full min-h-48 flex-col items-center justify-center text-gray-400 dark:text-gray-500">
              <ImageIcon className="mb-2 h-12 w-12" />
              <p className="text-sm">Select an image from the gallery to view details</p>
            </div>
          )}
        </div>
      </div>
    );
  }

  return (
    <section className="mt-8 rounded-lg bg-gray-50 p-6 dark:bg-gray-800/50" aria-labelledby="capture-gallery-title">
      <div className="mb-4 flex items-start justify-between gap-4">
        <div>
          <h3 id="capture-gallery-title" className="text-lg text-gray-900 dark:text-gray-100">
            Web Capture Gallery
          </h3>
          <p className="text-sm text-gray-600 dark:text-gray-400">Last 10 captures from your sessions</p>
        </div>
        {/* Still, not spinning: without a GPU each turn of a spinner is a
            repaint on the CPU while the listing's answer waits its turn. */}
        {hasService && loading && (
          <p role="status" className="text-sm text-gray-500 dark:text-gray-400">
            Loading...
          </p>
        )}
      </div>
      {error && (
        <p role="alert" className="mb-4 break-words text-sm text-red-600 dark:text-red-400">
          {error}
        </p>
      )}
      {body}
    </section>
  );
}
