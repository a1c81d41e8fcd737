"use client";

import { useCallback, useRef, useState } from "react";
import { useAppContext } from "@/components/app-provider";
import { comparisonAnswerOf, comparisonError, type ComparisonAnswer, type ComparisonError } from "@/lib/layout-comparison";
import { comparisonRequest, failureText, readEnvelope } from "@/services/backend-api";
import { backendApiRequest } from "@/services/host-commands";
import { oauthBearerTokenService } from "@/services/oauth-bearer-token-service";

const MISSING_SELECTION: ComparisonError = {
  text: "Please select both a Figma image and a Web Capture image before comparing.",
  offerRetry: false,
};
const MISSING_EMAIL: ComparisonError = { text: "User email not available. Please ensure you are logged in.", offerRetry: false };

// What a comparison does with its output folder once the backend answers.
export interface ComparisonOutputReader {
  load(outputFolder: string): Promise<void>;
  clear(): void;
}

// The backend's comparison of the chosen frame (target) with the chosen
// capture (current), one at a time, and its answer or its error.
export function useComparisonRun(userEmail: string | undefined, outputs: ComparisonOutputReader) {
  const { selectedFigmaImagePath, selectedWebCaptureImagePath } = useAppContext();
  const [isComparing, setIsComparing] = useState(false);
  const [comparisonResult, setComparisonResult] = useState<ComparisonAnswer | null>(null);
  const [error, setError] = useState<ComparisonError | null>(null);
  // A new comparison gets a new viewer.
  const [runId, setRunId] = useState(0);
  // Closes the gap between a click and the re-render that disables the
  // buttons: one comparison at a time.
  const running = useRef(false);
  const { load, clear } = outputs;

  const runComparison = useCallback(async () => {
    if (running.current) return;
    if (!selectedFigmaImagePath || !selectedWebCaptureImagePath) {
      setError(MISSING_SELECTION);
      return;
    }
    if (!userEmail) {
      setError(MISSING_EMAIL);
      return;
    }
    running.current = true;
    setIsComparing(true);
    setError(null);
    setComparisonResult(null);
    clear();
    try {
      const token = await oauthBearerTokenService.getBearerToken();
      const envelope = readEnvelope(
        await backendApiRequest(
          comparisonRequest(token, {
            targetImagePath: selectedFigmaImagePath,
            currentImagePath: selectedWebCaptureImagePath,
            appUser: userEmail,
          }),
        ),
      );
      const answer = comparisonAnswerOf(envelope.body);
      setRunId((id) => id + 1);
      setComparisonResult(answer);
      if (typeof answer.output_folder === "string" && answer.output_folder !== "") await load(answer.output_folder);
    } catch (reason) {
      setComparisonResult(null);
      setError(comparisonError(failureText(reason)));
    } finally {
      running.current = false;
      setIsComparing(false);
    }
  }, [selectedFigmaImagePath, selectedWebCaptureImagePath, userEmail, load, clear]);

  const canCompare = !isComparing && Boolean(selectedFigmaImagePath) && Boolean(selectedWebCaptureImagePath);

  return { isComparing, comparisonResult, error, runId, runComparison, canCompare };
}
