#!/usr/bin/env python3
"""Where colours stand in a PNG: for each colour given as RRGGBB, how many
pixels have exactly that colour and the first and last row holding one.
Reads 8-bit RGB and RGBA PNGs (what a browser's screenshot is) with zlib
only. Usage: png_colors.py FILE RRGGBB... ; prints "RRGGBB count top bottom"."""
import struct
import sys
import zlib


def rows(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG: " + path)
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or kind not in (2, 6) or interlace:
                raise SystemExit("unsupported PNG: depth %d colour type %d" % (depth, kind))
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind_of_filter = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + left) & 255
            elif kind_of_filter == 2:
                line[i] = (line[i] + up) & 255
            elif kind_of_filter == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 255
        previous = line
        yield [bytes(line[i:i + 3]).hex() for i in range(0, stride, bpp)]


def main():
    wanted = [c.lower() for c in sys.argv[2:]]
    found = {c: [0, -1, -1] for c in wanted}
    for y, pixels in enumerate(rows(sys.argv[1])):
        for pixel in pixels:
            entry = found.get(pixel)
            if entry is not None:
                entry[0] += 1
                if entry[1] < 0:
                    entry[1] = y
                entry[2] = y
    for c in wanted:
        print(c, *found[c])


main()
