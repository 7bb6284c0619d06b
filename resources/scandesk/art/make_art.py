#!/usr/bin/python3
"""Draws scandesk's bitmaps and icons: simple shapes and a small pixel font.

usage: make_art.py [OUTDIR]     (default: the directory of this script)

Writes 24-bit .bmp files (button images, the message-box pictures, the logo,
the scan window's list images) and .ico files (32 x 32 and 16 x 16, 32-bit
with an AND mask). Only the standard library is used; the output is the same
on every run, so the generated files are kept in the repository beside this
script. Run it again after changing a drawing.
"""
import os
import struct
import sys

# Colours (R, G, B).
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
FACE = (192, 192, 192)
SHADOW = (128, 128, 128)
DARK = (64, 64, 64)
RED = (200, 0, 0)
GREEN = (0, 140, 0)
BLUE = (0, 0, 192)
NAVY = (0, 0, 128)
YELLOW = (255, 220, 0)
ORANGE = (230, 120, 0)
TEAL = (0, 128, 128)
BROWN = (150, 100, 40)
HOVER = (0, 90, 255)
CLEAR = None  # transparent pixel of an icon

# A 5 x 7 pixel font: each glyph is seven rows of five bits, left bit first.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "J": ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "10001", "11001", "10101", "10011", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "z": ["00000", "00000", "11111", "00010", "00100", "01000", "11111"],
    "r": ["00000", "00000", "10110", "11001", "10000", "10000", "10000"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "!": ["00100", "00100", "00100", "00100", "00100", "00000", "00100"],
    "?": ["01110", "10001", "00001", "00010", "00100", "00000", "00100"],
    "i": ["00100", "00000", "01100", "00100", "00100", "00100", "01110"],
    "+": ["00000", "00100", "00100", "11111", "00100", "00100", "00000"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, width, height, fill=WHITE):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def fill(self, x0, y0, x1, y1, colour):
        """Fills the rectangle from (x0, y0) to (x1, y1), both included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        self.line(x0, y0, x1, y0, colour)
        self.line(x0, y1, x1, y1, colour)
        self.line(x0, y0, x0, y1, colour)
        self.line(x1, y0, x1, y1, colour)

    def line(self, x0, y0, x1, y1, colour):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.put(x0, y0, colour)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def disc(self, cx, cy, r, colour):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r + r // 2:
                    self.put(x, y, colour)

    def ring(self, cx, cy, r, colour, width=1):
        outer = r * r + r // 2
        inner = (r - width) ** 2 + (r - width) // 2
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if inner < d <= outer:
                    self.put(x, y, colour)

    def polygon(self, points, colour):
        """Fills a polygon by the even-odd rule (pixel centres)."""
        ys = [p[1] for p in points]
        for y in range(min(ys), max(ys) + 1):
            crossings = []
            for i, (xa, ya) in enumerate(points):
                xb, yb = points[(i + 1) % len(points)]
                if (ya <= y < yb) or (yb <= y < ya):
                    crossings.append(xa + (y - ya) * (xb - xa) / (yb - ya))
            crossings.sort()
            for a, b in zip(crossings[0::2], crossings[1::2]):
                for x in range(int(round(a)), int(round(b)) + 1):
                    self.put(x, y, colour)

    def text(self, x, y, text, colour, scale=1):
        for ch in text:
            rows = FONT[ch]
            for r, bits in enumerate(rows):
                for c, bit in enumerate(bits):
                    if bit == "1":
                        self.fill(x + c * scale, y + r * scale, x + c * scale + scale - 1,
                                  y + r * scale + scale - 1, colour)
            x += 6 * scale

    def text_centred(self, y, text, colour, scale=1):
        width = len(text) * 6 * scale - scale
        self.text((self.width - width) // 2, y, text, colour, scale)

    def copy_from(self, other, dx, dy):
        for y in range(other.height):
            for x in range(other.width):
                colour = other.pixels[y][x]
                if colour is not CLEAR:
                    self.put(x + dx, y + dy, colour)


def bmp_bytes(canvas):
    row_size = (canvas.width * 3 + 3) // 4 * 4
    rows = []
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray()
        for colour in canvas.pixels[y]:
            r, g, b = colour if colour is not CLEAR else WHITE
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def ico_bytes(canvases):
    """An icon file with one 32-bit image per canvas (square, up to 255)."""
    images = []
    for canvas in canvases:
        size = canvas.width
        xor = bytearray()
        mask_row_size = (size + 31) // 32 * 4
        mask = bytearray()
        for y in range(size - 1, -1, -1):
            bits = 0
            row = bytearray()
            for x in range(size):
                colour = canvas.pixels[y][x]
                if colour is CLEAR:
                    xor += bytes((0, 0, 0, 0))
                    bits |= 1 << (mask_row_size * 8 - 1 - x)
                else:
                    r, g, b = colour
                    xor += bytes((b, g, r, 255))
            row = bits.to_bytes(mask_row_size, "big")
            mask += row
        info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        images.append((size, info + bytes(xor) + bytes(mask)))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    data = b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + entries + data


# ---- Glyphs: each draws on a canvas at an origin, in a colour scheme ----

def glyph_magnifier(c, x, y, colour):
    c.ring(x + 7, y + 7, 6, colour, 2)
    c.disc(x + 7, y + 7, 3, (200, 230, 255) if colour != SHADOW else FACE)
    for i in range(6):
        c.fill(x + 11 + i, y + 11 + i, x + 12 + i, y + 12 + i, colour)


def glyph_bug(c, x, y, colour):
    c.disc(x + 8, y + 9, 5, colour)
    c.disc(x + 8, y + 3, 2, colour)
    for dy in (6, 9, 12):
        c.line(x + 1, y + dy - 1, x + 15, y + dy + 1, colour)
    c.put(x + 6, y + 1, colour)
    c.put(x + 10, y + 1, colour)


def glyph_globe(c, x, y, colour):
    c.ring(x + 8, y + 8, 7, colour, 1)
    c.line(x + 1, y + 8, x + 15, y + 8, colour)
    c.line(x + 8, y + 1, x + 8, y + 15, colour)
    c.ring(x + 8, y + 8, 4, colour, 1)


def glyph_clock(c, x, y, colour):
    c.ring(x + 8, y + 8, 7, colour, 2)
    c.line(x + 8, y + 8, x + 8, y + 3, colour)
    c.line(x + 8, y + 8, x + 12, y + 10, colour)


def glyph_checks(c, x, y, colour):
    for i in range(3):
        c.frame(x + 1, y + 1 + i * 5, x + 4, y + 4 + i * 5, colour)
        c.line(x + 7, y + 3 + i * 5, x + 15, y + 3 + i * 5, colour)
    c.line(x + 2, y + 2, x + 3, y + 3, colour)
    c.line(x + 2, y + 12, x + 3, y + 13, colour)


def glyph_door(c, x, y, colour):
    c.frame(x + 2, y + 1, x + 10, y + 15, colour)
    c.fill(x + 8, y + 8, x + 8, y + 9, colour)
    c.line(x + 9, y + 8, x + 16, y + 8, colour)
    c.line(x + 14, y + 6, x + 16, y + 8, colour)
    c.line(x + 14, y + 10, x + 16, y + 8, colour)


def glyph_floppy(c, x, y, colour):
    c.fill(x + 1, y + 1, x + 15, y + 15, colour)
    c.fill(x + 4, y + 1, x + 12, y + 6, WHITE if colour != SHADOW else FACE)
    c.fill(x + 4, y + 10, x + 12, y + 15, FACE)
    c.fill(x + 10, y + 2, x + 11, y + 5, colour)


def glyph_stop(c, x, y, colour):
    c.polygon([(x + 5, y), (x + 11, y), (x + 16, y + 5), (x + 16, y + 11), (x + 11, y + 16), (x + 5, y + 16),
               (x, y + 11), (x, y + 5)], colour)
    c.fill(x + 4, y + 7, x + 12, y + 9, WHITE)


def glyph_arrow_right(c, x, y, colour):
    c.fill(x + 1, y + 6, x + 9, y + 10, colour)
    c.polygon([(x + 9, y + 2), (x + 16, y + 8), (x + 9, y + 14)], colour)


def glyph_arrow_left(c, x, y, colour):
    c.fill(x + 7, y + 6, x + 15, y + 10, colour)
    c.polygon([(x + 7, y + 2), (x, y + 8), (x + 7, y + 14)], colour)


def glyph_info(c, x, y, colour):
    c.disc(x + 8, y + 8, 8, colour)
    c.fill(x + 7, y + 3, x + 9, y + 4, WHITE)
    c.fill(x + 7, y + 7, x + 9, y + 13, WHITE)


def glyph_cross(c, x, y, colour):
    c.fill(x + 6, y + 1, x + 10, y + 15, colour)
    c.fill(x + 1, y + 6, x + 15, y + 10, colour)


def glyph_bin(c, x, y, colour):
    c.fill(x + 2, y + 2, x + 14, y + 3, colour)
    c.fill(x + 6, y, x + 10, y + 1, colour)
    c.frame(x + 3, y + 4, x + 13, y + 16, colour)
    for dx in (6, 8, 10):
        c.line(x + dx, y + 6, x + dx, y + 14, colour)


def glyph_printer(c, x, y, colour):
    c.frame(x + 4, y, x + 12, y + 5, colour)
    c.fill(x + 1, y + 6, x + 15, y + 12, colour)
    c.fill(x + 4, y + 10, x + 12, y + 16, WHITE if colour != SHADOW else FACE)
    c.frame(x + 4, y + 10, x + 12, y + 16, colour)


def glyph_folder(c, x, y, colour):
    c.fill(x + 1, y + 3, x + 7, y + 5, colour)
    c.fill(x + 1, y + 5, x + 15, y + 15, colour)
    c.line(x + 2, y + 7, x + 14, y + 7, YELLOW if colour != SHADOW else FACE)


def glyph_plus(c, x, y, colour):
    c.fill(x + 6, y + 2, x + 9, y + 13, colour)
    c.fill(x + 2, y + 6, x + 13, y + 9, colour)


def glyph_minus(c, x, y, colour):
    c.fill(x + 2, y + 6, x + 13, y + 9, colour)


# ---- Button images ----

def raised(c, x0, y0, x1, y1):
    c.line(x0, y0, x1, y0, WHITE)
    c.line(x0, y0, x0, y1, WHITE)
    c.line(x0, y1, x1, y1, DARK)
    c.line(x1, y0, x1, y1, DARK)
    c.line(x0 + 1, y1 - 1, x1 - 1, y1 - 1, SHADOW)
    c.line(x1 - 1, y0 + 1, x1 - 1, y1 - 1, SHADOW)


def sunken(c, x0, y0, x1, y1):
    c.line(x0, y0, x1, y0, DARK)
    c.line(x0, y0, x0, y1, DARK)
    c.line(x0 + 1, y0 + 1, x1 - 1, y0 + 1, SHADOW)
    c.line(x0 + 1, y0 + 1, x0 + 1, y1 - 1, SHADOW)
    c.line(x0, y1, x1, y1, WHITE)
    c.line(x1, y0, x1, y1, WHITE)


def button_image(width, height, glyph, colour, label, state):
    """State 0 normal, 1 pressed, 2 disabled, 3 pointer resting on it."""
    c = Canvas(width, height, FACE)
    shift = 1 if state == 1 else 0
    ink = SHADOW if state == 2 else colour
    text = SHADOW if state == 2 else BLACK
    glyph_top = 4 if label else (height - 17) // 2
    glyph(c, (width - 17) // 2 + shift, glyph_top + shift, ink)
    if label:
        c.text_centred(height - 12 + shift, label, text)
    if state == 1:
        sunken(c, 0, 0, width - 1, height - 1)
    else:
        raised(c, 0, 0, width - 1, height - 1)
    if state == 3:
        c.frame(2, 2, width - 3, height - 3, HOVER)
    return c


# (base name, number of state images, width, height, glyph, colour, label)
BUTTONS = [
    ("SCANNER", 4, 63, 39, glyph_magnifier, NAVY, "NEW SCAN"),
    ("VIRUS_LIST", 4, 63, 39, glyph_bug, RED, "VIRUSES"),
    ("WWW", 4, 63, 39, glyph_globe, BLUE, "WWW"),
    ("SCHD", 4, 63, 39, glyph_clock, TEAL, "SCHEDULE"),
    ("OPTIONS", 4, 63, 39, glyph_checks, GREEN, "OPTIONS"),
    ("EXIT", 4, 63, 39, glyph_door, BROWN, "EXIT"),
    ("SCAN_NOW", 4, 63, 39, glyph_magnifier, RED, "SCAN NOW"),
    ("DEFSAVE", 4, 63, 39, glyph_floppy, NAVY, "DEFAULT"),
    ("STOP", 3, 63, 39, glyph_stop, RED, "STOP"),
    ("IGNORE", 3, 63, 39, glyph_arrow_right, ORANGE, "IGNORE"),
    ("MORE_INFO", 3, 63, 39, glyph_info, BLUE, "MORE INFO"),
    ("REMOVE", 4, 63, 39, glyph_cross, GREEN, "REMOVE"),
    ("DELETE", 3, 63, 39, glyph_bin, DARK, "DELETE"),
    ("PRINT", 3, 63, 39, glyph_printer, DARK, "PRINT"),
    ("OSAVE", 3, 63, 39, glyph_floppy, NAVY, "SAVE"),
    ("OSAVEDEF", 3, 63, 39, glyph_floppy, TEAL, "DEFAULT"),
    ("LOAD", 3, 63, 39, glyph_folder, ORANGE, "LOAD"),
    ("BROWSE", 4, 63, 39, glyph_folder, ORANGE, "BROWSE"),
    ("EXC_ADD", 4, 40, 24, glyph_plus, GREEN, None),
    ("EXC_DELETE", 4, 40, 24, glyph_minus, RED, None),
    ("OPEN", 3, 24, 20, glyph_folder, ORANGE, None),
    ("PREV", 4, 40, 24, glyph_arrow_left, NAVY, None),
    ("NEXT", 4, 40, 24, glyph_arrow_right, NAVY, None),
]


# ---- Pictures ----

def exclamation():
    c = Canvas(32, 32, FACE)
    c.polygon([(16, 1), (31, 29), (1, 29)], BLACK)
    c.polygon([(16, 4), (28, 27), (4, 27)], YELLOW)
    c.fill(15, 10, 17, 20, BLACK)
    c.fill(15, 23, 17, 25, BLACK)
    return c


def question():
    c = Canvas(32, 32, FACE)
    c.disc(16, 16, 14, NAVY)
    c.disc(16, 16, 12, WHITE)
    c.text(11, 9, "?", BLUE, 2)
    return c


def logo():
    c = Canvas(120, 64, FACE)
    c.fill(2, 2, 117, 61, NAVY)
    c.frame(4, 4, 115, 59, YELLOW)
    c.text(13, 14, "zOrV", WHITE, 4)
    c.text_centred(48, "ANTIVIRUS", YELLOW)
    return c


# ---- The scan window's list images (sizes fixed by the list's drawing) ----

def drive(kind):
    c = Canvas(31, 17, WHITE)
    if kind == "removable":
        c.fill(4, 6, 26, 13, FACE)
        c.frame(4, 6, 26, 13, DARK)
        c.fill(8, 9, 22, 10, BLACK)
    elif kind == "fixed":
        c.fill(3, 5, 27, 13, SHADOW)
        c.frame(3, 5, 27, 13, DARK)
        c.fill(22, 10, 24, 11, GREEN)
    else:
        c.fill(5, 3, 25, 10, FACE)
        c.frame(5, 3, 25, 10, DARK)
        c.line(15, 11, 15, 14, DARK)
        c.line(6, 14, 24, 14, DARK)
    return c


def arrow(expanded):
    c = Canvas(10, 17, WHITE)
    if expanded:
        c.polygon([(1, 6), (9, 6), (5, 11)], BLACK)
    else:
        c.polygon([(3, 4), (8, 8), (3, 12)], BLACK)
    return c


def connector(kind):
    c = Canvas(10, 19, WHITE)
    if kind in ("line", "tee"):
        for y in range(0, 19, 2):
            c.put(4, y, SHADOW)
    if kind == "corner":
        for y in range(0, 9, 2):
            c.put(4, y, SHADOW)
    if kind in ("tee", "corner"):
        for x in range(4, 10, 2):
            c.put(x, 8, SHADOW)
    return c


def check_box(state):
    c = Canvas(10, 19, WHITE)
    c.frame(0, 4, 9, 13, DARK)
    if state == "partial":
        c.fill(2, 6, 7, 11, SHADOW)
    elif state == "ticked":
        c.line(2, 8, 4, 10, BLACK)
        c.line(2, 9, 4, 11, BLACK)
        c.line(4, 10, 7, 6, BLACK)
        c.line(4, 11, 7, 7, BLACK)
    return c


def document():
    c = Canvas(31, 17, WHITE)
    c.polygon([(9, 1), (18, 1), (22, 5), (22, 15), (9, 15)], DARK)
    c.polygon([(10, 2), (17, 2), (21, 6), (21, 14), (10, 14)], WHITE)
    for y in (7, 9, 11):
        c.line(12, y, 19, y, SHADOW)
    return c


def directory(expanded):
    c = Canvas(31, 17, WHITE)
    c.fill(6, 3, 13, 5, BROWN)
    c.fill(6, 5, 24, 14, YELLOW)
    c.frame(6, 5, 24, 14, BROWN)
    if expanded:
        c.polygon([(9, 8), (27, 8), (24, 14), (6, 14)], (255, 240, 150))
        c.line(9, 8, 27, 8, BROWN)
    return c


# ---- Icons ----

def icon(size, glyph, colour, back):
    """A square icon: a framed tile with the glyph scaled onto it."""
    c = Canvas(size, size, CLEAR)
    c.fill(0, 0, size - 1, size - 1, back)
    c.frame(0, 0, size - 1, size - 1, DARK)
    cell = Canvas(18, 18, CLEAR)
    glyph(cell, 0, 0, colour)
    inner = size - 4
    for y in range(inner):
        for x in range(inner):
            sample = cell.pixels[y * 18 // inner][x * 18 // inner]
            if sample is not CLEAR:
                c.put(x + 2, y + 2, sample)
    return c


def glyph_shield(c, x, y, colour):
    c.polygon([(x + 1, y + 1), (x + 15, y + 1), (x + 15, y + 8), (x + 8, y + 16), (x + 1, y + 8)], colour)
    c.text(x + 6, y + 4, "Z", WHITE)


def glyph_document_check(c, x, y, colour):
    c.frame(x + 2, y, x + 13, y + 16, colour)
    c.line(x + 4, y + 9, x + 7, y + 13, GREEN)
    c.line(x + 7, y + 13, x + 12, y + 4, GREEN)


def glyph_lines(c, x, y, colour):
    c.frame(x + 2, y, x + 14, y + 16, colour)
    for dy in (3, 6, 9, 12):
        c.line(x + 4, y + dy, x + 12, y + dy, colour)


def glyph_radar(c, x, y, colour):
    c.ring(x + 8, y + 8, 7, colour, 1)
    c.ring(x + 8, y + 8, 4, colour, 1)
    c.line(x + 8, y + 8, x + 14, y + 3, colour)


def glyph_bell(c, x, y, colour):
    c.polygon([(x + 5, y + 3), (x + 11, y + 3), (x + 14, y + 13), (x + 2, y + 13)], colour)
    c.disc(x + 8, y + 3, 2, colour)
    c.disc(x + 8, y + 15, 1, colour)


ICONS = [
    ("app", glyph_shield, NAVY, (255, 255, 224)),
    ("page_virus", glyph_bug, RED, WHITE),
    ("page_scan", glyph_magnifier, NAVY, WHITE),
    ("page_logs", glyph_lines, DARK, WHITE),
    ("page_detection", glyph_radar, GREEN, WHITE),
    ("page_templates", glyph_checks, TEAL, WHITE),
    ("page_alarm", glyph_bell, ORANGE, WHITE),
    ("page_other", glyph_clock, BROWN, WHITE),
    ("virus_list", glyph_bug, RED, (255, 255, 224)),
    ("scanner", glyph_magnifier, NAVY, (255, 255, 224)),
    ("results", glyph_document_check, DARK, (255, 255, 224)),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    files = {}
    for name, count, width, height, glyph, colour, label in BUTTONS:
        for state in range(count):
            files[f"{name.lower()}{state}.bmp"] = bmp_bytes(button_image(width, height, glyph, colour, label, state))
    files["exclamation0.bmp"] = bmp_bytes(exclamation())
    files["question0.bmp"] = bmp_bytes(question())
    files["zorvlogobmp0.bmp"] = bmp_bytes(logo())
    files["drive_removable.bmp"] = bmp_bytes(drive("removable"))
    files["drive_fixed.bmp"] = bmp_bytes(drive("fixed"))
    files["drive_other.bmp"] = bmp_bytes(drive("other"))
    files["arrow_closed.bmp"] = bmp_bytes(arrow(False))
    files["arrow_expanded.bmp"] = bmp_bytes(arrow(True))
    files["arrow_blank.bmp"] = bmp_bytes(Canvas(10, 19, WHITE))
    files["connector_line.bmp"] = bmp_bytes(connector("line"))
    files["connector_tee.bmp"] = bmp_bytes(connector("tee"))
    files["connector_corner.bmp"] = bmp_bytes(connector("corner"))
    files["check_empty.bmp"] = bmp_bytes(check_box("empty"))
    files["check_partial.bmp"] = bmp_bytes(check_box("partial"))
    files["check_ticked.bmp"] = bmp_bytes(check_box("ticked"))
    files["file.bmp"] = bmp_bytes(document())
    files["directory_closed.bmp"] = bmp_bytes(directory(False))
    files["directory_expanded.bmp"] = bmp_bytes(directory(True))
    files["filler_5.bmp"] = bmp_bytes(Canvas(5, 18, WHITE))
    files["filler_12.bmp"] = bmp_bytes(Canvas(12, 18, WHITE))
    files["filler_30.bmp"] = bmp_bytes(Canvas(30, 18, WHITE))
    for name, glyph, colour, back in ICONS:
        files[f"{name}.ico"] = ico_bytes([icon(32, glyph, colour, back), icon(16, glyph, colour, back)])
    for name, data in sorted(files.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
