#!/usr/bin/env python3
"""Independent reader and writer of scan-list files (".SCL").

A scan-list file is a sequence of 263-byte records without header:
    u16 node flags (little-endian), u8 depth, u32 value (little-endian),
    256 bytes of name, zero-terminated, the rest of the field zero.

The description files beside the golden files hold one record per line:
    <flags in hex> <depth> <value> <name>
Lines starting with '#' are comments.

    scl_tool.py make DESCRIPTION OUT.scl    write the file a description gives
    scl_tool.py check FILE.scl DESCRIPTION  exit 0 when the file holds exactly
                                            those records, zero-padded
    scl_tool.py dump FILE.scl               print the records in description form
"""
import struct
import sys

RECORD = struct.Struct("<HBI256s")
assert RECORD.size == 263


def read_description(path):
    records = []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            flags, depth, value, name = line.split(" ", 3)
            records.append((int(flags, 16), int(depth), int(value), name))
    return records


def encode(records):
    out = bytearray()
    for flags, depth, value, name in records:
        raw = name.encode("ascii")
        if len(raw) > 255:
            raise ValueError("name too long: " + name)
        out += RECORD.pack(flags, depth, value, raw.ljust(256, b"\0"))
    return bytes(out)


def decode(data):
    if len(data) % RECORD.size:
        raise ValueError("length %d is not a multiple of 263" % len(data))
    records = []
    for at in range(0, len(data), RECORD.size):
        flags, depth, value, field = RECORD.unpack_from(data, at)
        end = field.index(b"\0")
        if field[end:].strip(b"\0"):
            raise ValueError("record %d: bytes after the name's terminator" % (at // RECORD.size))
        records.append((flags, depth, value, field[:end].decode("ascii")))
    return records


def main(argv):
    if len(argv) == 4 and argv[1] == "make":
        with open(argv[3], "wb") as f:
            f.write(encode(read_description(argv[2])))
        return 0
    if len(argv) == 4 and argv[1] == "check":
        with open(argv[2], "rb") as f:
            got = decode(f.read())
        want = read_description(argv[3])
        if got != want:
            for i in range(max(len(got), len(want))):
                g = got[i] if i < len(got) else None
                w = want[i] if i < len(want) else None
                if g != w:
                    print("record %d: file %r, description %r" % (i, g, w))
            return 1
        print("%s: %d records as described" % (argv[2], len(got)))
        return 0
    if len(argv) == 3 and argv[1] == "dump":
        with open(argv[2], "rb") as f:
            for flags, depth, value, name in decode(f.read()):
                print("%04X %d %d %s" % (flags, depth, value, name))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
