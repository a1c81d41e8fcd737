// The reports and images the harness page can show, by name (?case=NAME).
import type { AnalysisResultsViewerProps } from "@/components/analysis-viewer/analysis-results-viewer";
import type { ComparisonReport } from "@/lib/comparison-report";
import { EMPTY_REPORT, SMALL_REPORT } from "../../tests/fixtures/reports";

// Images the harness server makes: PNGs of these natural sizes.
export const IMAGES = {
  "error-map.png": { width: 2000, height: 1000 },
  "regression.png": { width: 1600, height: 800 },
} as const;
// Answered with 404 by the harness server.
export const MISSING_IMAGE = "missing.png";

export const GEOMETRY_REPORT: ComparisonReport = {
  summary: {
    similarity_percentage: 91.25,
    diff_percentage: 8.75,
    diff_regions_count: 2,
    diff_types: { position_shift: 1, missing_element: 1 },
  },
  corrections: [
    { id: 1, message: "Position shift of the card", region: { x: 100, y: 50, width: 200, height: 40 }, position_percent: { x: 5, y: 5 } },
    { id: 2, message: "Missing element: footer", region: { x: 1500, y: 800, width: 400, height: 120 }, position_percent: { x: 75, y: 80 } },
  ],
};

// Summary numbers missing; a correction without region or position, one
// whose region has a text member, and one without a position: the page
// stays up, shows MISSING, and draws only the one usable box.
export const INCOMPLETE_REPORT = {
  summary: { diff_types: { layout: 1 } },
  corrections: [
    { id: 1, message: "Layout gap" },
    { id: 2, message: "Layout offset", region: { x: "10", y: 20, width: 30, height: 40 }, position_percent: { x: 1, y: 2 } },
    { id: 3, message: "Layout overflow", region: { x: 400, y: 300, width: 100, height: 50 } },
  ],
} as unknown as ComparisonReport;

// A report of many issues, more than the list makes rows for at first.
export const MANY_ISSUES = 130;
export const MANY_REPORT: ComparisonReport = {
  summary: { similarity_percentage: 70, diff_percentage: 30, diff_regions_count: MANY_ISSUES, diff_types: { spacing: MANY_ISSUES } },
  corrections: Array.from({ length: MANY_ISSUES }, (_, i) => ({
    id: i + 1,
    message: `Spacing gap ${i + 1}`,
    region: { x: (i % 13) * 150, y: Math.floor(i / 13) * 95, width: 60, height: 30 },
    position_percent: { x: 1, y: 1 },
  })),
};

// Two regions that overlap: the later box lies over the earlier one.
export const OVERLAP_REPORT: ComparisonReport = {
  summary: { similarity_percentage: 95, diff_percentage: 5, diff_regions_count: 2, diff_types: { spacing: 2 } },
  corrections: [
    { id: 1, message: "Spacing gap above", region: { x: 200, y: 200, width: 400, height: 200 }, position_percent: { x: 10, y: 20 } },
    { id: 2, message: "Spacing gap below", region: { x: 400, y: 300, width: 400, height: 200 }, position_percent: { x: 20, y: 30 } },
  ],
};

export const CASES: Record<string, AnalysisResultsViewerProps> = {
  geometry: {
    imageUrl: "images/error-map.png",
    comparisonData: GEOMETRY_REPORT,
    imageName: "Home page vs frame 1",
    visualRegressionUrl: "images/regression.png",
  },
  small: { imageUrl: "images/error-map.png", comparisonData: SMALL_REPORT },
  empty: { imageUrl: "images/error-map.png", comparisonData: EMPTY_REPORT },
  // The error map fails; the visual-regression image loads.
  "broken-image": {
    imageUrl: `images/${MISSING_IMAGE}`,
    comparisonData: GEOMETRY_REPORT,
    visualRegressionUrl: "images/regression.png",
  },
  many: { imageUrl: "images/error-map.png", comparisonData: MANY_REPORT },
  overlap: { imageUrl: "images/error-map.png", comparisonData: OVERLAP_REPORT },
  incomplete: { imageUrl: "images/error-map.png", comparisonData: INCOMPLETE_REPORT },
  "null-report": { imageUrl: "images/error-map.png", comparisonData: null as unknown as ComparisonReport },
};
