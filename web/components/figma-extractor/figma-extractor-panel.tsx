"use client";

import { PendingStepPanel, type StepPanelProps } from "@/components/workspace/step-panel";

// Step 1, "Extract": the frames of a Figma file.
export default function FigmaExtractorPanel({ onNavigateBack, onNavigateNext }: StepPanelProps) {
  return <PendingStepPanel title="Extract" onNavigateBack={onNavigateBack} onNavigateNext={onNavigateNext} />;
}
