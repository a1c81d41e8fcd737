"use client";

import { useRef } from "react";
import { Spinner } from "@/components/workspace/icons";
import { StepFooter, type StepPanelProps } from "@/components/workspace/step-panel";
import { ACCEPTED_UPLOAD_TYPES, BROWSER_NAMES, type CaptureBrowser } from "@/lib/web-capture";
import CaptureGallery from "./capture-gallery";
import { useCaptureGallery } from "./use-capture-gallery";
import { useCaptureOutput } from "./use-capture-output";
import { useCaptureRun } from "./use-capture-run";
import { useManualUpload } from "./use-manual-upload";

// Step 2, "Capture": a live page captured in Chrome or Edge at the chosen
// frame's size, or an uploaded screenshot, stored in the user's folder of
// "web-extracts"; the gallery of the newest ten, from which the Compare
// step's capture is chosen.
export default function WebCapturePanel({ userEmail, onNavigateBack, onNavigateNext }: StepPanelProps) {
  const gallery = useCaptureGallery(userEmail);
  const { output, writer } = useCaptureOutput();
  const { address, setAddress, capturing, lastCommand, startCapture, frameChosen } = useCaptureRun(userEmail, writer, gallery.reload);
  const { uploading, uploadStatus, uploadFromPicker } = useManualUpload(userEmail, writer, gallery.reload);
  const picker = useRef<HTMLInputElement>(null);

  const buttonsDisabled = capturing || address.trim() === "";
  const launchButton = (browser: CaptureBrowser, logo: string) => (
    <button
      type="button"
      disabled={buttonsDisabled}
      onClick={() => void startCapture(browser)}
      className="flex flex-1 items-center justify-center gap-2 rounded-lg border border-gray-300 bg-white px-4 py-2.5 text-gray-800 hover:bg-gray-50 disabled:cursor-not-allowed disabled:opacity-50 dark:border-gray-700 dark:bg-gray-800 dark:text-gray-100 dark:hover:bg-gray-700"
    >
      <img src={logo} alt={BROWSER_NAMES[browser]} className="h-5 w-5" />
      {capturing ? `Launching ${BROWSER_NAMES[browser]}...` : `Launch ${BROWSER_NAMES[browser]}`}
    </button>
  );

  // The card has a border and no blurred shadow: without a GPU the view draws
  // on the CPU, where the blur of a card this tall made the step's first
  // frame take longer than the gallery's listing.
  return (
    <section className="rounded-xl border border-gray-200 bg-white p-8 dark:border-gray-800 dark:bg-gray-900">
      <h2 className="text-2xl text-gray-900 dark:text-gray-100">Web Capture</h2>
      <p className="mt-1 text-sm text-gray-500 dark:text-gray-400">
        Capture web screenshots with custom width and length from Figma extract
      </p>

      {!frameChosen && (
        <div role="note" className="mt-6 rounded-lg border border-yellow-300 bg-yellow-50 p-4 dark:border-yellow-700 dark:bg-yellow-900/30">
          <p className="text-yellow-800 dark:text-yellow-200">No Dimensions Selected</p>
          <p className="mt-1 text-sm text-yellow-700 dark:text-yellow-300">
            Go to the Figma Extractor tab and select an image to set the capture width and length. Default width (1512px) and
            no length limit will be used.
          </p>
        </div>
      )}

      <label htmlFor="capture-url" className="mt-6 block text-sm text-gray-700 dark:text-gray-300">
        Website URL
      </label>
      <input
        id="capture-url"
        type="text"
        value={address}
        placeholder="https://example.com"
        disabled={capturing}
        onChange={(event) => setAddress(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !capturing) void startCapture("chrome");
        }}
        className="mt-1 w-full rounded-lg border border-gray-300 bg-white px-3 py-2 text-gray-900 focus:border-cyan-500 focus:outline-none disabled:opacity-60 dark:border-gray-700 dark:bg-gray-800 dark:text-gray-100"
      />
      <div className="mt-4 flex gap-3">
        {launchButton("chrome", "/sample-images/google 1.svg")}
        {launchButton("edge", "/sample-images/microsoft 1.svg")}
      </div>

      <div className="mt-6 border-t border-gray-200 pt-6 dark:border-gray-800">
        <p className="text-gray-800 dark:text-gray-200">Or upload an existing screenshot</p>
        <p className="text-sm text-gray-500 dark:text-gray-400">Supports PNG, JPG, JPEG, SVG</p>
        <input
          ref={picker}
          type="file"
          accept={ACCEPTED_UPLOAD_TYPES.join(",")}
          className="hidden"
          data-testid="upload-picker"
          onChange={(event) => void uploadFromPicker(event.currentTarget)}
        />
        <button
          type="button"
          disabled={uploading}
          onClick={() => picker.current?.click()}
          className="mt-3 rounded-lg bg-cyan-700 px-4 py-2 text-white hover:bg-cyan-800 disabled:pointer-events-none disabled:opacity-50"
        >
          {uploading ? "Uploading..." : "Upload Image"}
        </button>
        {uploadStatus && (
          <p role="status" data-testid="upload-status" className="mt-3 flex items-center gap-2 text-sm text-gray-600 dark:text-gray-300">
            <Spinner className="h-4 w-4 text-cyan-600" />
            {uploadStatus}
          </p>
        )}
      </div>

      {lastCommand && (
        <div className="mt-6">
          <p className="text-sm text-gray-700 dark:text-gray-300">Last Command:</p>
          <code data-testid="last-command" className="mt-1 block break-all font-mono text-xs text-gray-600 dark:text-gray-400">
            {lastCommand}
          </code>
        </div>
      )}
      {output && (
        <pre
          data-testid="capture-output"
          className="mt-4 max-h-96 overflow-auto whitespace-pre-wrap break-words rounded-lg bg-gray-900 p-4 font-mono text-sm text-green-400"
        >
          {output}
        </pre>
      )}

      <CaptureGallery
        hasService={gallery.hasService}
        entries={gallery.entries}
        loading={gallery.loading}
        error={gallery.error}
        selected={gallery.selected}
        onSelect={gallery.select}
      />

      <StepFooter onNavigateBack={onNavigateBack} onNavigateNext={onNavigateNext} />
    </section>
  );
}
