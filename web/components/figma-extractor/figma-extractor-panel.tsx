"use client";

import { ImageIcon } from "@/components/workspace/icons";
import { StepFooter, type StepPanelProps } from "@/components/workspace/step-panel";
import ExtractionForm from "./extraction-form";
import FrameGallery from "./frame-gallery";
import SampleStack from "./sample-stack";
import { useBearerTokenStatus } from "./use-bearer-token-status";
import { useFigmaExtraction } from "./use-figma-extraction";
import { useFrameGallery } from "./use-frame-gallery";

// Step 1, "Extract": asks the backend to extract a Figma file's frames, lists
// the newest frames of the user's folder, and stores the chosen frame's size
// and path in the workspace selection.
export default function FigmaExtractorPanel({ userEmail, onNavigateBack, onNavigateNext }: StepPanelProps) {
  const token = useBearerTokenStatus(userEmail);
  const gallery = useFrameGallery(userEmail);
  const { link, setLink, extracting, record, extract } = useFigmaExtraction(userEmail, token);

  return (
    <div className="mx-auto max-w-[80rem] space-y-8">
      <ExtractionForm
        userEmail={userEmail}
        link={link}
        onLinkChange={setLink}
        extracting={extracting}
        tokenStatus={token.tokenStatus}
        onRetry={() => void token.acquireBearerToken()}
        onExtract={extract}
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
        frames={gallery.frames}
        loading={gallery.loading}
        error={gallery.error}
        selected={gallery.selected}
        onRefresh={gallery.refresh}
        onSelect={gallery.select}
      />
      <StepFooter onNavigateBack={onNavigateBack} onNavigateNext={onNavigateNext} />
    </div>
  );
}
