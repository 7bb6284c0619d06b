// Operand decoding and execution of one instruction of the 16-bit
// interpreter (everything but the string instructions and interrupts).
#include <utility>

#include "bytes.h"
#include "cpu.h"
#include "heuristics.h"
#include "machine.h"
#include "modrm.h"

namespace av {

namespace {

// Executes one 16-bit instruction whose opcode bytes are already fetched into c.code and past
// which c.ip has already moved. Execute offers the common ModRM forms to ExecuteModRm and handles
// frequent register and immediate operations itself; everything left goes to ExecuteDecoded. There
// DecodeOperands fills two operand slots and translates a memory operand once, and Get and Put
// reuse that translation while the page table's version is unchanged. A failed translation ends
// the run through EndOnFailedAccess, and c.exit carries the reason.
enum class Kind : AvU8 { kNone, kReg, kSeg, kMem, kImm, kDummy };

// The registers of the forms 0x0A-0x11 (AX BX CX DX SP BP SI DI) as
// register numbers.
constexpr int kRegisterByForm[8] = {kAX, kBX, kCX, kDX, kSP, kBP, kSI, kDI};

// Names a place, not its contents: Get and Put access it when called. For memory, `linear` is the
// segmented address already resolved, while `offset` is kept because LEA needs the part without
// the segment.
struct Operand {
    Kind kind = Kind::kNone;
    int index = 0;        // register or segment number
    AvU32 linear = 0;     // memory
    AvU16 offset = 0;     // the effective offset (LEA)
    AvU16 mode = kAccessRead;
    AvU16 value = 0;      // immediate
    // Memory: the program page the decoder's translation gave, valid while
    // the page table's version is `version` (null when not a program page).
    AvU8* ptr = nullptr;
    AvU16 page = 0;
    AvU32 version = 0;
};

// The operand's bytes: the decoder's translation while it holds, else a new one.
AvU8* Translate(Cpu& c, const Operand& o, AvU16* page) {
    // The version comparison guards against a page table that changed after decoding, when the
    // stored pointer could refer to a page no longer mapped there. Otherwise MapFast may return
    // null, which callers must test.
    if (o.ptr && o.version == c.st->pageVersion) {
        *page = o.page;
        return o.ptr;
    }
    return MapFast(c, o.linear, o.mode, page, c.dataCache);
}

struct Decoded {
    Operand first, second;
    int size;             // 1 or 2
    int reg;              // the ModRM reg field
    int pos;              // bytes of c.code consumed so far
    bool memory;          // the r/m operand is in memory
};

void Stop(Cpu& c, int code) {
    // The first exit code wins, so a later stop in the same instruction can't hide the original
    // reason.
    if (c.exit == kNoExit) c.exit = code;
}

// The r/m operand of a ModRM byte at c.code[d.pos]; advances d.pos past the
// displacement.
Operand ModRm(Cpu& c, Decoded& d) {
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
    int segment;
    // The addressing mode also picks the segment, returned through the last argument, so the
    // linear address is formed here and not from a fixed DS.
    const AvU16 offset = ModRmOffset(c, c.code, d.pos, &segment);
    o.kind = Kind::kMem;
    o.offset = offset;
    o.linear = Linear(c.s[segment], offset);
    d.memory = true;
    return o;
}

Operand RegisterOperand(int index) {
    Operand o;
    o.kind = Kind::kReg;
    o.index = index;
    return o;
}

Operand Immediate(AvU16 v) {
    Operand o;
    o.kind = Kind::kImm;
    o.value = v;
    return o;
}

// A failed memory read ends the run and yields 0. The caller carries on with that 0 until its case
// finishes.
AvU16 Get(Cpu& c, const Operand& o, int size) {
    switch (o.kind) {
    case Kind::kReg: return size == 1 ? Reg8(c, o.index) : c.r[o.index];
    case Kind::kSeg: return c.s[o.index];
    case Kind::kImm: return size == 1 ? AvU8(o.value) : o.value;
    case Kind::kDummy: return o.index == 0 ? c.fs : c.gs;
    case Kind::kMem: {
        AvU16 page;
        const AvU8* p = Translate(c, o, &page);
        if (!p) {
            EndOnFailedAccess(c);
            return 0;
        }
        return size == 1 ? p[0] : ReadU16LE(p);
    }
    default: return 0;
    }
}

void Put(Cpu& c, const Operand& o, int size, AvU16 v) {
    switch (o.kind) {
    case Kind::kReg:
        if (size == 1) SetReg8(c, o.index, AvU8(v));
        else c.r[o.index] = v;
        return;
    case Kind::kSeg:
        // The test has to precede the assignment, since it compares against the old CS. Queued
        // instruction bytes are dropped only when the segment really changes.
        if (o.index == kCS && c.s[kCS] != v) InvalidateQueue(c);
        c.s[o.index] = v;
        return;
    case Kind::kDummy:
        (o.index == 0 ? c.fs : c.gs) = v;
        return;
    case Kind::kMem: {
        AvU16 page;
        AvU8* p = Translate(c, o, &page);
        if (!p) {
            EndOnFailedAccess(c);
            return;
        }
        if (size == 1) p[0] = AvU8(v);
        else WriteU16LE(p, v);
        // Reported after the bytes are stored, with the page and the linear address, so that the
        // bookkeeping sees the new contents.
        NoteWrite(c, page, p, o.linear, AvU32(size));
        return;
    }
    default: return;
    }
}

AvU16 FlagBit(AvU8 code) {
    switch (code) {
    case kCondCF: return kFlagCF;
    case kCondIF: return kFlagIF;
    default: return kFlagDF;
    }
}

// ---- Groups ----------------------------------------------------------------------

void GroupF6(Cpu& c, Decoded& d) {
    const int size = d.size;
    AvU16 imm = 0;
    // Only reg 0 and 1 carry an immediate. It follows the displacement, so it can be read only now
    // that ModRm has moved d.pos there.
    if (d.reg <= 1) {
        imm = size == 1 ? c.code[d.pos] : Word(c, d.pos);
        d.pos += size;
    }
    switch (d.reg) {
    case 0: LogicFlags(c, Get(c, d.first, size) & imm, size); return;
    case 1: return;  // an exchange of the operand with itself
    case 2: Put(c, d.first, size, AvU16(~Get(c, d.first, size))); return;
    case 3: {
        const AvU32 a = Get(c, d.first, size);
        // The subtraction leaves CF alone and the next line sets it: NEG gives CF = 1 for every
        // operand but zero.
        const AvU32 r = SubFlags(c, 0, a, 0, size, false);
        SetFlag(c, kFlagCF, a != 0);
        Put(c, d.first, size, AvU16(r));
        return;
    }
    default: MulDiv(c, d.reg, Get(c, d.first, size), size); return;
    }
}

void GroupFF(Cpu& c, Decoded& d) {
    switch (d.reg) {
    case 0:
    case 1: {
        // reg 0 is INC and reg 1 DEC; the third argument selects the decrement.
        const AvU32 r = alu::IncDec(c.flags, Get(c, d.first, 2), d.reg == 1, 2);
        Put(c, d.first, 2, AvU16(r));
        return;
    }
    case 2: {
        SetActivity(c);
        CallNear(c, Get(c, d.first, 2));
        return;
    }
    case 4:
        SetActivity(c);
        JumpTo(c, Get(c, d.first, 2));
        return;
    case 3:
    case 5: {
        // A far pointer is four bytes in memory, so a register operand has no meaning here.
        if (!d.memory) return Stop(c, kExitUnsupported);
        SetActivity(c);
        const AvU16 offset = Get(c, d.first, 2);
        // The selector is the word behind the offset. The copied operand must lose its cached
        // pointer, which belongs to the first word; Get then translates the new linear address,
        // which may lie in another page.
        Operand seg = d.first;
        seg.linear += 2;
        seg.ptr = nullptr;
        const AvU16 segment = Get(c, seg, 2);
        if (d.reg == 3) CallFar(c, segment, offset);
        else {
            // CS is loaded before JumpTo; both words have been read by then, so the new CS can't
            // affect where they come from.
            c.s[kCS] = segment;
            JumpTo(c, offset);
        }
        return;
    }
    case 6: Push(c, Get(c, d.first, 2)); return;
    default: Stop(c, kExitUnsupported); return;
    }
}

// The operands of the decoded form (the first and second slots).
bool DecodeOperands(Cpu& c, const OpcodeEntry& e, int opcodeBytes, Decoded& d) {
    d.pos = opcodeBytes;
    d.size = e.size == 1 ? 1 : 2;
    d.reg = 0;
    d.memory = false;
    const AvU8 op = c.code[opcodeBytes - 1];
    switch (e.form) {
    case kFormModRm:
        d.first = ModRm(c, d);
        d.second = RegisterOperand(d.reg);
        break;
    case kFormModRmImm: {
        d.first = ModRm(c, d);
        // A sign-extended byte is used for word operations only: 0xFE becomes 0xFFFE, so adding it
        // subtracts 2.
        if (e.ImmediateKind() == kImmSignedByte && d.size == 2) {
            d.second = Immediate(AvU16(AvI16(AvI8(c.code[d.pos]))));
            d.pos += 1;
        } else {
            d.second = Immediate(d.size == 1 ? c.code[d.pos] : Word(c, d.pos));
            d.pos += d.size;
        }
        break;
    }
    case kFormModRmSeg:
        d.size = 2;
        d.first = ModRm(c, d);
        d.second.kind = Kind::kSeg;
        d.second.index = d.reg & 3;
        break;
    // The immediate of a group depends on its reg field or operation, so it stays at d.pos for the
    // handler.
    case kFormGroup: d.first = ModRm(c, d); break;
    case kFormAccImm:
        d.first = RegisterOperand(kAX);
        d.second = Immediate(d.size == 1 ? c.code[d.pos] : Word(c, d.pos));
        d.pos += d.size;
        break;
    case kFormDirect: {
        d.first = RegisterOperand(kAX);
        d.second.kind = Kind::kMem;
        d.second.offset = Word(c, d.pos);
        // A negative segOverride means no prefix was given, and DS is used.
        d.second.linear = Linear(c.s[c.segOverride >= 0 ? c.segOverride : kDS], d.second.offset);
        d.memory = true;
        d.pos += 2;
        break;
    }
    case kFormRegImm:
        d.first = RegisterOperand(op & 7);
        d.second = Immediate(d.size == 1 ? c.code[d.pos] : Word(c, d.pos));
        d.pos += d.size;
        break;
    case kFormXchgAx:
        d.first = RegisterOperand(kAX);
        d.second = RegisterOperand(op & 7);
        break;
    default: break;
    }
    if (!d.memory) return true;
    // The memory operand is translated now: for writing when a MOV stores
    // into it, else for reading.
    Operand& m = (e.form == kFormDirect) ? d.second : d.first;
    // A store has memory as its destination: the second slot in the direct form, where the first
    // is the accumulator, and the first slot otherwise. Hence the opposite orders in the two
    // halves.
    const bool store = e.operation == kOpMov &&
                       ((e.form == kFormDirect && e.Order() == kOrderSwapped) ||
                        (e.form != kFormDirect && e.Order() == kOrderDirect));
    const bool segStore = e.operation == kOpMovSeg && e.Order() == kOrderDirect;
    m.mode = (store || segStore) ? kAccessWrite : kAccessRead;
    // LEA uses the offset alone, so an address that isn't mapped must not end the run.
    if (e.operation == kOpLea) return true;
    AvU16 page;
    AvU8* p = MapFast(c, m.linear, m.mode, &page, c.dataCache);
    if (!p) {
        EndOnFailedAccess(c);
        return false;
    }
    // Only translations into the numbered program pages are kept. For other pages ptr stays null,
    // and Translate maps the address anew at each access.
    if (page >= 1 && page <= kEmuMaxPages) {
        m.ptr = p;
        m.page = page;
        m.version = c.st->pageVersion;
    }
    return true;
}

// Every operation, its operands decoded first (and a memory operand
// translated).
void ExecuteDecoded(Cpu& c, const OpcodeEntry& e, int opcodeBytes) {
    Decoded d{};
    if (!DecodeOperands(c, e, opcodeBytes, d)) return;
    const int size = d.size;
    const AvU8 op = e.operation;
    switch (op) {
    case kOpAdd: case kOpOr: case kOpAdc: case kOpSbb: case kOpAnd: case kOpSub: case kOpXor: case kOpCmp: {
        const bool swapped = e.Order() == kOrderSwapped;
        const Operand& dst = swapped ? d.second : d.first;
        const Operand& src = swapped ? d.first : d.second;
        const AvU32 r = Alu(c, AluOf(op), Get(c, dst, size), Get(c, src, size), size);
        // CMP sets the flags like SUB but keeps its destination.
        if (op != kOpCmp) Put(c, dst, size, AvU16(r));
        return;
    }
    case kOpGroup80: {
        const AvU32 r = Alu(c, d.reg, Get(c, d.first, size), Get(c, d.second, size), size);
        if (d.reg != kAluCmp) Put(c, d.first, size, AvU16(r));
        return;
    }
    case kOpTest: LogicFlags(c, Get(c, d.first, size) & Get(c, d.second, size), size); return;
    case kOpInc:
    case kOpDec: {
        // The eight register forms are consecutive, so their distance from kFormRegAX indexes the
        // table.
        const int reg = kRegisterByForm[e.form - kFormRegAX];
        c.r[reg] = AvU16(alu::IncDec(c.flags, c.r[reg], op == kOpDec, 2));
        return;
    }
    case kOpPush:
    case kOpPop: {
        const bool push = op == kOpPush;
        switch (e.form) {
        case kFormSegES: case kFormSegCS: case kFormSegSS: case kFormSegDS: {
            const int seg = e.form == kFormSegES ? kES : e.form == kFormSegCS ? kCS : e.form == kFormSegSS ? kSS : kDS;
            if (push) Push(c, c.s[seg]);
            else c.s[seg] = PopData(c);
            return;
        }
        case kFormFS: case kFormGS: {
            AvU16& dummy = e.form == kFormFS ? c.fs : c.gs;
            if (push) Push(c, dummy);
            else dummy = PopData(c);
            return;
        }
        case kFormFlags:
            if (push) Push(c, c.flags);
            else c.flags = AvU16(PopData(c) | kFlagAlwaysOne);
            return;
        case kFormAllRegs:
            if (push) {
                // All eight registers are pushed, with SP as it was before the first push. The
                // loop stops as soon as a push ends the run. POPA reads the eight words in reverse
                // and throws the SP word away.
                const AvU16 sp = c.r[kSP];
                for (int i = 0; i < 8 && c.exit == kNoExit; ++i) Push(c, i == kSP ? sp : c.r[i]);
            } else {
                for (int i = 7; i >= 0; --i) {
                    const AvU16 v = PopData(c);
                    if (i != kSP) c.r[i] = v;
                }
            }
            return;
        case kFormImm: {
            // This form has no operand slot, so the immediate is read directly behind the opcode,
            // as a word or a sign-extended byte.
            const AvU16 v = e.ImmediateKind() == kImmSignedByte ? AvU16(AvI16(AvI8(c.code[opcodeBytes])))
                                                                 : Word(c, opcodeBytes);
            Push(c, v);
            return;
        }
        default: {
            const int reg = kRegisterByForm[e.form - kFormRegAX];
            if (push) Push(c, c.r[reg]);
            else c.r[reg] = PopData(c);
            return;
        }
        }
    }
    case kOpPopRm: {
        if (d.reg != 0) return Stop(c, kExitUnsupported);
        const AvU16 v = PopData(c);
        Put(c, d.first, 2, v);
        return;
    }
    case kOpXchg: {
        // Both sides are read first; writing one before reading the other would lose a value.
        const AvU16 a = Get(c, d.first, size), b = Get(c, d.second, size);
        Put(c, d.first, size, b);
        Put(c, d.second, size, a);
        return;
    }
    case kOpMov: {
        if (e.form == kFormDirect) {
            if (e.Order() == kOrderSwapped) Put(c, d.second, size, Get(c, d.first, size));
            else Put(c, d.first, size, Get(c, d.second, size));
            return;
        }
        if (e.Order() == kOrderSwapped) Put(c, d.second, size, Get(c, d.first, size));
        else Put(c, d.first, size, Get(c, d.second, size));
        return;
    }
    case kOpMovSeg:
        // Bit 2 of the reg field lies outside the four segments that the masked index can name.
        if (d.reg & 4) return Stop(c, kExitUnsupported);
        if (e.Order() == kOrderSwapped) Put(c, d.second, 2, Get(c, d.first, 2));
        else Put(c, d.first, 2, Get(c, d.second, 2));
        return;
    case kOpLea:
        if (d.memory) c.r[d.reg] = d.first.offset;
        return;
    case kOpLes:
    case kOpLds: {
        if (!d.memory) return Stop(c, kExitUnsupported);
        // The offset word is followed by the segment word. Clearing ptr in the copy makes Get
        // translate address + 2 afresh instead of returning the first word again. The registers
        // are written after both reads, so a destination that is also the base register does no
        // harm.
        const AvU16 offset = Get(c, d.first, 2);
        Operand seg = d.first;
        seg.linear += 2;
        seg.ptr = nullptr;
        const AvU16 segment = Get(c, seg, 2);
        c.r[d.reg] = offset;
        c.s[op == kOpLes ? kES : kDS] = segment;
        return;
    }
    case kOpImul3: {
        const AvI32 imm = e.ImmediateKind() == kImmSignedByte ? AvI32(AvI8(c.code[d.pos])) : AvI32(AvI16(Word(c, d.pos)));
        // The product is formed in 32 bits and compared with its sign-extended low word: 300 * 200
        // = 60000 is stored as 0xEA60, which reads back as -5536, so CF and OF are set.
        const AvI32 r = AvI32(AvI16(Get(c, d.first, 2))) * imm;
        c.r[d.reg] = AvU16(r);
        const bool fits = r == AvI32(AvI16(AvU16(r)));
        SetFlag(c, kFlagCF, !fits);
        SetFlag(c, kFlagOF, !fits);
        return;
    }
    case kOpShift: {
        const AvU8 kind = e.ImmediateKind();
        // The count is 1, CL or the immediate byte behind the operand.
        unsigned count = kind == kImmOne ? 1 : kind == kImmCL ? Reg8(c, 1) : c.code[d.pos];
        Put(c, d.first, size, AvU16(Shift(c, d.reg, Get(c, d.first, size), count, size)));
        return;
    }
    case kOpGroupF6: GroupF6(c, d); return;
    case kOpGroupFE: {
        if (d.reg > 1) return Stop(c, kExitUnsupported);
        const AvU32 r = alu::IncDec(c.flags, Get(c, d.first, 1), d.reg == 1, 1);
        Put(c, d.first, 1, AvU16(r));
        return;
    }
    case kOpGroupFF: GroupFF(c, d); return;
    case kOpCbw: c.r[kAX] = AvU16(AvI16(AvI8(AvU8(c.r[kAX])))); return;
    case kOpCwd: c.r[kDX] = (c.r[kAX] & 0x8000) ? 0xFFFF : 0; return;
    // 0xD5 selects SF, ZF, AF, PF and CF; OF and the control flags keep their values.
    case kOpSahf: c.flags = AvU16((c.flags & ~0xD5) | (Reg8(c, 4) & 0xD5)); return;
    case kOpLahf: SetReg8(c, 4, AvU8(c.flags)); return;
    case kOpSalc: SetReg8(c, 0, Flag(c, kFlagCF) ? 0xFF : 0); return;
    case kOpXlat: {
        const int seg = c.segOverride >= 0 ? c.segOverride : kDS;
        // The sum is cut to 16 bits before the segment is applied, so it wraps inside the segment:
        // BX = 0xFFF0 and AL = 0x20 read offset 0x0010.
        SetReg8(c, 0, ReadByte(c, Linear(c.s[seg], AvU16(c.r[kBX] + Reg8(c, 0)))));
        return;
    }
    case kOpDaa: case kOpDas: case kOpAaa: case kOpAas: Decimal(c, op); return;
    case kOpAam:
    case kOpAad: {
        AvU8 base = c.code[opcodeBytes];
        // Raising a base of 0 or 1 to 2 keeps the division below from dividing by zero. With base
        // 10, AAM turns AL = 47 into AH = 4 and AL = 7, and AAD turns them back into 47.
        if (base < 2) base = 2;
        const AvU8 al = Reg8(c, 0), ah = Reg8(c, 4);
        if (op == kOpAam) {
            SetReg8(c, 4, AvU8(al / base));
            SetReg8(c, 0, AvU8(al % base));
        } else {
            SetReg8(c, 0, AvU8(al + ah * base));
            SetReg8(c, 4, 0);
        }
        SetZS(c, Reg8(c, 0), 1);
        return;
    }
    case kOpJump: Jump(c, e, opcodeBytes); return;
    case kOpCall:
        if (e.form == kFormFarPtr) {
            SetActivity(c);
            // In the instruction the offset comes first and the segment two bytes later, while
            // CallFar takes the segment first.
            CallFar(c, Word(c, opcodeBytes + 2), Word(c, opcodeBytes));
        } else {
            const AvU16 displacement = Word(c, opcodeBytes);
            // A displacement of zero calls the very next instruction, a well-known way for code to
            // find its own address by popping the return address.
            if (displacement == 0 && c.heuristics) CheckCallNext(c);
            // c.ip already points behind the instruction, and the sum wraps at 16 bits: 0x0103
            // with displacement 0xFFFD gives 0x0100.
            CallNear(c, AvU16(c.ip + displacement));
        }
        return;
    case kOpRet: Return(c, e, opcodeBytes); return;
    case kOpIret: Iret(c); return;
    case kOpInt: {
        if (e.form == kFormInt3) return RaiseInterrupt(c, 3);
        if (e.form == kFormIntN) {
            const AvU8 n = c.code[opcodeBytes];
            // Each vector takes four bytes, offset before segment. For interrupt 0x21 the entry is
            // at 0x84 and its segment at 0x86.
            const AvU16 vectorSegment = ReadU16LE(c.st->lowMemory + 4 * n + 2);
            // Simulation is tried when the code runs in the stub segment, the vector points there,
            // or NullVector reports true. If that doesn't end the run, the interrupt is still
            // raised below.
            if (!c.st->noInterruptSimulation &&
                (c.s[kCS] == kStubSegment || vectorSegment == kStubSegment || NullVector(c, n))) {
                SimulateInterrupt(c, n);
                if (c.exit != kNoExit) return;
            }
            return RaiseInterrupt(c, n);
        }
        if (Flag(c, kFlagOF)) RaiseInterrupt(c, 4);  // INTO
        return;
    }
    case kOpClc: case kOpStc: case kOpCli: case kOpSti: case kOpCld: case kOpStd: case kOpCmc: {
        const AvU16 bit = FlagBit(e.size);
        // Order() decides whether the selected flag is set, cleared or toggled, so one case serves
        // all seven instructions.
        if (e.Order() == kSenseAsIs) c.flags |= bit;
        else if (e.Order() == kSenseNegated) c.flags = AvU16(c.flags & ~bit);
        else c.flags ^= bit;
        return;
    }
    case kOpIn: {
        const AvU16 port = e.form == kFormPortDx ? c.r[kDX] : c.code[opcodeBytes];
        // Ports without a value here leave AL unchanged.
        if (port == 0x20) SetReg8(c, 0, 1);
        else if (port >= 0x40 && port <= 0x43) SetReg8(c, 0, AvU8(c.allowance));
        return;
    }
    case kOpHlt: TimerInjectionAttempt(c); return;
    case kOpEsc:
        // More than one byte behind the opcode means that the ModRM byte is followed by a
        // displacement, and such forms end the run. The others have no effect.
        if (d.pos - opcodeBytes > 1) Stop(c, kExitUnsupported);
        return;
    case kOpMovs: case kOpCmps: case kOpStos: case kOpLods: case kOpScas: ExecuteString(c, op, size); return;
    case kOpBound: case kOpArpl: case kOpIns: case kOpOuts: case kOpEnter: case kOpLeave: case kOpSystem:
        Stop(c, kExitUnsupported);
        return;
    default: return;  // WAIT, OUT, LOCK, F1, prefixes, the remaining 0F opcodes
    }
}

}  // namespace

// Chooses the cheapest path by form first and operation second. Every `break` in the second switch
// means the form isn't handled there and falls through to ExecuteDecoded at the end.
void Execute(Cpu& c, const OpcodeEntry& e, int opcodeBytes) {
    switch (e.form) {
    case kFormModRm:
    case kFormModRmImm:
        // ExecuteModRm returns true when it has dealt with the instruction; otherwise the full
        // decoder takes it from the start.
        if (ExecuteModRm(c, e, opcodeBytes)) return;
        return ExecuteDecoded(c, e, opcodeBytes);
    case kFormModRmSeg: case kFormGroup: case kFormDirect:
        return ExecuteDecoded(c, e, opcodeBytes);
    default: break;
    }
    // The frequent operations on registers and immediates, without the
    // operand decoder (they touch no memory, so nothing is translated).
    const AvU8 op = e.operation;
    const int size = e.size == 1 ? 1 : 2;
    switch (op) {
    case kOpJump: Jump(c, e, opcodeBytes); return;
    case kOpPush:
    case kOpPop:
        // PUSH and POP of a general register.
        if (e.form < kFormRegAX || e.form > kFormRegDI) break;
        if (op == kOpPush) Push(c, c.r[kRegisterByForm[e.form - kFormRegAX]]);
        else c.r[kRegisterByForm[e.form - kFormRegAX]] = PopData(c);
        return;
    case kOpXchg:
        // XCHG AX with a register (90 is XCHG AX,AX: no change).
        if (e.form != kFormXchgAx) break;
        // The low three bits of the opcode byte are the register number.
        std::swap(c.r[kAX], c.r[c.code[opcodeBytes - 1] & 7]);
        return;
    case kOpMov:
        if (e.form != kFormRegImm) break;
        // For bytes, numbers 4 to 7 mean AH, CH, DH and BH, which is why SetReg8 is used and not
        // c.r directly.
        if (size == 1) SetReg8(c, c.code[opcodeBytes - 1] & 7, c.code[opcodeBytes]);
        else c.r[c.code[opcodeBytes - 1] & 7] = Word(c, opcodeBytes);
        return;
    case kOpAdd: case kOpOr: case kOpAdc: case kOpSbb: case kOpAnd: case kOpSub: case kOpXor: case kOpCmp:
        if (e.form != kFormAccImm) break;
        AluOnAccumulator(c, c.code);
        return;
    case kOpTest: {
        if (e.form != kFormAccImm) break;
        // TEST with the accumulator reads AL or AX against an immediate of the same width and
        // changes only flags.
        const AvU32 a = size == 1 ? Reg8(c, 0) : c.r[kAX];
        const AvU32 b = size == 1 ? c.code[opcodeBytes] : Word(c, opcodeBytes);
        LogicFlags(c, a & b, size);
        return;
    }
    default: break;
    }
    ExecuteDecoded(c, e, opcodeBytes);
}

}  // namespace av
