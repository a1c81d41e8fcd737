"use client";

import { useCallback, useState } from "react";
import { CAPTURE_CONTAINER, isAcceptedUploadType, kibText, manualUploadName } from "@/lib/web-capture";
import { failureText } from "@/services/backend-api";
import { captureUploadTarget, NO_UPLOAD_EMAIL, type UploadTarget } from "@/services/capture-upload";
import { uploadBytesToAzure } from "@/services/host-commands";
import { pauseBeforeReload } from "./use-capture-gallery";
import type { CaptureOutputWriter } from "./use-capture-output";

// What a manual upload asks of the SAS information, the host and the
// gallery.
export interface ManualUploadSteps {
  uploadTarget(userEmail: string): Promise<UploadTarget>;
  uploadBytes(args: { folderUrl: string; filename: string; sasToken: string; data: Uint8Array; contentType: string }): Promise<unknown>;
  reloadGallery(): Promise<boolean>;
}

// The busy flag and the one-line status of an upload.
export interface ManualUploadProgress {
  setUploading(uploading: boolean): void;
  setStatus(status: string): void;
}

// A chosen file stored in the user's folder under a stamped name: refused
// before anything starts when it is no image or there is no e-mail; any
// failure after the start ends the output with "Upload failed". The caller
// ends the busy state and empties the picker, whatever happened.
export async function uploadChosenFile(
  file: File,
  userEmail: string | undefined,
  steps: ManualUploadSteps,
  output: CaptureOutputWriter,
  progress: ManualUploadProgress,
): Promise<void> {
  if (!isAcceptedUploadType(file.type)) {
    output.replace("❌ Error: Please select a valid image file (PNG, JPG, JPEG, or SVG)");
    return;
  }
  if (!userEmail) {
    output.replace(`❌ Error: ${NO_UPLOAD_EMAIL}`);
    return;
  }
  progress.setUploading(true);
  progress.setStatus("Reading file...");
  output.replace(
    ["📤 Manual Upload Started", `   File: ${file.name}`, `   Size: ${kibText(file.size)}`, `   Type: ${file.type}`].join("\n"),
  );
  try {
    progress.setStatus("Reading file data...");
    const data = new Uint8Array(await file.arrayBuffer());
    const filename = manualUploadName(file.name, file.type, new Date());
    progress.setStatus("Fetching SAS token...");
    output.appendAfterBlank("🔑 Fetching SAS token...");
    const target = await steps.uploadTarget(userEmail);
    progress.setStatus("Uploading to Azure...");
    output.appendLine("📤 Uploading to Azure Blob Storage...");
    await steps.uploadBytes({ folderUrl: target.folderUrl, filename, sasToken: target.sasToken, data, contentType: file.type });
    console.log(`✅ Stored ${filename} in ${CAPTURE_CONTAINER}`);
    output.appendLine("✅ Upload successful!");
    progress.setStatus("");
    await pauseBeforeReload();
    output.appendLine("🔄 Refreshing gallery...");
    await steps.reloadGallery();
    output.appendLine("✅ Gallery refreshed with new image");
  } catch (reason) {
    output.appendLine(`❌ Upload failed: ${failureText(reason)}`);
  }
}

// The upload of a file chosen in the picker behind "Upload Image".
export function useManualUpload(userEmail: string | undefined, output: CaptureOutputWriter, reloadGallery: () => Promise<boolean>) {
  const [uploading, setUploading] = useState(false);
  const [uploadStatus, setUploadStatus] = useState("");

  const uploadFromPicker = useCallback(
    async (input: HTMLInputElement) => {
      const file = input.files?.[0];
      if (!file) return;
      const steps: ManualUploadSteps = {
        uploadTarget: (email) => captureUploadTarget(email, { screenshot: false }),
        uploadBytes: uploadBytesToAzure,
        reloadGallery,
      };
      try {
        await uploadChosenFile(file, userEmail, steps, output, { setUploading, setStatus: setUploadStatus });
      } finally {
        setUploading(false);
        setUploadStatus("");
        // Emptied, so the same file can be chosen again.
        input.value = "";
      }
    },
    [userEmail, output, reloadGallery],
  );

  return { uploading, uploadStatus, uploadFromPicker };
}
