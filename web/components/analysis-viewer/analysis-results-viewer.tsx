"use client";

import { useCallback, useLayoutEffect, useMemo, useRef, useState, type SyntheticEvent } from "react";
import { correctionsOf, diffTypesOf, summaryOf, type ComparisonReport, type Correction } from "@/lib/comparison-report";
import {
  downloadFailureReason,
  ERROR_MAP_FILE_NAME,
  saveImage,
  VISUAL_REGRESSION_FILE_NAME,
} from "@/lib/image-download";
import { filterCorrections } from "@/lib/issue-matching";
import CopyControls from "./copy-controls";
import ImagePanel from "./image-panel";
import IssueDetails from "./issue-details";
import IssueTypeFilters from "./issue-type-filters";
import IssuesList from "./issues-list";
import ReportErrorBoundary from "./report-error-boundary";
import SummaryCard from "./summary-card";
import { useCopyFeedback } from "./use-copy-feedback";

export interface AnalysisResultsViewerProps {
  // URL of the error-map image the boxes are drawn over.
  imageUrl: string;
  comparisonData: ComparisonReport;
  // Title of the error map; "Comparison Result" when not given.
  imageName?: string;
  // URL of the visual-regression image; the switch appears only with it.
  visualRegressionUrl?: string;
}

// The boxes while none are drawn: the same list at every render.
const NO_BOXES: Correction[] = [];

// A loaded image: which URL, and its natural size.
type LoadedImage = { url: string; width: number; height: number };

// The state after `next` has loaded: the one held when it says the same, so
// that the load event of an image already seen complete draws nothing again.
const loaded = (next: LoadedImage) => (old: LoadedImage | null) =>
  old !== null && old.url === next.url && old.width === next.width && old.height === next.height ? old : next;

// Shows one comparison report over its error map: summary, issue-type
// filters, numbered boxes, the issues list, the chosen issue's details, and
// the two copy formats. A new report wants a new viewer (give it a new key).
export default function AnalysisResultsViewer(props: AnalysisResultsViewerProps) {
  return (
    <ReportErrorBoundary report={props.comparisonData}>
      <ReportView {...props} />
    </ReportErrorBoundary>
  );
}

function ReportView({ imageUrl, comparisonData, imageName = "Comparison Result", visualRegressionUrl }: AnalysisResultsViewerProps) {
  const [selectedIssue, setSelectedIssue] = useState<Correction | null>(null);
  const [hoveredIssue, setHoveredIssue] = useState<Correction | null>(null);
  const [loadedImage, setLoadedImage] = useState<LoadedImage | null>(null);
  const [activeIssueTypes, setActiveIssueTypes] = useState<ReadonlySet<string>>(() => new Set());
  const [showVisualRegression, setShowVisualRegression] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [downloadError, setDownloadError] = useState<string | null>(null);
  const { feedback, copy } = useCopyFeedback(comparisonData);
  const imageRef = useRef<HTMLImageElement>(null);

  const summary = summaryOf(comparisonData);
  const issueTypes = diffTypesOf(comparisonData);
  const corrections = useMemo(() => correctionsOf(comparisonData), [comparisonData]);
  const filteredCorrections = useMemo(
    () => filterCorrections(corrections, activeIssueTypes),
    [corrections, activeIssueTypes],
  );

  const showingVisualRegression = showVisualRegression && Boolean(visualRegressionUrl);
  const shownUrl = showingVisualRegression ? visualRegressionUrl! : imageUrl;
  // Loaded means the image now shown has loaded: an earlier load of the other
  // image says nothing about this one.
  const imageLoaded = loadedImage !== null && loadedImage.url === shownUrl;
  // An image that finished loading before the viewer's handlers were
  // attached (pre-rendered markup, a cached file) reports no load event.
  // Seen before the first paint, so that the boxes come in the same frame as
  // the image rather than one frame later.
  useLayoutEffect(() => {
    const image = imageRef.current;
    if (image?.complete && image.naturalWidth > 0) {
      setLoadedImage(loaded({ url: shownUrl, width: image.naturalWidth, height: image.naturalHeight }));
    }
  }, [shownUrl]);

  const onImageLoad = useCallback((event: SyntheticEvent<HTMLImageElement>) => {
    const image = event.currentTarget;
    // currentSrc is the resolved URL; the attribute is the URL as given.
    setLoadedImage(loaded({ url: image.getAttribute("src") ?? "", width: image.naturalWidth, height: image.naturalHeight }));
  }, []);

  const toggleSelection = useCallback((c: Correction) => {
    setSelectedIssue((old) => (old !== null && old.id === c.id ? null : c));
  }, []);
  const toggleIssueType = useCallback((key: string) => {
    setActiveIssueTypes((old) => {
      const next = new Set(old);
      if (!next.delete(key)) next.add(key);
      return next;
    });
    setSelectedIssue(null);
  }, []);
  const clearFilters = useCallback(() => {
    setActiveIssueTypes(new Set());
    setSelectedIssue(null);
  }, []);

  const download = async () => {
    setDownloadError(null);
    setDownloading(true);
    try {
      await saveImage(shownUrl, showingVisualRegression ? VISUAL_REGRESSION_FILE_NAME : ERROR_MAP_FILE_NAME);
    } catch (error) {
      setDownloadError(downloadFailureReason(error));
    } finally {
      setDownloading(false);
    }
  };

  const filtering = activeIssueTypes.size > 0;
  return (
    <div className="space-y-6" data-testid="analysis-viewer">
      <SummaryCard summary={summary} issueCount={corrections.length}>
        {issueTypes.length > 0 && (
          <IssueTypeFilters
            types={issueTypes}
            active={activeIssueTypes}
            shownCount={filteredCorrections.length}
            totalCount={corrections.length}
            onToggle={toggleIssueType}
            onClear={clearFilters}
          />
        )}
        <CopyControls feedback={feedback} onCopy={copy} />
      </SummaryCard>
      <div className="grid grid-cols-1 gap-6 lg:grid-cols-3">
        <ImagePanel
          imageName={imageName}
          shownUrl={shownUrl}
          showingVisualRegression={showingVisualRegression}
          onToggleVisualRegression={visualRegressionUrl ? () => setShowVisualRegression((on) => !on) : undefined}
          imageRef={imageRef}
          onImageLoad={onImageLoad}
          boxes={imageLoaded && !showingVisualRegression ? filteredCorrections : NO_BOXES}
          naturalWidth={loadedImage?.width ?? 0}
          naturalHeight={loadedImage?.height ?? 0}
          selectedIssue={selectedIssue}
          hoveredIssue={hoveredIssue}
          onSelect={toggleSelection}
          onHover={setHoveredIssue}
          onDownload={download}
          downloading={downloading}
          downloadError={downloadError}
        />
        <IssuesList
          corrections={filteredCorrections}
          totalCount={corrections.length}
          filtering={filtering}
          selectedIssue={selectedIssue}
          onSelect={toggleSelection}
          onHover={setHoveredIssue}
          onClearFilters={clearFilters}
        />
      </div>
      {selectedIssue && <IssueDetails correction={selectedIssue} onClose={() => setSelectedIssue(null)} />}
    </div>
  );
}
