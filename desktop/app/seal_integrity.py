#!/usr/bin/python3
"""seal_integrity: makes a linked program file yield the integrity value.

    seal_integrity.py PROGRAM.exe VALUE

The start-up check of scandesk takes the 32-bit exclusive-or of every
little-endian word of its program file (a last partial word padded with
zeros) and compares it with VALUE, which the build fixes. After linking,
this step pads the file with zeros to a whole number of words and appends one
word that brings the exclusive-or to VALUE. The bytes go after the last
section, as overlay data the loader does not read, so the program stays a
valid PE file. A file that already yields VALUE is left as it is.

VALUE must not be 0: a cancelled check gives 0.
"""

import struct
import sys

import pefile


def xor_words(data):
    result = 0
    for (word,) in struct.iter_unpack("<I", data):
        result ^= word
    return result


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    path, value = argv[1], int(argv[2], 0)
    if not 0 < value <= 0xFFFFFFFF:
        sys.stderr.write("seal_integrity: the value must be a non-zero 32-bit number\n")
        return 2
    with open(path, "rb") as f:
        data = bytearray(f.read())
    pefile.PE(data=bytes(data), fast_load=True)  # refuses a file that is not a PE program
    while len(data) % 4:
        data.append(0)
    current = xor_words(data)
    if current == value:
        return 0
    end_of_image = len(data)
    data += struct.pack("<I", current ^ value)
    sealed = pefile.PE(data=bytes(data), fast_load=True)
    overlay = sealed.get_overlay_data_start_offset()
    if xor_words(data) != value or overlay is None or overlay > end_of_image:
        sys.stderr.write("seal_integrity: %s could not be sealed\n" % path)
        return 1
    with open(path, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
