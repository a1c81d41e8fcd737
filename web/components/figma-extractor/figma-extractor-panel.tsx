"use client";

import { useCallback, useEffect, useRef, useState } from "react";
import { useAppContext, type ImageMetadata } from "@/components/app-provider";
import { ImageIcon } from "@/components/workspace/icons";
import { StepFooter, type StepPanelProps } from "@/components/workspace/step-panel";
import {
  answerOutcome,
  failureOutcome,
  galleryEntries,
  type ExtractionRecord,
  type FrameEntry,
} from "@/lib/figma-extraction";
import { measureImage } from "@/lib/measure-image";
import { extractFigmaRequest, failureText } from "@/services/backend-api";
import { backendApiRequest } from "@/services/host-commands";
import { createNativeAzureBlobService, type NativeAzureBlobService } from "@/services/native-azure-blob-service";
import { oauthBearerTokenService } from "@/services/oauth-bearer-token-service";
import ExtractionForm, { type TokenStatus } from "./extraction-form";
import FrameGallery from "./frame-gallery";
import SampleStack from "./sample-stack";

export const FIGMA_CONTAINER = "figma-extracts";

const metadataOf = (frame: FrameEntry): ImageMetadata => ({
  name: frame.name,
  width: frame.width,
  height: frame.height,
  size: frame.size,
  lastModified: frame.lastModified,
  url: frame.url,
  contentType: frame.contentType,
});

// The frame with its natural size, or the frame as it is when it cannot be
// measured.
async function measured(frame: FrameEntry): Promise<FrameEntry> {
  const size = await measureImage(frame.url);
  return size ? { ...frame, ...size } : frame;
}

// Step 1, "Extract": asks the backend to extract a Figma file's frames, lists
// the newest frames of the user's folder, and stores the chosen frame's size
// and path in the workspace selection.
export default function FigmaExtractorPanel({ userEmail, onNavigateBack, onNavigateNext }: StepPanelProps) {
  const selection = useAppContext();
  const [link, setLink] = useState("");
  const [extracting, setExtracting] = useState(false);
  const [record, setRecord] = useState<ExtractionRecord | null>(null);
  const [haveToken, setHaveToken] = useState(false);
  const [tokenStatus, setTokenStatus] = useState<TokenStatus>("idle");
  const [service, setService] = useState<NativeAzureBlobService | null>(null);
  const [frames, setFrames] = useState<FrameEntry[]>([]);
  const [framesLoading, setFramesLoading] = useState(false);
  const [framesError, setFramesError] = useState("");
  const [selected, setSelected] = useState<FrameEntry | null>(null);

  // Later requests win over earlier ones that end later.
  const tokenRequest = useRef(0);
  const framesLoad = useRef(0);
  const extractingNow = useRef(false);
  const selectedName = useRef<string | null>(null);

  const acquireBearerToken = useCallback(async () => {
    const request = ++tokenRequest.current;
    setTokenStatus("loading");
    try {
      await oauthBearerTokenService.getBearerToken();
      if (request !== tokenRequest.current) return;
      setHaveToken(true);
      setTokenStatus("success");
    } catch (reason) {
      console.error("❌ Bearer token could not be obtained:", failureText(reason));
      if (request === tokenRequest.current) setTokenStatus("error");
    }
  }, []);

  const loadFigmaFrames = useCallback(async (blobs: NativeAzureBlobService) => {
    const load = ++framesLoad.current;
    setFramesLoading(true);
    setFramesError("");
    try {
      const newest = galleryEntries(await blobs.listBlobsDetailed(FIGMA_CONTAINER));
      const sized = await Promise.all(newest.map(measured));
      if (load === framesLoad.current) setFrames(sized);
    } catch (reason) {
      if (load === framesLoad.current) setFramesError(`Failed to load images: ${failureText(reason)}`);
    } finally {
      if (load === framesLoad.current) setFramesLoading(false);
    }
  }, []);

  // Opening the panel, and every change of the user.
  useEffect(() => {
    void acquireBearerToken();
    if (!userEmail) {
      setService(null);
      return;
    }
    let blobs: NativeAzureBlobService;
    try {
      blobs = createNativeAzureBlobService(userEmail);
    } catch (reason) {
      setService(null);
      setFramesError(`Failed to load images: ${failureText(reason)}`);
      return;
    }
    setService(blobs);
    void loadFigmaFrames(blobs);
  }, [userEmail, acquireBearerToken, loadFigmaFrames]);

  const extractFigmaFile = async () => {
    if (extractingNow.current) return;
    const figmaUrl = link.trim();
    const refuse = (message: string) => window.alert(message);
    if (figmaUrl === "") return refuse("Please enter a Figma URL");
    if (!haveToken) return refuse("Bearer token not available. Please wait for token acquisition or check credentials.");
    if (!userEmail) return refuse("User email not available. Please ensure you are logged in.");

    extractingNow.current = true;
    setExtracting(true);
    const started = Date.now();
    const base: ExtractionRecord = { id: `extract-${started}`, timestamp: new Date(started), figmaUrl, userEmail };
    setRecord(base);
    const finish = (outcome: Partial<ExtractionRecord>) => setRecord({ ...base, ...outcome, duration: Date.now() - started });
    try {
      // The bearer service answers from its cache while the token is valid
      // and renews it when not, so a long-open panel sends a current token.
      let token: string;
      try {
        token = await oauthBearerTokenService.getBearerToken();
      } catch (reason) {
        setHaveToken(false);
        setTokenStatus("error");
        finish({ error: failureText(reason) });
        return;
      }
      try {
        finish(answerOutcome(await backendApiRequest(extractFigmaRequest(token, figmaUrl, userEmail))));
      } catch (reason) {
        finish({ error: failureOutcome(reason) });
      }
    } finally {
      extractingNow.current = false;
      setExtracting(false);
    }
  };

  const storeSelection = (frame: FrameEntry) => {
    const metadata = metadataOf(frame);
    selection.setSelectedImageWidth(frame.width ?? null);
    selection.setSelectedImageHeight(frame.height ?? null);
    selection.setSelectedImageMetadata(metadata);
    selection.setSelectedFigmaImageMetadata(metadata);
    selection.setSelectedFigmaImagePath(`${FIGMA_CONTAINER}/${frame.name}`);
  };

  const selectFigmaFrame = async (frame: FrameEntry) => {
    selectedName.current = frame.name;
    setSelected(frame);
    if (frame.width) {
      storeSelection(frame);
      return;
    }
    const size = await measureImage(frame.url);
    if (!size) {
      console.error("Failed to load image dimensions:", frame.name);
      return;
    }
    const sized = { ...frame, ...size };
    setFrames((old) => old.map((entry) => (entry.name === frame.name ? sized : entry)));
    // Only the frame still chosen is stored: a slow measurement of a frame
    // clicked earlier must not replace the one chosen since.
    if (selectedName.current !== frame.name) return;
    setSelected(sized);
    storeSelection(sized);
  };

  return (
    <div className="mx-auto max-w-[80rem] space-y-8">
      <ExtractionForm
        userEmail={userEmail}
        link={link}
        onLinkChange={setLink}
        extracting={extracting}
        tokenStatus={tokenStatus}
        onRetry={() => void acquireBearerToken()}
        onExtract={() => void extractFigmaFile()}
        record={record}
      />
      <SampleStack />
      {record?.responseData ? (
        <section>
          <h3 className="mb-3 text-gray-900 dark:text-gray-100">Extracted Images</h3>
          <div className="grid grid-cols-3 gap-4">
            {[1, 2, 3].map((n) => (
              <div key={n} className="flex flex-col items-center rounded-lg bg-gray-100 py-8 text-gray-500 dark:bg-gray-800">
                <ImageIcon className="mb-2 h-8 w-8" />
                {`Image ${n}`}
              </div>
            ))}
          </div>
        </section>
      ) : null}
      <FrameGallery
        frames={frames}
        loading={framesLoading}
        error={framesError}
        selected={selected}
        onRefresh={service ? () => void loadFigmaFrames(service) : undefined}
        onSelect={(frame) => void selectFigmaFrame(frame)}
      />
      <StepFooter onNavigateBack={onNavigateBack} onNavigateNext={onNavigateNext} />
    </div>
  );
}
