"use client";

import { useCallback, useEffect, useRef, useState } from "react";
import { useAppContext } from "@/components/app-provider";
import { ChevronLeftIcon, DocumentIcon, Spinner } from "@/components/workspace/icons";
import type { StepPanelProps } from "@/components/workspace/step-panel";
import {
  COMPARISON_CONTAINER,
  RETRY_MARKER,
  comparisonAnswerOf,
  comparisonEntries,
  comparisonErrorText,
  comparisonFileKind,
  comparisonFileName,
  type ComparisonAnswer,
  type ComparisonFile,
} from "@/lib/layout-comparison";
import { comparisonRequest, failureText, readEnvelope } from "@/services/backend-api";
import { backendApiRequest } from "@/services/host-commands";
import { createNativeAzureBlobService, NativeAzureBlobLogger, type NativeAzureBlobService } from "@/services/native-azure-blob-service";
import { oauthBearerTokenService } from "@/services/oauth-bearer-token-service";
import ComparisonResults from "./comparison-results";
import SelectionPreview from "./selection-preview";

const MISSING_SELECTION = "Please select both a Figma image and a Web Capture image before comparing.";
const MISSING_EMAIL = "User email not available. Please ensure you are logged in.";

// The output files of one comparison, read one after another: images by
// their URL, JSON files parsed (one that cannot be read or parsed is left
// out, on the console only).
async function readComparisonFiles(service: NativeAzureBlobService, outputFolder: string): Promise<ComparisonFile[]> {
  const listing = await service.listBlobsDetailed(COMPARISON_CONTAINER);
  const files: ComparisonFile[] = [];
  for (const entry of comparisonEntries(listing, outputFolder)) {
    const name = comparisonFileName(entry.name);
    const kind = comparisonFileKind(name);
    if (kind === "image") files.push({ name, url: entry.url, type: "image" });
    if (kind !== "json") continue;
    try {
      const content: unknown = JSON.parse(await service.downloadBlobText(COMPARISON_CONTAINER, entry.name));
      files.push({ name, url: entry.url, type: "json", content });
    } catch (reason) {
      NativeAzureBlobLogger.warn(`Left out ${name}: it could not be read as JSON`, failureText(reason));
    }
  }
  return files;
}

// Step 3, "Compare": the chosen frame and capture side by side, the
// backend's comparison of the two, and its output in the analysis viewer.
export default function LayoutComparisonPanel({ userEmail, onNavigateBack }: StepPanelProps) {
  const { selectedFigmaImagePath, selectedFigmaImageMetadata, selectedWebCaptureImagePath, selectedWebCaptureImageMetadata } =
    useAppContext();
  const [isComparing, setIsComparing] = useState(false);
  const [comparisonResult, setComparisonResult] = useState<ComparisonAnswer | null>(null);
  const [errorText, setErrorText] = useState("");
  const [comparisonFiles, setComparisonFiles] = useState<ComparisonFile[]>([]);
  const [isLoadingFiles, setIsLoadingFiles] = useState(false);
  const [runId, setRunId] = useState(0);
  const blobService = useRef<NativeAzureBlobService | null>(null);
  // Closes the gap between a click and the re-render that disables the
  // buttons: one comparison at a time.
  const running = useRef(false);

  useEffect(() => {
    blobService.current = null;
    if (!userEmail) return;
    try {
      blobService.current = createNativeAzureBlobService(userEmail);
    } catch (reason) {
      NativeAzureBlobLogger.error("Could not make the blob service for comparisons", failureText(reason));
      return;
    }
    NativeAzureBlobLogger.info("Blob service initialized for comparisons");
    // The relay admits one backend call per 50 ms: with the SAS information
    // in hand now, the listing after a comparison's answer needs none.
    blobService.current.getSasInfo().catch((reason) => {
      NativeAzureBlobLogger.warn("SAS information not loaded yet", failureText(reason));
    });
  }, [userEmail]);

  const loadComparisonFiles = useCallback(async (service: NativeAzureBlobService, outputFolder: string) => {
    setIsLoadingFiles(true);
    setComparisonFiles([]);
    try {
      const files = await readComparisonFiles(service, outputFolder);
      setComparisonFiles(files);
      NativeAzureBlobLogger.info(`Loaded ${files.length} comparison files`);
    } catch (reason) {
      NativeAzureBlobLogger.error("Failed to load comparison files", failureText(reason));
    } finally {
      setIsLoadingFiles(false);
    }
  }, []);

  const runComparison = useCallback(async () => {
    if (running.current) return;
    if (!selectedFigmaImagePath || !selectedWebCaptureImagePath) {
      setErrorText(MISSING_SELECTION);
      return;
    }
    if (!userEmail) {
      setErrorText(MISSING_EMAIL);
      return;
    }
    running.current = true;
    setIsComparing(true);
    setErrorText("");
    setComparisonResult(null);
    setComparisonFiles([]);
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
      const service = blobService.current;
      if (typeof answer.output_folder === "string" && answer.output_folder !== "" && service) {
        await loadComparisonFiles(service, answer.output_folder);
      }
    } catch (reason) {
      setComparisonResult(null);
      setErrorText(comparisonErrorText(failureText(reason)));
    } finally {
      running.current = false;
      setIsComparing(false);
    }
  }, [selectedFigmaImagePath, selectedWebCaptureImagePath, userEmail, loadComparisonFiles]);

  const canCompare = !isComparing && Boolean(selectedFigmaImagePath) && Boolean(selectedWebCaptureImagePath);

  return (
    <section className="space-y-6">
      <div className="flex items-center gap-4 rounded-xl border border-gray-200 bg-white p-6 dark:border-gray-800 dark:bg-gray-900">
        <DocumentIcon className="h-10 w-10 text-brand" />
        <div>
          <h2 className="text-2xl text-gray-900 dark:text-gray-100">Layout Comparison</h2>
          <p className="text-sm text-gray-500 dark:text-gray-400">Compare Figma design with Web Capture to detect layout differences</p>
        </div>
      </div>

      <div className="rounded-xl border border-gray-200 bg-white p-6 dark:border-gray-800 dark:bg-gray-900">
        <h3 className="text-lg text-gray-900 dark:text-gray-100">Image Comparison</h3>
        <p className="mb-4 text-sm text-gray-500 dark:text-gray-400">Select images to compare</p>
        <div className="grid gap-6 md:grid-cols-2">
          <SelectionPreview
            badge="Expected"
            badgeClass="bg-brand-deeper"
            label="Figma Design"
            path={selectedFigmaImagePath}
            metadata={selectedFigmaImageMetadata}
            alt="Selected Figma design"
            emptyTitle="No Figma image selected"
            emptyHint="Select from Figma Extractor tab"
          />
          <SelectionPreview
            badge="Delivered"
            badgeClass="bg-cyan-700"
            label="Web Capture"
            path={selectedWebCaptureImagePath}
            metadata={selectedWebCaptureImageMetadata}
            alt="Selected web capture"
            emptyTitle="No web capture selected"
            emptyHint="Select from Web Capture tab"
          />
        </div>
      </div>

      <div className="flex justify-center">
        <button
          type="button"
          disabled={!canCompare}
          onClick={() => void runComparison()}
          className="flex items-center gap-2 rounded-lg bg-gradient-to-r from-brand to-brand-deep px-8 py-3 text-white hover:from-brand-deep hover:to-brand-deeper disabled:cursor-not-allowed disabled:opacity-50"
        >
          {isComparing && <Spinner className="h-4 w-4" />}
          {isComparing ? "Comparing Layouts..." : "Compare Layouts"}
        </button>
      </div>

      {errorText && (
        <div role="alert" className="rounded-xl border border-red-200 bg-red-50 p-6 dark:border-red-900 dark:bg-red-950/40">
          <h3 className="text-red-800 dark:text-red-300">Comparison Error</h3>
          <p data-testid="comparison-error" className="mt-2 whitespace-pre-line break-words text-sm text-red-700 dark:text-red-300">
            {errorText}
          </p>
          {errorText.includes(RETRY_MARKER) && (
            <button
              type="button"
              disabled={isComparing}
              onClick={() => void runComparison()}
              className="mt-4 rounded-lg bg-red-600 px-4 py-2 text-sm text-white hover:bg-red-700 disabled:opacity-50"
            >
              {isComparing ? "Retrying..." : "Retry Comparison"}
            </button>
          )}
        </div>
      )}

      {comparisonResult && (
        <ComparisonResults answer={comparisonResult} files={comparisonFiles} loadingFiles={isLoadingFiles} runId={runId} />
      )}

      <div className="border-t border-gray-200 pt-6 dark:border-gray-800">
        <button
          type="button"
          onClick={onNavigateBack}
          className="flex items-center gap-1 rounded-lg border border-gray-300 px-5 py-2 text-gray-700 hover:bg-gray-50 dark:border-gray-700 dark:text-gray-200 dark:hover:bg-gray-800"
        >
          <ChevronLeftIcon className="h-4 w-4" />
          Back
        </button>
      </div>
    </section>
  );
}
