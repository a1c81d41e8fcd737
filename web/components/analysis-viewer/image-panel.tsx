import type { Ref, SyntheticEvent } from "react";
import type { Correction } from "@/lib/comparison-report";
import { DownloadIcon, ImageIcon } from "./icons";
import IssueBoxes from "./issue-boxes";

type ImagePanelProps = {
  imageName: string;
  shownUrl: string;
  showingVisualRegression: boolean;
  // Given only when a visual-regression image exists: the switch is shown.
  onToggleVisualRegression?: () => void;
  imageRef: Ref<HTMLImageElement>;
  onImageLoad: (event: SyntheticEvent<HTMLImageElement>) => void;
  // The boxes to draw (none before the error map has loaded, and none while
  // the visual-regression image is shown), and the loaded image's natural
  // size, which their regions are measured against.
  boxes: Correction[];
  naturalWidth: number;
  naturalHeight: number;
  selectedIssue: Correction | null;
  hoveredIssue: Correction | null;
  onSelect: (correction: Correction) => void;
  onHover: (correction: Correction | null) => void;
  onDownload: () => void;
  downloading: boolean;
  downloadError: string | null;
};

export default function ImagePanel(props: ImagePanelProps) {
  const { showingVisualRegression: vr, onToggleVisualRegression, naturalWidth, naturalHeight } = props;
  const shownName = vr ? "Visual Regression" : "Error Map";
  return (
    <section className="rounded-xl border border-gray-200 bg-white shadow-sm lg:col-span-2 dark:border-gray-700 dark:bg-gray-900">
      <header className="flex flex-wrap items-center justify-between gap-3 border-b border-gray-200 px-4 py-3 dark:border-gray-700">
        <div className="flex min-w-0 items-center gap-2 text-gray-800 dark:text-gray-100">
          <ImageIcon className="h-5 w-5 shrink-0 text-brand" />
          <h3 className="truncate" data-testid="image-title">
            {vr ? "Visual Regression" : props.imageName}
          </h3>
          {!vr && (
            <span className="text-xs text-gray-500 dark:text-gray-400">(Click on highlighted regions to see details)</span>
          )}
        </div>
        <div className="flex items-center gap-3">
          {props.downloadError && (
            <span role="alert" className="text-sm text-red-600" data-testid="download-error">
              {`Download failed: ${props.downloadError}`}
            </span>
          )}
          <button
            type="button"
            title={`Download ${shownName}`}
            onClick={props.onDownload}
            disabled={props.downloading}
            aria-busy={props.downloading}
            className="inline-flex items-center gap-1 rounded-lg border border-gray-300 px-3 py-1.5 text-sm text-gray-700 hover:bg-gray-50 disabled:opacity-60 dark:border-gray-600 dark:text-gray-200 dark:hover:bg-gray-800"
          >
            <DownloadIcon className="h-4 w-4" />
            Download
          </button>
          {onToggleVisualRegression && (
            <div className="flex items-center gap-2 text-sm text-gray-600 dark:text-gray-300">
              <span>{shownName}</span>
              <button
                type="button"
                role="switch"
                aria-checked={vr}
                title={vr ? "Switch to Error Map" : "Switch to Visual Regression"}
                onClick={onToggleVisualRegression}
                className={`relative inline-flex h-6 w-11 items-center rounded-full transition-colors ${vr ? "bg-brand" : "bg-gray-300 dark:bg-gray-600"}`}
              >
                <span
                  className={`inline-block h-4 w-4 rounded-full bg-white transition-transform ${vr ? "translate-x-6" : "translate-x-1"}`}
                />
              </button>
            </div>
          )}
        </div>
      </header>
      <div className="max-h-[600px] overflow-auto p-4" data-testid="image-area">
        {/* The image's frame: the image sets its size, the boxes stand over it. */}
        <div className="relative">
          <img
            ref={props.imageRef}
            src={props.shownUrl}
            alt={vr ? "Visual Regression" : props.imageName}
            onLoad={props.onImageLoad}
            className="block h-auto w-full"
          />
          <IssueBoxes
            corrections={props.boxes}
            naturalWidth={naturalWidth}
            naturalHeight={naturalHeight}
            selectedIssue={props.selectedIssue}
            hoveredIssue={props.hoveredIssue}
            onSelect={props.onSelect}
            onHover={props.onHover}
          />
        </div>
      </div>
    </section>
  );
}
