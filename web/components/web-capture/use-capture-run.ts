"use client";

import { useCallback, useState } from "react";
import { useAppContext } from "@/components/app-provider";
import {
  BROWSER_NAMES,
  captureSize,
  displayCommandLine,
  extractScreenshotPath,
  launchingLine,
  normalizeCaptureUrl,
  type CaptureBrowser,
  type CaptureSize,
} from "@/lib/web-capture";
import { failureText } from "@/services/backend-api";
import { captureUploadTarget } from "@/services/capture-upload";
import { captureWithChrome, captureWithEdge, deleteLocalFile, uploadScreenshotToAzure, type CaptureArgs } from "@/services/host-commands";
import { pauseBeforeReload } from "./use-capture-gallery";
import type { CaptureOutputWriter } from "./use-capture-output";

// What a capture asks of the host and of the gallery.
export interface CaptureSteps {
  capture(browser: CaptureBrowser, request: CaptureArgs): Promise<string>;
  // Stores the PNG at the path; answers the host's result text.
  upload(screenshotPath: string): Promise<string>;
  deleteLocalFile(path: string): Promise<string>;
  // False when there is no gallery to reload.
  reloadGallery(): Promise<boolean>;
}

// A capture once it is under way: the capture itself, the upload of the PNG
// its output names, the local file's deletion only after a stored upload,
// and the gallery's reload after a pause. A failed deletion leaves the file
// and still reloads; a failed upload keeps the file and reloads nothing.
export async function captureAndStore(
  browser: CaptureBrowser,
  url: string,
  size: CaptureSize,
  steps: CaptureSteps,
  output: CaptureOutputWriter,
): Promise<void> {
  let captured: string;
  try {
    captured = await steps.capture(browser, { url, ...size });
  } catch (reason) {
    output.replace(`❌ Error: ${failureText(reason)}`);
    return;
  }
  output.replace(`✅ Capture Success!\n\n${captured}`);
  const path = extractScreenshotPath(captured);
  if (path === null) {
    output.appendAfterBlank("⚠️ Could not find screenshot path in output for upload");
    return;
  }
  output.appendAfterBlank("📤 Uploading screenshot to Azure Blob Storage...");
  output.appendLine(`   Path: ${path}`);
  let uploaded: string;
  try {
    uploaded = await steps.upload(path);
  } catch (reason) {
    output.appendLine(`⚠️ Upload failed: ${failureText(reason)}`);
    return;
  }
  output.appendLine(`✅ ${uploaded}`);
  try {
    output.appendLine(`🧹 ${await steps.deleteLocalFile(path)}`);
  } catch (reason) {
    console.warn("⚠️ Could not delete the local screenshot:", failureText(reason));
  }
  await pauseBeforeReload();
  if (await steps.reloadGallery()) output.appendLine("🔄 Gallery refreshed with new capture");
}

// The address field and a capture in Chrome or Edge at the chosen frame's
// size: busy from the start to the end of the gallery's reload.
export function useCaptureRun(userEmail: string | undefined, output: CaptureOutputWriter, reloadGallery: () => Promise<boolean>) {
  const { selectedImageWidth, selectedImageHeight } = useAppContext();
  const [address, setAddress] = useState("");
  const [capturing, setCapturing] = useState(false);
  const [lastCommand, setLastCommand] = useState("");

  const startCapture = useCallback(
    async (browser: CaptureBrowser) => {
      if (address.trim() === "") {
        output.replace("❌ Error: Please enter a URL");
        return;
      }
      setCapturing(true);
      output.replace(launchingLine(browser, selectedImageWidth, selectedImageHeight));
      const url = normalizeCaptureUrl(address);
      const size = captureSize(selectedImageWidth, selectedImageHeight);
      setLastCommand(displayCommandLine(browser, url, size));
      console.log(`📸 ${BROWSER_NAMES[browser]} capture of ${url} at width ${size.width}, length ${size.length ?? "unlimited"}`);
      const steps: CaptureSteps = {
        capture: (chosen, request) => (chosen === "chrome" ? captureWithChrome : captureWithEdge)(request),
        upload: async (screenshotPath) => {
          const target = await captureUploadTarget(userEmail, { screenshot: true });
          return uploadScreenshotToAzure({ screenshotPath, folderUrl: target.folderUrl, sasToken: target.sasToken });
        },
        deleteLocalFile,
        reloadGallery,
      };
      try {
        await captureAndStore(browser, url, size, steps, output);
      } finally {
        setCapturing(false);
      }
    },
    [address, selectedImageWidth, selectedImageHeight, userEmail, output, reloadGallery],
  );

  return { address, setAddress, capturing, lastCommand, startCapture, frameChosen: Boolean(selectedImageWidth) };
}
