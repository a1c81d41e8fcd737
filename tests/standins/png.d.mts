export declare const MAX_PNG_SIDE: number;

export interface PngBlock {
  x: number;
  y: number;
  width: number;
  height: number;
  color: string;
}

/** A real PNG (8-bit RGB) of the given size. */
export declare function makePng(width: number, height: number, options?: { background?: string; blocks?: PngBlock[]; seed?: number }): Buffer;

/** The size in a PNG's header, or null for bytes that are no PNG. */
export declare function pngSize(bytes: Uint8Array): { width: number; height: number } | null;
