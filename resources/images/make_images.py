#!/usr/bin/env python3
"""Draws the player's own pictures: the application icon, the loading
animation, the export-progress frames, the skip switch, the two-to-one view
button, the landing-page logo and open button, the pause animation and the
play-list handle. Pictures whose 4K size differs are drawn again at twice the
size into 4k/. Run from anywhere; writes next to this script."""
import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
YELLOW = (255, 213, 0)
WHITE = (244, 244, 244)
GREY = (136, 136, 136)
DARK = (50, 50, 50)


def clamp01(v):
    return max(0.0, min(1.0, v))


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


# Shapes give coverage 0..1 at a pixel centre, in a unit square scaled by s.
def disc(cx, cy, r):
    return lambda x, y: clamp01(r - math.hypot(x - cx, y - cy) + 0.5)


def ring(cx, cy, r, w, a0=0.0, a1=360.0):
    def f(x, y):
        ang = math.degrees(math.atan2(y - cy, x - cx)) % 360
        if not (a0 <= ang <= a1 or (a1 > 360 and ang <= a1 - 360)):
            return 0.0
        return clamp01(w / 2 - abs(math.hypot(x - cx, y - cy) - r) + 0.5)
    return f


def line(ax, ay, bx, by, w):
    return lambda x, y: clamp01(w / 2 - seg_dist(x, y, ax, ay, bx, by) + 0.5)


def rect(x0, y0, x1, y1, radius=0.0):
    def f(x, y):
        qx = abs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - radius)
        qy = abs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - radius)
        d = math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
        return clamp01(0.5 - d)
    return f


def triangle(p0, p1, p2):
    def f(x, y):
        def side(a, b):
            ex, ey = b[0] - a[0], b[1] - a[1]
            n = math.hypot(ex, ey)
            return ((x - a[0]) * ey - (y - a[1]) * ex) / n
        d = max(side(p0, p1), side(p1, p2), side(p2, p0))
        return clamp01(0.5 - d)
    return f


def render(w, h, layers, background=(0, 0, 0, 0)):
    """layers: list of (shape, (r, g, b[, a])). Returns rows of RGBA tuples."""
    px = [[list(background) for _ in range(w)] for _ in range(h)]
    for shape, color in layers:
        r, g, b = color[:3]
        a = color[3] if len(color) > 3 else 255
        for y in range(h):
            for x in range(w):
                c = shape(x + 0.5, y + 0.5) * a / 255.0
                if c <= 0:
                    continue
                dst = px[y][x]
                da = dst[3] / 255.0
                oa = c + da * (1 - c)
                for i, v in enumerate((r, g, b)):
                    dst[i] = round((v * c + dst[i] * da * (1 - c)) / oa) if oa else 0
                dst[3] = round(oa * 255)
    return px


def png(px):
    h, w = len(px), len(px[0])
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(px):
    """One 32-bit BMP image inside an ICO container."""
    h, w = len(px), len(px[0])
    xor = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(px) for p in row)
    mask_row = ((w + 31) // 32) * 4
    and_mask = bytes(mask_row * h)
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + xor + and_mask
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, 1, 32, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


def gif(frames, delay_cs=8):
    """An animated GIF from RGBA frames; alpha below 128 is transparent.
    Each frame is coded with 9-bit LZW codes and a clear code every 254
    pixels, which keeps the encoder trivial."""
    h, w = len(frames[0]), len(frames[0][0])
    palette, index = [(0, 0, 0)], {}
    def idx(p):
        if p[3] < 128:
            return 0
        key = (p[0] >> 3, p[1] >> 3, p[2] >> 3)
        if key not in index:
            if len(palette) >= 256:
                return min(range(1, 256), key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], p[:3])))
            index[key] = len(palette)
            palette.append(tuple(p[:3]))
        return index[key]
    coded = [[idx(p) for row in f for p in row] for f in frames]
    palette += [(0, 0, 0)] * (256 - len(palette))
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0))
    out += bytes(v for c in palette for v in c)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for pixels in coded:
        out += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, delay_cs, 0, 0)
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x08"
        codes = []
        for i, p in enumerate(pixels):
            if i % 254 == 0:
                codes.append(256)
            codes.append(p)
        codes.append(257)
        bits, nbits, data = 0, 0, bytearray()
        for c in codes:
            bits |= c << nbits
            nbits += 9
            while nbits >= 8:
                data.append(bits & 0xFF)
                bits >>= 8
                nbits -= 8
        if nbits:
            data.append(bits & 0xFF)
        for i in range(0, len(data), 255):
            block = data[i:i + 255]
            out += bytes([len(block)]) + block
        out += b"\x00"
    out += b"\x3B"
    return bytes(out)


def write(rel, data):
    path = HERE / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def scaled(fn, s):
    return fn(s)


# ---- the pictures ---------------------------------------------------------

def app_icon(s):
    return render(s, s, [(disc(s / 2, s / 2, s * 0.47), (31, 32, 32)),
                         (ring(s / 2, s / 2, s * 0.32, s * 0.09), YELLOW),
                         (disc(s / 2, s / 2, s * 0.12), WHITE)])


def loading_frame(s, k, n):
    layers = [(ring(s / 2, s / 2, s * 0.38, s * 0.1), (80, 80, 80))]
    a0 = 360.0 * k / n
    layers.append((ring(s / 2, s / 2, s * 0.38, s * 0.1, a0, a0 + 90), YELLOW))
    return render(s, s, layers)


def exporting_frame(s, k):
    # Frame k of 14: a ring filling clockwise from the top.
    sweep = 360.0 * k / 14
    return render(s, s, [(ring(s / 2, s / 2, s * 0.38, s * 0.14), (90, 90, 90)),
                         (ring(s / 2, s / 2, s * 0.38, s * 0.14, 270, 270 + sweep), YELLOW)])


def skip_switch(w, on):
    h = w // 2
    track = (255, 205, 0) if on else (110, 110, 110)
    knob_x = w - h / 2 if on else h / 2
    return render(w, h, [(rect(0, 0, w, h, h / 2), track), (disc(knob_x, h / 2, h * 0.4), (255, 255, 255))])


def two_to_one(s, hover):
    frame = YELLOW if hover else WHITE
    return render(s, s, [(rect(0, 0, s, s, s * 0.06), (40, 40, 40)),
                         (rect(s * 0.1, s * 0.3, s * 0.9, s * 0.7, s * 0.03), frame),
                         (rect(s * 0.13, s * 0.33, s * 0.87, s * 0.67, s * 0.02), (40, 40, 40)),
                         (line(s * 0.5, s * 0.33, s * 0.5, s * 0.67, s * 0.02), frame)])


def logo():
    w, h = 220, 70
    layers = [(ring(35, 35, 26, 7), YELLOW), (disc(35, 35, 9), WHITE)]
    # Three bars in place of a word mark.
    for i, length in enumerate((150, 120, 90)):
        layers.append((rect(75, 16 + 14 * i, 75 + length, 24 + 14 * i, 4), GREY if i else WHITE))
    return render(w, h, layers)


def open_file(hover):
    s = 28
    folder = YELLOW if hover else WHITE
    return render(s, s, [(disc(14, 14, 14), (60, 60, 60)),
                         (rect(7, 10, 21, 20, 1.5), folder),
                         (rect(7, 8, 13, 12, 1), folder)])


def pause_animation():
    s = 72
    return render(s, s, [(disc(36, 36, 34), (0, 0, 0, 150)),
                         (rect(24, 20, 32, 52, 2), WHITE), (rect(40, 20, 48, 52, 2), WHITE)])


def list_handle(hover):
    w, h = 20, 40
    arrow = YELLOW if hover else WHITE
    return render(w, h, [(rect(0, 0, w, h, 3), (50, 50, 50, 220)),
                         (line(13, 13, 7, 20, 2), arrow), (line(7, 20, 13, 27, 2), arrow)])


def main():
    write("app_icon.ico", ico(app_icon(32)))
    write("loading.gif", gif([loading_frame(48, k, 12) for k in range(12)]))
    write("logo.png", png(logo()))
    write("open_file.png", png(open_file(False)))
    write("open_file_hover.png", png(open_file(True)))
    write("pauseAnimation.png", png(pause_animation()))
    write("list_open.png", png(list_handle(False)))
    write("list_hover.png", png(list_handle(True)))
    for prefix, k2 in (("", 1), ("4k/", 2)):
        for k in range(1, 15):
            write(f"{prefix}exporting/exporting{k}.png", png(exporting_frame(20 * k2, k)))
        write(f"{prefix}skip_on.png", png(skip_switch(40 * k2, True)))
        write(f"{prefix}skip_off.png", png(skip_switch(40 * k2, False)))
        write(f"{prefix}2to1-2.png", png(two_to_one(125 * k2, False)))
        write(f"{prefix}2to1-2hover.png", png(two_to_one(125 * k2, True)))


if __name__ == "__main__":
    main()
