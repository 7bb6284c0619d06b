// The decoding tables, filled by opcode group from the x86 definition of
// each opcode. The rows that the emulators rely on by value are checked at
// compile time below.
#include "opcodes.h"

namespace av {

namespace {

using Table = OpcodeTable;

// Packs the three fields in the layout that Generation(), Order() and ImmediateKind() unpack. For
// example, Attr(1, kOrderDirect, kImmNone) is 1 | 2<<2 | 1<<5 = 0x29, the attributes of opcode 00.
// The arguments are not masked, so a generation above 3 or an order above 7 would spill into the
// next field.
constexpr AvU8 Attr(int generation, int order, int kind) { return AvU8(generation | (order << 2) | (kind << 5)); }

// Runs at compile time and assigns each of the 256 rows, group by group. There is no default fill
// here as there is in BuildTwoByteTable, so a row dropped by an edit would stay all zero and
// decode as kFormNone with operation 0.
constexpr Table BuildOneByteTable() {
    Table t{};
    // The arguments follow the member order of OpcodeEntry. A later call for the same opcode
    // replaces the earlier row without notice, while an index outside 0-255 stops the build,
    // because the table is evaluated as a constant.
    auto set = [&t](int opcode, AvU8 form, AvU8 operation, AvU8 attributes, AvU8 size) {
        t.e[opcode] = OpcodeEntry{form, operation, attributes, size};
    };
    // Equals 0x25: generation 1, plain order, no immediate. Immediates of forms such as
    // kFormAccImm are implied by the form itself, so they use this value too.
    const AvU8 plain = Attr(1, kOrderPlain, kImmNone);
    // The eight ALU rows: r/m,reg (byte, word), reg,r/m (byte, word), accumulator,immediate.
    const AvU8 alu[8] = {kOpAdd, kOpOr, kOpAdc, kOpSbb, kOpAnd, kOpSub, kOpXor, kOpCmp};
    // Each operation owns a block of eight opcodes but fills only the first six. SUB is row 5 and
    // takes 0x28-0x2D; the last two places of each block (0x2E and 0x2F here) go to the segment
    // pushes and pops, the prefixes and the decimal adjustments set below.
    for (int row = 0; row < 8; ++row) {
        const int b = row * 8;
        set(b + 0, kFormModRm, alu[row], Attr(1, kOrderDirect, kImmNone), 1);
        set(b + 1, kFormModRm, alu[row], Attr(1, kOrderDirect, kImmNone), 2);
        set(b + 2, kFormModRm, alu[row], Attr(1, kOrderSwapped, kImmNone), 1);
        set(b + 3, kFormModRm, alu[row], Attr(1, kOrderSwapped, kImmNone), 2);
        set(b + 4, kFormAccImm, alu[row], plain, 1);
        set(b + 5, kFormAccImm, alu[row], plain, 2);
    }
    set(0x06, kFormSegES, kOpPush, plain, 2);
    set(0x07, kFormSegES, kOpPop, plain, 2);
    set(0x0E, kFormSegCS, kOpPush, plain, 2);
    set(0x0F, kFormEscape0F, kOpEscape, Attr(2, kOrderPlain, kImmNone), 3);
    set(0x16, kFormSegSS, kOpPush, plain, 2);
    set(0x17, kFormSegSS, kOpPop, plain, 2);
    set(0x1E, kFormSegDS, kOpPush, plain, 2);
    set(0x1F, kFormSegDS, kOpPop, plain, 2);
    set(0x26, kFormSegPrefix, kOpPrefixES, plain, 3);
    set(0x2E, kFormSegPrefix, kOpPrefixCS, plain, 3);
    set(0x36, kFormSegPrefix, kOpPrefixSS, plain, 3);
    set(0x3E, kFormSegPrefix, kOpPrefixDS, plain, 3);
    set(0x27, kFormPlain, kOpDaa, plain, 3);
    set(0x2F, kFormPlain, kOpDas, plain, 3);
    set(0x37, kFormPlain, kOpAaa, plain, 3);
    set(0x3F, kFormPlain, kOpAas, plain, 3);
    // 40-5F: INC, DEC, PUSH, POP of the register named by the low three bits.
    // The forms 0x0A-0x11 name AX BX CX DX SP BP SI DI; the opcodes count in
    // encoding order AX CX DX BX SP BP SI DI.
    const AvU8 byEncoding[8] = {0x0A, 0x0C, 0x0D, 0x0B, 0x0E, 0x0F, 0x10, 0x11};
    // The table lookup is needed because the form numbers and the register encoding disagree from
    // the second register on. For r = 3, opcode 0x43 is INC BX and gets form 0x0B, whereas 0x0A +
    // 3 would name DX.
    for (int r = 0; r < 8; ++r) {
        set(0x40 + r, byEncoding[r], kOpInc, plain, 2);
        set(0x48 + r, byEncoding[r], kOpDec, plain, 2);
        set(0x50 + r, byEncoding[r], kOpPush, plain, 2);
        set(0x58 + r, byEncoding[r], kOpPop, plain, 2);
    }
    // Equals 0x26. The generation bits mark opcodes that came after the first processor of the
    // family, here the 80186 and 80286 additions.
    const AvU8 gen2 = Attr(2, kOrderPlain, kImmNone);
    // Equals 0x27, for the prefixes that arrived with the 80386.
    const AvU8 gen3 = Attr(3, kOrderPlain, kImmNone);
    set(0x60, kFormAllRegs, kOpPush, gen2, 3);
    set(0x61, kFormAllRegs, kOpPop, gen2, 3);
    set(0x62, kFormModRm, kOpBound, Attr(2, kOrderSwapped, kImmNone), 2);
    set(0x63, kFormModRm, kOpArpl, Attr(2, kOrderDirect, kImmNone), 2);
    set(0x64, kFormSegPrefix, kOpPrefixFS, gen3, 3);
    set(0x65, kFormSegPrefix, kOpPrefixGS, gen3, 3);
    set(0x66, kFormPlain, kOpOperandSize, gen3, 3);
    set(0x67, kFormNoOperand5, kOpAddressSize, gen3, 3);
    set(0x68, kFormImm, kOpPush, Attr(2, kOrderPlain, kImmSized), 2);
    set(0x69, kFormModRm, kOpImul3, Attr(2, kOrderSwapped, kImmSized), 2);
    set(0x6A, kFormImm, kOpPush, Attr(2, kOrderPlain, kImmSignedByte), 2);
    set(0x6B, kFormModRm, kOpImul3, Attr(2, kOrderSwapped, kImmSignedByte), 2);
    set(0x6C, kFormPlain, kOpIns, gen2, 1);
    set(0x6D, kFormPlain, kOpIns, gen2, 2);
    set(0x6E, kFormPlain, kOpOuts, gen2, 1);
    set(0x6F, kFormPlain, kOpOuts, gen2, 2);
    // 70-7F: conditional jumps in pairs, as stated and negated.
    const AvU8 conditions[8] = {kCondOF, kCondCF, kCondZF, kCondCFZF, kCondSF, kCondPF, kCondSFOF, kCondZFSFOF};
    // The last byte of these rows is the condition, not an operand size. For c = 2, opcode 0x74
    // (JZ) gets kCondZF with attributes 0x71 and 0x75 (JNZ) gets the same condition with 0x75, so
    // the sense code alone tells the two apart.
    for (int c = 0; c < 8; ++c) {
        set(0x70 + 2 * c, kFormRel, kOpJump, Attr(1, kSenseAsIs, kImmSignedByte), conditions[c]);
        set(0x71 + 2 * c, kFormRel, kOpJump, Attr(1, kSenseNegated, kImmSignedByte), conditions[c]);
    }
    set(0x80, kFormModRmImm, kOpGroup80, Attr(1, kOrderPlain, kImmSized), 1);
    set(0x81, kFormModRmImm, kOpGroup80, Attr(1, kOrderPlain, kImmSized), 2);
    set(0x82, kFormModRmImm, kOpGroup80, Attr(1, kOrderPlain, kImmSized), 1);
    set(0x83, kFormModRmImm, kOpGroup80, Attr(1, kOrderPlain, kImmSignedByte), 2);
    set(0x84, kFormModRm, kOpTest, Attr(1, kOrderDirect, kImmNone), 1);
    set(0x85, kFormModRm, kOpTest, Attr(1, kOrderDirect, kImmNone), 2);
    set(0x86, kFormModRm, kOpXchg, Attr(1, kOrderDirect, kImmNone), 1);
    set(0x87, kFormModRm, kOpXchg, Attr(1, kOrderDirect, kImmNone), 2);
    set(0x88, kFormModRm, kOpMov, Attr(1, kOrderDirect, kImmNone), 1);
    set(0x89, kFormModRm, kOpMov, Attr(1, kOrderDirect, kImmNone), 2);
    set(0x8A, kFormModRm, kOpMov, Attr(1, kOrderSwapped, kImmNone), 1);
    set(0x8B, kFormModRm, kOpMov, Attr(1, kOrderSwapped, kImmNone), 2);
    set(0x8C, kFormModRmSeg, kOpMovSeg, Attr(1, kOrderDirect, kImmNone), 2);
    set(0x8D, kFormModRm, kOpLea, Attr(1, kOrderSwapped, kImmNone), 2);
    set(0x8E, kFormModRmSeg, kOpMovSeg, Attr(1, kOrderSwapped, kImmNone), 2);
    set(0x8F, kFormGroup, kOpPopRm, Attr(1, kOrderDirect, kImmNone), 2);
    // Includes 0x90, which is the exchange of AX with itself and is better known as NOP.
    for (int r = 0; r < 8; ++r) set(0x90 + r, kFormXchgAx, kOpXchg, plain, 2);
    set(0x98, kFormPlain, kOpCbw, plain, 3);
    set(0x99, kFormPlain, kOpCwd, plain, 3);
    set(0x9A, kFormFarPtr, kOpCall, plain, 1);
    set(0x9B, kFormPlain, kOpWait, plain, 3);
    set(0x9C, kFormFlags, kOpPush, plain, 2);
    set(0x9D, kFormFlags, kOpPop, plain, 2);
    set(0x9E, kFormFlags, kOpSahf, plain, 3);
    set(0x9F, kFormFlags, kOpLahf, plain, 3);
    set(0xA0, kFormDirect, kOpMov, Attr(1, kOrderDirect, kImmNone), 1);
    set(0xA1, kFormDirect, kOpMov, Attr(1, kOrderDirect, kImmNone), 2);
    set(0xA2, kFormDirect, kOpMov, Attr(1, kOrderSwapped, kImmNone), 1);
    set(0xA3, kFormDirect, kOpMov, Attr(1, kOrderSwapped, kImmNone), 2);
    set(0xA4, kFormPlain, kOpMovs, plain, 1);
    set(0xA5, kFormPlain, kOpMovs, plain, 2);
    set(0xA6, kFormPlain, kOpCmps, plain, 1);
    set(0xA7, kFormPlain, kOpCmps, plain, 2);
    set(0xA8, kFormAccImm, kOpTest, plain, 1);
    set(0xA9, kFormAccImm, kOpTest, plain, 2);
    set(0xAA, kFormPlain, kOpStos, plain, 1);
    set(0xAB, kFormPlain, kOpStos, plain, 2);
    set(0xAC, kFormPlain, kOpLods, plain, 1);
    set(0xAD, kFormPlain, kOpLods, plain, 2);
    set(0xAE, kFormPlain, kOpScas, plain, 1);
    set(0xAF, kFormPlain, kOpScas, plain, 2);
    // The size also sets how many immediate bytes LengthOf counts for kFormRegImm: one for B0-B7,
    // two for B8-BF.
    for (int r = 0; r < 8; ++r) {
        set(0xB0 + r, kFormRegImm, kOpMov, plain, 1);
        set(0xB8 + r, kFormRegImm, kOpMov, plain, 2);
    }
    set(0xC0, kFormGroup, kOpShift, Attr(2, kOrderPlain, kImmByte), 1);
    set(0xC1, kFormGroup, kOpShift, Attr(2, kOrderPlain, kImmByte), 2);
    set(0xC2, kFormRetImm, kOpRet, plain, kRetNear);
    set(0xC3, kFormPlain, kOpRet, plain, kRetNear);
    set(0xC4, kFormModRm, kOpLes, Attr(1, kOrderSwapped, kImmNone), 2);
    set(0xC5, kFormModRm, kOpLds, Attr(1, kOrderSwapped, kImmNone), 2);
    set(0xC6, kFormModRmImm, kOpMov, Attr(1, kOrderDirect, kImmSized), 1);
    set(0xC7, kFormModRmImm, kOpMov, Attr(1, kOrderDirect, kImmSized), 2);
    set(0xC8, kFormEnter, kOpEnter, gen2, 3);
    set(0xC9, kFormPlain, kOpLeave, gen2, 3);
    set(0xCA, kFormRetImm, kOpRet, plain, kRetFar);
    set(0xCB, kFormPlain, kOpRet, plain, kRetFar);
    set(0xCC, kFormInt3, kOpInt, plain, 3);
    set(0xCD, kFormIntN, kOpInt, plain, 3);
    set(0xCE, kFormPlain, kOpInt, plain, 0x04);
    set(0xCF, kFormPlain, kOpIret, plain, 3);
    set(0xD0, kFormGroup, kOpShift, Attr(1, kOrderPlain, kImmOne), 1);
    set(0xD1, kFormGroup, kOpShift, Attr(1, kOrderPlain, kImmOne), 2);
    set(0xD2, kFormGroup, kOpShift, Attr(1, kOrderPlain, kImmCL), 1);
    set(0xD3, kFormGroup, kOpShift, Attr(1, kOrderPlain, kImmCL), 2);
    set(0xD4, kFormImm8, kOpAam, plain, 3);
    set(0xD5, kFormImm8, kOpAad, plain, 3);
    set(0xD6, kFormPlain, kOpSalc, plain, 3);
    set(0xD7, kFormPlain, kOpXlat, plain, 1);
    // The coprocessor escapes use kFormGroup so that a ModRM byte is counted after the opcode;
    // with no immediate kind, LengthOf adds nothing more.
    for (int r = 0; r < 8; ++r) set(0xD8 + r, kFormGroup, kOpEsc, plain, 3);
    set(0xE0, kFormRel, kOpJump, Attr(1, kOrderPlain, kImmSignedByte), kCondLoopNE);
    set(0xE1, kFormRel, kOpJump, Attr(1, kOrderPlain, kImmSignedByte), kCondLoopE);
    set(0xE2, kFormRel, kOpJump, Attr(1, kOrderPlain, kImmSignedByte), kCondLoop);
    set(0xE3, kFormRel, kOpJump, Attr(1, kOrderPlain, kImmSignedByte), kCondJcxz);
    set(0xE4, kFormPortImm, kOpIn, plain, 1);
    set(0xE5, kFormPortImm, kOpIn, plain, 2);
    set(0xE6, kFormPortImm, kOpOut, plain, 1);
    set(0xE7, kFormPortImm, kOpOut, plain, 2);
    set(0xE8, kFormRel, kOpCall, Attr(1, kOrderPlain, kImmSized), 2);
    set(0xE9, kFormRel, kOpJump, Attr(1, kOrderPlain, kImmSized), kCondAlwaysNear);
    set(0xEA, kFormFarPtr, kOpJump, plain, kCondAlwaysNear);
    set(0xEB, kFormRel, kOpJump, Attr(1, kOrderPlain, kImmSignedByte), kCondAlwaysShort);
    set(0xEC, kFormPortDx, kOpIn, plain, 1);
    set(0xED, kFormPortDx, kOpIn, plain, 2);
    set(0xEE, kFormPortDx, kOpOut, plain, 1);
    set(0xEF, kFormPortDx, kOpOut, plain, 2);
    set(0xF0, kFormPlain, kOpLock, plain, 3);
    set(0xF1, kFormNoOperand5, kOpF1, plain, 3);
    set(0xF2, kFormPlain, kOpRepne, Attr(1, kSenseNegated, kImmNone), kCondZF);
    set(0xF3, kFormPlain, kOpRep, Attr(1, kSenseAsIs, kImmNone), kCondZF);
    set(0xF4, kFormPlain, kOpHlt, plain, 3);
    set(0xF5, kFormFlagOp, kOpCmc, Attr(1, kSenseComplement, kImmNone), kCondCF);
    set(0xF6, kFormGroup, kOpGroupF6, Attr(1, kOrderPlain, kImmSized), 1);
    set(0xF7, kFormGroup, kOpGroupF6, Attr(1, kOrderPlain, kImmSized), 2);
    set(0xF8, kFormFlagOp, kOpClc, Attr(1, kSenseNegated, kImmNone), kCondCF);
    set(0xF9, kFormFlagOp, kOpStc, Attr(1, kSenseAsIs, kImmNone), kCondCF);
    set(0xFA, kFormFlagOp, kOpCli, Attr(1, kSenseNegated, kImmNone), kCondIF);
    set(0xFB, kFormFlagOp, kOpSti, Attr(1, kSenseAsIs, kImmNone), kCondIF);
    set(0xFC, kFormFlagOp, kOpCld, Attr(1, kSenseNegated, kImmNone), kCondDF);
    set(0xFD, kFormFlagOp, kOpStd, Attr(1, kSenseAsIs, kImmNone), kCondDF);
    set(0xFE, kFormGroup, kOpGroupFE, plain, 1);
    set(0xFF, kFormGroup, kOpGroupFF, plain, 2);
    return t;
}

// Unlike the one-byte table, this one starts from a full set of undefined rows and overwrites
// those that are known, since the 0F map has many gaps.
constexpr Table BuildTwoByteTable() {
    Table t{};
    auto set = [&t](int opcode, AvU8 form, AvU8 operation, AvU8 attributes, AvU8 size) {
        t.e[opcode] = OpcodeEntry{form, operation, attributes, size};
    };
    // Generation 3 is the default in this table: plain is 0x27, direct 0x2B and swapped 0x2F.
    const AvU8 plain = Attr(3, kOrderPlain, kImmNone);
    const AvU8 direct = Attr(3, kOrderDirect, kImmNone);
    const AvU8 swapped = Attr(3, kOrderSwapped, kImmNone);
    // Must stay ahead of the other calls, because the last write to a row wins. An undefined row
    // has form kFormNone, so it measures as the two opcode bytes and nothing after them.
    for (int i = 0; i < 256; ++i) set(i, kFormNone, kOpUndefined, plain, 3);
    // 00 and 01 are the descriptor table groups; 02 and 03 (LAR, LSL) load a register from r/m,
    // hence the swapped order.
    for (int i = 0x00; i <= 0x03; ++i) set(i, kFormModRm, kOpSystem, i < 2 ? direct : swapped, 2);
    // Moves to and from the control, debug and test registers. 0x25 is left out on purpose of the
    // range and keeps its undefined row, which is why 0x26 is set on its own.
    for (int i = 0x20; i <= 0x24; ++i) set(i, kFormModRm, kOpSystem, plain, 3);
    set(0x26, kFormModRm, kOpSystem, plain, 3);
    // Must list the conditions in the same order as the one-byte table: the low four bits of
    // 70-7F, 0F 80-8F and 0F 90-9F select the same condition.
    const AvU8 conditions[8] = {kCondOF, kCondCF, kCondZF, kCondCFZF, kCondSF, kCondPF, kCondSFOF, kCondZFSFOF};
    // The near jumps carry kImmSignedByte like their short counterparts, although a word follows
    // the opcode; LengthOf recognises them by generation 3 and kOpJump. A SETcc row has the byte
    // operand size in its last place, not a condition.
    for (int c = 0; c < 8; ++c) {
        set(0x80 + 2 * c, kFormRel, kOpJump, Attr(3, kSenseAsIs, kImmSignedByte), conditions[c]);
        set(0x81 + 2 * c, kFormRel, kOpJump, Attr(3, kSenseNegated, kImmSignedByte), conditions[c]);
        set(0x90 + 2 * c, kFormModRm, kOpSetcc, Attr(3, kSenseAsIs, kImmNone), 1);
        set(0x91 + 2 * c, kFormModRm, kOpSetcc, Attr(3, kSenseNegated, kImmNone), 1);
    }
    set(0xA0, kFormFS, kOpPush, plain, 2);
    set(0xA1, kFormFS, kOpPop, plain, 2);
    set(0xA8, kFormGS, kOpPush, plain, 2);
    set(0xA9, kFormGS, kOpPop, plain, 2);
    set(0xA3, kFormModRm, kOpBt, direct, 2);
    set(0xAA, kFormModRm, kOpBt, direct, 2);
    set(0xA4, kFormModRm, kOpShldImm, Attr(3, kOrderDirect, kImmByte), 2);
    set(0xA5, kFormModRm, kOpShldCl, Attr(3, kOrderDirect, kImmCL), 2);
    set(0xAB, kFormModRm, kOpBts, direct, 2);
    set(0xAC, kFormModRm, kOpShrdImm, Attr(3, kOrderDirect, kImmByte), 2);
    set(0xAD, kFormModRm, kOpShrdCl, Attr(3, kOrderDirect, kImmCL), 2);
    set(0xAF, kFormModRm, kOpImul, swapped, 2);
    set(0xB0, kFormModRm, kOpCmpxchg, direct, 1);
    set(0xB1, kFormModRm, kOpCmpxchg, direct, 2);
    set(0xB2, kFormModRm, kOpLss, swapped, 2);
    set(0xB3, kFormModRm, kOpBtr, direct, 2);
    set(0xB4, kFormModRm, kOpLfs, swapped, 2);
    set(0xB5, kFormModRm, kOpLgs, swapped, 2);
    set(0xB6, kFormModRm, kOpMovzx, swapped, 1);
    set(0xB7, kFormModRm, kOpMovzx, swapped, 2);
    set(0xBA, kFormModRm, kOpGroupBA, Attr(3, kOrderDirect, kImmByte), 2);
    set(0xBB, kFormModRm, kOpBtc, direct, 2);
    set(0xBC, kFormModRm, kOpBsf, swapped, 2);
    set(0xBD, kFormModRm, kOpBsr, swapped, 2);
    set(0xBE, kFormModRm, kOpMovsx, swapped, 1);
    set(0xBF, kFormModRm, kOpMovsx, swapped, 2);
    set(0xC0, kFormModRm, kOpXadd, direct, 1);
    set(0xC1, kFormModRm, kOpXadd, direct, 2);
    for (int r = 0xCA; r <= 0xCF; ++r) set(r, kFormNone, kOpBswap, plain, 2);
    return t;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; constexpr alone would
// make it local to this unit. Being a constant, it can be read by the static_asserts and by
// BuildLengthTables, and it is ready before any run-time initialisation.
constexpr OpcodeTable kOpcodeTableOneByte = BuildOneByteTable();
constexpr OpcodeTable kOpcodeTableTwoByte = BuildTwoByteTable();

namespace {

constexpr const Table& kOneByte = kOpcodeTableOneByte;
constexpr const Table& kTwoByte = kOpcodeTableTwoByte;

// Compares all four bytes of a row, so one assertion pins the form, operation, attributes and size
// together.
constexpr bool Row(const OpcodeEntry& e, AvU8 form, AvU8 operation, AvU8 attributes, AvU8 size) {
    return e.form == form && e.operation == operation && e.attributes == attributes && e.size == size;
}

// The rows the emulators depend on by value.
static_assert(Row(kOneByte.e[0x00], 0x01, 0x01, 0x29, 0x01));
// The expected values are written as numbers, not enum names, so renumbering a constant in the
// header breaks the build just as an edited row does.
static_assert(Row(kOneByte.e[0x03], 0x01, 0x01, 0x2D, 0x02));
static_assert(Row(kOneByte.e[0x05], 0x02, 0x01, 0x25, 0x02));
static_assert(Row(kOneByte.e[0x0E], 0x04, 0x02, 0x25, 0x02));
static_assert(Row(kOneByte.e[0x0F], 0x1D, 0x05, 0x26, 0x03));
static_assert(Row(kOneByte.e[0x26], 0x08, 0x09, 0x25, 0x03));
static_assert(Row(kOneByte.e[0x40], 0x0A, 0x14, 0x25, 0x02));
static_assert(Row(kOneByte.e[0x60], 0x12, 0x02, 0x26, 0x03));
static_assert(Row(kOneByte.e[0x6A], 0x13, 0x02, 0x66, 0x02));
// 0x71 is generation 1, sense as stated (4<<2 = 0x10) and signed byte (3<<5 = 0x60); the final
// 0x05 is kCondZF.
static_assert(Row(kOneByte.e[0x74], 0x14, 0x46, 0x71, 0x05));
static_assert(Row(kOneByte.e[0x75], 0x14, 0x46, 0x75, 0x05));
static_assert(Row(kOneByte.e[0x83], 0x15, 0x1F, 0x65, 0x02));
static_assert(Row(kOneByte.e[0x8E], 0x16, 0x47, 0x2D, 0x02));
static_assert(Row(kOneByte.e[0x9A], 0x19, 0x25, 0x25, 0x01));
static_assert(Row(kOneByte.e[0xA0], 0x1B, 0x29, 0x29, 0x01));
static_assert(Row(kOneByte.e[0xA2], 0x1B, 0x29, 0x2D, 0x01));
static_assert(Row(kOneByte.e[0xB8], 0x1C, 0x29, 0x25, 0x02));
// For returns the last byte is a return code: 0x13 is near, and 0x0B in the next row is far.
static_assert(Row(kOneByte.e[0xC2], 0x1F, 0x30, 0x25, 0x13));
static_assert(Row(kOneByte.e[0xCB], 0x09, 0x30, 0x25, 0x0B));
static_assert(Row(kOneByte.e[0xCD], 0x21, 0x36, 0x25, 0x03));
// 0xC5 holds immediate kind 6, a shift count taken from CL, so no immediate byte follows.
static_assert(Row(kOneByte.e[0xD3], 0x17, 0x2F, 0xC5, 0x02));
static_assert(Row(kOneByte.e[0xE2], 0x14, 0x46, 0x65, 0x0E));
static_assert(Row(kOneByte.e[0xE8], 0x14, 0x25, 0x45, 0x02));
// REPNE and REP share kCondZF and differ in the sense code: 0x35 is negated, repeating while ZF is
// clear, and 0x31 is as stated.
static_assert(Row(kOneByte.e[0xF2], 0x09, 0x56, 0x35, 0x05));
static_assert(Row(kOneByte.e[0xF3], 0x09, 0x3F, 0x31, 0x05));
static_assert(Row(kOneByte.e[0xF8], 0x26, 0x4A, 0x35, 0x10));
static_assert(Row(kTwoByte.e[0x84], 0x14, 0x46, 0x73, 0x05));
// The size of MOVZX is that of its source: 1 here although the destination is a wider register.
static_assert(Row(kTwoByte.e[0xB6], 0x01, 0x65, 0x2F, 0x01));

// The 16-bit ModRM operand: the ModRM byte and its displacement.
constexpr AvU8 ModRmLength(AvU8 modrm) {
    // The reg field (bits 3-5) has no effect on the length, and 16-bit addressing has no SIB byte,
    // so mod and rm are enough.
    const int mod = modrm >> 6, rm = modrm & 7;
    // A register operand has no displacement.
    if (mod == 3) return 1;
    if (mod == 1) return 2;
    if (mod == 2) return 3;
    // With mod 0, rm 6 means a bare 16-bit address instead of [BP]. So 0x06 gives 3 (ModRM and a
    // word), 0x07 gives 1, and 0x46, with mod 1, has already returned 2.
    return rm == 6 ? 3 : 1;
}

// The segment overrides share a form, but the repeat and size prefixes have forms that ordinary
// opcodes use as well, so those must be told apart by operation. LOCK (F0) is not counted here and
// gets no prefix flag.
constexpr bool IsPrefix(const OpcodeEntry& e) {
    return e.form == kFormSegPrefix || e.operation == kOpRep || e.operation == kOpRepne ||
           e.operation == kOpOperandSize || e.operation == kOpAddressSize;
}

// The length information of one table entry (see kLength16), without the
// prefix bit.
constexpr AvU8 LengthOf(const OpcodeEntry& e, bool escapeRow) {
    // Width of a sized immediate on the 16-bit machine. It is meaningful only for forms whose last
    // byte is an operand size; for a condition or return code it would come out as 2, which is why
    // kFormRel and kFormRetImm do not use it.
    const int size = e.size == 1 ? 1 : 2;
    const AvU8 kind = e.ImmediateKind();
    switch (e.form) {
    case kFormModRm:
        if (kind == kImmSized) return AvU8(kLengthModRm | size);
        // One byte follows whatever the operand size, as in 6B (IMUL) or 0F A4 (SHLD). Kinds such
        // as kImmCL fall through to the bare ModRM flag.
        if (kind == kImmSignedByte || kind == kImmByte) return AvU8(kLengthModRm | 1);
        return kLengthModRm;
    case kFormModRmSeg: return kLengthModRm;
    // 81 and 83 both work on words, but 83 has a sign-extended byte: they give 0x12 and 0x11.
    case kFormModRmImm: return AvU8(kLengthModRm | (kind == kImmSignedByte ? 1 : size));
    case kFormGroup:
        if (kind == kImmByte) return AvU8(kLengthModRm | 1);
        // In F6 and F7 only TEST (reg 0 and 1) has an immediate, which the opcode alone cannot
        // show. F7 becomes 0x32, and InstructionLength16 looks at reg: F7 C0 measures 1 + 1 + 2 =
        // 4 bytes, F7 D8 (NEG AX) only 2.
        if (kind == kImmSized && e.operation == kOpGroupF6) return AvU8(kLengthModRm | kLengthImmRegLow | size);
        return kLengthModRm;
    case kFormAccImm:
    case kFormRegImm: return AvU8(size);
    case kFormImm: return kind == kImmSignedByte ? 1 : 2;
    // For CALL (E8) the 2 is an operand size, but for JMP (E9) it is kCondAlwaysNear, so the value
    // of that constant matters here: renumbering it would shorten E9 to a byte displacement, and
    // no other jump condition may be 2 without widening its jump. The conditional jumps after 0F
    // carry the same codes as the short ones and are found by their generation.
    case kFormRel: return (e.size == 2 || (e.Generation() == 3 && e.operation == kOpJump)) ? 2 : 1;
    // A word offset and a word segment. The size byte is not consulted, as 9A and EA use it
    // differently.
    case kFormFarPtr: return 4;
    case kFormDirect:
    // The word is an address for A0-A3, even when a byte is moved, and a stack adjustment for C2
    // and CA.
    case kFormRetImm: return 2;
    // In row 0 this is the flag alone, with no byte count; InstructionLength16 tests it first and
    // restarts with the row 1 entry and two opcode bytes.
    case kFormEscape0F: return escapeRow ? 1 : kLengthEscape;
    case kFormIntN:
    case kFormImm8:
    case kFormPortImm: return 1;
    default: return 0;
    }
}

// The prefix forms yield 0 from LengthOf, so a prefix entry is exactly kLengthPrefix and measures
// as one byte.
constexpr AvU8 LengthInfo(const OpcodeEntry& e, bool escapeRow) {
    return AvU8(LengthOf(e, escapeRow) | (IsPrefix(e) ? kLengthPrefix : 0));
}

// Derives the lengths from the two opcode tables, so a changed row carries over without a second
// list to maintain. The byte counts reach at most 4 and stay within kLengthFollowMask, clear of
// the flag bits.
constexpr LengthTables16 BuildLengthTables() {
    LengthTables16 t{};
    for (int i = 0; i < 256; ++i) {
        t.rows[0][i] = LengthInfo(kOneByte.e[i], false);
        t.rows[1][i] = LengthInfo(kTwoByte.e[i], true);
        // Here the index is the value of a ModRM byte, not an opcode.
        t.modrm[i] = ModRmLength(AvU8(i));
    }
    return t;
}

}  // namespace

// Has to come after both opcode tables, since their values are read while this one is evaluated at
// compile time.
constexpr LengthTables16 kLengthTables16 = BuildLengthTables();

namespace {

constexpr const LengthTables16& kLengths = kLengthTables16;
static_assert(kLengths.rows[0][0x0F] == kLengthEscape);
// The F7 entry is 0x10 | 0x20 | 2 = 0x32; losing the reg flag would add an immediate to NOT, NEG,
// MUL and DIV and put the decoder out of step.
static_assert(kLengths.rows[0][0xF7] == (kLengthModRm | kLengthImmRegLow | 2));
static_assert(kLengths.rows[0][0x81] == (kLengthModRm | 2) && kLengths.rows[0][0x83] == (kLengthModRm | 1));
// Guards the generation test in LengthOf: 0F 84 takes a word displacement, 2 + 2 = 4 bytes in
// total, while 74 takes one byte.
static_assert(kLengths.rows[1][0x84] == 2);
// One prefix recognised by its form and one by its operation, covering both ways IsPrefix decides.
static_assert(kLengths.rows[0][0x2E] == kLengthPrefix && kLengths.rows[0][0xF3] == kLengthPrefix);

}  // namespace


}  // namespace av
