#!/usr/bin/env python3
"""Draws FETCHUPD's pictures: the logo, the state images of the two buttons
of the restart dialog, and the program icon. Usage: make_art.py OUTDIR."""
import struct
import sys
import os


def bmp(width, height, pixel):
    """A 24-bit bottom-up BMP; pixel(x, y) gives (r, g, b)."""
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += b"\0" * (row - width * 3)
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


def ico(size, pixel):
    """A 32x32 icon holding one 24-bit image and its AND mask."""
    row = (size * 3 + 3) & ~3
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        line = bytearray()
        for x in range(size):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        xor += line + b"\0" * (row - size * 3)
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = info + bytes(xor) + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(image), 6 + 16)
    return header + entry + image


def button(base, shade):
    def pixel(x, y):
        edge = x < 2 or y < 2 or x > 93 or y > 57
        if edge:
            return (64, 64, 64)
        return tuple(min(255, c + shade) for c in base)
    return pixel


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "logo_company0.bmp": bmp(96, 60, lambda x, y: (0, 64 + y * 2, 128) if (x // 8 + y // 8) % 2 else (255, 255, 255)),
        "boot0.bmp": bmp(96, 60, button((0, 128, 0), 0)),
        "boot1.bmp": bmp(96, 60, button((0, 128, 0), 60)),
        "boot2.bmp": bmp(96, 60, button((96, 96, 96), 0)),
        "exit0.bmp": bmp(96, 60, button((160, 0, 0), 0)),
        "exit1.bmp": bmp(96, 60, button((160, 0, 0), 60)),
        "exit2.bmp": bmp(96, 60, button((96, 96, 96), 0)),
        "fetchupd.ico": ico(32, lambda x, y: (0, 96, 192) if abs(x - 16) + abs(y - 16) < 14 else (255, 255, 255)),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
