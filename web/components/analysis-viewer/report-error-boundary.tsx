"use client";

import { Component, type ReactNode } from "react";

type ReportErrorBoundaryProps = {
  // The report being shown: a new report gets a fresh try.
  report: unknown;
  children: ReactNode;
};

// `failedOn` holds the report that failed, boxed so that any report value,
// null included, can be told apart from "nothing failed".
type ReportErrorBoundaryState = { failed: boolean; failedOn: { report: unknown } | null };

export const REPORT_FALLBACK_TEXT = "This report cannot be shown.";

// Keeps a report the viewer cannot draw from blanking the page around it.
export default class ReportErrorBoundary extends Component<ReportErrorBoundaryProps, ReportErrorBoundaryState> {
  state: ReportErrorBoundaryState = { failed: false, failedOn: null };

  static getDerivedStateFromError(): Partial<ReportErrorBoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(
    props: ReportErrorBoundaryProps,
    state: ReportErrorBoundaryState,
  ): Partial<ReportErrorBoundaryState> | null {
    if (state.failedOn && props.report !== state.failedOn.report) return { failed: false, failedOn: null };
    return null;
  }

  componentDidCatch(error: Error): void {
    console.error("❌ Analysis viewer cannot show this report:", error);
    this.setState({ failedOn: { report: this.props.report } });
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div
        role="alert"
        className="rounded-xl border border-red-200 bg-red-50 p-6 text-red-700 dark:border-red-900 dark:bg-red-950 dark:text-red-300"
      >
        {REPORT_FALLBACK_TEXT}
      </div>
    );
  }
}
