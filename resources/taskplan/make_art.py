#!/usr/bin/env python3
"""Draws taskplan's pictures: the program icon (a clock face), the three
16 x 16 images of the Jobs list in one strip (enabled silent, enabled
audible, disabled; magenta is transparent) and the About emblem.

    python3 make_art.py      (writes the files next to this script)
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def bmp(width, height, pixel):
    """A 24-bit bottom-up BMP; pixel(x, y) gives (r, g, b) with y from the top."""
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += b"\0" * (row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


def clock(x, y, size, face, hands):
    c = (size - 1) / 2
    d = math.hypot(x - c, y - c)
    if d > c:
        return None
    if d > c - 1.5:
        return (0, 0, 0)
    # Hands at three o'clock and twelve.
    if abs(y - c) < 1 and c <= x <= c + c * 0.6:
        return hands
    if abs(x - c) < 1 and c - c * 0.8 <= y <= c:
        return hands
    return face


def strip(x, y):
    magenta = (255, 0, 255)
    image, xi = divmod(x, 16)
    face = [(255, 255, 255), (255, 255, 160), (192, 192, 192)][image]
    hands = [(0, 0, 128), (200, 0, 0), (96, 96, 96)][image]
    return clock(xi, y, 16, face, hands) or magenta


def emblem(x, y):
    c = clock(x - 15, y - 7, 200, (250, 250, 240), (0, 64, 128)) if 15 <= x < 215 and 7 <= y < 207 else None
    return c or (0, 64, 128)


def icon():
    size = 32
    pixels = bytearray()
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        bits = 0
        for x in range(size):
            p = clock(x, y, size, (255, 255, 255), (0, 0, 128))
            if p is None:
                pixels += bytes((0, 0, 0, 0))
                bits |= 1 << (31 - x)
            else:
                pixels += bytes((p[2], p[1], p[0], 255))
        mask += struct.pack(">I", bits)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = info + bytes(pixels) + bytes(mask)
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22) + image


def main():
    with open(os.path.join(HERE, "jobimages.bmp"), "wb") as f:
        f.write(bmp(48, 16, strip))
    with open(os.path.join(HERE, "zorv.bmp"), "wb") as f:
        f.write(bmp(231, 215, emblem))
    with open(os.path.join(HERE, "taskplan.ico"), "wb") as f:
        f.write(icon())


if __name__ == "__main__":
    main()
