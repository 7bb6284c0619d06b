#!/usr/bin/env python3
"""Checks the instruction lengths of the 32-bit entry emulator's decoding
(the shared tables with 32-bit operands and ModRM/SIB addressing) against
capstone's 32-bit x86 decoder, for every opcode the tables define, with
register, memory, SIB and displacement operands and every reg field of
the groups.

Left out by design: prefixes (instructions of their own here), LES and LDS
with a register operand (a VEX prefix to current decoders; the emulator
stops on them), 0F AA (decoded as BT, not RSM) and the opcodes after 0F
that the 80386 does not define (decoded as two bytes).
Usage: capstone_lengths32.py PATH_TO_EMU32_PROBE. Prints one line per
mismatch and "N passed, M failed"; exit 1 on failure, 77 without capstone.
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
DEFINED_0F = set(range(0x00, 0x04)) | {0x20, 0x21, 0x22, 0x23, 0x26} | set(range(0x80, 0xA0)) | \
    {0xA0, 0xA1, 0xA3, 0xA4, 0xA5, 0xA8, 0xA9, 0xAB, 0xAC, 0xAD, 0xAF} | set(range(0xB0, 0xB8)) | \
    set(range(0xBA, 0xC2)) | set(range(0xC8, 0xD0))
LEFT_OUT = {(0x0F, 0xAA)}

rng = random.Random(2105)


def modrm_variants():
    b = lambda n: bytes(rng.randrange(256) for _ in range(n))
    out = []
    for reg in range(8):
        r = reg << 3
        out.append(bytes([0xC0 | r | rng.randrange(8)]))
        out.append(bytes([r | rng.choice([0, 1, 2, 3, 6, 7])]))
        out.append(bytes([r | 5]) + b(4))                                  # [disp32]
        out.append(bytes([r | 4, rng.randrange(256) & ~7 | rng.choice([0, 3, 6])]))  # SIB
        out.append(bytes([r | 4, (rng.randrange(256) & ~7) | 5]) + b(4))   # SIB, no base
        out.append(bytes([0x40 | r | rng.randrange(8)]) + b(2))
        out.append(bytes([0x80 | r | rng.randrange(8)]) + b(5))
    return out


def cases():
    tail = lambda: bytes(rng.randrange(256) for _ in range(14))
    for op in range(256):
        if op == 0x0F or op in PREFIXES:
            continue
        for m in modrm_variants():
            if op in (0xC4, 0xC5) and m[0] >= 0xC0:
                continue
            yield bytes([op]) + m + tail()
    for op in sorted(DEFINED_0F):
        if (0x0F, op) in LEFT_OUT:
            continue
        for m in modrm_variants():
            if op in (0x20, 0x21, 0x22, 0x23, 0x26) and m[0] < 0xC0:
                continue
            yield bytes([0x0F, op]) + m + tail()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    md = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_32)
    table = list(cases())
    out = subprocess.run([sys.argv[1], "--lengths"], input="\n".join(c.hex() for c in table) + "\n",
                         capture_output=True, text=True, check=True)
    ours = [int(x) for x in out.stdout.split()]
    passed = failed = undecoded = 0
    for code, length in zip(table, ours):
        insn = next(md.disasm(code, 0), None)
        if insn is None:
            undecoded += 1
            continue
        if length == insn.size:
            passed += 1
        else:
            failed += 1
            print("%s: ours %d, capstone %d (%s %s)" % (code[:8].hex(), length, insn.size, insn.mnemonic, insn.op_str))
    print("(%d encodings capstone does not decode were skipped)" % undecoded)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
