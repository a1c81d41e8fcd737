"use client";

import { useCallback, useEffect, useRef, useState } from "react";
import { useAppContext, type ImageMetadata } from "@/components/app-provider";
import { galleryEntries, type FrameEntry } from "@/lib/figma-extraction";
import { measureImage } from "@/lib/measure-image";
import { failureText } from "@/services/backend-api";
import { createNativeAzureBlobService, type NativeAzureBlobService } from "@/services/native-azure-blob-service";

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

// The newest frames of the user's folder of "figma-extracts", listed through
// a blob service made for the e-mail (again whenever it changes), and the
// chosen frame, whose size and path become the workspace selection.
export function useFrameGallery(userEmail: string | undefined) {
  const selection = useAppContext();
  const [service, setService] = useState<NativeAzureBlobService | null>(null);
  const [frames, setFrames] = useState<FrameEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [selected, setSelected] = useState<FrameEntry | null>(null);
  // Later listings win over earlier ones that end later.
  const framesLoad = useRef(0);
  const selectedName = useRef<string | null>(null);

  const loadFigmaFrames = useCallback(async (blobs: NativeAzureBlobService) => {
    const load = ++framesLoad.current;
    setLoading(true);
    setError("");
    try {
      const newest = galleryEntries(await blobs.listBlobsDetailed(FIGMA_CONTAINER));
      const sized = await Promise.all(newest.map(measured));
      if (load === framesLoad.current) setFrames(sized);
    } catch (reason) {
      if (load === framesLoad.current) setError(`Failed to load images: ${failureText(reason)}`);
    } finally {
      if (load === framesLoad.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (!userEmail) {
      setService(null);
      return;
    }
    let blobs: NativeAzureBlobService;
    try {
      blobs = createNativeAzureBlobService(userEmail);
    } catch (reason) {
      setService(null);
      setError(`Failed to load images: ${failureText(reason)}`);
      return;
    }
    setService(blobs);
    void loadFigmaFrames(blobs);
  }, [userEmail, loadFigmaFrames]);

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

  return {
    frames,
    loading,
    error,
    selected,
    // Absent while there is no blob service to list with.
    refresh: service ? () => void loadFigmaFrames(service) : undefined,
    select: (frame: FrameEntry) => void selectFigmaFrame(frame),
  };
}
