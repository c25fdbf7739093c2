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

def play(w, h, rgb):
    return [(rgb, [("poly", [(w * 0.2, h * 0.1), (w * 0.9, h * 0.5), (w * 0.2, h * 0.9)])])]


def pause(w, h, rgb):
    return [(rgb, [("rect", w * 0.2, h * 0.1, w * 0.4, h * 0.9), ("rect", w * 0.6, h * 0.1, w * 0.8, h * 0.9)])]


def speaker(size, rgb, waves=True):
    """Waves for sound on, a cross for muted."""
    k = size / 22
    shapes = [("poly", [(3 * k, 8 * k), (7 * k, 8 * k), (12 * k, 3.5 * k), (12 * k, 18.5 * k), (7 * k, 14 * k), (3 * k, 14 * k)])]
    if waves:
        shapes += [("line", ((15 * k, 8 * k), (16 * k, 11 * k)), 0.8 * k), ("line", ((16 * k, 11 * k), (15 * k, 14 * k)), 0.8 * k),
                   ("line", ((17.5 * k, 5.5 * k), (19.5 * k, 11 * k)), 0.8 * k), ("line", ((19.5 * k, 11 * k), (17.5 * k, 16.5 * k)), 0.8 * k)]
    else:
        shapes += [("line", ((14.5 * k, 8 * k), (19.5 * k, 14 * k)), 0.8 * k), ("line", ((14.5 * k, 14 * k), (19.5 * k, 8 * k)), 0.8 * k)]
    return [(rgb, shapes)]


def camera(w, h, rgb):
    return [(rgb, [("frame", 1, 5, w - 1, h - 2, 1.4), ("rect", w * 0.35, 2.5, w * 0.65, 5), ("ring", (w / 2, h / 2 + 1.5), 4.2, 0.9)])]


def globe(size, rgb, inner):
    c = size / 2
    return [(rgb, [("ring", (c, c), c - 1.5, 0.9)] + inner)]


def corners(size, rgb):
    a, b, l = 2, size - 2, size * 0.3
    return [(rgb, [("line", ((a, a), (a + l, a)), 0.9), ("line", ((a, a), (a, a + l)), 0.9),
                   ("line", ((b, a), (b - l, a)), 0.9), ("line", ((b, a), (b, a + l)), 0.9),
                   ("line", ((a, b), (a + l, b)), 0.9), ("line", ((a, b), (a, b - l)), 0.9),
                   ("line", ((b, b), (b - l, b)), 0.9), ("line", ((b, b), (b, b - l)), 0.9)])]


def inward_corners(size, rgb):
    a, b, l = 2, size - 2, size * 0.3
    p, q = a + l, b - l
    return [(rgb, [("line", ((a, p), (p, p)), 0.9), ("line", ((p, a), (p, p)), 0.9),
                   ("line", ((b, p), (q, p)), 0.9), ("line", ((q, a), (q, p)), 0.9),
                   ("line", ((a, q), (p, q)), 0.9), ("line", ((p, b), (p, q)), 0.9),
                   ("line", ((b, q), (q, q)), 0.9), ("line", ((q, b), (q, q)), 0.9)])]


def restore(rgb):
    return [(rgb, [("frame", 9, 11, 17, 19, 1.2), ("line", ((11.6, 9.6), (18.4, 9.6)), 0.6),
                   ("line", ((18.4, 9.6), (18.4, 16.4)), 0.6)])]


def export_arrow(size, rgb):
    c = size / 2
    return [(rgb, [("frame", 2, 7, size - 2, size - 1, 1.2), ("line", ((c, 1), (c, 12)), 0.9),
                   ("poly", [(c - 4, 5), (c, 0.5), (c + 4, 5)])])]


def dots(w, h, rgb):
    return [(rgb, [("disc", (w * x, h / 2), 2.0) for x in (0.25, 0.5, 0.75)] + [("ring", (w / 2, h / 2), w / 2 - 1.2, 0.9)])]


def projection_icon(kind, rgb):
    s = 20
    c = s / 2
    if kind == "mode":      # perspective: a framed view
        shapes = [("frame", 2, 4, 18, 16, 1.2), ("line", ((2, 4), (7, 8)), 0.7), ("line", ((18, 4), (13, 8)), 0.7),
                  ("line", ((2, 16), (7, 12)), 0.7), ("line", ((18, 16), (13, 12)), 0.7), ("frame", 7, 8, 13, 12, 0.7)]
    elif kind == "curved":  # a curved screen
        shapes = [("ring", (c, 22), 16, 0.9), ("ring", (c, 30), 16, 0.9), ("line", ((1.5, 14), (1.5, 20)), 0.9), ("line", ((18.5, 14), (18.5, 20)), 0.9)]
        shapes = [("ring", (c, 28), 22, 0.9), ("ring", (c, 36), 22, 0.9), ("line", ((2, 10.5), (2, 17.6)), 0.9), ("line", ((18, 10.5), (18, 17.6)), 0.9)]
    elif kind == "fisheye":
        shapes = [("ring", (c, c), 8, 1.0), ("ring", (c, c), 4, 0.8), ("disc", (c, c), 1.5)]
    elif kind == "planet":
        shapes = [("disc", (c, 13), 5), ("line", ((c, 8), (c, 2)), 0.8), ("line", ((6, 9), (3, 5)), 0.8), ("line", ((14, 9), (17, 5)), 0.8)]
    else:                   # panorama: a 2:1 frame
        shapes = [("frame", 1, 5, 19, 15, 1.2), ("line", ((1, 12), (7, 8)), 0.8), ("line", ((7, 8), (12, 12)), 0.8), ("line", ((12, 12), (19, 7)), 0.8)]
    return (s, s, [(rgb, shapes)])


def shifted(shape, dx, dy):
    kind = shape[0]
    if kind == "poly":
        return ("poly", [(x + dx, y + dy) for x, y in shape[1]])
    if kind == "line":
        (a, b), half = shape[1], shape[2]
        return ("line", ((a[0] + dx, a[1] + dy), (b[0] + dx, b[1] + dy)), half)
    if kind in ("disc", "ring"):
        return (kind, (shape[1][0] + dx, shape[1][1] + dy)) + tuple(shape[2:])
    if kind in ("rect", "frame"):
        return (kind, shape[1] + dx, shape[2] + dy, shape[3] + dx, shape[4] + dy) + tuple(shape[5:])
    raise ValueError(kind)


def bar_projection(kind, colour=GREY):
    """The projection menu's picture, centred on the bar's 23 x 22 projection button."""
    _, _, [(rgb, shapes)] = projection_icon(kind, colour)
    return (23, 22, [(rgb, [shifted(sh, 1.5, 1) for sh in shapes])])


def rotation(kind, rgb):
    s = 28
    c = s / 2
    if kind == "none":
        shapes = [("ring", (c, c), 9, 1.0), ("line", ((c - 6.4, c + 6.4), (c + 6.4, c - 6.4)), 1.0)]
    elif kind == "left":
        shapes = [("ring", (c, c), 9, 1.0), ("poly", [(c - 13, c - 1), (c - 5, c - 1), (c - 9, c + 5)])]
    else:
        shapes = [("ring", (c, c), 9, 1.0), ("poly", [(c + 13, c - 1), (c + 5, c - 1), (c + 9, c + 5)])]
    return (s, s, [(rgb, shapes)])


def switch(on):
    track = (0xFF, 0xD5, 0x00) if on else (0x66, 0x66, 0x66)
    knob_x = 23 if on else 7
    return (30, 14, [(track, [("disc", (7, 7), 6.5), ("disc", (23, 7), 6.5), ("rect", 7, 0.5, 23, 13.5)]),
                     (WHITE, [("disc", (knob_x, 7), 5)])])


def logo():
    s = 110
    c = s / 2
    return (s, s, [((0xFF, 0xD5, 0x00), [("disc", (c, c), 52)]),
                   ((0x21, 0x21, 0x21), [("ring", (c, c), 34, 4), ("line", ((c - 30, c), (c + 30, c)), 3),
                                         ("poly", [(c - 9, c - 16), (c + 15, c), (c - 9, c + 16)])])])


ICONS.update({
    # bottom bar
    "slider_handle.png": (20, 20, [((0xFF, 0xD5, 0x00), [("disc", (10, 10), 6)]), (WHITE, [("disc", (10, 10), 2.5)])]),
    "play.png": (20, 22, play(20, 22, GREY)),
    "play_highlight.png": (20, 22, play(20, 22, WHITE)),
    "pause.png": (20, 22, pause(20, 22, GREY)),
    "pause_highlight.png": (20, 22, pause(20, 22, WHITE)),
    "volume.png": (22, 22, speaker(22, GREY)),
    "volume_hove.png": (22, 22, speaker(22, WHITE)),
    "mute.png": (22, 22, speaker(22, GREY, waves=False)),
    "mute_hove.png": (22, 22, speaker(22, WHITE, waves=False)),
    "screenshot.png": (26, 22, camera(26, 22, GREY)),
    "screenshot_hover.png": (26, 22, camera(26, 22, WHITE)),
    "mode.png": (23, 22, globe(22, GREY, [("line", ((2, 11), (20, 11)), 0.8), ("ring", (11, 11), 5, 0.8)])),
    "mode_hover.png": (23, 22, globe(22, WHITE, [("line", ((2, 11), (20, 11)), 0.8), ("ring", (11, 11), 5, 0.8)])),
    "setFeature.png": (24, 24, dots(24, 24, GREY)),
    "setFeature_hover.png": (24, 24, dots(24, 24, WHITE)),
    "export.png": (20, 20, export_arrow(20, GREY)),
    "export_hover.png": (20, 20, export_arrow(20, WHITE)),
    "fullscreen.png": (22, 22, corners(22, GREY)),
    "fullscreen_highlight.png": (22, 22, corners(22, WHITE)),
    "exit_fullscreen.png": (22, 22, inward_corners(22, GREY)),
    "exit_fullscreen_highlight.png": (22, 22, inward_corners(22, WHITE)),
    "volume_btn.png": (13, 13, [(WHITE, [("disc", (6.5, 6.5), 6)])]),
    "curved.png": bar_projection("curved"),
    "fisheye_.png": bar_projection("fisheye"),
    "planet.png": bar_projection("planet"),
    "panorama.png": bar_projection("panorama"),
    "curved_hover.png": bar_projection("curved", WHITE),
    "fisheye_hover.png": bar_projection("fisheye", WHITE),
    "planet_hover.png": bar_projection("planet", WHITE),
    "panorama_hover.png": bar_projection("panorama", WHITE),
    "mode1.png": projection_icon("mode", GREY),
    "mode_hover1.png": projection_icon("mode", YELLOW),
    "curved1.png": projection_icon("curved", GREY),
    "curved_hover1.png": projection_icon("curved", YELLOW),
    "fisheye_1.png": projection_icon("fisheye", GREY),
    "fisheye_hover1.png": projection_icon("fisheye", YELLOW),
    "planet1.png": projection_icon("planet", GREY),
    "planet_hover1.png": projection_icon("planet", YELLOW),
    "panorama1.png": projection_icon("panorama", GREY),
    "panorama_hover1.png": projection_icon("panorama", YELLOW),
    # title bar
    "window_icon.png": (20, 20, [((0xFF, 0xD5, 0x00), [("disc", (10, 10), 9)]), ((0x32, 0x32, 0x32), [("poly", [(7, 5), (15, 10), (7, 15)])])]),
    "minimize.png": (28, 28, [(GREY, [("line", ((9, 14), (19, 14)), 0.8)])]),
    "minimize_highlight.png": (28, 28, [(WHITE, [("line", ((9, 14), (19, 14)), 0.8)])]),
    "maximize.png": (28, 28, [(GREY, [("frame", 9, 9, 19, 19, 1.2)])]),
    "maximize_highlight.png": (28, 28, [(WHITE, [("frame", 9, 9, 19, 19, 1.2)])]),
    "restore.png": (28, 28, restore(GREY)),
    "restore_highlight.png": (28, 28, restore(WHITE)),
    # dialogs' radio buttons
    "radio.png": (12, 12, [((0x99, 0x99, 0x99), [("ring", (6, 6), 5.2, 0.6)])]),
    "radio_checked.png": (12, 12, [((0xFF, 0xD5, 0x00), [("ring", (6, 6), 5.2, 0.6), ("disc", (6, 6), 3)])]),
    "radio_dis.png": (12, 12, [((0xCC, 0xCC, 0xCC), [("ring", (6, 6), 5.2, 0.6)])]),
    # video type dialog: one-lens and two-lens cameras
    "lumo-2.png": (125, 125, [((0x66, 0x66, 0x66), [("ring", (62.5, 62.5), 40, 3)]), ((0x99, 0x99, 0x99), [("disc", (62.5, 62.5), 18)])]),
    "lumo-2hover.png": (125, 125, [((0xFF, 0xD5, 0x00), [("ring", (62.5, 62.5), 40, 3), ("disc", (62.5, 62.5), 18)])]),
    "duvel-2.png": (125, 125, [((0x66, 0x66, 0x66), [("ring", (35, 62.5), 24, 3), ("ring", (90, 62.5), 24, 3)]),
                               ((0x99, 0x99, 0x99), [("disc", (35, 62.5), 10), ("disc", (90, 62.5), 10)])]),
    "duvel-2hover.png": (125, 125, [((0xFF, 0xD5, 0x00), [("ring", (35, 62.5), 24, 3), ("ring", (90, 62.5), 24, 3),
                                                         ("disc", (35, 62.5), 10), ("disc", (90, 62.5), 10)])]),
    # about box
    "Kaplay.png": logo(),
    # view-option pop-up
    "fileMsg.png": (28, 28, [((0xF4, 0xF4, 0xF4), [("ring", (14, 14), 9, 1.0), ("rect", 13.2, 12, 14.8, 19), ("disc", (14, 9), 1.2)])]),
    "fileMsg_hover.png": (28, 28, [((0xFF, 0xD5, 0x00), [("ring", (14, 14), 9, 1.0), ("rect", 13.2, 12, 14.8, 19), ("disc", (14, 9), 1.2)])]),
    "effects.png": switch(False),
    "effectsb.png": switch(True),
    "noRotated.png": rotation("none", GREY),
    "noRotated_hover.png": rotation("none", (0xFF, 0xD5, 0x00)),
    "leftRotated.png": rotation("left", GREY),
    "leftRotated_hover.png": rotation("left", (0xFF, 0xD5, 0x00)),
    "rightRotated.png": rotation("right", GREY),
    "rightRotated_hover.png": rotation("right", (0xFF, 0xD5, 0x00)),
})


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    only = set(sys.argv[2:])
    for name, (w, h, layers) in ICONS.items():
        if not only or name in only:
            (out / name).write_bytes(render(w, h, layers))


if __name__ == "__main__":
    main()
