#!/usr/bin/env python3
"""Checks the instruction lengths that the decoding tables give against
capstone's 16-bit x86 decoder, for every opcode the tables define, with
register, memory and displacement operands and every reg field of the
groups.

Left out by design: ENTER (C8: the tables give it no operand bytes; the
16-bit machine stops on it), LES and LDS with a register operand (a VEX
prefix to current decoders; the 16-bit machine stops on them), 0F AA (decoded as BT, not RSM), the opcodes
after 0F that the 80386 does not define (the tables decode them as two
bytes), and prefixes, which the tables decode as one-byte instructions of
their own (checked as capstone's length minus the instruction after them).
Usage: capstone_lengths.py PATH_TO_EMU_PROBE. Prints one line per mismatch
and "N passed, M failed"; exit 1 on failure, 77 without capstone.
"""

import random
import subprocess
import sys

try:
    import capstone
except ImportError:
    print("capstone is not installed: skipped")
    sys.exit(77)

PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}
# The 0F opcodes an 80386 defines, as the tables decode them.
DEFINED_0F = set(range(0x00, 0x04)) | {0x20, 0x21, 0x22, 0x23, 0x26} | set(range(0x80, 0xA0)) | \
    {0xA0, 0xA1, 0xA3, 0xA4, 0xA5, 0xA8, 0xA9, 0xAB, 0xAC, 0xAD, 0xAF} | set(range(0xB0, 0xB8)) | \
    set(range(0xBA, 0xC2)) | set(range(0xC8, 0xD0))
LEFT_OUT = {(0xC8,), (0x0F, 0xAA)}

rng = random.Random(2107)


def modrm_variants():
    out = []
    for reg in range(8):
        out.append(bytes([0xC0 | (reg << 3) | rng.randrange(8)]))                   # register
        out.append(bytes([(reg << 3) | rng.choice([0, 1, 2, 3, 4, 5, 7])]))          # [base]
        out.append(bytes([(reg << 3) | 6, rng.randrange(256), rng.randrange(256)]))  # [disp16]
        out.append(bytes([0x40 | (reg << 3) | rng.randrange(8), rng.randrange(256)]))
        out.append(bytes([0x80 | (reg << 3) | rng.randrange(8), rng.randrange(256), rng.randrange(256)]))
    return out


def cases():
    tail = lambda: bytes(rng.randrange(256) for _ in range(12))
    for op in range(256):
        if op == 0x0F or (op,) in LEFT_OUT:
            continue
        if op in PREFIXES:
            yield bytes([op, 0x90]) + tail(), True
            continue
        for m in modrm_variants():
            if op in (0xC4, 0xC5) and m[0] >= 0xC0:
                continue  # a VEX prefix to current decoders
            yield bytes([op]) + m + tail(), False
    for op in sorted(DEFINED_0F):
        if (0x0F, op) in LEFT_OUT:
            continue
        for m in modrm_variants():
            if op in (0x20, 0x21, 0x22, 0x23, 0x26) and m[0] < 0xC0:
                continue  # moves to and from control registers take registers only
            yield bytes([0x0F, op]) + m + tail(), False


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    md = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_16)
    table = list(cases())
    out = subprocess.run([sys.argv[1], "--lengths"], input="\n".join(c.hex() for c, _ in table) + "\n",
                         capture_output=True, text=True, check=True)
    ours = [int(x) for x in out.stdout.split()]
    passed = failed = undecoded = 0
    for (code, prefix), length in zip(table, ours):
        insn = next(md.disasm(code, 0), None)
        if insn is None:
            undecoded += 1
            continue
        # A prefix is an instruction of its own: capstone's length of the
        # prefix and the NOP after it, less the NOP.
        expected = insn.size - 1 if prefix else insn.size
        if length == expected:
            passed += 1
        else:
            failed += 1
            print("%s: ours %d, capstone %d (%s %s)" % (code[:6].hex(), length, insn.size, insn.mnemonic, insn.op_str))
    print("(%d encodings capstone does not decode were skipped)" % undecoded)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
