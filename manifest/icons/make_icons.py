#!/usr/bin/env python3
"""Draws the application icons: the lightning-bolt glyph stroked white on a
rounded square filled with the brand gradient (#F5740F to #D66509).

Writes the PNG sizes the manifest names, icon.ico (16, 32, 48 and 256
pixels, PNG entries) and icon.icns, plus the web front-end's favicon.ico.
Pure Python (zlib only) so it runs on any machine; the outputs are
committed, so the build never runs it."""
import math
import struct
import sys
import zlib
from pathlib import Path

BOLT = [(13, 10), (13, 3), (4, 14), (11, 14), (11, 21), (20, 10), (13, 10)]
START = (0xF5, 0x74, 0x0F)
END = (0xD6, 0x65, 0x09)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def sample(u, v):
    """Colour at (u, v) in 0..1 coordinates: RGBA tuple."""
    radius = 0.22
    cu = min(max(u, radius), 1 - radius)
    cv = min(max(v, radius), 1 - radius)
    if math.hypot(u - cu, v - cv) > radius:
        return (0, 0, 0, 0)
    # The glyph spans 60% of the square, centred; 24 x 24 view box.
    gx = (u - 0.2) / 0.6 * 24
    gy = (v - 0.2) / 0.6 * 24
    d = min(segment_distance(gx, gy, *BOLT[i], *BOLT[i + 1]) for i in range(len(BOLT) - 1))
    if d <= 1.0:
        return (255, 255, 255, 255)
    t = (u + v) / 2
    return tuple(round(START[i] + (END[i] - START[i]) * t) for i in range(3)) + (255,)


def render(size):
    n = 4  # supersampling per axis
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = sample((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3]:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    rows = render(size)
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    here = Path(__file__).resolve().parent
    pngs = {s: png(s) for s in (16, 32, 48, 64, 128, 256, 512)}
    (here / "32x32.png").write_bytes(pngs[32])
    (here / "128x128.png").write_bytes(pngs[128])
    (here / "128x128@2x.png").write_bytes(pngs[256])
    icon_ico = ico([(s, pngs[s]) for s in (16, 32, 48, 256)])
    (here / "icon.ico").write_bytes(icon_ico)
    (here / "icon.icns").write_bytes(icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"icp6", pngs[64]),
                                           (b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[512])]))
    favicon = here.parent.parent / "web" / "app" / "favicon.ico"
    favicon.write_bytes(icon_ico)


if __name__ == "__main__":
    sys.exit(main())
