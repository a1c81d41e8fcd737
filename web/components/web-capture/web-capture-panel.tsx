"use client";

import { useCallback, useEffect, useRef, useState, type ChangeEvent } from "react";
import { useAppContext } from "@/components/app-provider";
import { Spinner } from "@/components/workspace/icons";
import { StepFooter, type StepPanelProps } from "@/components/workspace/step-panel";
import { measureImage } from "@/lib/measure-image";
import {
  ACCEPTED_UPLOAD_TYPES,
  BROWSER_NAMES,
  CAPTURE_CONTAINER,
  captureSize,
  capturePath,
  displayCommandLine,
  extractScreenshotPath,
  galleryImages,
  isAcceptedUploadType,
  kibText,
  launchingLine,
  manualUploadName,
  normalizeCaptureUrl,
  type CaptureBrowser,
} from "@/lib/web-capture";
import { failureText } from "@/services/backend-api";
import { captureUploadTarget, NO_UPLOAD_EMAIL } from "@/services/capture-upload";
import {
  captureWithChrome,
  captureWithEdge,
  deleteLocalFile,
  uploadBytesToAzure,
  uploadScreenshotToAzure,
} from "@/services/host-commands";
import { createNativeAzureBlobService, NativeAzureBlobLogger, type NativeAzureBlobService } from "@/services/native-azure-blob-service";
import CaptureGallery, { type GalleryEntry } from "./capture-gallery";

// The pause between a stored image and the gallery's reload.
const RELOAD_PAUSE_MS = 1000;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The gallery's entries of one listing, each with its image's natural size
// once every measurement has settled.
async function measuredGallery(service: NativeAzureBlobService): Promise<GalleryEntry[]> {
  const images = galleryImages(await service.listBlobsDetailed(CAPTURE_CONTAINER));
  return Promise.all(
    images.map(async (entry) => {
      const size = await measureImage(entry.url);
      return size ? { ...entry, ...size } : { ...entry };
    }),
  );
}

// Step 2, "Capture": a live page captured in Chrome or Edge at the chosen
// frame's size, or an uploaded screenshot, stored in the user's folder of
// "web-extracts"; the gallery of the newest ten, from which the Compare
// step's capture is chosen.
export default function WebCapturePanel({ userEmail, onNavigateBack, onNavigateNext }: StepPanelProps) {
  const {
    selectedImageWidth,
    selectedImageHeight,
    setSelectedWebCaptureImagePath,
    setSelectedWebCaptureImageMetadata,
  } = useAppContext();
  const [address, setAddress] = useState("");
  const [capturing, setCapturing] = useState(false);
  const [output, setOutput] = useState("");
  const [lastCommand, setLastCommand] = useState("");
  const [galleryEntries, setGalleryEntries] = useState<GalleryEntry[]>([]);
  const [galleryLoading, setGalleryLoading] = useState(false);
  const [galleryError, setGalleryError] = useState("");
  const [selected, setSelected] = useState<GalleryEntry | null>(null);
  const [blobService, setBlobService] = useState<NativeAzureBlobService | null>(null);
  const [uploading, setUploading] = useState(false);
  const [uploadStatus, setUploadStatus] = useState("");
  const picker = useRef<HTMLInputElement>(null);
  // The sequences outlive a render: they reload through the service of the
  // moment they reach their reload.
  const serviceRef = useRef<NativeAzureBlobService | null>(null);

  // Lines are added to the output as it stands at that moment: a capture and
  // an upload may write at once.
  const appendLine = useCallback((line: string) => setOutput((text) => `${text}\n${line}`), []);
  const appendAfterBlank = useCallback((line: string) => setOutput((text) => `${text}\n\n${line}`), []);

  const loadCaptureGallery = useCallback(async (service: NativeAzureBlobService) => {
    setGalleryLoading(true);
    setGalleryError("");
    try {
      NativeAzureBlobLogger.info(`Loading capture gallery from ${CAPTURE_CONTAINER}`);
      const entries = await measuredGallery(service);
      setGalleryEntries(entries);
      NativeAzureBlobLogger.success(`Loaded ${entries.length} gallery images`);
    } catch (reason) {
      NativeAzureBlobLogger.error("Failed to load capture gallery", failureText(reason));
      setGalleryError(`Failed to load images: ${failureText(reason)}`);
    } finally {
      setGalleryLoading(false);
    }
  }, []);

  useEffect(() => {
    if (!userEmail) return;
    let service: NativeAzureBlobService;
    try {
      service = createNativeAzureBlobService(userEmail);
    } catch (reason) {
      NativeAzureBlobLogger.error("Could not make the blob service", failureText(reason));
      setGalleryError(`Failed to load images: ${failureText(reason)}`);
      return;
    }
    serviceRef.current = service;
    setBlobService(service);
    void loadCaptureGallery(service);
  }, [userEmail, loadCaptureGallery]);

  const reloadGallery = useCallback(async (): Promise<boolean> => {
    const service = serviceRef.current;
    if (!service) return false;
    await loadCaptureGallery(service);
    return true;
  }, [loadCaptureGallery]);

  const uploadToAzure = useCallback(
    async (screenshotPath: string) => {
      const target = await captureUploadTarget(userEmail, { screenshot: true });
      return uploadScreenshotToAzure({ screenshotPath, folderUrl: target.folderUrl, sasToken: target.sasToken });
    },
    [userEmail],
  );

  const startCapture = useCallback(
    async (browser: CaptureBrowser) => {
      if (address.trim() === "") {
        setOutput("❌ Error: Please enter a URL");
        return;
      }
      setCapturing(true);
      setOutput(launchingLine(browser, selectedImageWidth, selectedImageHeight));
      const url = normalizeCaptureUrl(address);
      const size = captureSize(selectedImageWidth, selectedImageHeight);
      setLastCommand(displayCommandLine(browser, url, size));
      console.log(`📸 ${BROWSER_NAMES[browser]} capture of ${url} at width ${size.width}, length ${size.length ?? "unlimited"}`);
      try {
        let captured: string;
        try {
          captured = await (browser === "chrome" ? captureWithChrome : captureWithEdge)({ url, ...size });
        } catch (reason) {
          setOutput(`❌ Error: ${failureText(reason)}`);
          return;
        }
        setOutput(`✅ Capture Success!\n\n${captured}`);
        const path = extractScreenshotPath(captured);
        if (path === null) {
          appendAfterBlank("⚠️ Could not find screenshot path in output for upload");
          return;
        }
        appendAfterBlank("📤 Uploading screenshot to Azure Blob Storage...");
        appendLine(`   Path: ${path}`);
        let uploaded: string;
        try {
          uploaded = await uploadToAzure(path);
        } catch (reason) {
          appendLine(`⚠️ Upload failed: ${failureText(reason)}`);
          return;
        }
        appendLine(`✅ ${uploaded}`);
        try {
          appendLine(`🧹 ${await deleteLocalFile(path)}`);
        } catch (reason) {
          console.warn("⚠️ Could not delete the local screenshot:", failureText(reason));
        }
        await pause(RELOAD_PAUSE_MS);
        if (await reloadGallery()) appendLine("🔄 Gallery refreshed with new capture");
      } finally {
        setCapturing(false);
      }
    },
    [address, selectedImageWidth, selectedImageHeight, appendLine, appendAfterBlank, uploadToAzure, reloadGallery],
  );

  const handleManualUpload = useCallback(
    async (event: ChangeEvent<HTMLInputElement>) => {
      const input = event.currentTarget;
      const file = input.files?.[0];
      if (!file) return;
      try {
        if (!isAcceptedUploadType(file.type)) {
          setOutput("❌ Error: Please select a valid image file (PNG, JPG, JPEG, or SVG)");
          return;
        }
        if (!userEmail) {
          setOutput(`❌ Error: ${NO_UPLOAD_EMAIL}`);
          return;
        }
        setUploading(true);
        setUploadStatus("Reading file...");
        setOutput(
          ["📤 Manual Upload Started", `   File: ${file.name}`, `   Size: ${kibText(file.size)}`, `   Type: ${file.type}`].join("\n"),
        );
        try {
          setUploadStatus("Reading file data...");
          const data = new Uint8Array(await file.arrayBuffer());
          const filename = manualUploadName(file.name, file.type, new Date());
          setUploadStatus("Fetching SAS token...");
          appendAfterBlank("🔑 Fetching SAS token...");
          const target = await captureUploadTarget(userEmail, { screenshot: false });
          setUploadStatus("Uploading to Azure...");
          appendLine("📤 Uploading to Azure Blob Storage...");
          await uploadBytesToAzure({ folderUrl: target.folderUrl, filename, sasToken: target.sasToken, data, contentType: file.type });
          console.log(`✅ Stored ${filename} in ${CAPTURE_CONTAINER}`);
          appendLine("✅ Upload successful!");
          setUploadStatus("");
          await pause(RELOAD_PAUSE_MS);
          appendLine("🔄 Refreshing gallery...");
          await reloadGallery();
          appendLine("✅ Gallery refreshed with new image");
        } catch (reason) {
          appendLine(`❌ Upload failed: ${failureText(reason)}`);
        }
      } finally {
        setUploading(false);
        setUploadStatus("");
        // Emptied, so the same file can be chosen again.
        input.value = "";
      }
    },
    [userEmail, appendLine, appendAfterBlank, reloadGallery],
  );

  const selectCapture = useCallback(
    (entry: GalleryEntry) => {
      if (selected?.url === entry.url) return;
      setSelected(entry);
      setSelectedWebCaptureImageMetadata({
        name: entry.name,
        ...(entry.width !== undefined && entry.height !== undefined ? { width: entry.width, height: entry.height } : {}),
        size: entry.size,
        lastModified: entry.lastModified,
        url: entry.url,
        contentType: entry.contentType,
      });
      setSelectedWebCaptureImagePath(capturePath(entry.name));
    },
    [selected, setSelectedWebCaptureImageMetadata, setSelectedWebCaptureImagePath],
  );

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

  return (
    <section className="rounded-xl border border-gray-200 bg-white p-8 shadow-sm dark:border-gray-800 dark:bg-gray-900">
      <h2 className="text-2xl text-gray-900 dark:text-gray-100">Web Capture</h2>
      <p className="mt-1 text-sm text-gray-500 dark:text-gray-400">
        Capture web screenshots with custom width and length from Figma extract
      </p>

      {!selectedImageWidth && (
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
          onChange={(event) => void handleManualUpload(event)}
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
        hasService={blobService !== null}
        entries={galleryEntries}
        loading={galleryLoading}
        error={galleryError}
        selected={selected}
        onSelect={selectCapture}
      />

      <StepFooter onNavigateBack={onNavigateBack} onNavigateNext={onNavigateNext} />
    </section>
  );
}
