#!/usr/bin/python3
"""Checks that a built ZorCC32.DLL exports exactly the names of zorcc.def, by
name, and nothing else.

usage: check_exports.py ZorCC32.DLL zorcc.def
"""
import re
import sys

import pefile


def expected(def_path):
    names = set()
    in_exports = False
    for line in open(def_path, encoding="ascii"):
        if line.strip() == "EXPORTS":
            in_exports = True
            continue
        m = re.match(r"\s+(\w+)\s*$", line)
        if in_exports and m:
            names.add(m.group(1))
    return names


def actual(dll_path):
    pe = pefile.PE(dll_path, fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    names = set()
    symbols = pe.DIRECTORY_ENTRY_EXPORT.symbols if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else []
    for sym in symbols:
        names.add(sym.name.decode("ascii") if sym.name else "#%d" % sym.ordinal)
    return names


def main():
    dll, def_path = sys.argv[1], sys.argv[2]
    want, got = expected(def_path), actual(dll)
    if not want:
        print(f"{def_path}: no exports listed", file=sys.stderr)
        return 1
    if want != got:
        print(f"{dll}: exports differ", file=sys.stderr)
        for name in sorted(want - got):
            print(f"  missing {name}", file=sys.stderr)
        for name in sorted(got - want):
            print(f"  unexpected {name}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
