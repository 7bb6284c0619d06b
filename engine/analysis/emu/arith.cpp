// Arithmetic of the 16-bit interpreter: the ALU operations with the flags
// the machine sets, shifts and rotates, multiply and divide, decimal
// adjustments.
#include "bytes.h"
#include "cpu.h"
#include "machine.h"

namespace av {

namespace {

// Computes results and flags for the arithmetic that needs more than the shared ALU helpers.
// Operands arrive by value or are read from AX and DX; results go back to those registers, or from
// Shift to its caller, and the flags change in c.flags. A size of 1 means bytes, other sizes mean
// words. A division that cannot be represented leaves registers and flags as they were and goes
// through DivideError, which may raise interrupt 0.
AvU32 Mask(int size) { return size == 1 ? 0xFFu : 0xFFFFu; }
AvU32 Sign(int size) { return size == 1 ? 0x80u : 0x8000u; }

// Vector 0 is the first entry of low memory, offset word before segment word. While it still
// points at the default handler, the failed division simply has no effect and the run goes on.
void DivideError(Cpu& c) {
    const AvU16 offset = ReadU16LE(c.st->lowMemory), segment = ReadU16LE(c.st->lowMemory + 2);
    if (segment == kStubSegment && offset == kDefaultHandler) return;
    RaiseInterrupt(c, 0);
}

}  // namespace

// ---- Flags ---------------------------------------------------------------------

int AluOf(AvU8 operation) {
    switch (operation) {
    case kOpAdd: return kAluAdd;
    case kOpOr: return kAluOr;
    case kOpAdc: return kAluAdc;
    case kOpSbb: return kAluSbb;
    case kOpAnd: return kAluAnd;
    case kOpSub: return kAluSub;
    case kOpXor: return kAluXor;
    // CMP lands here, and so does an operation not listed above.
    default: return kAluCmp;
    }
}

// Shifts and rotates (reg field: ROL ROR RCL RCR SHL SHR SAL SAR). Shifts set
// CF from the last bit out, AF and ZF; rotates only CF.
AvU32 Shift(Cpu& c, int op, AvU32 a, unsigned count, int size) {
    // Five bits of the count are kept, so 32 acts as 0. A zero count returns before a flag is
    // touched.
    count &= 0x1F;
    if (count == 0) return a;
    const unsigned bits = size == 1 ? 8 : 16;
    const AvU32 mask = Mask(size);
    a &= mask;
    AvU32 r = a;
    switch (op) {
    case 0: {  // ROL
        // A count of 8 on a byte gives n = 0: the value stays, yet CF is still loaded from bit 0.
        // Byte 0x81 by 1 gives 0x03 with CF set.
        const unsigned n = count % bits;
        r = ((a << n) | (a >> (bits - n))) & mask;
        SetFlag(c, kFlagCF, (r & 1) != 0);
        return r;
    }
    case 1: {  // ROR
        const unsigned n = count % bits;
        r = ((a >> n) | (a << (bits - n))) & mask;
        SetFlag(c, kFlagCF, (r & Sign(size)) != 0);
        return r;
    }
    case 2:    // RCL
    case 3: {  // RCR
        bool cf = Flag(c, kFlagCF);
        // CF is part of the ring, so a byte repeats after 9 steps and a word after 17. Each step
        // puts the old CF in at one end and keeps the bit that falls out for the next step.
        for (unsigned i = 0; i < count % (bits + 1); ++i) {
            if (op == 2) {
                const bool out = (r & Sign(size)) != 0;
                r = ((r << 1) | (cf ? 1u : 0u)) & mask;
                cf = out;
            } else {
                const bool out = (r & 1) != 0;
                r = (r >> 1) | (cf ? Sign(size) : 0u);
                cf = out;
            }
        }
        SetFlag(c, kFlagCF, cf);
        return r;
    }
    case 4:
    case 6:  // SHL, SAL
        // The count test comes first because bits - count would wrap below zero. At exactly 8 on a
        // byte, bit 0 is the last one out and the result is 0; beyond that CF is 0 too.
        SetFlag(c, kFlagCF, count <= bits && ((a >> (bits - count)) & 1));
        r = count >= bits ? 0 : (a << count) & mask;
        break;
    case 5:  // SHR
        SetFlag(c, kFlagCF, count <= bits && ((a >> (count - 1)) & 1));
        r = count >= bits ? 0 : a >> count;
        break;
    default: {  // SAR
        const AvI32 v = size == 1 ? AvI32(AvI8(a)) : AvI32(AvI16(a));
        // Large counts are held at bits - 1, which leaves nothing but copies of the sign, and CF
        // gets the sign as well. Byte 0x80 by 9 gives 0xFF with CF set.
        const unsigned n = count >= bits ? bits - 1 : count;
        SetFlag(c, kFlagCF, ((v >> (count >= bits ? bits - 1 : count - 1)) & 1) != 0);
        r = AvU32(v >> n) & mask;
        break;
    }
    }
    SetFlag(c, kFlagAF, true);
    SetFlag(c, kFlagZF, r == 0);
    return r;
}

// ---- Multiply and divide ---------------------------------------------------------

void MulDiv(Cpu& c, int op, AvU32 v, int size) {
    if (size == 1) {
        const AvU8 al = AvU8(c.r[kAX]);
        switch (op) {
        case 4: {
            c.r[kAX] = AvU16(al * v);
            const bool high = (c.r[kAX] >> 8) != 0;
            SetFlag(c, kFlagCF, high);
            SetFlag(c, kFlagOF, high);
            return;
        }
        case 5: {
            const AvI16 r = AvI16(AvI8(al) * AvI8(AvU8(v)));
            c.r[kAX] = AvU16(r);
            // CF and OF tell that AH holds more than the sign of AL. -1 * 1 gives FFFFh and fits;
            // 64 * 2 = 128 does not, because 80h read as a signed byte is -128.
            const bool fits = r == AvI16(AvI8(AvU8(r)));
            SetFlag(c, kFlagCF, !fits);
            SetFlag(c, kFlagOF, !fits);
            return;
        }
        case 6: {
            // The zero test must stay first, as it guards the host's own division. AX = 0400h by 3
            // gives 341, too big for AL, while 100 by 7 stores 020Eh: quotient 14 in AL, remainder
            // 2 in AH.
            if (v == 0 || c.r[kAX] / v > 0xFF) return DivideError(c);
            const AvU16 ax = c.r[kAX];
            c.r[kAX] = AvU16(((ax % v) << 8) | (ax / v));
            return;
        }
        default: {
            const AvI32 dividend = AvI16(c.r[kAX]), divisor = AvI8(AvU8(v));
            if (divisor == 0) return DivideError(c);
            // The remainder takes the dividend's sign: -7 by 2 gives -3 and -1, stored as FFFDh.
            const AvI32 q = dividend / divisor, rem = dividend % divisor;
            if (q > 127 || q < -128) return DivideError(c);
            c.r[kAX] = AvU16((AvU8(rem) << 8) | AvU8(q));
            return;
        }
        }
    }
    switch (op) {
    case 4: {
        const AvU32 r = AvU32(c.r[kAX]) * v;
        c.r[kAX] = AvU16(r);
        c.r[kDX] = AvU16(r >> 16);
        SetFlag(c, kFlagCF, c.r[kDX] != 0);
        SetFlag(c, kFlagOF, c.r[kDX] != 0);
        return;
    }
    case 5: {
        const AvI32 r = AvI32(AvI16(c.r[kAX])) * AvI32(AvI16(AvU16(v)));
        c.r[kAX] = AvU16(r);
        c.r[kDX] = AvU16(AvU32(r) >> 16);
        const bool fits = r == AvI32(AvI16(AvU16(r)));
        SetFlag(c, kFlagCF, !fits);
        SetFlag(c, kFlagOF, !fits);
        return;
    }
    case 6: {
        const AvU32 dividend = (AvU32(c.r[kDX]) << 16) | c.r[kAX];
        if (v == 0 || dividend / v > 0xFFFF) return DivideError(c);
        c.r[kAX] = AvU16(dividend / v);
        c.r[kDX] = AvU16(dividend % v);
        return;
    }
    default: {
        // 64 bits are needed because 80000000h by -1 would overflow a 32-bit division; here the
        // quotient is just too large and is rejected below.
        const int64_t dividend = AvI32((AvU32(c.r[kDX]) << 16) | c.r[kAX]);
        const int64_t divisor = AvI16(AvU16(v));
        if (divisor == 0) return DivideError(c);
        const int64_t q = dividend / divisor, rem = dividend % divisor;
        if (q > 32767 || q < -32768) return DivideError(c);
        c.r[kAX] = AvU16(q);
        c.r[kDX] = AvU16(rem);
        return;
    }
    }
}

// ---- Decimal adjustments -------------------------------------------------------

void Decimal(Cpu& c, AvU8 operation) {
    AvU8 al = AvU8(c.r[kAX]);
    // Both flags are taken at entry, since the second correction must see the incoming CF.
    const bool af = Flag(c, kFlagAF), cf = Flag(c, kFlagCF);
    switch (operation) {
    case kOpDaa: {
        const AvU8 old = al;
        bool carry = false;
        if ((al & 0x0F) > 9 || af) {
            carry = cf || al > 0xF9;
            al = AvU8(al + 6);
            SetFlag(c, kFlagAF, true);
        } else {
            SetFlag(c, kFlagAF, false);
        }
        // Tests AL from before the first correction. 9Ah becomes A0h, then 00h with CF set, which
        // is decimal 100.
        if (old > 0x99 || cf) {
            al = AvU8(al + 0x60);
            carry = true;
        }
        SetFlag(c, kFlagCF, carry);
        SetReg8(c, 0, al);
        SetZS(c, al, 1);
        return;
    }
    case kOpDas: {
        const AvU8 old = al;
        bool carry = false;
        // After 25h - 17h = 0Eh this step gives 08h, the decimal difference, with no borrow.
        if ((al & 0x0F) > 9 || af) {
            carry = cf || al < 6;
            al = AvU8(al - 6);
            SetFlag(c, kFlagAF, true);
        } else {
            SetFlag(c, kFlagAF, false);
        }
        if (old > 0x99 || cf) {
            al = AvU8(al - 0x60);
            carry = true;
        }
        SetFlag(c, kFlagCF, carry);
        SetReg8(c, 0, al);
        SetZS(c, al, 1);
        return;
    }
    case kOpAaa:
    case kOpAas: {
        const bool adjust = (al & 0x0F) > 9 || af;
        if (adjust) {
            if (operation == kOpAaa) {
                // Adds 6 to AL and 1 to AH at once: AX = 000Bh becomes 0111h, and clearing AL's
                // high digit leaves 0101h, unpacked 11.
                c.r[kAX] = AvU16(c.r[kAX] + 0x106);
            } else {
                c.r[kAX] = AvU16(c.r[kAX] - 6);
                // The word subtraction may already have borrowed from AH; this decrement comes on
                // top of it.
                SetReg8(c, 4, AvU8(Reg8(c, 4) - 1));
            }
        }
        SetFlag(c, kFlagAF, adjust);
        SetFlag(c, kFlagCF, adjust);
        SetReg8(c, 0, AvU8(c.r[kAX] & 0x0F));
        return;
    }
    default: return;
    }
}

}  // namespace av
