#!/usr/bin/env python3
"""Draws the 30x30 close crosses of the dialog title strip (plain and hovered)."""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 30
HALF_ARM = 6.0      # half the length of each stroke, in pixels
HALF_WIDTH = 0.9    # half the stroke width


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def cross(rgb):
    c = SIZE / 2.0
    a, b = c - HALF_ARM, c + HALF_ARM
    rows = []
    for y in range(SIZE):
        row = bytearray([0])  # filter: none
        for x in range(SIZE):
            px, py = x + 0.5, y + 0.5
            d = min(segment_distance(px, py, a, a, b, b), segment_distance(px, py, a, b, b, a))
            cover = max(0.0, min(1.0, HALF_WIDTH + 0.5 - d))
            row += bytes(rgb) + bytes([round(255 * cover)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    (out / "close.png").write_bytes(png(cross((0xB4, 0xB4, 0xB4))))
    (out / "close_highlight.png").write_bytes(png(cross((0xFF, 0xFF, 0xFF))))


if __name__ == "__main__":
    main()
