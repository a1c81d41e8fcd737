"use client";

import { PendingStepPanel, type StepPanelProps } from "@/components/workspace/step-panel";

// Step 2, "Capture": the live page at the chosen frame's width.
export default function WebCapturePanel({ onNavigateBack, onNavigateNext }: StepPanelProps) {
  return <PendingStepPanel title="Capture" onNavigateBack={onNavigateBack} onNavigateNext={onNavigateNext} />;
}
