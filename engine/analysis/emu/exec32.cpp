// Operand decoding and execution of one instruction of the 32-bit entry
// emulator: flat 32-bit addressing with SIB bytes, 32-bit operands unless
// the byte size or a 0x66 prefix applies, and no operating system behind
// it (interrupts, ports, far transfers and the like end the run with 1).
#include "bytes.h"
#include "cpu.h"
#include "cpu32.h"
#include "emu32.h"
#include "machine.h"

namespace av {

namespace {

// Runs one 32-bit x86 instruction against the registers, flags, stack and memory reached through
// Cpu32. Execute32 fills a Decoded from the opcode's table entry, then switches on the operation,
// moving values with Get and Put at the chosen width while the arithmetic helpers update c.flags.
// Opcodes after 0F branch off to Execute0F. c.code starts at the opcode byte, and c.eip is moved
// past the instruction here, mostly by InstructionLength32, before a displacement is added or a
// return address pushed. Many paths test c.exit between reading and writing, so that a run ended
// by a failed read leaves the destination as it was.
constexpr int kExitSystem = 1;
// The three caps bound the host work of one repeated string instruction, since the guest's ECX can
// ask for up to 4,294,967,295 units.
constexpr AvU32 kRepMoveMax = 1024;
constexpr AvU32 kRepStoreMax = 256;
constexpr AvU32 kRepCompareMax = 256;
// Up to this many units, REP MOVS is charged its full count against c.allowance; above it, a tenth
// of the count.
constexpr AvU32 kChargeThreshold = 100;

// Where an operand lives, which selects the branch in Get and Put. kNone reads as 0 and drops
// writes; writes to kImm are dropped too.
enum class Kind : AvU8 { kNone, kReg, kSeg, kMem, kImm };

// The registers of the forms 0x0A-0x11 (AX BX CX DX SP BP SI DI) as
// register numbers.
constexpr int kRegisterByForm[8] = {kAX, kBX, kCX, kDX, kSP, kBP, kSI, kDI};

// One operand slot as the decoder leaves it. It names a place rather than holding its contents, so
// Get and Put touch the register or memory at the moment they are called.
struct Operand {
    Kind kind = Kind::kNone;
    // A register number for kReg, a segment number for kSeg. For byte accesses 4 to 7 mean the
    // high bytes of registers 0 to 3.
    int index = 0;
    // The full flat address of a kMem operand, computed once at decode time. Later changes to its
    // base or index register don't move it.
    AvU32 address = 0;
    AvU16 mode = kAccessRead;
    AvU32 value = 0;
};

// The result of decoding. The first slot is the r/m operand or the accumulator or opcode register;
// the second is the register, segment, immediate or direct memory operand. Which of them is the
// destination depends on the entry's Order().
struct Decoded {
    Operand first, second;
    int size;   // 1, 2 or 4
    int reg;    // the ModRM reg field
    int pos;    // bytes of c.code consumed so far
    bool memory;
};

using alu::Mask;
using alu::Sign;
// Widens the low `size` bytes by their top bit: 0x80 gives -128 for size 1, but 128 for size 2.
AvI32 SignExtend(AvU32 v, int size) {
    return size == 1 ? AvI32(AvI8(AvU8(v))) : size == 2 ? AvI32(AvI16(AvU16(v))) : AvI32(v);
}
// `at` is an offset from the opcode byte in c.code, not a guest address, so immediates and
// displacements are taken from the fetched bytes without a memory access.
AvU32 Dword(const Cpu32& c, int at) { return ReadU32LE(c.code + at); }
AvU16 Word16(const Cpu32& c, int at) { return ReadU16LE(c.code + at); }

// Byte registers 4 to 7 are bits 8 to 15 of registers 0 to 3, so GetReg(c, 4, 1) is AH and not
// part of ESP.
AvU32 GetReg(const Cpu32& c, int index, int size) {
    if (size == 1) return index < 4 ? (c.r[index] & 0xFF) : ((c.r[index - 4] >> 8) & 0xFF);
    return c.r[index] & Mask(size);
}

// Byte and word writes keep the other bits of the 32-bit register: writing 0x12 to AH with EAX =
// 0xAABBCCDD gives 0xAABB12DD. Bits of v above the size are dropped, so callers may pass unmasked
// results.
void SetReg(Cpu32& c, int index, int size, AvU32 v) {
    if (size == 4) c.r[index] = v;
    else if (size == 2) c.r[index] = (c.r[index] & 0xFFFF0000u) | (v & 0xFFFF);
    else if (index < 4) c.r[index] = (c.r[index] & 0xFFFFFF00u) | (v & 0xFF);
    else c.r[index - 4] = (c.r[index - 4] & 0xFFFF00FFu) | ((v & 0xFF) << 8);
}

// ---- Flags --------------------------------------------------------------------

void SetZS(Cpu32& c, AvU32 r, int size) { alu::SetZS(c.flags, r, size); }

// setCarry is false for INC, which must leave CF as it was; the other flags are still updated.
AvU32 AddFlags(Cpu32& c, AvU32 a, AvU32 b, AvU32 carry, int size, bool setCarry) {
    return alu::Add(c.flags, a, b, carry, size, setCarry);
}

// Computes a - b - borrow. DEC passes setCarry false to keep CF, and NEG does so because it sets
// CF itself afterwards.
AvU32 SubFlags(Cpu32& c, AvU32 a, AvU32 b, AvU32 borrow, int size, bool setCarry) {
    return alu::Sub(c.flags, a, b, borrow, size, setCarry);
}

AvU32 LogicFlags(Cpu32& c, AvU32 r, int size) { return alu::Logic(c.flags, r, size); }

AvU32 Alu(Cpu32& c, int op, AvU32 a, AvU32 b, int size) { return alu::Operate(c.flags, op, a, b, size); }

// Shifts set CF from the last bit out, AF and ZF; rotates only CF (the
// flag rules of the 16-bit machine, at any operand width).
AvU32 Shift(Cpu32& c, int op, AvU32 a, unsigned count, int size) {
    // The count is taken modulo 32 at every width, so a byte shift can still have a count above 8.
    // A count that comes to zero returns here with all flags unchanged.
    count &= 0x1F;
    if (count == 0) return a & Mask(size);
    const unsigned bits = unsigned(size) * 8;
    // The work is done in 64 bits so that a shift by the full operand width, such as v >> 32 when
    // a rotate's n is 0, stays defined.
    const uint64_t mask = Mask(size);
    const uint64_t v = a & mask;
    uint64_t r = v;
    switch (op) {
    case 0: {
        // Whole turns drop out: a byte rotated by 8 has n = 0 and keeps its value, yet CF is still
        // set from the result's bit 0, the last bit to come round.
        const unsigned n = count % bits;
        r = ((v << n) | (v >> (bits - n))) & mask;
        SetFlag32(c, kFlagCF, (r & 1) != 0);
        return AvU32(r);
    }
    case 1: {
        const unsigned n = count % bits;
        r = ((v >> n) | (v << (bits - n))) & mask;
        SetFlag32(c, kFlagCF, (r & Sign(size)) != 0);
        return AvU32(r);
    }
    case 2:
    case 3: {
        bool cf = Flag32(c, kFlagCF);
        // CF takes part in the rotation, so the cycle is bits + 1 long: 9 steps bring a byte and
        // CF back to where they began. With no steps left, CF is written back unchanged.
        for (unsigned i = 0; i < count % (bits + 1); ++i) {
            if (op == 2) {
                const bool out = (r & Sign(size)) != 0;
                r = ((r << 1) | (cf ? 1u : 0u)) & mask;
                cf = out;
            } else {
                const bool out = (r & 1) != 0;
                // r never has bits above the operand width, so moving right needs no mask, unlike
                // the left branch.
                r = (r >> 1) | (cf ? Sign(size) : 0u);
                cf = out;
            }
        }
        SetFlag32(c, kFlagCF, cf);
        return AvU32(r);
    }
    case 4:
    case 6:
        // The last bit out is bit (bits - count). For a byte 0x81 shifted left by 1 that is bit 7,
        // giving CF = 1 and result 0x02. At count == bits it is bit 0; beyond that CF is 0, and
        // testing the count first keeps the unsigned subtraction from wrapping.
        SetFlag32(c, kFlagCF, count <= bits && ((v >> (bits - count)) & 1));
        r = count >= bits ? 0 : (v << count) & mask;
        break;
    case 5:
        SetFlag32(c, kFlagCF, count <= bits && ((v >> (count - 1)) & 1));
        r = count >= bits ? 0 : v >> count;
        break;
    default: {
        const int64_t s = SignExtend(AvU32(v), size);
        // An arithmetic shift by the width or more leaves only copies of the sign, which bits - 1
        // places already give: byte 0x80 shifted by 9 becomes 0xFF with CF set.
        const unsigned n = count >= bits ? bits - 1 : count;
        SetFlag32(c, kFlagCF, ((s >> (count >= bits ? bits - 1 : count - 1)) & 1) != 0);
        r = uint64_t(s >> n) & mask;
        break;
    }
    }
    SetFlag32(c, kFlagAF, true);
    SetFlag32(c, kFlagZF, r == 0);
    return AvU32(r);
}

// MUL, IMUL, DIV, IDIV (reg fields 4-7). A divide fault would need the
// system: the run ends with 1.
void MulDiv(Cpu32& c, int op, AvU32 v, int size) {
    const int bits = size * 8;
    const uint64_t mask = Mask(size);
    const int lowReg = kAX, highReg = size == 1 ? -1 : kDX;
    const uint64_t low = GetReg(c, kAX, size);
    // The upper half of a double-width value is AH for bytes and DX or EDX otherwise.
    const uint64_t high = size == 1 ? GetReg(c, 4, 1) : GetReg(c, kDX, size);
    // Writes a result pair: product halves, or quotient and remainder. The byte case packs both
    // into AX in a single write, so highReg is not used there and its -1 never reaches SetReg.
    auto store = [&](uint64_t lo, uint64_t hi) {
        if (size == 1) SetReg(c, kAX, 2, AvU32((lo & 0xFF) | ((hi & 0xFF) << 8)));
        else {
            SetReg(c, lowReg, size, AvU32(lo & mask));
            SetReg(c, highReg, size, AvU32(hi & mask));
        }
    };
    switch (op) {
    case 4: {
        const uint64_t r = low * (v & mask);
        store(r, r >> bits);
        // CF and OF tell whether the upper half holds anything: 0x80 * 4 as bytes is 0x200, so AL
        // = 0, AH = 2 and both flags are set.
        const bool upper = (r >> bits) != 0;
        SetFlag32(c, kFlagCF, upper);
        SetFlag32(c, kFlagOF, upper);
        return;
    }
    case 5: {
        const int64_t r = int64_t(SignExtend(AvU32(low), size)) * SignExtend(v, size);
        store(uint64_t(r), uint64_t(r) >> bits);
        // The signed product fits when sign-extending its low half gives it back. As bytes, 16 * 8
        // = 128 has low half 0x80, which reads as -128, so CF and OF are set.
        const bool fits = r == int64_t(SignExtend(AvU32(uint64_t(r) & mask), size));
        SetFlag32(c, kFlagCF, !fits);
        SetFlag32(c, kFlagOF, !fits);
        return;
    }
    case 6: {
        const uint64_t divisor = v & mask;
        const uint64_t dividend = size == 1 ? GetReg(c, kAX, 2) : ((high << bits) | low);
        // A quotient too wide for its register faults just as a zero divisor does: AX = 0x0200
        // divided by 2 is 0x100, which AL can't hold. The zero test must come first, as the second
        // test divides. The registers are untouched on this path.
        if (divisor == 0 || dividend / divisor > mask) return Stop32(c, kExitSystem);
        store(dividend / divisor, dividend % divisor);
        return;
    }
    default: {
        const int64_t divisor = SignExtend(v, size);
        int64_t dividend;
        if (size == 1) dividend = AvI16(AvU16(GetReg(c, kAX, 2)));
        else if (size == 2) dividend = AvI32(AvU32((high << 16) | low));
        else dividend = int64_t((high << 32) | low);
        // INT64_MIN divided by -1 would overflow in the host itself. Refusing that dividend for
        // every divisor loses nothing, because even -2147483648 gives a quotient of 4294967296,
        // too wide for EAX.
        if (divisor == 0 || (size == 4 && dividend == INT64_MIN)) return Stop32(c, kExitSystem);
        const int64_t q = dividend / divisor, rem = dividend % divisor;
        const int64_t limit = int64_t(Sign(size));
        // The quotient must lie in the signed range of the operand, -128 to 127 for bytes, where
        // limit is 128. The test comes before store so that a fault changes no register.
        if (q >= limit || q < -limit) return Stop32(c, kExitSystem);
        store(uint64_t(q), uint64_t(rem));
        return;
    }
    }
}

// The decimal adjustments work on AL, AH and the flags only: the 16-bit
// machine's rules are used on a scratch register copy.
void Decimal32(Cpu32& c, AvU8 operation) {
    // Only AX and the flags are copied in and out, and the word-sized SetReg keeps the upper half
    // of EAX.
    Cpu scratch{};
    scratch.r[kAX] = AvU16(c.r[kAX]);
    scratch.flags = c.flags;
    Decimal(scratch, operation);
    SetReg(c, kAX, 2, scratch.r[kAX]);
    c.flags = scratch.flags;
}

// Tests the plain condition; the negated opcodes of each pair are handled by the callers, which
// invert the result when Order() is kSenseNegated.
bool Condition(const Cpu32& c, AvU8 code) { return alu::Condition(c.flags, code); }

void SetActivity(Cpu32& c) { c.ctx->obj.emulationResult |= kEmuActivity; }

// A taken relative transfer; a backward one is activity.
void JumpRelative(Cpu32& c, AvI32 displacement) {
    // c.eip must already point past the instruction, since the displacement counts from there.
    // With a 16-bit operand size the target is cut to 16 bits.
    if (displacement < 0) SetActivity(c);
    c.eip += AvU32(displacement);
    if (c.operand16) c.eip &= 0xFFFF;
}

// ---- Operands --------------------------------------------------------------------

// The r/m operand of the ModRM byte at c.code[d.pos] in its 32-bit form.
Operand ModRm(Cpu32& c, Decoded& d) {
    const AvU8 m = c.code[d.pos++];
    const int mod = m >> 6, rm = m & 7;
    d.reg = (m >> 3) & 7;
    Operand o;
    if (mod == 3) {
        o.kind = Kind::kReg;
        o.index = rm;
        d.memory = false;
        return o;
    }
    AvU32 address = 0;
    if (rm == 4) {
        const AvU8 sib = c.code[d.pos++];
        const int scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
        // Index 4 means no index register, so ESP can never be scaled.
        if (index != 4) address = c.r[index] << scale;
        // Base 5 with mod 0 stands for a bare 32-bit displacement instead of EBP; with mod 1 or 2
        // it is EBP, and the displacement is added further down.
        if (base == 5 && mod == 0) {
            address += Dword(c, d.pos);
            d.pos += 4;
        } else {
            address += c.r[base];
        }
    } else if (rm == 5 && mod == 0) {
        address = Dword(c, d.pos);
        d.pos += 4;
    } else {
        address = c.r[rm];
    }
    if (mod == 1) address += AvU32(AvI32(AvI8(c.code[d.pos++])));
    else if (mod == 2) {
        address += Dword(c, d.pos);
        d.pos += 4;
    }
    o.kind = Kind::kMem;
    o.address = address;
    d.memory = true;
    return o;
}

// The length of a ModRM operand (the ModRM byte, SIB and displacement).
int ModRmLength32(const AvU8* p) {
    const int mod = p[0] >> 6, rm = p[0] & 7;
    if (mod == 3) return 1;
    int n = 1;
    if (rm == 4) {
        ++n;
        if (mod == 0 && (p[1] & 7) == 5) n += 4;
    } else if (rm == 5 && mod == 0) {
        n += 4;
    }
    if (mod == 1) n += 1;
    else if (mod == 2) n += 4;
    return n;
}

Operand Reg(int index) {
    Operand o;
    o.kind = Kind::kReg;
    o.index = index;
    return o;
}

Operand Imm(AvU32 v) {
    Operand o;
    o.kind = Kind::kImm;
    o.value = v;
    return o;
}

// The result is zero-extended to 32 bits for registers and immediates. A memory read can end the
// run, so callers that go on to write should test c.exit first.
AvU32 Get(Cpu32& c, const Operand& o, int size) {
    switch (o.kind) {
    case Kind::kReg: return GetReg(c, o.index, size);
    case Kind::kSeg: return c.s[o.index];
    case Kind::kImm: return o.value & Mask(size);
    case Kind::kMem: return Read32(c, o.address, size, o.mode);
    default: return 0;
    }
}

void Put(Cpu32& c, const Operand& o, int size, AvU32 v) {
    switch (o.kind) {
    case Kind::kReg: SetReg(c, o.index, size, v); return;
    case Kind::kSeg: c.s[o.index] = AvU16(v); return;
    case Kind::kMem: Write32(c, o.address, size, v, o.mode); return;
    default: return;
    }
}

// The immediate of `size` bytes (a sign-extended byte for kImmSignedByte)
// at d.pos.
AvU32 TakeImmediate(Cpu32& c, Decoded& d, const OpcodeEntry& e, int size) {
    // The byte is extended to 32 bits whatever the operand size; Get later masks it, so 0xFF
    // becomes 0xFFFF for a word operand.
    if (e.ImmediateKind() == kImmSignedByte) return AvU32(AvI32(AvI8(c.code[d.pos++])));
    AvU32 v = size == 1 ? c.code[d.pos] : size == 2 ? Word16(c, d.pos) : Dword(c, d.pos);
    d.pos += size;
    return v;
}

// Fills the slots by form and leaves d.pos at the first byte not yet taken. Forms without a case
// here keep empty slots and d.pos just behind the opcode, which PUSH of an immediate relies on.
void DecodeOperands(Cpu32& c, const OpcodeEntry& e, int opcodeBytes, Decoded& d) {
    d.pos = opcodeBytes;
    // Jump, RET and flag entries keep a condition or variant in e.size, so d.size has meaning only
    // for operations that work on operands.
    d.size = e.size == 1 ? 1 : (c.operand16 ? 2 : 4);
    d.reg = 0;
    d.memory = false;
    const AvU8 op = c.code[opcodeBytes - 1];
    switch (e.form) {
    case kFormModRm:
        d.first = ModRm(c, d);
        d.second = Reg(d.reg);
        break;
    case kFormModRmImm:
        d.first = ModRm(c, d);
        d.second = Imm(TakeImmediate(c, d, e, d.size));
        break;
    case kFormModRmSeg:
        d.size = 2;
        d.first = ModRm(c, d);
        d.second.kind = Kind::kSeg;
        d.second.index = d.reg & 3;
        break;
    // A group's immediate is not taken here, because whether there is one depends on the reg
    // field. The group handlers find it at d.pos.
    case kFormGroup: d.first = ModRm(c, d); break;
    case kFormAccImm:
        d.first = Reg(kAX);
        d.second = Imm(TakeImmediate(c, d, e, d.size));
        break;
    case kFormDirect:
        d.first = Reg(kAX);
        d.second.kind = Kind::kMem;
        // The address is four bytes even with a 16-bit operand size, as that prefix changes the
        // data width and not the addressing.
        d.second.address = Dword(c, d.pos);
        d.pos += 4;
        d.memory = true;
        break;
    case kFormRegImm:
        d.first = Reg(op & 7);
        d.second = Imm(TakeImmediate(c, d, e, d.size));
        break;
    case kFormXchgAx:
        d.first = Reg(kAX);
        d.second = Reg(op & 7);
        break;
    default: break;
    }
    if (!d.memory) return;
    Operand& m = e.form == kFormDirect ? d.second : d.first;
    // The order names the destination slot: memory is the second slot in the direct form and the
    // first in the others, so a MOV store is swapped in one case and direct in the other.
    // Read-modify-write operations keep kAccessRead, as they start with a read through the same
    // operand.
    const bool store = e.operation == kOpMov && ((e.form == kFormDirect && e.Order() == kOrderSwapped) ||
                                                 (e.form != kFormDirect && e.Order() == kOrderDirect));
    m.mode = store ? kAccessWrite : kAccessRead;
}

// ---- String instructions ---------------------------------------------------------------

void Strings(Cpu32& c, AvU8 op, int size) {
    const AvI32 step = Flag32(c, kFlagDF) ? -size : size;
    // A reference, so changes to count are changes to ECX itself.
    AvU32& count = c.r[kCX];
    auto one = [&]() -> bool {  // false: stop repeating
        switch (op) {
        case kOpMovs: Write32(c, c.r[kDI], size, Read32(c, c.r[kSI], size, kAccessRead), kAccessWrite); break;
        case kOpStos: Write32(c, c.r[kDI], size, GetReg(c, kAX, size), kAccessWrite); break;
        case kOpLods: SetReg(c, kAX, size, Read32(c, c.r[kSI], size, kAccessRead)); break;
        case kOpCmps: {
            const AvU32 a = Read32(c, c.r[kSI], size, kAccessRead), b = Read32(c, c.r[kDI], size, kAccessRead);
            SubFlags(c, a, b, 0, size, true);
            break;
        }
        default: SubFlags(c, GetReg(c, kAX, size), Read32(c, c.r[kDI], size, kAccessRead), 0, size, true); break;
        }
        // MOVS and CMPS move both pointers, LODS only ESI, STOS and SCAS only EDI. The step is
        // negative when DF is set.
        if (op == kOpMovs || op == kOpCmps || op == kOpLods) c.r[kSI] += AvU32(step);
        if (op != kOpLods) c.r[kDI] += AvU32(step);
        return c.exit == kRunning;
    };
    if (c.rep == 0 || op == kOpLods) {
        one();
        return;
    }
    if (op == kOpMovs || op == kOpStos) {
        // A block move or fill: at most 1,024 (256) units are carried out;
        // the registers end as after the whole count.
        const AvU32 total = count;
        const AvU32 cap = op == kOpMovs ? kRepMoveMax : kRepStoreMax;
        const AvU32 n = total < cap ? total : cap;
        const AvU32 si = c.r[kSI], di = c.r[kDI];
        for (AvU32 i = 0; i < n && one(); ++i) {
        }
        // With ECX = 5000, a forward REP MOVSD copies 1,024 dwords, then sets ECX to 0, adds
        // 20,000 to ESI and EDI and charges 500 to the allowance. The pointers are rebuilt from
        // their saved start values, overwriting what the loop left. A count of zero changes
        // nothing.
        count = 0;
        if (op == kOpMovs) c.r[kSI] = si + AvU32(step) * total;
        c.r[kDI] = di + AvU32(step) * total;
        if (op == kOpMovs) c.allowance -= int(total <= kChargeThreshold ? total : total / 10);
        return;
    }
    // With ECX = 0 nothing is compared and the flags stay. Otherwise the count drops before ZF is
    // tested, so the deciding unit is counted: REPNE SCASB with ECX = 10 and a match on the third
    // byte ends with ECX = 7 and EDI moved by 3.
    for (AvU32 i = 0; i < kRepCompareMax && count != 0; ++i) {
        if (!one()) return;
        --count;
        const bool zf = Flag32(c, kFlagZF);
        if ((c.rep == 1 && !zf) || (c.rep == 2 && zf)) return;
    }
}

// ---- Groups ----------------------------------------------------------------------

void GroupF6(Cpu32& c, Decoded& d, const OpcodeEntry& e) {
    const int size = d.size;
    switch (d.reg) {
    case 0:
    case 1: {
        const AvU32 imm = TakeImmediate(c, d, e, size);
        LogicFlags(c, Get(c, d.first, size) & imm, size);
        return;
    }
    // NOT changes no flags, hence no flag helper here.
    case 2: Put(c, d.first, size, ~Get(c, d.first, size)); return;
    case 3: {
        const AvU32 a = Get(c, d.first, size);
        const AvU32 r = SubFlags(c, 0, a, 0, size, false);
        // NEG sets CF for every operand but zero, so it is written separately from the
        // subtraction's other flags.
        SetFlag32(c, kFlagCF, (a & Mask(size)) != 0);
        Put(c, d.first, size, r);
        return;
    }
    default: MulDiv(c, d.reg, Get(c, d.first, size), size); return;
    }
}

// c.eip has already been moved past the instruction by the caller, which is what makes it the
// return address for CALL.
void GroupFF(Cpu32& c, Decoded& d) {
    const int size = d.size;
    switch (d.reg) {
    case 0:
    case 1: {
        const AvU32 a = Get(c, d.first, size);
        Put(c, d.first, size, d.reg == 0 ? AddFlags(c, a, 1, 0, size, false) : SubFlags(c, a, 1, 0, size, false));
        return;
    }
    case 2: {
        // The target is read before the push, because an operand addressed through ESP could
        // otherwise be overwritten by the return address.
        const AvU32 target = Get(c, d.first, size);
        if (c.exit != kRunning) return;
        SetActivity(c);
        // If the push fails, c.eip is not changed, so the run doesn't go on at the target.
        if (Push32(c, c.eip, size)) c.eip = target;
        return;
    }
    case 4: {
        const AvU32 target = Get(c, d.first, size);
        if (c.exit != kRunning) return;
        SetActivity(c);
        c.eip = target;
        return;
    }
    case 6: Push32(c, Get(c, d.first, size), size); return;
    default: Stop32(c, kExitSystem); return;  // far CALL and JMP, FF /7
    }
}

// The opcodes after 0F: conditional jumps with a full displacement, MOVZX
// and MOVSX execute; the system instructions end the run; the others only
// take their length.
void Execute0F(Cpu32& c, const OpcodeEntry& e, Decoded& d) {
    switch (e.operation) {
    case kOpSystem: Stop32(c, kExitSystem); return;
    case kOpJump: {
        // The displacement starts at byte 2, behind 0F and the second opcode byte; the total
        // length is then 4 or 6. c.eip must be advanced first even when the jump isn't taken.
        const AvI32 displacement = c.operand16 ? AvI32(AvI16(Word16(c, 2))) : AvI32(Dword(c, 2));
        c.eip += c.operand16 ? 4 : 6;
        bool take = Condition(c, e.size);
        if (e.Order() == kSenseNegated) take = !take;
        if (take) JumpRelative(c, displacement);
        return;
    }
    case kOpMovzx:
    case kOpMovsx: {
        const int from = e.size == 1 ? 1 : 2;
        const AvU32 v = Get(c, d.first, from);
        // A failed read leaves both the register and c.eip unchanged here, since the length is
        // added last.
        if (c.exit != kRunning) return;
        // The byte 0x80 becomes 0xFFFFFF80 for MOVSX and 0x80 for MOVZX. With a 16-bit operand
        // size SetReg keeps the low word and the register's upper half stays.
        SetReg(c, d.reg, c.operand16 ? 2 : 4, e.operation == kOpMovsx ? AvU32(SignExtend(v, from)) : v);
        // These instructions carry no immediate, so the bytes the decoder consumed are the whole
        // length.
        c.eip += AvU32(d.pos);
        return;
    }
    default: c.eip += AvU32(InstructionLength32(c.code, c.operand16)); return;
    }
}

}  // namespace

// Works from the raw bytes and the class tables alone, without registers, so it can be called
// before or after decoding. `code` must start at the opcode and have the bytes that follow it
// readable, as ModRM and SIB are inspected.
int InstructionLength32(const AvU8* code, bool operand16) {
    int n = 1;
    OpcodeEntry e = OpcodeClassTable[code[0]];
    if (e.form == kFormEscape0F) {
        e = OpcodeClassTable0F[code[1]];
        n = 2;
    }
    const int size = e.size == 1 ? 1 : (operand16 ? 2 : 4);
    switch (e.form) {
    case kFormModRm: {
        n += ModRmLength32(code + n);
        const AvU8 kind = e.ImmediateKind();
        if (kind == kImmSized) n += size;
        else if (kind == kImmSignedByte || kind == kImmByte) n += 1;
        return n;
    }
    case kFormModRmSeg: return n + ModRmLength32(code + n);
    case kFormModRmImm: return n + ModRmLength32(code + n) + (e.ImmediateKind() == kImmSignedByte ? 1 : size);
    case kFormGroup: {
        // The ModRM byte is kept because n moves past it, while its reg field decides about the
        // immediate below.
        const AvU8 modrm = code[n];
        n += ModRmLength32(code + n);
        const AvU8 kind = e.ImmediateKind();
        const int reg = (modrm >> 3) & 7;
        if (kind == kImmByte) n += 1;
        else if (kind == kImmSized && e.operation == kOpGroupF6 && reg <= 1) n += size;
        return n;
    }
    case kFormAccImm:
    case kFormRegImm: return n + size;
    case kFormImm: return n + (e.ImmediateKind() == kImmSignedByte ? 1 : (operand16 ? 2 : 4));
    case kFormRel: {
        // Near calls, near jumps and the 0F conditional jumps have a full-size displacement; the
        // remaining relative forms have one byte.
        const bool wide = e.size == 2 || (e.Generation() == 3 && e.operation == kOpJump) ||
                          (e.operation == kOpJump && e.size == kCondAlwaysNear);
        return n + (wide ? (operand16 ? 2 : 4) : 1);
    }
    // A far pointer is an offset of the operand size plus a two-byte selector.
    case kFormFarPtr: return n + (operand16 ? 4 : 6);
    case kFormDirect: return n + 4;
    case kFormRetImm: return n + 2;
    case kFormEnter: return n + 3;
    case kFormEscape0F: return n + 1;
    case kFormIntN:
    case kFormImm8:
    case kFormPortImm: return n + 1;
    default: return n;
    }
}

// Operands are decoded before the switch, so memory addresses reflect the registers as they were
// at the start. Each case moves c.eip itself, and cases that stop the run without calling next()
// leave it on the instruction.
void Execute32(Cpu32& c, const OpcodeEntry& e, int opcodeBytes) {
    Decoded d{};
    DecodeOperands(c, e, opcodeBytes, d);
    if (opcodeBytes == 2) return Execute0F(c, e, d);
    const int size = d.size;
    const AvU8 op = e.operation;
    // Operand forms without ModRM give their length up front; the ModRM
    // forms after their operands were taken (d.pos moves on with them).
    auto next = [&]() { c.eip += AvU32(InstructionLength32(c.code, c.operand16)); };
    switch (op) {
    case kOpAdd: case kOpOr: case kOpAdc: case kOpSbb: case kOpAnd: case kOpSub: case kOpXor: case kOpCmp: {
        next();
        const bool swapped = e.Order() == kOrderSwapped;
        // In swapped order the reg field is the destination and r/m the source; otherwise the
        // first slot is written.
        const Operand& dst = swapped ? d.second : d.first;
        const Operand& src = swapped ? d.first : d.second;
        const AvU32 a = Get(c, dst, size), b = Get(c, src, size);
        if (c.exit != kRunning) return;
        const AvU32 r = Alu(c, AluOf(op), a, b, size);
        if (op != kOpCmp) Put(c, dst, size, r);
        return;
    }
    case kOpGroup80: {
        next();
        const AvU32 a = Get(c, d.first, size);
        if (c.exit != kRunning) return;
        // The reg field of the opcode byte's group is itself the operation number Alu expects,
        // with kAluCmp the one that discards its result.
        const AvU32 r = Alu(c, d.reg, a, d.second.value, size);
        if (d.reg != kAluCmp) Put(c, d.first, size, r);
        return;
    }
    case kOpTest: {
        next();
        const AvU32 a = Get(c, d.first, size), b = Get(c, d.second, size);
        LogicFlags(c, a & b, size);
        return;
    }
    case kOpInc:
    case kOpDec: {
        next();
        const int reg = kRegisterByForm[e.form - kFormRegAX];
        const AvU32 a = GetReg(c, reg, size);
        // The final false keeps CF, so a loop can count with INC or DEC while carrying through
        // ADC.
        SetReg(c, reg, size, op == kOpInc ? AddFlags(c, a, 1, 0, size, false) : SubFlags(c, a, 1, 0, size, false));
        return;
    }
    case kOpPush:
    case kOpPop: {
        next();
        const bool push = op == kOpPush;
        const int width = c.operand16 ? 2 : 4;
        switch (e.form) {
        case kFormSegES: case kFormSegCS: case kFormSegSS: case kFormSegDS: {
            const int seg = e.form == kFormSegES ? kES : e.form == kFormSegCS ? kCS : e.form == kFormSegSS ? kSS : kDS;
            if (push) Push32(c, c.s[seg], width);
            else c.s[seg] = AvU16(PopData32(c, width));
            return;
        }
        case kFormFlags:
            if (push) Push32(c, c.flags, width);
            else c.flags = AvU16(PopData32(c, width));
            return;
        case kFormAllRegs:
            if (push) {
                // PUSHA stores ESP as it was before the first push, so it is saved while it is
                // still unchanged. The pop loop runs backwards and discards that slot, since
                // restoring it would disturb the pops.
                const AvU32 sp = c.r[kSP];
                for (int i = 0; i < 8 && c.exit == kRunning; ++i) Push32(c, i == kSP ? sp : c.r[i], width);
            } else {
                for (int i = 7; i >= 0; --i) {
                    const AvU32 v = PopData32(c, width);
                    if (i != kSP) SetReg(c, i, width, v);
                }
            }
            return;
        // No slot was filled for this form, so d.pos is still at the immediate. It is read with
        // the stack width; a byte immediate is sign-extended.
        case kFormImm: Push32(c, TakeImmediate(c, d, e, width), width); return;
        default: {
            const int reg = kRegisterByForm[e.form - kFormRegAX];
            if (push) Push32(c, GetReg(c, reg, width), width);
            else {
                // The pop moves ESP before the register is written, so POP ESP ends with the
                // popped value and not the incremented pointer.
                const AvU32 v = PopData32(c, width);
                SetReg(c, reg, width, v);
            }
            return;
        }
        }
    }
    case kOpPopRm: {
        if (d.reg != 0) return Stop32(c, kExitSystem);
        next();
        const AvU32 v = PopData32(c, size);
        Put(c, d.first, size, v);
        return;
    }
    case kOpXchg: {
        next();
        // Both values are read before either is written, or the second Put would store the value
        // just exchanged.
        const AvU32 a = Get(c, d.first, size), b = Get(c, d.second, size);
        if (c.exit != kRunning) return;
        Put(c, d.first, size, b);
        Put(c, d.second, size, a);
        return;
    }
    case kOpMov: {
        next();
        const bool swapped = e.Order() == kOrderSwapped;
        const Operand& dst = swapped ? d.second : d.first;
        const Operand& src = swapped ? d.first : d.second;
        const AvU32 v = Get(c, src, size);
        if (c.exit != kRunning) return;
        Put(c, dst, size, v);
        return;
    }
    case kOpMovSeg: {
        // Bit 2 of the reg field selects FS, GS or an undefined segment, none of which the masked
        // index can express.
        if (d.reg & 4) return Stop32(c, kExitSystem);
        next();
        const bool toSegment = e.Order() == kOrderSwapped;
        if (toSegment) c.s[d.reg & 3] = AvU16(Get(c, d.first, 2));
        else Put(c, d.first, d.memory ? 2 : (c.operand16 ? 2 : 4), c.s[d.reg & 3]);
        return;
    }
    case kOpLea:
        next();
        // The address itself is the result, so memory is not touched and an unmapped address is no
        // error. A 16-bit operand size keeps just its low word.
        if (d.memory) SetReg(c, d.reg, size, d.first.address);
        return;
    case kOpLes:
    case kOpLds: {
        if (!d.memory) return Stop32(c, kExitSystem);
        next();
        // The offset lies first and the selector right behind it, at +4 or +2. Both are read
        // before a register changes, so a failed second read leaves no half-loaded pointer.
        const AvU32 offset = Read32(c, d.first.address, size, kAccessRead);
        const AvU16 segment = AvU16(Read32(c, d.first.address + AvU32(size), 2, kAccessRead));
        if (c.exit != kRunning) return;
        SetReg(c, d.reg, size, offset);
        c.s[op == kOpLes ? kES : kDS] = segment;
        return;
    }
    case kOpImul3: {
        const int at = d.pos;
        next();
        // `at` is the first byte after the ModRM operand, which is where the immediate starts.
        const int64_t imm = e.ImmediateKind() == kImmSignedByte ? AvI32(AvI8(c.code[at]))
                                                                : SignExtend(size == 2 ? Word16(c, at) : Dword(c, at), size);
        const int64_t r = int64_t(SignExtend(Get(c, d.first, size), size)) * imm;
        SetReg(c, d.reg, size, AvU32(uint64_t(r)));
        // As words, 300 * 200 = 60000 is stored as 0xEA60, which reads back as -5536, so CF and OF
        // are set.
        const bool fits = r == int64_t(SignExtend(AvU32(uint64_t(r)) & Mask(size), size));
        SetFlag32(c, kFlagCF, !fits);
        SetFlag32(c, kFlagOF, !fits);
        return;
    }
    case kOpShift: {
        const int at = d.pos;
        next();
        const AvU8 kind = e.ImmediateKind();
        // The count is 1, CL or the byte behind the operand; Shift reduces it modulo 32.
        const unsigned count = kind == kImmOne ? 1 : kind == kImmCL ? GetReg(c, kCX, 1) : c.code[at];
        const AvU32 a = Get(c, d.first, size);
        if (c.exit != kRunning) return;
        Put(c, d.first, size, Shift(c, d.reg, a, count, size));
        return;
    }
    case kOpGroupF6: next(); GroupF6(c, d, e); return;
    case kOpGroupFE: {
        if (d.reg > 1) return Stop32(c, kExitSystem);
        next();
        const AvU32 a = Get(c, d.first, 1);
        if (c.exit != kRunning) return;
        Put(c, d.first, 1, d.reg == 0 ? AddFlags(c, a, 1, 0, 1, false) : SubFlags(c, a, 1, 0, 1, false));
        return;
    }
    case kOpGroupFF: next(); GroupFF(c, d); return;
    case kOpCbw:
        next();
        // The same opcode widens AL to AX or AX to EAX, always within the accumulator; the next
        // one spreads its sign into DX or EDX.
        if (c.operand16) SetReg(c, kAX, 2, AvU32(SignExtend(c.r[kAX], 1)));
        else c.r[kAX] = AvU32(SignExtend(c.r[kAX], 2));
        return;
    case kOpCwd:
        next();
        if (c.operand16) SetReg(c, kDX, 2, (c.r[kAX] & 0x8000) ? 0xFFFF : 0);
        else c.r[kDX] = (c.r[kAX] & 0x80000000u) ? 0xFFFFFFFFu : 0;
        return;
    // The mask 0xD5 covers SF, ZF, AF, PF and CF. OF and the other flags lie outside it and keep
    // their values.
    case kOpSahf: next(); c.flags = AvU16((c.flags & ~0xD5) | (GetReg(c, 4, 1) & 0xD5)); return;
    case kOpLahf: next(); SetReg(c, 4, 1, c.flags & 0xFF); return;
    case kOpSalc: next(); SetReg(c, kAX, 1, Flag32(c, kFlagCF) ? 0xFF : 0); return;
    case kOpXlat: next(); SetReg(c, kAX, 1, Read32(c, c.r[kBX] + GetReg(c, kAX, 1), 1, kAccessRead)); return;
    case kOpDaa: case kOpDas: case kOpAaa: case kOpAas: next(); Decimal32(c, op); return;
    case kOpAam:
    case kOpAad: {
        next();
        AvU8 base = c.code[1];
        // A base below 2 is raised to 2, so the AAM division can't divide by zero in the host.
        if (base < 2) base = 2;
        const AvU8 al = AvU8(GetReg(c, 0, 1)), ah = AvU8(GetReg(c, 4, 1));
        // With base 10, AAM splits AL = 47 into AH = 4 and AL = 7, and AAD joins them again,
        // keeping the low 8 bits of the sum and clearing AH.
        if (op == kOpAam) {
            SetReg(c, 4, 1, al / base);
            SetReg(c, 0, 1, al % base);
        } else {
            SetReg(c, 0, 1, AvU8(al + ah * base));
            SetReg(c, 4, 1, 0);
        }
        SetZS(c, GetReg(c, 0, 1), 1);
        return;
    }
    case kOpJump: {
        if (e.form == kFormFarPtr) return Stop32(c, kExitSystem);
        const int length = InstructionLength32(c.code, c.operand16);
        // A total length of 2 means opcode plus one displacement byte; the near forms are 3 or 5
        // bytes long.
        const AvI32 displacement = length == 2 ? AvI32(AvI8(c.code[1]))
                                               : (c.operand16 ? AvI32(AvI16(Word16(c, 1))) : AvI32(Dword(c, 1)));
        c.eip += AvU32(length);
        bool take;
        switch (e.size) {
        case kCondAlwaysShort:
        case kCondAlwaysNear: take = true; break;
        // The decrement stands first in each LOOP condition, so ECX changes whether or not the
        // jump is taken and whatever ZF is. Starting from 0 it wraps to 0xFFFFFFFF and the jump is
        // taken.
        case kCondLoop: take = --c.r[kCX] != 0; break;
        case kCondLoopE: take = --c.r[kCX] != 0 && Flag32(c, kFlagZF); break;
        case kCondLoopNE: take = --c.r[kCX] != 0 && !Flag32(c, kFlagZF); break;
        case kCondJcxz: take = c.r[kCX] == 0; break;
        default:
            take = Condition(c, e.size);
            if (e.Order() == kSenseNegated) take = !take;
            break;
        }
        if (take) JumpRelative(c, displacement);
        return;
    }
    case kOpCall: {
        if (e.form == kFormFarPtr || c.operand16) return Stop32(c, kExitSystem);
        const AvI32 displacement = AvI32(Dword(c, 1));
        c.eip += 5;
        // The return address is the already advanced c.eip, and the displacement counts from the
        // same point. It is added only when the push succeeded.
        if (Push32(c, c.eip, 4)) c.eip += AvU32(displacement);
        return;
    }
    case kOpRet: {
        if (e.size == kRetFar) return Stop32(c, kExitSystem);
        // The address of the RET itself, as c.eip isn't advanced in this case. A target below it
        // counts as activity, like a backward jump.
        const AvU32 from = c.eip;
        const int width = c.operand16 ? 2 : 4;
        AvU32 target;
        if (!PopReturn32(c, &target, width)) return;
        // The caller's arguments are dropped after the return address has been popped, since they
        // lie above it on the stack.
        if (e.form == kFormRetImm) c.r[kSP] += Word16(c, 1);
        if (target < from) SetActivity(c);
        c.eip = target;
        return;
    }
    case kOpIret: next(); return;  // no meaning without a system: nothing is popped
    case kOpClc: case kOpStc: case kOpCli: case kOpSti: case kOpCld: case kOpStd: case kOpCmc: {
        next();
        // e.size selects the flag and Order() what happens to it: set, cleared or, for CMC,
        // toggled.
        const AvU16 bit = e.size == kCondCF ? kFlagCF : e.size == kCondIF ? kFlagIF : kFlagDF;
        if (e.Order() == kSenseAsIs) c.flags |= bit;
        else if (e.Order() == kSenseNegated) c.flags = AvU16(c.flags & ~bit);
        else c.flags ^= bit;
        return;
    }
    case kOpMovs: case kOpCmps: case kOpStos: case kOpLods: case kOpScas:
        next();
        Strings(c, op, e.size == 1 ? 1 : (c.operand16 ? 2 : 4));
        return;
    case kOpInt: case kOpIn: case kOpOut: case kOpIns: case kOpOuts: case kOpLock: case kOpHlt: case kOpBound:
    case kOpArpl: case kOpEnter: case kOpLeave: case kOpEsc: case kOpSystem:
        // c.eip is not advanced, so it still points at the instruction that ended the run.
        Stop32(c, kExitSystem);
        return;
    default: next(); return;
    }
}

}  // namespace av
