#!/usr/bin/env python3
"""Rewrites an MP4 whose moov follows the media data into one with 64-bit
chunk offsets ("co64") and the moov moved in front of the media data."""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"udta", b"dinf"}


def boxes(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, name = struct.unpack(">I4s", data[pos:pos + 8])
        head = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            head = 16
        if size < head or pos + size > end:
            raise SystemExit("bad box at %d" % pos)
        yield name, pos, head, size
        pos += size


def rebuild(data, start, end, shift):
    """Returns the bytes of the boxes in [start, end) with every stco turned
    into co64 and every chunk offset increased by shift."""
    out = b""
    for name, pos, head, size in boxes(data, start, end):
        if name in CONTAINERS:
            body = rebuild(data, pos + head, pos + size, shift)
            out += struct.pack(">I4s", 8 + len(body), name) + body
        elif name == b"stco":
            vf, count = struct.unpack(">II", data[pos + 8:pos + 16])
            offs = struct.unpack(">%dI" % count, data[pos + 16:pos + 16 + 4 * count])
            body = struct.pack(">II", vf, count) + b"".join(struct.pack(">Q", o + shift) for o in offs)
            out += struct.pack(">I4s", 8 + len(body), b"co64") + body
        else:
            out += data[pos:pos + size]
    return out


def main():
    data = open(sys.argv[1], "rb").read()
    top = list(boxes(data, 0, len(data)))
    moov = [b for b in top if b[0] == b"moov"][0]
    first_mdat = [b for b in top if b[0] == b"mdat"][0]
    if moov[1] < first_mdat[1]:
        raise SystemExit("moov must follow mdat")
    new_moov = rebuild(data, moov[1], moov[1] + moov[3], 0)
    # moov goes right before the first mdat: everything from there moves by its size.
    new_moov = rebuild(data, moov[1], moov[1] + moov[3], len(new_moov))
    out = b""
    for name, pos, head, size in top:
        if name == b"moov":
            continue
        if pos == first_mdat[1]:
            out += new_moov
        out += data[pos:pos + size]
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
