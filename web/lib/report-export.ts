// The two texts the analysis viewer copies to the clipboard: a JSON document
// for developers ("dev") and a Markdown text for AI assistants ("ai"). Both
// always cover the whole report, every correction in report order.
import {
  correctionsOf,
  percentText,
  recordOf,
  summaryOf,
  valueText,
  type ComparisonReport,
  type ReportFormat,
} from "./comparison-report";

// The JSON document, laid out as JSON.stringify writes it with an indent of
// 2. A member whose source is absent is left out (JSON.stringify drops
// undefined); one present as null stays null.
export function devReportText(report: ComparisonReport): string {
  const summary = summaryOf(report);
  const corrections = correctionsOf(report);
  return JSON.stringify(
    {
      summary: {
        similarity: percentText(summary.similarity_percentage, 1),
        difference: percentText(summary.diff_percentage, 2),
        total_issues: corrections.length,
        image_dimensions: summary.image1_size,
      },
      corrections: corrections.map((correction) => ({
        id: correction.id,
        type: correction.message,
        region: correction.region,
        css_properties: correction.css_properties,
        css_changes: correction.css_changes,
        suggested_fixes: correction.suggested_fixes,
      })),
    },
    null,
    2,
  );
}

// The Markdown text; every line ends with a line feed. A null
// `css_properties` counts as absent and a missing or null region writes
// MISSING for each of its numbers, so no report makes the text fail.
export function aiReportText(report: ComparisonReport): string {
  const summary = summaryOf(report);
  const corrections = correctionsOf(report);
  const lines = [
    "## Layout Comparison Analysis",
    "",
    `**Similarity Score:** ${percentText(summary.similarity_percentage, 1)}`,
    `**Difference:** ${percentText(summary.diff_percentage, 2)}`,
    `**Total Issues Found:** ${corrections.length}`,
    "",
  ];
  if (corrections.length > 0) lines.push("### Issues to Fix:", "");
  corrections.forEach((correction, index) => {
    const region = recordOf(correction.region) ?? {};
    lines.push(
      `**${index + 1}. ${valueText(correction.message)}**`,
      `- Location: (${valueText(region.x)}, ${valueText(region.y)}) with size ` +
        `${valueText(region.width)}\u00d7${valueText(region.height)}px`,
    );
    if (typeof correction.text_content === "string" && correction.text_content !== "") {
      lines.push(`- Text content: "${correction.text_content}"`);
    }
    const css = recordOf(correction.css_properties);
    if (css) {
      lines.push(`- CSS: ${Object.entries(css).map(([name, value]) => `${name}: ${value}`).join("; ")}`);
    }
    const fixes = correction.suggested_fixes;
    if (Array.isArray(fixes) && fixes.length > 0) lines.push(`- Suggested fix: ${fixes[0]}`);
    lines.push("");
  });
  return lines.map((line) => `${line}\n`).join("");
}

export function reportText(report: ComparisonReport, format: ReportFormat): string {
  return format === "dev" ? devReportText(report) : aiReportText(report);
}

export const COPY_FEEDBACK: Record<ReportFormat, string> = {
  dev: "DEV format copied!",
  ai: "AI format copied!",
};
export const COPY_FAILED = "Copy failed";

// Builds the text of `format`, writes it with the web view's asynchronous
// clipboard and waits for the write. Answers whether it was written; a
// refusal is logged with "Failed to copy:".
export async function copyReport(report: ComparisonReport, format: ReportFormat): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(reportText(report, format));
    return true;
  } catch (error) {
    console.error("Failed to copy:", error);
    return false;
  }
}
