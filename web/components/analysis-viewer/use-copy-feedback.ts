"use client";

import { useCallback, useEffect, useRef, useState } from "react";
import type { ComparisonReport, ReportFormat } from "@/lib/comparison-report";
import { COPY_FAILED, COPY_FEEDBACK, copyReport } from "@/lib/report-export";

export type CopyFeedback = { text: string; failed: boolean };

// How long the line after a copy stands.
export const COPY_FEEDBACK_MS = 2000;

// Copies the report in a format and shows what happened for a while: the
// confirmation, or "Copy failed" when the clipboard refused, so that a click
// that did nothing is not taken for a copy.
export function useCopyFeedback(report: ComparisonReport) {
  const [feedback, setFeedback] = useState<CopyFeedback | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = useCallback(
    async (format: ReportFormat) => {
      const copied = await copyReport(report, format);
      clearTimeout(timer.current);
      setFeedback(copied ? { text: COPY_FEEDBACK[format], failed: false } : { text: COPY_FAILED, failed: true });
      timer.current = setTimeout(() => setFeedback(null), COPY_FEEDBACK_MS);
    },
    [report],
  );

  return { feedback, copy };
}
