#!/usr/bin/env python3
"""Draws FETCHUPD's pictures: the logo, the state images of the two buttons
of the restart dialog (each with its word), and the program icon.

usage: make_art.py OUTDIR

The canvas, the shapes and the 5 x 7 pixel font are the ones scandesk's
pictures are drawn with (resources/scandesk/art/make_art.py); only the
standard library is used and the output is the same on every run.
"""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    "scandesk_art", os.path.join(HERE, "..", "scandesk", "art", "make_art.py"))
art = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(art)

Canvas = art.Canvas
FACE, WHITE, BLACK = art.FACE, art.WHITE, art.BLACK
SHADOW, DARK, NAVY, GREEN, RED, YELLOW = art.SHADOW, art.DARK, art.NAVY, art.GREEN, art.RED, art.YELLOW
SKY = (200, 230, 255)

# The restart dialog's buttons (template "boot3" and "exit3": images 0
# normal, 1 pressed, 2 disabled) and the main dialog's logo. The sizes fit
# their 70 x 44 dialog-unit controls without stretching.
BUTTON_SIZE = (96, 60)
LOGO_SIZE = (84, 56)


def restart_glyph(c, x, y, colour):
    """A circular arrow, 24 x 24, open at the top right."""
    c.ring(x + 12, y + 12, 10, colour, 3)
    c.fill(x + 13, y, x + 23, y + 9, FACE)
    c.polygon([(x + 13, y), (x + 21, y + 4), (x + 13, y + 9)], colour)


def later_glyph(c, x, y, colour):
    """A clock face, 24 x 24, its hands at ten past ten."""
    c.disc(x + 12, y + 12, 10, colour)
    c.disc(x + 12, y + 12, 7, WHITE if colour != SHADOW else FACE)
    c.line(x + 12, y + 12, x + 12, y + 6, colour)
    c.line(x + 12, y + 12, x + 16, y + 14, colour)
    c.fill(x + 11, y + 11, x + 13, y + 13, colour)


def button(glyph, colour, word, state):
    """State 0 normal, 1 pressed, 2 disabled."""
    width, height = BUTTON_SIZE
    c = Canvas(width, height, FACE)
    shift = 1 if state == 1 else 0
    ink = SHADOW if state == 2 else colour
    text = SHADOW if state == 2 else BLACK
    glyph(c, (width - 24) // 2 + shift, 6 + shift, ink)
    # The word in the font at twice its size: 12 pixels a letter.
    word_width = len(word) * 12 - 2
    c.text((width - word_width) // 2 + shift, height - 20 + shift, word, text, 2)
    if state == 1:
        art.sunken(c, 0, 0, width - 1, height - 1)
    else:
        art.raised(c, 0, 0, width - 1, height - 1)
    return c


def logo():
    """A shield with a tick beside the name and the word UPDATE."""
    width, height = LOGO_SIZE
    c = Canvas(width, height, WHITE)
    c.polygon([(4, 6), (16, 2), (28, 6), (28, 24), (16, 40), (4, 24)], NAVY)
    c.polygon([(7, 8), (16, 5), (25, 8), (25, 23), (16, 36), (7, 23)], SKY)
    for i in range(3):
        c.line(10, 19 + i, 14, 24 + i, GREEN)
        c.line(14, 24 + i, 22, 12 + i, GREEN)
    c.text(33, 8, "zOrV", NAVY, 2)
    c.text(33, 28, "UPDATE", RED)
    c.line(33, 38, 67, 38, YELLOW)
    c.line(33, 39, 67, 39, YELLOW)
    c.text_centred(45, "ANTIVIRUS", DARK)
    c.frame(0, 0, width - 1, height - 1, SHADOW)
    return c


def icon():
    c = Canvas(32, 32, art.CLEAR)
    c.polygon([(3, 4), (16, 0), (29, 4), (29, 18), (16, 31), (3, 18)], NAVY)
    c.polygon([(6, 6), (16, 3), (26, 6), (26, 17), (16, 27), (6, 17)], SKY)
    for i in range(3):
        c.line(9, 14 + i, 13, 19 + i, GREEN)
        c.line(13, 19 + i, 22, 8 + i, GREEN)
    return c


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    os.makedirs(out, exist_ok=True)
    files = {"logo_company0.bmp": art.bmp_bytes(logo()), "fetchupd.ico": art.ico_bytes([icon()])}
    for state in range(3):
        files[f"boot{state}.bmp"] = art.bmp_bytes(button(restart_glyph, GREEN, "RESTART", state))
        files[f"exit{state}.bmp"] = art.bmp_bytes(button(later_glyph, NAVY, "LATER", state))
    for name, data in sorted(files.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
