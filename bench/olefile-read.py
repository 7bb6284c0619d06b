#!/usr/bin/python3
"""The same work as `docbench ole2` done by olefile: open each file, read
every stream whole, RUNS times in this process. Prints the same line as
docbench: name, stream bytes, digest (the sum of each stream's CRC-32),
median and lowest milliseconds.
    olefile-read.py RUNS FILE..."""
import statistics
import sys
import time
import zlib

import olefile

MASK = (1 << 64) - 1


def read_document(path, digest):
    total, dig = 0, 0
    with olefile.OleFileIO(path) as ole:
        for entry in ole.listdir(streams=True, storages=False):
            data = ole.openstream(entry).read()
            total += len(data)
            if digest:
                dig = (dig + zlib.crc32(data)) & MASK
    return total, dig


def main():
    runs = max(1, int(sys.argv[1]))
    for path in sys.argv[2:]:
        # The digest is computed once, outside the timed runs.
        total, dig = read_document(path, True)
        times = []
        for _ in range(runs):
            start = time.perf_counter()
            read_document(path, False)
            times.append((time.perf_counter() - start) * 1e3)
        print(f"{path} {total} {dig:016x} {statistics.median_low(times):.2f} {min(times):.2f}")


main()
