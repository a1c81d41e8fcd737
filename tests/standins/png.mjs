// Real PNG files made on the spot (8-bit RGB, one IDAT chunk): a light page
// with a header bar and a few blocks, so a frame looks like a layout and two
// frames of one size still differ in their bytes. `pngSize` reads the size
// back from a PNG's header.
import { crc32, deflateSync } from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
export const MAX_PNG_SIDE = 8192;

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

function rgb(hex) {
  const value = Number.parseInt(hex.replace('#', ''), 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

// `blocks`: rectangles { x, y, width, height, color } over the background,
// in pixels; `seed` shifts the default layout so two images differ.
export function makePng(width, height, { background = '#f8fafc', blocks, seed = 0 } = {}) {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1 || width > MAX_PNG_SIDE || height > MAX_PNG_SIDE) {
    throw new Error(`a PNG needs whole sides from 1 to ${MAX_PNG_SIDE} pixels (got ${width} × ${height})`);
  }
  const layout = blocks ?? defaultLayout(width, height, seed);
  const row = 1 + width * 3;
  const pixels = Buffer.alloc(row * height);
  const [br, bg, bb] = rgb(background);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = y * row + 1 + x * 3;
      pixels[at] = br;
      pixels[at + 1] = bg;
      pixels[at + 2] = bb;
    }
  }
  for (const block of layout) {
    const [r, g, b] = rgb(block.color);
    const x0 = Math.max(0, Math.floor(block.x));
    const y0 = Math.max(0, Math.floor(block.y));
    const x1 = Math.min(width, Math.floor(block.x + block.width));
    const y1 = Math.min(height, Math.floor(block.y + block.height));
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) {
        const at = y * row + 1 + x * 3;
        pixels[at] = r;
        pixels[at + 1] = g;
        pixels[at + 2] = b;
      }
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([SIGNATURE, chunk('IHDR', header), chunk('IDAT', deflateSync(pixels)), chunk('IEND', Buffer.alloc(0))]);
}

function defaultLayout(width, height, seed) {
  const unit = Math.max(1, Math.round(width / 24));
  const shift = (seed % 5) * unit;
  return [
    { x: 0, y: 0, width, height: Math.max(1, Math.round(height / 12)), color: '#f5740f' },
    { x: unit + shift, y: Math.round(height / 6), width: Math.round(width / 2), height: Math.round(height / 10), color: '#1e293b' },
    { x: unit, y: Math.round(height / 3), width: Math.round(width / 3), height: Math.round(height / 4), color: '#38bdf8' },
    { x: Math.round(width / 2), y: Math.round(height / 3) + shift, width: Math.round(width / 3), height: Math.round(height / 4), color: '#a855f7' },
  ];
}

// { width, height } of a PNG, or null when the bytes are not one.
export function pngSize(bytes) {
  const buffer = Buffer.from(bytes);
  if (buffer.length < 24 || !buffer.subarray(0, 8).equals(SIGNATURE) || buffer.toString('ascii', 12, 16) !== 'IHDR') return null;
  return { width: buffer.readUInt32BE(16), height: buffer.readUInt32BE(20) };
}
