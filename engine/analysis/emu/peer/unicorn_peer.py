#!/usr/bin/env python3
"""Compares the 16-bit interpreter with the unicorn CPU emulator on a
generated table of instructions.

Each case is one instruction at 1000:IP in a COM image whose other code
bytes are INT 20h (CD 20), with data at 1000:0200 and the stack at
1000:0400. Unicorn executes exactly that instruction; our interpreter
(emu_probe) runs from a NOP right before it until the INT 20h that follows
it (or that a jump reaches) ends the run, once as in an object's second scan pass and once as in its
first (through the prefetch queue and the interpreter's short path). Registers, IP, the data area, the stack and the flags that the
instruction defines are compared; flags the interpreter handles differently
by design are left out per instruction family:
  - PF is never computed (it changes only through SAHF, POPF, IRET);
  - shifts set CF, AF (always 1) and ZF only; rotates only CF;
  - logic operations clear AF (x86: undefined);
  - CMPS and SCAS set ZF, CF and SF only;
  - multiply keeps SF, ZF, AF (undefined), divide all flags (undefined);
  - decimal adjustments: only the flags x86 defines for each;
  - shift counts above the operand width (CF undefined);
  - REP LODS (the interpreter moves one unit whatever the prefix).
Usage: unicorn_peer.py PATH_TO_EMU_PROBE [--cases N]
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
SEG = 0x1000
IMAGE = 0x320
DATA = 0x200          # offset of the data area in segment 0x1000
STACK_TOP = 0x400
END_OF_CODE = 0x180   # the instruction ends here; INT 20h follows

REGS = [X.UC_X86_REG_AX, X.UC_X86_REG_CX, X.UC_X86_REG_DX, X.UC_X86_REG_BX,
        X.UC_X86_REG_SP, X.UC_X86_REG_BP, X.UC_X86_REG_SI, X.UC_X86_REG_DI]
SEGS = [X.UC_X86_REG_ES, X.UC_X86_REG_CS, X.UC_X86_REG_SS, X.UC_X86_REG_DS]
NAMES = ["AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"]

rng = random.Random(1998)


class Case:
    def __init__(self, name, code, mask, jump=False, regs=None, flags=None):
        self.name = name
        self.code = bytes(code)
        self.mask = mask
        self.jump = jump
        r = [rng.randrange(0x10000) for _ in range(8)]
        # Base registers keep every effective address inside the data area.
        r[3] = DATA + rng.randrange(0x40)        # BX
        r[5] = DATA + rng.randrange(0x40)        # BP
        r[6] = DATA + rng.randrange(0x40)        # SI
        r[7] = DATA + 0x80 + rng.randrange(0x40)  # DI
        r[4] = STACK_TOP - 0x10                  # SP
        if regs:
            for k, v in regs.items():
                r[NAMES.index(k)] = v
        self.regs = r
        f = rng.randrange(0x10000) & (CF | PF | AF | ZF | SF | OF | DF)
        self.flags = (flags if flags is not None else f) | IF | 0x2
        self.ip = END_OF_CODE - len(self.code)
        image = bytearray()
        while len(image) < 0x100:
            image += b"\xcd\x20"
        image += bytes(rng.randrange(256) for _ in range(0x100))
        image += bytes(rng.randrange(256) for _ in range(IMAGE - 0x200))
        at = self.ip - 0x100
        image[at:at + len(self.code)] = self.code
        # Our interpreter starts at a NOP right before the instruction: a
        # run's first instruction always takes the full instruction cycle,
        # so the case's own one can take the short path of the first pass.
        image[at - 1] = 0x90
        self.image = bytes(image)


def modrm_cases():
    """(ModRM byte, displacement bytes) for register and memory operands."""
    out = [(0xC0 | (rng.randrange(8) << 3) | rng.randrange(8), b"")]
    for rm in (0, 1, 2, 3, 4, 5, 7):
        out.append(((rng.randrange(8) << 3) | rm, b""))
    out.append((0x40 | (rng.randrange(8) << 3) | 7, bytes([rng.randrange(0x20)])))
    out.append((0x80 | (rng.randrange(8) << 3) | 6, bytes([rng.randrange(0x20), 0])))
    out.append(((rng.randrange(8) << 3) | 6, bytes([DATA + 0x10 & 0xFF, (DATA + 0x10) >> 8])))
    return out


def generate():
    cases = []
    alu = ["ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP"]
    for row in range(8):
        mask = (CF | ZF | SF | OF) if alu[row] in ("OR", "AND", "XOR") else ARITH
        if alu[row] in ("OR", "AND", "XOR"):
            mask |= AF  # cleared
        for low in range(4):
            for m, disp in modrm_cases():
                cases.append(Case("%s %02x" % (alu[row], row * 8 + low), [row * 8 + low, m] + list(disp), mask))
        for _ in range(3):
            cases.append(Case("%s al,imm" % alu[row], [row * 8 + 4, rng.randrange(256)], mask))
            cases.append(Case("%s ax,imm" % alu[row], [row * 8 + 5, rng.randrange(256), rng.randrange(256)], mask))
        for op in (0x80, 0x81, 0x83):
            for m, disp in modrm_cases():
                m = (m & 0xC7) | (row << 3)
                imm = [rng.randrange(256)] if op != 0x81 else [rng.randrange(256), rng.randrange(256)]
                cases.append(Case("grp %02x/%d" % (op, row), [op, m] + list(disp) + imm, mask))
    # Edge values for the carry and overflow rules.
    for a, b in ((0x7FFF, 1), (0x8000, 1), (0xFFFF, 1), (0, 1), (0x8000, 0x8000), (0x00FF, 0x0001)):
        for op in (0x01, 0x11, 0x19, 0x29, 0x39):
            cases.append(Case("edge %02x %04x %04x" % (op, a, b), [op, 0xD8], ARITH, regs={"AX": a, "BX": b}))
    # The 8-bit forms at the carry, auxiliary-carry and overflow edges, with
    # CF set and clear before them: ALU between AL and BL (both orders), on
    # AL and AX with an immediate, INC and DEC of every byte register (which
    # keep CF).
    edges8 = (0x00, 0x01, 0x0F, 0x10, 0x7F, 0x80, 0xFE, 0xFF)
    for cf in (0, CF):
        for a, b in ((0x7F, 1), (0x80, 1), (0xFF, 1), (0, 1), (0x80, 0x80), (0x0F, 1), (0x10, 1), (0xFF, 0xFF)):
            for op in (0x00, 0x02, 0x10, 0x12, 0x18, 0x1A, 0x28, 0x2A, 0x38, 0x3A):
                cases.append(Case("edge8 %02x %02x %02x cf%d" % (op, a, b, cf), [op, 0xD8], ARITH, flags=cf,
                                  regs={"AX": (rng.randrange(256) << 8) | a, "BX": (rng.randrange(256) << 8) | b}))
            for op in (0x04, 0x14, 0x1C, 0x2C, 0x3C):
                cases.append(Case("acc8 %02x %02x %02x cf%d" % (op, a, b, cf), [op, b], ARITH, flags=cf,
                                  regs={"AX": (rng.randrange(256) << 8) | a}))
        for a, b in ((0x7FFF, 1), (0x8000, 1), (0xFFFF, 1), (0, 1), (0x00FF, 1), (0x000F, 0xFFFF)):
            for op in (0x05, 0x15, 0x1D, 0x2D, 0x3D):
                cases.append(Case("acc16 %02x %04x %04x cf%d" % (op, a, b, cf), [op, b & 0xFF, b >> 8], ARITH,
                                  flags=cf, regs={"AX": a}))
        for r in range(8):
            for v in edges8:
                value = (rng.randrange(256) << 8) | v if r < 4 else (v << 8) | rng.randrange(256)
                reg = ["AX", "CX", "DX", "BX"][r % 4]
                for sub in (0, 1):
                    cases.append(Case("%s r8 %d %02x cf%d" % ("dec" if sub else "inc", r, v, cf),
                                      [0xFE, 0xC0 | (sub << 3) | r], AF | ZF | SF | OF | CF, flags=cf,
                                      regs={reg: value}))
    for r in range(8):
        if r == 4:
            continue
        cases.append(Case("inc r%d" % r, [0x40 + r], AF | ZF | SF | OF | CF))
        cases.append(Case("dec r%d" % r, [0x48 + r], AF | ZF | SF | OF | CF))
        cases.append(Case("push r%d" % r, [0x50 + r], 0))
        cases.append(Case("pop r%d" % r, [0x58 + r], 0))
        cases.append(Case("xchg r%d" % r, [0x90 + r], 0))
        cases.append(Case("mov r8 imm %d" % r, [0xB0 + r, rng.randrange(256)], 0))
        cases.append(Case("mov r16 imm %d" % r, [0xB8 + r, rng.randrange(256), rng.randrange(256)], 0))
    for m, disp in modrm_cases():
        for op in (0x84, 0x85):
            cases.append(Case("test %02x" % op, [op, m] + list(disp), CF | ZF | SF | OF | AF))
        for op in (0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B):
            cases.append(Case("mov/xchg %02x" % op, [op, m] + list(disp), 0))
        cases.append(Case("mov r/m,es", [0x8C, m & 0xC7] + list(disp), 0))
        if m < 0xC0:
            cases.append(Case("lea", [0x8D, m] + list(disp), 0))
        for reg in range(2):
            mm = (m & 0xC7) | (reg << 3)
            cases.append(Case("inc/dec byte", [0xFE, mm] + list(disp), AF | ZF | SF | OF | CF))
            cases.append(Case("inc/dec word", [0xFF, mm] + list(disp), AF | ZF | SF | OF | CF))
        cases.append(Case("push r/m", [0xFF, (m & 0xC7) | 0x30] + list(disp), 0))
        cases.append(Case("mov r/m8,imm", [0xC6, m & 0xC7] + list(disp) + [rng.randrange(256)], 0))
        cases.append(Case("mov r/m16,imm", [0xC7, m & 0xC7] + list(disp) + [rng.randrange(256), rng.randrange(256)], 0))
        cases.append(Case("test imm8", [0xF6, m & 0xC7] + list(disp) + [rng.randrange(256)], CF | ZF | SF | OF | AF))
        cases.append(Case("not", [0xF7, (m & 0xC7) | 0x10] + list(disp), 0))
        cases.append(Case("neg8", [0xF6, (m & 0xC7) | 0x18] + list(disp), ARITH))
        cases.append(Case("neg16", [0xF7, (m & 0xC7) | 0x18] + list(disp), ARITH))
        cases.append(Case("mul8", [0xF6, (m & 0xC7) | 0x20] + list(disp), CF | OF))
        cases.append(Case("imul8", [0xF6, (m & 0xC7) | 0x28] + list(disp), CF | OF))
        cases.append(Case("mul16", [0xF7, (m & 0xC7) | 0x20] + list(disp), CF | OF))
        cases.append(Case("imul16", [0xF7, (m & 0xC7) | 0x28] + list(disp), CF | OF))
        cases.append(Case("imul3 byte", [0x6B, m] + list(disp) + [rng.randrange(256)], CF | OF))
        cases.append(Case("imul3 word", [0x69, m] + list(disp) + [rng.randrange(256), rng.randrange(256)], CF | OF))
    # Division without faults: a small dividend and a large divisor.
    for divisor in (3, 7, 0x55, 0x7F):
        cases.append(Case("div8", [0xF6, 0xF3], 0, regs={"AX": rng.randrange(divisor * 200) % 0xFFFF, "BX": divisor}))
        cases.append(Case("idiv8", [0xF6, 0xFB], 0, regs={"AX": (-rng.randrange(divisor * 100)) & 0xFFFF, "BX": divisor}))
        cases.append(Case("div16", [0xF7, 0xF3], 0, regs={"DX": 0, "AX": rng.randrange(0x10000), "BX": divisor * 257}))
        cases.append(Case("idiv16", [0xF7, 0xFB], 0, regs={"DX": 0xFFFF, "AX": 0x8000 + rng.randrange(0x7000), "BX": divisor}))
    # Shifts and rotates with counts up to the operand width.
    for reg in range(8):
        kind = "rotate" if reg < 4 else "shift"
        mask = CF | (ZF if kind == "shift" else 0)
        for size in (0, 1):
            for count in (1, 2, 5, 7, 8 if size == 0 else 15, 16 if size else 8):
                if count > (8 if size == 0 else 16):
                    continue
                m = 0xC0 | (reg << 3) | rng.randrange(8)
                if count == 1:
                    cases.append(Case("sh1 %d/%d" % (reg, size), [0xD0 + size, m], mask))
                cases.append(Case("shcl %d/%d/%d" % (reg, size, count), [0xD2 + size, m], mask, regs={"CX": count}))
                cases.append(Case("shimm %d/%d/%d" % (reg, size, count), [0xC0 + size, m, count], mask))
            cases.append(Case("sh mem %d/%d" % (reg, size), [0xD0 + size, (reg << 3) | 7], mask))
    for op, mask in ((0x27, CF | AF | ZF | SF), (0x2F, CF | AF | ZF | SF), (0x37, CF | AF), (0x3F, CF | AF)):
        for _ in range(12):
            cases.append(Case("decimal %02x" % op, [op], mask))
    for base in (10, 16, 7):
        cases.append(Case("aam %d" % base, [0xD4, base], ZF | SF))
        cases.append(Case("aad %d" % base, [0xD5, base], ZF | SF))
    for op in (0x98, 0x99, 0xD7, 0xD6):
        for _ in range(4):
            cases.append(Case("plain %02x" % op, [op], 0))
    cases.append(Case("lahf", [0x9F], 0))
    cases.append(Case("sahf", [0x9E], CF | AF | ZF | SF))
    for op in (0xF5, 0xF8, 0xF9, 0xFC, 0xFD):
        cases.append(Case("flag %02x" % op, [op], CF | DF))
    for op in (0x06, 0x0E, 0x16, 0x1E, 0x9C, 0x60, 0x61, 0x07, 0x1F):
        cases.append(Case("stack %02x" % op, [op], 0))
    cases.append(Case("pop r/m", [0x8F, 0x07], 0))
    cases.append(Case("push imm", [0x68, 0x34, 0x12], 0))
    cases.append(Case("push simm", [0x6A, 0x85], 0))
    cases.append(Case("mov al,moffs", [0xA0, 0x10, 0x02], 0))
    cases.append(Case("mov ax,moffs", [0xA1, 0x11, 0x02], 0))
    cases.append(Case("mov moffs,al", [0xA2, 0x12, 0x02], 0))
    cases.append(Case("mov moffs,ax", [0xA3, 0x13, 0x02], 0))
    cases.append(Case("es: mov", [0x26, 0x8B, 0x07], 0))
    cases.append(Case("les", [0xC4, 0x37], 0))
    cases.append(Case("lds", [0xC5, 0x37], 0))
    # String instructions, single and repeated, both directions.
    for df in (0, DF):
        for op in (0xA4, 0xA5, 0xAA, 0xAB, 0xAC, 0xAD):
            cases.append(Case("string %02x" % op, [op], 0, flags=df))
            # REP LODS moves one unit here (by design), so it is left out.
            if op < 0xAC:
                cases.append(Case("rep %02x" % op, [0xF3, op], 0, flags=df, regs={"CX": rng.randrange(1, 40)}))
        for op in (0xA6, 0xA7, 0xAE, 0xAF):
            cases.append(Case("string %02x" % op, [op], CF | ZF | SF, flags=df))
            for prefix in (0xF3, 0xF2):
                cases.append(Case("rep %02x %02x" % (prefix, op), [prefix, op], CF | ZF | SF, flags=df,
                                  regs={"CX": rng.randrange(1, 20)}))
    # Overlapping block moves: one and two bytes apart, in the direction of
    # the copy and against it; x86 moves unit by unit.
    for df in (0, DF):
        for op in (0xA4, 0xA5):
            for delta in (1, -1, 2, -2):
                cases.append(Case("rep %02x overlap %+d" % (op, delta), [0xF3, op], 0, flags=df,
                                  regs={"SI": DATA + 0x40, "DI": DATA + 0x40 + delta, "CX": rng.randrange(3, 30)}))
    # POPF and IRET load FLAGS with bit 1 set whatever the stack held.
    every = CF | PF | AF | ZF | SF | DF | OF | 0x2
    cases.append(Case("popf bit 1", [0x68, 0xD5, 0x0C, 0x9D], every))
    cases.append(Case("iret bit 1", [0x68, 0xD5, 0x0C, 0x0E, 0x68, END_OF_CODE & 0xFF, END_OF_CODE >> 8, 0xCF], every))
    # Jumps: even displacements land on an INT 20h.
    for cc in range(16):
        for flags in (0, CF, ZF, SF, OF, CF | ZF, SF | OF, ZF | SF):
            d = rng.choice([-0x40, -0x10, 0x10, 0x20])
            cases.append(Case("j%x" % cc, [0x70 + cc, d & 0xFF], 0, jump=True, flags=flags))
        cases.append(Case("jnear %x" % cc, [0x0F, 0x80 + cc, 0x20, 0x00], 0, jump=True))
    for op in (0xE0, 0xE1, 0xE2, 0xE3):
        for cx in (0, 1, 5):
            for flags in (0, ZF):
                cases.append(Case("loop %02x" % op, [op, 0x10], 0, jump=True, flags=flags, regs={"CX": cx}))
    cases.append(Case("jmp short", [0xEB, 0x20], 0, jump=True))
    cases.append(Case("jmp near", [0xE9, 0x30, 0x00], 0, jump=True))
    cases.append(Case("call near", [0xE8, 0x30, 0x00], 0, jump=True))
    return cases


def run_unicorn(case):
    uc = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_16)
    uc.mem_map(0, 0x110000)
    uc.mem_write(SEG * 16 + 0x100, case.image)
    for reg, v in zip(REGS, case.regs):
        uc.reg_write(reg, v)
    for reg in SEGS:
        uc.reg_write(reg, SEG)
    uc.reg_write(X.UC_X86_REG_EFLAGS, case.flags)
    start = SEG * 16 + case.ip
    if case.jump:
        uc.emu_start(start, 0, count=1)
    else:
        uc.emu_start(start, SEG * 16 + END_OF_CODE)
    regs = [uc.reg_read(r) & 0xFFFF for r in REGS]
    segs = [uc.reg_read(r) & 0xFFFF for r in SEGS]
    flags = uc.reg_read(X.UC_X86_REG_EFLAGS) & 0xFFFF
    ip = uc.reg_read(X.UC_X86_REG_IP) & 0xFFFF
    data = bytes(uc.mem_read(SEG * 16 + DATA, 0x100))
    stack = bytes(uc.mem_read(SEG * 16 + 0x3E0, 0x40))
    return regs, segs, flags, ip, data, stack


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    cases = generate()
    lines = []
    for c in cases:
        fields = ["%x" % v for v in c.regs] + ["%x" % SEG] * 4 + ["%x" % c.flags, "%x" % (c.ip - 1), c.image.hex()]
        lines.append(" ".join(fields))
    runs = []
    for args, pass_name in (([], "second pass"), (["--first-pass"], "first pass")):
        out = subprocess.run([sys.argv[1]] + args, input="\n".join(lines) + "\n", capture_output=True, text=True,
                             check=True)
        ours = out.stdout.splitlines()
        if len(ours) != len(cases):
            print("probe gave %d results for %d cases" % (len(ours), len(cases)))
            return 1
        runs += [(c, line, pass_name) for c, line in zip(cases, ours)]
    passed = failed = 0
    peer = {}
    for c, line, pass_name in runs:
        f = line.split()
        exit_code = int(f[0], 16)
        regs = [int(x, 16) for x in f[1:9]]
        segs = [int(x, 16) for x in f[9:13]]
        flags, ip = int(f[13], 16), int(f[14], 16)
        data, stack = bytes.fromhex(f[15]), bytes.fromhex(f[16])
        try:
            if id(c) not in peer:
                peer[id(c)] = run_unicorn(c)
            uregs, usegs, uflags, uip, udata, ustack = peer[id(c)]
        except unicorn.UcError as e:
            failed += 1
            print("%s [%s], %s: unicorn: %s" % (c.name, c.code.hex(), pass_name, e))
            continue
        problems = []
        if exit_code != 2:
            problems.append("exit %x" % exit_code)
        for i in range(8):
            if regs[i] != uregs[i]:
                problems.append("%s %04x/%04x" % (NAMES[i], regs[i], uregs[i]))
        if segs != usegs:
            problems.append("segments %s/%s" % (segs, usegs))
        if (flags ^ uflags) & c.mask:
            problems.append("flags %04x/%04x mask %04x" % (flags, uflags, c.mask))
        # Our run ends on the INT 20h at IP; unicorn stopped there (or, for a
        # jump, at the target).
        if (ip - 2) & 0xFFFF != uip:
            problems.append("ip %04x/%04x" % (ip, uip))
        if data != udata:
            problems.append("data differs at %x" % next(i for i in range(0x100) if data[i] != udata[i]))
        if stack != ustack:
            problems.append("stack differs at %x" % next(i for i in range(0x40) if stack[i] != ustack[i]))
        if problems:
            failed += 1
            print("%s [%s], %s: %s" % (c.name, c.code.hex(), pass_name, "; ".join(problems)))
        else:
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
