#!/usr/bin/env python3
"""Compares the 32-bit entry emulator with the unicorn CPU emulator on a
generated table of instructions.

Each case is one instruction ending at 0x401180 in a section whose other
code bytes are INT 3 (CC), with data at 0x401800 and the stack at
0xFFFEFFE8. Unicorn executes exactly that instruction; our emulator
(emu32_probe) runs until the INT 3 that follows it (or that a jump
reaches) ends the run with exit code 1. Registers, EIP, the data area, the
stack and the flags the instruction defines are compared; flags the
emulator handles differently by design are left out per family, as for the
16-bit machine:
  - PF is never computed;
  - shifts set CF, AF (always 1) and ZF only; rotates only CF;
  - logic operations clear AF (x86: undefined);
  - CMPS and SCAS set ZF, CF and SF only;
  - multiply keeps SF, ZF, AF (undefined), divide all flags (undefined);
  - REP LODS (one unit whatever the prefix).
Usage: unicorn_peer32.py PATH_TO_EMU32_PROBE
Prints one line per mismatch and "N passed, M failed"; exit 1 on failure,
77 when unicorn is not installed.
"""

import random
import subprocess
import sys

try:
    import unicorn
    import unicorn.x86_const as X
except ImportError:
    print("unicorn is not installed: skipped")
    sys.exit(77)

CF, PF, AF, ZF, SF, TF, IF, DF, OF = 0x1, 0x4, 0x10, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800
ARITH = CF | AF | ZF | SF | OF
BASE = 0x400000
SECTION = 0x401000
DATA = 0x401800
END_OF_CODE = 0x401180
STACK = 0xFFFEFFE8
IMAGE_BYTES = 0x900

REGS = [X.UC_X86_REG_EAX, X.UC_X86_REG_ECX, X.UC_X86_REG_EDX, X.UC_X86_REG_EBX,
        X.UC_X86_REG_ESP, X.UC_X86_REG_EBP, X.UC_X86_REG_ESI, X.UC_X86_REG_EDI]
NAMES = ["EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"]

rng = random.Random(2105)


def r32():
    return rng.choice([rng.randrange(1 << 32), rng.randrange(0x100), 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF])


class Case:
    def __init__(self, name, code, mask, jump=False, regs=None, flags=None):
        self.name = name
        self.code = bytes(code)
        self.mask = mask
        self.jump = jump
        r = [r32() for _ in range(8)]
        # Base registers keep every effective address inside the data area.
        r[3] = DATA + rng.randrange(0x40)          # EBX
        r[5] = DATA + rng.randrange(0x40)          # EBP
        r[6] = DATA + rng.randrange(0x40)          # ESI
        r[7] = DATA + 0x80 + rng.randrange(0x40)   # EDI
        r[4] = STACK
        if regs:
            for k, v in regs.items():
                r[NAMES.index(k)] = v
        self.regs = r
        f = rng.randrange(0x10000) & (CF | PF | AF | ZF | SF | OF | DF)
        self.flags = (flags if flags is not None else f) | 0x2
        self.eip = END_OF_CODE - len(self.code)
        image = bytearray(b"\xcc" * 0x800)
        image += bytes(rng.randrange(256) for _ in range(IMAGE_BYTES - 0x800))
        at = self.eip - SECTION
        image[at:at + len(self.code)] = self.code
        self.image = bytes(image)


def modrm_cases():
    """(ModRM and SIB/displacement bytes, registers) for register and memory operands."""
    reg = lambda: rng.randrange(8) << 3
    small = {"ECX": rng.randrange(0x10), "EDX": rng.randrange(0x10)}
    out = [([0xC0 | reg() | rng.randrange(8)], None)]
    for rm in (3, 6, 7):
        out.append(([reg() | rm], None))
    out.append(([0x40 | reg() | 5, rng.randrange(0x20)], None))                     # [ebp+disp8]
    out.append(([0x80 | reg() | 6] + list((0x10).to_bytes(4, "little")), None))     # [esi+disp32]
    out.append(([reg() | 5] + list((DATA + 0x10).to_bytes(4, "little")), None))      # [disp32]
    ss = rng.randrange(4)
    out.append(([reg() | 4, (ss << 6) | (1 << 3) | 3], small))                        # [ebx+ecx*s]
    out.append(([0x40 | reg() | 4, (ss << 6) | (2 << 3) | 6, rng.randrange(0x20)], small))
    out.append(([reg() | 4, (ss << 6) | (1 << 3) | 5] + list((DATA + 0x20).to_bytes(4, "little")), small))
    out.append(([reg() | 4, (4 << 3) | 7], None))                                    # [edi], no index
    return out


def generate():
    cases = []
    alu = ["ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP"]
    for row in range(8):
        logic = alu[row] in ("OR", "AND", "XOR")
        mask = (CF | ZF | SF | OF | AF) if logic else ARITH
        for low in range(4):
            for m, regs in modrm_cases():
                cases.append(Case("%s %02x" % (alu[row], row * 8 + low), [row * 8 + low] + m, mask, regs=regs))
        for _ in range(3):
            cases.append(Case("%s al,imm" % alu[row], [row * 8 + 4, rng.randrange(256)], mask))
            cases.append(Case("%s eax,imm" % alu[row], [row * 8 + 5] + [rng.randrange(256) for _ in range(4)], mask))
            cases.append(Case("%s ax,imm" % alu[row], [0x66, row * 8 + 5, rng.randrange(256), rng.randrange(256)], mask))
        for op in (0x80, 0x81, 0x83):
            for m, regs in modrm_cases():
                m = [(m[0] & 0xC7) | (row << 3)] + m[1:]
                imm = [rng.randrange(256) for _ in range(4 if op == 0x81 else 1)]
                cases.append(Case("grp %02x/%d" % (op, row), [op] + m + imm, mask, regs=regs))
    for a, b in ((0x7FFFFFFF, 1), (0x80000000, 1), (0xFFFFFFFF, 1), (0, 1), (0x80000000, 0x80000000), (0xFFFF, 1)):
        for op in (0x01, 0x11, 0x19, 0x29, 0x39):
            cases.append(Case("edge %02x %08x %08x" % (op, a, b), [op, 0xC8], ARITH, regs={"EAX": a, "ECX": b}))
    for r in range(8):
        if r == 4:
            continue
        cases.append(Case("inc r%d" % r, [0x40 + r], AF | ZF | SF | OF))
        cases.append(Case("dec r%d" % r, [0x48 + r], AF | ZF | SF | OF))
        cases.append(Case("inc r16 %d" % r, [0x66, 0x40 + r], AF | ZF | SF | OF))
        cases.append(Case("push r%d" % r, [0x50 + r], 0))
        cases.append(Case("pop r%d" % r, [0x58 + r], 0))
        cases.append(Case("xchg r%d" % r, [0x90 + r], 0))
        cases.append(Case("mov r8 imm %d" % r, [0xB0 + r, rng.randrange(256)], 0))
        cases.append(Case("mov r32 imm %d" % r, [0xB8 + r] + [rng.randrange(256) for _ in range(4)], 0))
        cases.append(Case("mov r16 imm %d" % r, [0x66, 0xB8 + r, rng.randrange(256), rng.randrange(256)], 0))
    for m, regs in modrm_cases():
        for op in (0x84, 0x85):
            cases.append(Case("test %02x" % op, [op] + m, CF | ZF | SF | OF | AF, regs=regs))
        for op in (0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B):
            cases.append(Case("mov/xchg %02x" % op, [op] + m, 0, regs=regs))
            cases.append(Case("mov/xchg 16 %02x" % op, [0x66, op] + m, 0, regs=regs))
        if m[0] < 0xC0:
            cases.append(Case("lea", [0x8D] + m, 0, regs=regs))
        for reg in range(2):
            mm = [(m[0] & 0xC7) | (reg << 3)] + m[1:]
            cases.append(Case("inc/dec byte", [0xFE] + mm, AF | ZF | SF | OF, regs=regs))
            cases.append(Case("inc/dec dword", [0xFF] + mm, AF | ZF | SF | OF, regs=regs))
        cases.append(Case("push r/m", [0xFF, (m[0] & 0xC7) | 0x30] + m[1:], 0, regs=regs))
        cases.append(Case("mov r/m8,imm", [0xC6, m[0] & 0xC7] + m[1:] + [rng.randrange(256)], 0, regs=regs))
        cases.append(Case("mov r/m32,imm", [0xC7, m[0] & 0xC7] + m[1:] + [rng.randrange(256) for _ in range(4)], 0,
                          regs=regs))
        cases.append(Case("test imm32", [0xF7, m[0] & 0xC7] + m[1:] + [rng.randrange(256) for _ in range(4)],
                          CF | ZF | SF | OF | AF, regs=regs))
        cases.append(Case("not", [0xF7, (m[0] & 0xC7) | 0x10] + m[1:], 0, regs=regs))
        cases.append(Case("neg8", [0xF6, (m[0] & 0xC7) | 0x18] + m[1:], ARITH, regs=regs))
        cases.append(Case("neg32", [0xF7, (m[0] & 0xC7) | 0x18] + m[1:], ARITH, regs=regs))
        cases.append(Case("mul8", [0xF6, (m[0] & 0xC7) | 0x20] + m[1:], CF | OF, regs=regs))
        cases.append(Case("imul8", [0xF6, (m[0] & 0xC7) | 0x28] + m[1:], CF | OF, regs=regs))
        cases.append(Case("mul32", [0xF7, (m[0] & 0xC7) | 0x20] + m[1:], CF | OF, regs=regs))
        cases.append(Case("imul32", [0xF7, (m[0] & 0xC7) | 0x28] + m[1:], CF | OF, regs=regs))
        cases.append(Case("imul3 byte", [0x6B] + m + [rng.randrange(256)], CF | OF, regs=regs))
        cases.append(Case("imul3 dword", [0x69] + m + [rng.randrange(256) for _ in range(4)], CF | OF, regs=regs))
        cases.append(Case("movzx8", [0x0F, 0xB6] + m, 0, regs=regs))
        cases.append(Case("movzx16", [0x0F, 0xB7] + m, 0, regs=regs))
        cases.append(Case("movsx8", [0x0F, 0xBE] + m, 0, regs=regs))
        cases.append(Case("movsx16", [0x0F, 0xBF] + m, 0, regs=regs))
        cases.append(Case("mov r/m,es", [0x8C, m[0] & 0xC7] + m[1:], 0, regs=regs))
    for divisor in (3, 7, 0x55, 0x7F):
        cases.append(Case("div8", [0xF6, 0xF3], 0, regs={"EAX": rng.randrange(divisor * 200), "EBX": divisor}))
        cases.append(Case("div32", [0xF7, 0xF3], 0, regs={"EDX": 0, "EAX": r32(), "EBX": divisor * 65537}))
        cases.append(Case("idiv32", [0xF7, 0xFB], 0,
                          regs={"EDX": 0xFFFFFFFF, "EAX": 0x80000000 + rng.randrange(0x7000000), "EBX": divisor}))
    for reg in range(8):
        kind = "rotate" if reg < 4 else "shift"
        mask = CF | (ZF if kind == "shift" else 0)
        for size, width in ((0, 8), (1, 32)):
            for count in (1, 2, 5, 7, 8, 15, 16, 31):
                if count > width:
                    continue
                m = 0xC0 | (reg << 3) | rng.randrange(8)
                if count == 1:
                    cases.append(Case("sh1 %d/%d" % (reg, size), [0xD0 + size, m], mask))
                cases.append(Case("shcl %d/%d/%d" % (reg, size, count), [0xD2 + size, m], mask, regs={"ECX": count}))
                cases.append(Case("shimm %d/%d/%d" % (reg, size, count), [0xC0 + size, m, count], mask))
            cases.append(Case("sh mem %d/%d" % (reg, size), [0xD0 + size, (reg << 3) | 7], mask))
    for op, mask in ((0x27, CF | AF | ZF | SF), (0x2F, CF | AF | ZF | SF), (0x37, CF | AF), (0x3F, CF | AF)):
        for _ in range(8):
            cases.append(Case("decimal %02x" % op, [op], mask))
    for op in (0x98, 0x99, 0xD7):
        for _ in range(4):
            cases.append(Case("plain %02x" % op, [op], 0))
            cases.append(Case("plain 16 %02x" % op, [0x66, op], 0))
    cases.append(Case("lahf", [0x9F], 0))
    cases.append(Case("sahf", [0x9E], CF | AF | ZF | SF))
    for op in (0xF5, 0xF8, 0xF9, 0xFC, 0xFD):
        cases.append(Case("flag %02x" % op, [op], CF | DF))
    for op in (0x60, 0x61):
        cases.append(Case("stack %02x" % op, [op], 0, regs={"ESP": STACK - 0x40}))
    for op in (0x9C, 0x06, 0x1E, 0x07, 0x1F):
        cases.append(Case("stack %02x" % op, [op], 0, regs={"ESP": STACK - 0x40}))
    cases.append(Case("pop r/m", [0x8F, 0x07], 0))
    cases.append(Case("push imm", [0x68, 0x78, 0x56, 0x34, 0x12], 0))
    cases.append(Case("push simm", [0x6A, 0x85], 0))
    cases.append(Case("push imm16", [0x66, 0x68, 0x34, 0x12], 0))
    addr = lambda off: list((DATA + off).to_bytes(4, "little"))
    cases.append(Case("mov al,moffs", [0xA0] + addr(0x10), 0))
    cases.append(Case("mov eax,moffs", [0xA1] + addr(0x11), 0))
    cases.append(Case("mov moffs,al", [0xA2] + addr(0x12), 0))
    cases.append(Case("mov moffs,eax", [0xA3] + addr(0x13), 0))
    cases.append(Case("es: mov", [0x26, 0x8B, 0x07], 0))
    cases.append(Case("fs: mov", [0x64, 0x8B, 0x07], 0))
    for df in (0, DF):
        for op in (0xA4, 0xA5, 0xAA, 0xAB, 0xAC, 0xAD):
            cases.append(Case("string %02x" % op, [op], 0, flags=df))
            if op < 0xAC:
                cases.append(Case("rep %02x" % op, [0xF3, op], 0, flags=df, regs={"ECX": rng.randrange(1, 30)}))
        for op in (0xA5, 0xAB):
            cases.append(Case("string 16 %02x" % op, [0x66, op], 0, flags=df))
            cases.append(Case("rep 16 %02x" % op, [0xF3, 0x66, op], 0, flags=df, regs={"ECX": rng.randrange(1, 30)}))
        for op in (0xA6, 0xA7, 0xAE, 0xAF):
            cases.append(Case("string %02x" % op, [op], CF | ZF | SF, flags=df))
            for prefix in (0xF3, 0xF2):
                cases.append(Case("rep %02x %02x" % (prefix, op), [prefix, op], CF | ZF | SF, flags=df,
                                  regs={"ECX": rng.randrange(1, 20)}))
    for cc in range(16):
        for flags in (0, CF, ZF, SF, OF, CF | ZF, SF | OF, ZF | SF):
            d = rng.choice([-0x40, -0x10, 0x10, 0x20])
            cases.append(Case("j%x" % cc, [0x70 + cc, d & 0xFF], 0, jump=True, flags=flags))
        cases.append(Case("jnear %x" % cc, [0x0F, 0x80 + cc] + list((0x20).to_bytes(4, "little")), 0, jump=True))
        cases.append(Case("jnear back %x" % cc, [0x0F, 0x80 + cc] + list((-0x30 & 0xFFFFFFFF).to_bytes(4, "little")),
                          0, jump=True, flags=ZF))
    for op in (0xE0, 0xE1, 0xE2, 0xE3):
        for ecx in (0, 1, 5):
            for flags in (0, ZF):
                cases.append(Case("loop %02x" % op, [op, 0x10], 0, jump=True, flags=flags, regs={"ECX": ecx}))
    cases.append(Case("jmp short", [0xEB, 0x20], 0, jump=True))
    cases.append(Case("jmp near", [0xE9, 0x30, 0, 0, 0], 0, jump=True))
    cases.append(Case("call near", [0xE8, 0x30, 0, 0, 0], 0, jump=True))
    cases.append(Case("call back", [0xE8] + list((-0x50 & 0xFFFFFFFF).to_bytes(4, "little")), 0, jump=True))
    cases.append(Case("call r/m", [0xFF, 0xD0], 0, jump=True, regs={"EAX": END_OF_CODE + 0x40}))
    cases.append(Case("jmp r/m", [0xFF, 0xE0], 0, jump=True, regs={"EAX": END_OF_CODE - 0x40}))
    return cases


def run_unicorn(case):
    uc = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_32)
    uc.mem_map(BASE, 0x3000)
    uc.mem_map(0xFFFEF000, 0x1000)
    uc.mem_write(SECTION, case.image)
    for reg, v in zip(REGS, case.regs):
        uc.reg_write(reg, v)
    uc.reg_write(X.UC_X86_REG_EFLAGS, case.flags)
    if case.jump:
        uc.emu_start(case.eip, 0, count=1)
    else:
        uc.emu_start(case.eip, END_OF_CODE)
    regs = [uc.reg_read(r) & 0xFFFFFFFF for r in REGS]
    flags = uc.reg_read(X.UC_X86_REG_EFLAGS) & 0xFFFF
    eip = uc.reg_read(X.UC_X86_REG_EIP) & 0xFFFFFFFF
    data = bytes(uc.mem_read(DATA, 0x100))
    stack = bytes(uc.mem_read(0xFFFEFF80, 0x7C))
    return regs, flags, eip, data, stack


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    cases = generate()
    lines = []
    for c in cases:
        lines.append(" ".join(["%x" % v for v in c.regs] + ["%x" % c.flags, "%x" % c.eip, c.image.hex()]))
    out = subprocess.run([sys.argv[1]], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    ours = out.stdout.splitlines()
    if len(ours) != len(cases):
        print("probe gave %d results for %d cases" % (len(ours), len(cases)))
        return 1
    passed = failed = 0
    for c, line in zip(cases, ours):
        f = line.split()
        exit_code = int(f[0], 16)
        regs = [int(x, 16) for x in f[1:9]]
        flags, eip = int(f[9], 16), int(f[10], 16)
        data, stack = bytes.fromhex(f[11]), bytes.fromhex(f[12])
        try:
            uregs, uflags, ueip, udata, ustack = run_unicorn(c)
        except unicorn.UcError as e:
            failed += 1
            print("%s [%s]: unicorn: %s" % (c.name, c.code.hex(), e))
            continue
        problems = []
        if exit_code != 1:
            problems.append("exit %x" % exit_code)
        for i in range(8):
            if regs[i] != uregs[i]:
                problems.append("%s %08x/%08x" % (NAMES[i], regs[i], uregs[i]))
        if (flags ^ uflags) & c.mask:
            problems.append("flags %04x/%04x mask %04x" % (flags, uflags, c.mask))
        # Our run ends on the INT 3 at EIP; unicorn stopped there (or, for a
        # jump, at the target).
        if eip != ueip:
            problems.append("eip %08x/%08x" % (eip, ueip))
        if data != udata:
            problems.append("data differs at %x" % next(i for i in range(0x100) if data[i] != udata[i]))
        if stack != ustack:
            problems.append("stack differs at %x" % next(i for i in range(0x7C) if stack[i] != ustack[i]))
        if problems:
            failed += 1
            print("%s [%s]: %s" % (c.name, c.code.hex(), "; ".join(problems)))
        else:
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
