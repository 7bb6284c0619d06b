// Internal to the 16-bit interpreter: the ALU operations, TEST and MOV
// between a ModRM operand and a register or an immediate, shared by Execute
// and the instruction cycle's short path.
#pragma once

#include "bytes.h"
#include "cpu.h"

namespace av {

// One ALU operation (group 80's reg-field order) on operands of kSize bytes.
template <int kSize>
inline __attribute__((always_inline)) AvU32 AluSized(Cpu& c, int op, AvU32 a, AvU32 b) {
    return alu::Operate(c.flags, op, a, b, kSize);
}

// The ALU operation of opcodes 00-3D (their row).
constexpr int AluOfRow(AvU8 opcode) { return opcode >> 3; }

// ALU on AL or AX with an immediate (04, 05 ... 3C, 3D); `code` holds the
// instruction.
inline void AluOnAccumulator(Cpu& c, const AvU8* code) {
    const int alu = AluOfRow(code[0]);
    if (code[0] & 1) {
        const AvU32 r = AluSized<2>(c, alu, c.r[kAX], AvU32(code[1] | (code[2] << 8)));
        if (alu != kAluCmp) c.r[kAX] = AvU16(r);
    } else {
        const AvU32 r = AluSized<1>(c, alu, Reg8(c, 0), code[1]);
        if (alu != kAluCmp) SetReg8(c, 0, AvU8(r));
    }
}

enum { kModRmTest = -1, kModRmMove = -2 };

// The offset of a memory operand (mod 0-2) whose ModRM byte is
// code[at - 1]: base registers and displacement as 16-bit addressing has
// them; *segment is DS (SS for the BP forms) or the prefix's segment. `at`
// moves past the displacement.
inline AvU16 ModRmOffset(const Cpu& c, const AvU8* code, int& at, int* segment) {
    const AvU8 m = code[at - 1];
    const int mod = m >> 6;
    AvU16 offset;
    *segment = kDS;
    switch (m & 7) {
    case 0: offset = AvU16(c.r[kBX] + c.r[kSI]); break;
    case 1: offset = AvU16(c.r[kBX] + c.r[kDI]); break;
    case 2: offset = AvU16(c.r[kBP] + c.r[kSI]); *segment = kSS; break;
    case 3: offset = AvU16(c.r[kBP] + c.r[kDI]); *segment = kSS; break;
    case 4: offset = c.r[kSI]; break;
    case 5: offset = c.r[kDI]; break;
    case 6:
        if (mod == 0) {
            offset = AvU16(code[at] | (code[at + 1] << 8));
            at += 2;
        } else {
            offset = c.r[kBP];
            *segment = kSS;
        }
        break;
    default: offset = c.r[kBX]; break;
    }
    if (mod == 1) offset = AvU16(offset + AvI16(AvI8(code[at++])));
    else if (mod == 2) {
        offset = AvU16(offset + (code[at] | (code[at + 1] << 8)));
        at += 2;
    }
    if (c.segOverride >= 0) *segment = c.segOverride;
    return offset;
}

// The linear address of that memory operand.
inline AvU32 ModRmAddress(const Cpu& c, const AvU8* code, int& at) {
    int segment;
    const AvU16 offset = ModRmOffset(c, code, at, &segment);
    return Linear(c.s[segment], offset);
}

// An operation on a memory operand of kSize bytes at `linear`, as
// ExecuteModRm and the operand decoder carry it out: the operand translated
// for reading, `compute` giving the result from its value, the result
// written back when `store`. True when the operand lay in the data page
// found last (no translation ran, so the run goes on as before); false
// after a full translation.
template <int kSize, typename Compute>
inline __attribute__((always_inline)) bool OnMemory(Cpu& c, AvU32 linear, bool store, Compute compute) {
    PageCache& k = c.dataCache;
    const AvU32 d = linear - k.linear;
    if (k.version == c.st->pageVersion && d < k.reach && (kSize == 1 || d + kSize <= kEmuPageSize)) {
        // The data page found last, the operand wholly in it: as below,
        // with the page known to be in the table.
        AvU8* p = k.data + d;
        const AvU32 r = compute(AvU32(kSize == 1 ? p[0] : ReadU16LE(p)));
        if (!store) return true;
        if (kSize == 1) p[0] = AvU8(r);
        else WriteU16LE(p, AvU16(r));
        c.st->pages[k.page - 1].flags |= kPageWritten;
        NoteImageWrite(c, linear);
        return true;
    }
    AvU16 page;
    AvU8* p = MapFast(c, linear, kAccessRead, &page, c.dataCache);
    if (!p) {
        EndOnFailedAccess(c);
        return false;
    }
    const AvU32 r = compute(AvU32(kSize == 1 ? p[0] : ReadU16LE(p)));
    if (!store) return false;
    if (kSize == 1) p[0] = AvU8(r);
    else WriteU16LE(p, AvU16(r));
    NoteWrite(c, page, p, linear, kSize);
    return false;
}

// An ALU operation on a memory operand of kSize bytes at `linear` with the
// value `b` (the result written back unless the operation is CMP); true as
// OnMemory.
template <int kSize>
inline __attribute__((always_inline)) bool AluOnMemory(Cpu& c, AvU32 linear, int alu, AvU32 b) {
    return OnMemory<kSize>(c, linear, alu != kAluCmp, [&](AvU32 a) { return AluSized<kSize>(c, alu, a, b); });
}

// INC (`dec` false) or DEC of a memory operand of kSize bytes at `linear`
// (groups FE and FF); true as OnMemory.
template <int kSize>
inline __attribute__((always_inline)) bool IncDecOnMemory(Cpu& c, AvU32 linear, bool dec) {
    return OnMemory<kSize>(c, linear, true, [&](AvU32 a) { return alu::IncDec(c.flags, a, dec, kSize); });
}

// A memory source operand at `linear`, translated as ExecuteModRm
// translates it: its bytes, or null when the translation failed (the run
// then ends). *translated is false when the operand lay in the data page
// found last (no translation ran), true after a full translation.
inline const AvU8* SourceOnMemory(Cpu& c, AvU32 linear, bool* translated) {
    const PageCache& k = c.dataCache;
    const AvU32 d = linear - k.linear;
    if (k.version == c.st->pageVersion && d < k.reach) {
        *translated = false;
        return k.data + d;
    }
    *translated = true;
    AvU16 page;
    const AvU8* p = MapFast(c, linear, kAccessRead, &page, c.dataCache);
    if (!p) EndOnFailedAccess(c);
    return p;
}

// ExecuteModRm for operands of kSize bytes; `alu` is the ALU operation, or
// kModRmTest or kModRmMove.
template <int kSize>
inline void ExecuteModRmSized(Cpu& c, const OpcodeEntry& e, int opcodeBytes, int alu) {
    const AvU8 m = c.code[opcodeBytes];
    const int reg = (m >> 3) & 7;
    // The r/m operand: a register, or memory at its effective address.
    int at = opcodeBytes + 1;
    const int mod = m >> 6, rm = m & 7;
    AvU8* p = nullptr;
    AvU16 page = 0;
    AvU32 linear = 0;
    if (mod != 3) {
        linear = ModRmAddress(c, c.code, at);
        // Translated for writing when a MOV stores into it, else for reading.
        const bool store = alu == kModRmMove && e.Order() == kOrderDirect;
        p = MapFast(c, linear, store ? kAccessWrite : kAccessRead, &page, c.dataCache);
        if (!p) {
            EndOnFailedAccess(c);
            return;
        }
    }
    auto readRm = [&]() -> AvU32 {
        if (p) return kSize == 1 ? p[0] : ReadU16LE(p);
        return kSize == 1 ? Reg8(c, rm) : c.r[rm];
    };
    auto writeRm = [&](AvU32 v) {
        if (p) {
            if (kSize == 1) p[0] = AvU8(v);
            else WriteU16LE(p, AvU16(v));
            NoteWrite(c, page, p, linear, kSize);
        } else if (kSize == 1) {
            SetReg8(c, rm, AvU8(v));
        } else {
            c.r[rm] = AvU16(v);
        }
    };
    auto readReg = [&]() -> AvU32 { return kSize == 1 ? Reg8(c, reg) : c.r[reg]; };
    auto writeReg = [&](AvU32 v) {
        if (kSize == 1) SetReg8(c, reg, AvU8(v));
        else c.r[reg] = AvU16(v);
    };
    if (e.form == kFormModRmImm) {
        const AvU32 imm = kSize == 1                                  ? AvU32(c.code[at])
                          : e.ImmediateKind() == kImmSignedByte ? AvU32(AvU16(AvI16(AvI8(c.code[at]))))
                                                                : AvU32(Word(c, at));
        if (alu == kModRmMove) return writeRm(imm);
        const AvU32 r = AluSized<kSize>(c, alu, readRm(), imm);
        if (alu != kAluCmp) writeRm(r);
        return;
    }
    const bool swapped = e.Order() == kOrderSwapped;
    switch (alu) {
    case kModRmMove:
        if (swapped) writeReg(readRm());
        else writeRm(readReg());
        return;
    case kModRmTest: alu::Logic(c.flags, readRm() & readReg(), kSize); return;
    default: {
        const AvU32 r = swapped ? AluSized<kSize>(c, alu, readReg(), readRm()) : AluSized<kSize>(c, alu, readRm(), readReg());
        if (alu == kAluCmp) return;
        if (swapped) writeReg(r);
        else writeRm(r);
        return;
    }
    }
}

// The ALU operations, TEST and MOV between a ModRM operand and a register
// or an immediate (00-3B, 80-89, 8A, 8B, C6, C7), the way the operand
// decoder and Execute carry them out, with the memory operand translated
// once. False for every other instruction.
inline bool ExecuteModRm(Cpu& c, const OpcodeEntry& e, int opcodeBytes) {
    const AvU8 op = e.operation;
    int alu;
    if (e.form == kFormModRm) {
        switch (op) {
        case kOpAdd: case kOpOr: case kOpAdc: case kOpSbb: case kOpAnd: case kOpSub: case kOpXor: case kOpCmp:
            alu = AluOf(op);
            break;
        case kOpTest: alu = kModRmTest; break;
        case kOpMov: alu = kModRmMove; break;
        default: return false;
        }
    } else if (op == kOpGroup80) {
        alu = (c.code[opcodeBytes] >> 3) & 7;
    } else if (op == kOpMov) {
        alu = kModRmMove;
    } else {
        return false;
    }
    if (e.size == 1) ExecuteModRmSized<1>(c, e, opcodeBytes, alu);
    else ExecuteModRmSized<2>(c, e, opcodeBytes, alu);
    return true;
}

}  // namespace av
