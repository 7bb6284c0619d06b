// The ALU operations both emulated processors share, on operands of 1, 2 or
// 4 bytes, with the flags they set: the ADD and SUB families set CF (when
// asked), AF, ZF, SF and OF; logic operations clear CF, OF and AF and set ZF
// and SF; PF is never computed. Operands are taken modulo the operand size.
#pragma once

#include <cstdint>

#include "emu_state.h"
#include "opcodes.h"

namespace av {

// ALU operations in the reg-field order of group 80-83.
enum { kAluAdd, kAluOr, kAluAdc, kAluSbb, kAluAnd, kAluSub, kAluXor, kAluCmp };

}  // namespace av

namespace av::alu {

constexpr AvU32 Mask(int size) { return size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
constexpr AvU32 Sign(int size) { return size == 1 ? 0x80u : size == 2 ? 0x8000u : 0x80000000u; }

inline void SetFlag(AvU16& flags, AvU16 f, bool on) { flags = on ? AvU16(flags | f) : AvU16(flags & ~f); }

// The flag bit `f` when `on`, else 0 (flags are composed without branches).
constexpr AvU16 Bit(AvU16 f, bool on) { return AvU16(on ? f : 0); }

// ZF and SF of a result, as bits.
constexpr AvU16 ZeroSign(AvU32 r, int size) {
    return AvU16(Bit(kFlagZF, (r & Mask(size)) == 0) | Bit(kFlagSF, (r & Sign(size)) != 0));
}

inline void SetZS(AvU16& flags, AvU32 r, int size) {
    flags = AvU16((flags & ~(kFlagZF | kFlagSF)) | ZeroSign(r, size));
}

inline AvU32 Add(AvU16& flags, AvU32 a, AvU32 b, AvU32 carry, int size, bool setCarry) {
    a &= Mask(size);
    b &= Mask(size);
    const uint64_t wide = uint64_t(a) + b + carry;
    const AvU32 r = AvU32(wide) & Mask(size);
    const AvU16 changed = AvU16(kFlagAF | kFlagOF | kFlagZF | kFlagSF | (setCarry ? kFlagCF : 0));
    const AvU16 set = AvU16(Bit(kFlagCF, setCarry && wide > Mask(size)) | ((a ^ b ^ r) & kFlagAF) |
                            Bit(kFlagOF, ((a ^ r) & (b ^ r) & Sign(size)) != 0) | ZeroSign(r, size));
    flags = AvU16((flags & ~changed) | set);
    return r;
}

inline AvU32 Sub(AvU16& flags, AvU32 a, AvU32 b, AvU32 borrow, int size, bool setCarry) {
    a &= Mask(size);
    b &= Mask(size);
    const AvU32 r = (a - b - borrow) & Mask(size);
    const AvU16 changed = AvU16(kFlagAF | kFlagOF | kFlagZF | kFlagSF | (setCarry ? kFlagCF : 0));
    const AvU16 set = AvU16(Bit(kFlagCF, setCarry && uint64_t(a) < uint64_t(b) + borrow) | ((a ^ b ^ r) & kFlagAF) |
                            Bit(kFlagOF, ((a ^ b) & (a ^ r) & Sign(size)) != 0) | ZeroSign(r, size));
    flags = AvU16((flags & ~changed) | set);
    return r;
}

// INC (`dec` false) or DEC: AF, OF, ZF and SF as the ADD or SUB of 1 sets
// them; CF is kept.
inline AvU32 IncDec(AvU16& flags, AvU32 a, bool dec, int size) {
    a &= Mask(size);
    const AvU32 r = (dec ? a - 1 : a + 1) & Mask(size);
    const AvU32 overflow = dec ? a & (a ^ r) : r & (a ^ r);
    flags = AvU16((flags & ~(kFlagAF | kFlagOF | kFlagZF | kFlagSF)) | ((a ^ r) & kFlagAF) |
                  Bit(kFlagOF, (overflow & Sign(size)) != 0) | ZeroSign(r, size));
    return r;
}

inline AvU32 Logic(AvU16& flags, AvU32 r, int size) {
    flags = AvU16((flags & ~(kFlagCF | kFlagOF | kFlagAF | kFlagZF | kFlagSF)) | ZeroSign(r, size));
    return r & Mask(size);
}

// One operation of group 80-83 (op is its reg field).
inline AvU32 Operate(AvU16& flags, int op, AvU32 a, AvU32 b, int size) {
    const AvU32 carry = (flags & kFlagCF) ? 1 : 0;
    switch (op) {
    case kAluAdd: return Add(flags, a, b, 0, size, true);
    case kAluOr: return Logic(flags, a | b, size);
    case kAluAdc: return Add(flags, a, b, carry, size, true);
    case kAluSbb: return Sub(flags, a, b, carry, size, true);
    case kAluAnd: return Logic(flags, a & b, size);
    case kAluSub:
    case kAluCmp: return Sub(flags, a, b, 0, size, true);
    default: return Logic(flags, a ^ b, size);
    }
}

// Whether the condition `code` (the opcode table's, positive sense) holds
// for `flags`; codes that test no flag hold always.
inline bool Condition(const AvU16& flags, AvU8 code) {
    const auto on = [&flags](AvU16 f) { return (flags & f) != 0; };
    switch (code) {
    case kCondOF: return on(kFlagOF);
    case kCondZF: return on(kFlagZF);
    case kCondCFZF: return on(kFlagCF) || on(kFlagZF);
    case kCondSF: return on(kFlagSF);
    case kCondPF: return on(kFlagPF);
    case kCondSFOF: return on(kFlagSF) != on(kFlagOF);
    case kCondZFSFOF: return on(kFlagZF) || (on(kFlagSF) != on(kFlagOF));
    case kCondCF: return on(kFlagCF);
    default: return true;
    }
}

}  // namespace av::alu
