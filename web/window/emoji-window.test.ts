// Emoji in the real app window (build/quorvend-road under the window
// harness): the capture output, the help tabs and the developer pages use
// them, and a machine without a colour emoji font draws each as the
// missing-glyph box. The page draws, in its own font stack, an emoji and a
// code point no font has; the emoji's ink must be coloured and its own, the
// box's is neither.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStandIns, type StandIns } from "../../tests/standins/standins.mjs";
import { startWindow, type AppWindow } from "../../tests/standins/window-harness.mjs";
import { ROAD } from "../../tests/standins/road.mjs";

let standins: StandIns;
let window: AppWindow;

beforeAll(async () => {
  standins = await startStandIns();
  window = await startWindow({ standins });
});

afterAll(async () => {
  await window?.close();
  await standins?.stop();
});

interface Ink {
  width: number;
  inked: number;
  coloured: number;
  signature: string;
}

// Draws `text` in black at 64 px in the page's font stack and reads what
// was drawn: the advance width, how many pixels got ink, how many of those
// are coloured (not a shade of grey), and a coarse picture of the ink.
const DRAW = `
  const text = arguments[0];
  const canvas = document.createElement("canvas");
  canvas.width = 128;
  canvas.height = 128;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  context.font = "64px " + getComputedStyle(document.body).fontFamily;
  context.fillStyle = "#000";
  context.textBaseline = "top";
  context.fillText(text, 16, 16);
  const { data } = context.getImageData(0, 0, 128, 128);
  let inked = 0, coloured = 0, signature = "";
  for (let i = 0; i < data.length; i += 4) {
    const [r, g, b, a] = [data[i], data[i + 1], data[i + 2], data[i + 3]];
    if (a > 32) inked++;
    if (a > 32 && Math.max(r, g, b) - Math.min(r, g, b) > 48) coloured++;
    const pixel = i / 4;
    if (pixel % 8 === 0 && Math.floor(pixel / 128) % 8 === 0) signature += a > 32 ? "#" : ".";
  }
  return { width: context.measureText(text).width, inked, coloured, signature };
`;

describe("emoji in the window", () => {
  it("draws the output lines' emoji as coloured glyphs, not the missing-glyph box", async () => {
    await window.navigate(`${ROAD.windowOrigin}/help/`);
    // A code point assigned to nothing: every font lacks it, so it shows
    // what a missing glyph looks like here.
    const missing = await window.execute<Ink>(DRAW, "\u0378");
    expect(missing.coloured).toBe(0);
    for (const emoji of ["🚀", "✅", "📤", "🧹", "🔄"]) {
      const drawn = await window.execute<Ink>(DRAW, emoji);
      expect(drawn.width, emoji).toBeGreaterThan(32);
      expect(drawn.inked, emoji).toBeGreaterThan(400);
      // A colour font's glyph; the box is drawn in the text's black.
      expect(drawn.coloured, emoji).toBeGreaterThan(drawn.inked / 4);
      expect(drawn.signature, emoji).not.toBe(missing.signature);
    }
  });
});
