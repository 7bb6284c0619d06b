#!/usr/bin/env python3
"""Draws guardmon's icons and its window background; run it in this
directory after changing a drawing:  python3 make_art.py"""
import struct

SIZE = 32


def ico(path, pixel):
    """A 32 x 32 icon of 32-bit pixels; pixel(x, y) gives (r, g, b, a)."""
    rows = b""
    for y in range(SIZE - 1, -1, -1):  # bottom-up
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            rows += bytes((b, g, r, a))
    mask = b"\0" * (SIZE * SIZE // 8)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(rows) + len(mask), 0, 0, 0, 0)
    image = header + rows + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    with open(path, "wb") as f:
        f.write(directory + image)


def shield(colour, crossed):
    def pixel(x, y):
        cx, half = SIZE / 2 - 0.5, SIZE / 2
        inside = abs(x - cx) < half - 3 - max(0, y - 16) * 0.8 and 3 <= y <= 29
        if crossed and abs(x - y) <= 1 and 4 <= x <= 27:
            return (200, 0, 0, 255)
        if inside:
            return colour + (255,)
        return (0, 0, 0, 0)
    return pixel


def bmp(path, w, h, pixel):
    """A 24-bit bitmap; pixel(x, y) gives (r, g, b)."""
    stride = (w * 3 + 3) & ~3
    rows = b""
    for y in range(h - 1, -1, -1):
        row = b"".join(bytes(pixel(x, y)[::-1]) for x in range(w))
        rows += row + b"\0" * (stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + rows)


ico("aaa.ico", shield((0, 96, 160), False))
ico("task.ico", shield((0, 160, 64), False))
ico("notask.ico", shield((128, 128, 128), True))
bmp("hatchgray.bmp", 8, 8, lambda x, y: (160, 160, 160) if (x + y) % 4 == 0 else (192, 192, 192))
