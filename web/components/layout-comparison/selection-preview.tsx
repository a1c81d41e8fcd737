"use client";

import type { ImageMetadata } from "@/components/app-provider";
import { ImageIcon } from "@/components/workspace/icons";

type SelectionPreviewProps = {
  badge: string;
  badgeClass: string;
  label: string;
  path: string | null;
  metadata: ImageMetadata | null;
  alt: string;
  emptyTitle: string;
  emptyHint: string;
};

// One chosen image of the workspace selection, or a placeholder naming the
// step it is chosen in.
export default function SelectionPreview({ badge, badgeClass, label, path, metadata, alt, emptyTitle, emptyHint }: SelectionPreviewProps) {
  const sized = Boolean(metadata?.width) && Boolean(metadata?.height);
  return (
    <div>
      <div className="mb-3 flex items-center gap-2">
        <span className={`rounded-full px-2.5 py-0.5 text-xs text-white ${badgeClass}`}>{badge}</span>
        <span className="text-sm text-gray-700 dark:text-gray-300">{label}</span>
      </div>
      {path && metadata ? (
        <figure>
          <div className="aspect-video overflow-hidden rounded-lg border border-gray-200 bg-gray-50 dark:border-gray-700 dark:bg-gray-800">
            <img src={metadata.url} alt={alt} className="h-full w-full object-cover object-top" />
          </div>
          <figcaption className="mt-2 text-sm">
            <span className="block truncate text-gray-900 dark:text-gray-100">{metadata.name}</span>
            {sized && (
              <span className="text-gray-500 dark:text-gray-400">
                {metadata.width} × {metadata.height}px
              </span>
            )}
          </figcaption>
        </figure>
      ) : (
        <div className="flex aspect-video flex-col items-center justify-center rounded-lg border-2 border-dashed border-gray-300 text-center text-gray-400 dark:border-gray-700 dark:text-gray-500">
          <ImageIcon className="mb-2 h-10 w-10" />
          <p className="text-sm text-gray-600 dark:text-gray-300">{emptyTitle}</p>
          <p className="text-xs">{emptyHint}</p>
        </div>
      )}
    </div>
  );
}
