#!/usr/bin/python3
"""Writes small one-colour 24-bit bitmaps for the tests' resources.

usage: make_bitmaps.py OUTDIR NAME=RRGGBB [NAME=RRGGBB ...]
Each bitmap is 8 x 8 pixels, written as OUTDIR/NAME.bmp.
"""
import struct
import sys

SIZE = 8


def bitmap(rgb):
    r, g, b = rgb
    row = bytes([b, g, r]) * SIZE
    row += b"\0" * ((4 - len(row) % 4) % 4)
    pixels = row * SIZE
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def main():
    out = sys.argv[1]
    for item in sys.argv[2:]:
        name, colour = item.split("=")
        rgb = bytes.fromhex(colour)
        with open(f"{out}/{name}.bmp", "wb") as f:
            f.write(bitmap(rgb))
    return 0


if __name__ == "__main__":
    sys.exit(main())
