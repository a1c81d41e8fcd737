// The natural pixel size of an image address, loaded off screen. An image
// that fails to load, or has not loaded within the time limit, has no size.
export interface PixelSize {
  width: number;
  height: number;
}

export const MEASURE_LIMIT_MS = 20000;

export function measureImage(url: string, limitMs = MEASURE_LIMIT_MS): Promise<PixelSize | null> {
  return new Promise((resolve) => {
    const image = new Image();
    const done = (size: PixelSize | null) => {
      clearTimeout(timer);
      image.onload = image.onerror = null;
      resolve(size);
    };
    const timer = setTimeout(() => done(null), limitMs);
    image.onload = () => done(image.naturalWidth > 0 ? { width: image.naturalWidth, height: image.naturalHeight } : null);
    image.onerror = () => done(null);
    image.src = url;
  });
}
