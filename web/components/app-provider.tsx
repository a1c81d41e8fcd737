"use client";

import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

// One chosen image as the workspace steps pass it on: the listing entry's
// fields and the image's measured natural size.
export interface ImageMetadata {
  name: string;
  width?: number;
  height?: number;
  size: number;
  lastModified: string;
  url: string;
  contentType: string;
}

export interface WorkspaceSelection {
  // The chosen frame's pixel size: the Capture step's width and length.
  selectedImageWidth: number | null;
  selectedImageHeight: number | null;
  selectedImageMetadata: ImageMetadata | null;
  // "figma-extracts/" and the frame's blob name.
  selectedFigmaImagePath: string | null;
  selectedFigmaImageMetadata: ImageMetadata | null;
  // "web-extracts/" and the capture's blob name.
  selectedWebCaptureImagePath: string | null;
  selectedWebCaptureImageMetadata: ImageMetadata | null;
}

export interface AppContextValue extends WorkspaceSelection {
  setSelectedImageWidth(value: number | null): void;
  setSelectedImageHeight(value: number | null): void;
  setSelectedImageMetadata(value: ImageMetadata | null): void;
  setSelectedFigmaImagePath(value: string | null): void;
  setSelectedFigmaImageMetadata(value: ImageMetadata | null): void;
  setSelectedWebCaptureImagePath(value: string | null): void;
  setSelectedWebCaptureImageMetadata(value: ImageMetadata | null): void;
  // Forgets all seven values (another user signed in, or nobody).
  clearSelection(): void;
}

const EMPTY_SELECTION: WorkspaceSelection = {
  selectedImageWidth: null,
  selectedImageHeight: null,
  selectedImageMetadata: null,
  selectedFigmaImagePath: null,
  selectedFigmaImageMetadata: null,
  selectedWebCaptureImagePath: null,
  selectedWebCaptureImageMetadata: null,
};

const AppContext = createContext<AppContextValue | null>(null);

type AppProviderProps = { children: ReactNode };

// The workspace selection: what the Extract and Capture steps chose, for the
// steps after them, for the life of the document. The setters store what
// they are given.
export default function AppProvider({ children }: AppProviderProps) {
  const [selection, setSelection] = useState<WorkspaceSelection>(EMPTY_SELECTION);
  const setter = useCallback(
    <K extends keyof WorkspaceSelection>(key: K) =>
      (value: WorkspaceSelection[K]) =>
        setSelection((old) => (old[key] === value ? old : { ...old, [key]: value })),
    [],
  );
  const setters = useMemo(
    () => ({
      setSelectedImageWidth: setter("selectedImageWidth"),
      setSelectedImageHeight: setter("selectedImageHeight"),
      setSelectedImageMetadata: setter("selectedImageMetadata"),
      setSelectedFigmaImagePath: setter("selectedFigmaImagePath"),
      setSelectedFigmaImageMetadata: setter("selectedFigmaImageMetadata"),
      setSelectedWebCaptureImagePath: setter("selectedWebCaptureImagePath"),
      setSelectedWebCaptureImageMetadata: setter("selectedWebCaptureImageMetadata"),
      clearSelection: () => setSelection(EMPTY_SELECTION),
    }),
    [setter],
  );
  const value = useMemo<AppContextValue>(() => ({ ...selection, ...setters }), [selection, setters]);
  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}

export function useAppContext(): AppContextValue {
  const context = useContext(AppContext);
  if (!context) throw new Error("useAppContext must be used within an AppProvider");
  return context;
}
