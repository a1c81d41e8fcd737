"use client";

import { PendingStepPanel, type StepPanelProps } from "@/components/workspace/step-panel";

// Step 3, "Compare": the chosen frame against the chosen capture.
export default function LayoutComparisonPanel({ onNavigateBack }: StepPanelProps) {
  return <PendingStepPanel title="Compare" onNavigateBack={onNavigateBack} />;
}
