"use client";

import { useCallback, useEffect, useRef, useState } from "react";
import { COMPARISON_CONTAINER, comparisonEntries, comparisonFileKind, comparisonFileName, type ComparisonFile } from "@/lib/layout-comparison";
import { failureText } from "@/services/backend-api";
import { createNativeAzureBlobService, NativeAzureBlobLogger, type NativeAzureBlobService } from "@/services/native-azure-blob-service";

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

// A comparison's output files in "comparisons-done", read through a blob
// service made for the e-mail (again whenever it changes).
export function useComparisonFiles(userEmail: string | undefined) {
  const [files, setFiles] = useState<ComparisonFile[]>([]);
  const [loading, setLoading] = useState(false);
  const blobService = useRef<NativeAzureBlobService | null>(null);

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

  // Reads the files under `outputFolder`; nothing without a blob service.
  const load = useCallback(async (outputFolder: string) => {
    const service = blobService.current;
    if (!service) return;
    setLoading(true);
    setFiles([]);
    try {
      const read = await readComparisonFiles(service, outputFolder);
      setFiles(read);
      NativeAzureBlobLogger.info(`Loaded ${read.length} comparison files`);
    } catch (reason) {
      NativeAzureBlobLogger.error("Failed to load comparison files", failureText(reason));
    } finally {
      setLoading(false);
    }
  }, []);

  const clear = useCallback(() => setFiles([]), []);

  return { files, loading, load, clear };
}
