// The natural pixel size of an image address, loaded off screen. An image
// that fails to load, or has not loaded within the time limit, has no size.
// A second resolve is ignored, so a load event after the size was read at
// once changes nothing.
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
    const measured = () => done(image.naturalWidth > 0 ? { width: image.naturalWidth, height: image.naturalHeight } : null);
    image.onload = measured;
    image.onerror = () => done(null);
    image.src = url;
    // An image the browser holds already is complete at once: its size
    // needs no wait for a load event, which comes a task (often a frame)
    // later.
    if (image.complete) measured();
  });
}
