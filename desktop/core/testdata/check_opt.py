#!/usr/bin/env python3
"""Reads golden.opt with Python's struct module at the options file's byte
offsets and checks every field against the values the C++ test encodes
(GoldenRecord in options_record_test.cpp). It shares no code with the C++
encoder, so a field placed at the wrong offset fails here even when the
encoder and decoder agree with each other.

Regenerate golden.opt with:
    AV_UPDATE_GOLDEN=desktop/core/testdata/golden.opt \
        build/native/bin/desktop_options_test --gtest_filter='OptionsGolden.*'
"""
import struct
import sys

HEADER = 5


def text(data, offset, size):
    field = data[HEADER + offset:HEADER + offset + size]
    end = field.index(b"\0")
    return field[:end].decode("latin-1")


def names(data, offset):
    field = data[HEADER + offset:HEADER + offset + 2048]
    out = []
    pos = 0
    while True:
        end = field.index(b"\0", pos)
        if end == pos:
            return out
        out.append(field[pos:end].decode("latin-1"))
        pos = end + 1


def u8(data, offset):
    return data[HEADER + offset]


def main(path):
    data = open(path, "rb").read()
    assert len(data) == 7395, len(data)
    assert data[:3] == b"W\x00\x1a", data[:3]
    assert struct.unpack_from("<H", data, 3)[0] == 2102

    expect_u8 = {
        0: 8, 1: 0x11, 2: 2, 3: 1, 516: 2, 517: 4, 518: 2, 519: 0x0B,
        1032: 3, 1033: 0x0B, 1034: 0x22, 2059: 2, 2060: 1, 2061: 0x33,
        2062: 0x0B, 2063: 0x78, 2068: 0x0F, 2071: 7, 2772: 0x66,
        3285: 4, 3286: 2, 3287: 6,
    }
    for offset, value in expect_u8.items():
        assert u8(data, offset) == value, (offset, u8(data, offset), value)

    assert struct.unpack_from("<I", data, HEADER + 2064)[0] == 1
    assert struct.unpack_from("<H", data, HEADER + 2069)[0] == 0x4455
    assert struct.unpack_from("<h", data, HEADER + 3288)[0] == -3
    assert struct.unpack_from("<H", data, HEADER + 3290)[0] == 2
    assert struct.unpack_from("<H", data, HEADER + 3292)[0] == 3

    assert text(data, 4, 512) == "C:\\SAMPLES"
    assert text(data, 520, 512) == "*.DOC *.XLS"
    assert text(data, 1035, 512) == "D:\\REPORTS"
    assert text(data, 1547, 512) == "SCAN.REP"
    assert text(data, 2072, 700) == "Call the help desk!"
    assert text(data, 2773, 512) == "RSV"
    assert names(data, 3294) == ["A.EXE", "B*.COM"]
    assert names(data, 5342) == ["*.EXE", "*.COM", "*.DOC"]
    print("golden.opt: 1 passed, 0 failed")


if __name__ == "__main__":
    main(sys.argv[1])
