#!/usr/bin/env python3
"""Draws the small flat icons of the main window's bars, pop-ups and play list.

Each icon is a list of shapes (filled polygons, strokes, circles) in one colour,
rasterised with 4x4 supersampling into an RGBA PNG.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

GREY = (0xB4, 0xB4, 0xB4)
WHITE = (0xFF, 0xFF, 0xFF)
YELLOW = (0xFF, 0xE8, 0x07)
DARK = (0x33, 0x33, 0x33)


def inside_polygon(px, py, pts):
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def segment_distance(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def covered(px, py, shape):
    kind = shape[0]
    if kind == "poly":
        return inside_polygon(px, py, shape[1])
    if kind == "line":  # ("line", (a, b), half width)
        return segment_distance(px, py, *shape[1]) <= shape[2]
    if kind == "disc":  # ("disc", (cx, cy), r)
        return math.hypot(px - shape[1][0], py - shape[1][1]) <= shape[2]
    if kind == "ring":  # ("ring", (cx, cy), r, half width)
        return abs(math.hypot(px - shape[1][0], py - shape[1][1]) - shape[2]) <= shape[3]
    if kind == "rect":  # ("rect", x0, y0, x1, y1)
        return shape[1] <= px <= shape[3] and shape[2] <= py <= shape[4]
    if kind == "frame":  # ("frame", x0, y0, x1, y1, width)
        _, x0, y0, x1, y1, w = shape
        inner = x0 + w <= px <= x1 - w and y0 + w <= py <= y1 - w
        return x0 <= px <= x1 and y0 <= py <= y1 and not inner
    raise ValueError(kind)


def render(width, height, layers):
    """layers: list of (rgb, [shapes]); later layers paint over earlier ones."""
    rows = []
    n = 4
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            pixel = (0, 0, 0, 0)
            for rgb, shapes in layers:
                hits = 0
                for sy in range(n):
                    for sx in range(n):
                        px, py = x + (sx + 0.5) / n, y + (sy + 0.5) / n
                        if any(covered(px, py, s) for s in shapes):
                            hits += 1
                if hits:
                    a = hits / (n * n)
                    base_a = pixel[3] / 255
                    out_a = a + base_a * (1 - a)
                    mix = [round((c * a + b * base_a * (1 - a)) / out_a) for c, b in zip(rgb, pixel[:3])]
                    pixel = (*mix, round(out_a * 255))
            row += bytes(pixel)
        rows.append(bytes(row))
    return png(width, height, b"".join(rows))


def png(width, height, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def plus(size, arm, half):
    c = size / 2
    return [("line", ((c - arm, c), (c + arm, c)), half), ("line", ((c, c - arm), (c, c + arm)), half)]


def cross(size, arm, half):
    c = size / 2
    return [("line", ((c - arm, c - arm), (c + arm, c + arm)), half),
            ("line", ((c - arm, c + arm), (c + arm, c - arm)), half)]


ICONS = {
    # play list
    "play_hover.png": (16, 18, [(YELLOW, [("poly", [(4, 3), (14, 9), (4, 15)])])]),
    "add_file.png": (22, 22, [(GREY, [("ring", (11, 11), 9.5, 0.8)] + plus(22, 5, 0.8))]),
    "add_file_hover.png": (22, 22, [(WHITE, [("ring", (11, 11), 9.5, 0.8)] + plus(22, 5, 0.8))]),
    "del_file.png": (16, 16, [(GREY, cross(16, 4.5, 0.8))]),
    "del_file_hover.png": (16, 16, [(WHITE, cross(16, 4.5, 0.8))]),
    # open-URL dialog
    "arrow.png": (9, 6, [((0x66, 0x66, 0x66), [("poly", [(0, 0.5), (9, 0.5), (4.5, 5.5)])])]),
    "checkbox_unchecked.png": (16, 16, [((0xB6, 0xB6, 0xB6), [("frame", 1, 1, 15, 15, 1)])]),
    "checkbox_checked.png": (16, 16, [((0xFF, 0xD5, 0x00), [("rect", 1, 1, 15, 15)]),
                                      (DARK, [("line", ((4, 8), (7, 11)), 0.9),
                                              ("line", ((7, 11), (12, 5)), 0.9)])]),
}


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    only = set(sys.argv[2:])
    for name, (w, h, layers) in ICONS.items():
        if not only or name in only:
            (out / name).write_bytes(render(w, h, layers))


if __name__ == "__main__":
    main()
