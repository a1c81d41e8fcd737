"use client";

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useAppContext } from "@/components/app-provider";
import { measureImage } from "@/lib/measure-image";
import { CAPTURE_CONTAINER, capturePath, galleryImages } from "@/lib/web-capture";
import { failureText } from "@/services/backend-api";
import { createNativeAzureBlobService, NativeAzureBlobLogger, type NativeAzureBlobService } from "@/services/native-azure-blob-service";
import type { GalleryEntry } from "./capture-gallery";

// The pause between a stored image and the gallery's reload.
export const RELOAD_PAUSE_MS = 1000;

export const pauseBeforeReload = () => new Promise<void>((resolve) => setTimeout(resolve, RELOAD_PAUSE_MS));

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

// The blob service for an e-mail, or why none could be made; nothing
// without an e-mail.
type MadeService = { service: NativeAzureBlobService } | { failure: string } | null;

function serviceFor(userEmail: string | undefined): MadeService {
  if (!userEmail) return null;
  try {
    return { service: createNativeAzureBlobService(userEmail) };
  } catch (reason) {
    return { failure: failureText(reason) };
  }
}

// The user's ten newest captures and uploads, listed through a blob service
// made for the e-mail (again whenever it changes), and the one chosen, which
// becomes the workspace's web capture. The service is made as the panel is
// first drawn, and the listing starts right after: the first frame already
// shows the gallery loading, not "Initializing blob service..." a frame
// before it (without a GPU each such frame of the card is drawn again whole).
export function useCaptureGallery(userEmail: string | undefined) {
  const { setSelectedWebCaptureImagePath, setSelectedWebCaptureImageMetadata } = useAppContext();
  const made = useMemo(() => serviceFor(userEmail), [userEmail]);
  const blobService = made !== null && "service" in made ? made.service : null;
  const [entries, setEntries] = useState<GalleryEntry[]>([]);
  const [loading, setLoading] = useState(blobService !== null);
  const [error, setError] = useState("");
  const [selected, setSelected] = useState<GalleryEntry | null>(null);
  // The sequences outlive a render: they reload through the service of the
  // moment they reach their reload.
  const serviceRef = useRef<NativeAzureBlobService | null>(null);

  const load = useCallback(async (service: NativeAzureBlobService) => {
    setLoading(true);
    setError("");
    try {
      NativeAzureBlobLogger.info(`Loading capture gallery from ${CAPTURE_CONTAINER}`);
      const listed = await measuredGallery(service);
      // Drawn at once, in the answer's own task: the list is what the step
      // waits for, and a scheduled render could wait behind a frame.
      flushSync(() => setEntries(listed));
      NativeAzureBlobLogger.success(`Loaded ${listed.length} gallery images`);
    } catch (reason) {
      NativeAzureBlobLogger.error("Failed to load capture gallery", failureText(reason));
      setError(`Failed to load images: ${failureText(reason)}`);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    // The sequences reload through the service the gallery shows, or none.
    serviceRef.current = blobService;
    if (blobService !== null) {
      void load(blobService);
    } else if (made !== null && "failure" in made) {
      NativeAzureBlobLogger.error("Could not make the blob service", made.failure);
      setError(`Failed to load images: ${made.failure}`);
    }
  }, [made, blobService, load]);

  // Lists the gallery again; false when there is no blob service to list
  // with.
  const reload = useCallback(async (): Promise<boolean> => {
    const service = serviceRef.current;
    if (!service) return false;
    await load(service);
    return true;
  }, [load]);

  const select = useCallback(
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

  return { hasService: blobService !== null, entries, loading, error, selected, select, reload };
}
