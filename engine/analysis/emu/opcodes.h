// The instruction decoding tables shared by the 16-bit and 32-bit emulators.
//
// OpcodeClassTable is indexed by the first opcode byte, OpcodeClassTable0F by
// the byte after 0F. Each entry is four bytes: the operand form (where the
// operands are and how many bytes follow the opcode), the operation number,
// the attributes (bits 0-1 processor generation, bits 2-4 order or sense
// code, bits 5-7 immediate kind) and the operand size (1 byte, 2 word, 3 no
// data operand) or, for jumps, loops, flag instructions and returns, a
// condition, flag or return code.
#pragma once

#include "scaneng.h"

namespace av {

struct OpcodeEntry {
    AvU8 form;
    AvU8 operation;
    AvU8 attributes;
    AvU8 size;  // or condition / flag / return code

    constexpr AvU8 Generation() const { return attributes & 3; }
    constexpr AvU8 Order() const { return (attributes >> 2) & 7; }
    constexpr AvU8 ImmediateKind() const { return (attributes >> 5) & 7; }
};

struct OpcodeTable {
    OpcodeEntry e[256];
};
extern const OpcodeTable kOpcodeTableOneByte;
extern const OpcodeTable kOpcodeTableTwoByte;
inline constexpr const OpcodeEntry (&OpcodeClassTable)[256] = kOpcodeTableOneByte.e;
inline constexpr const OpcodeEntry (&OpcodeClassTable0F)[256] = kOpcodeTableTwoByte.e;

// Operand forms.
enum : AvU8 {
    kFormNone = 0x00,
    kFormModRm = 0x01,
    kFormAccImm = 0x02,
    kFormSegES = 0x03,
    kFormSegCS = 0x04,
    kFormNoOperand5 = 0x05,
    kFormSegSS = 0x06,
    kFormSegDS = 0x07,
    kFormSegPrefix = 0x08,
    kFormPlain = 0x09,
    kFormRegAX = 0x0A,  // 0x0A-0x11: AX BX CX DX SP BP SI DI
    kFormRegDI = 0x11,
    kFormAllRegs = 0x12,
    kFormImm = 0x13,
    kFormRel = 0x14,
    kFormModRmImm = 0x15,
    kFormModRmSeg = 0x16,
    kFormGroup = 0x17,
    kFormXchgAx = 0x18,
    kFormFarPtr = 0x19,
    kFormFlags = 0x1A,
    kFormDirect = 0x1B,
    kFormRegImm = 0x1C,
    kFormEscape0F = 0x1D,
    kFormEnter = 0x1E,
    kFormRetImm = 0x1F,
    kFormInt3 = 0x20,
    kFormIntN = 0x21,
    kFormImm8 = 0x22,
    kFormPortImm = 0x24,
    kFormPortDx = 0x25,
    kFormFlagOp = 0x26,
    kFormFS = 0x28,
    kFormGS = 0x29,
};

// Order or sense codes (attributes bits 2-4).
enum : AvU8 { kOrderPlain = 1, kOrderDirect = 2, kOrderSwapped = 3, kSenseAsIs = 4, kSenseNegated = 5, kSenseComplement = 6 };

// Immediate kinds (attributes bits 5-7).
enum : AvU8 { kImmNone = 1, kImmSized = 2, kImmSignedByte = 3, kImmByte = 4, kImmOne = 5, kImmCL = 6 };

// Condition, flag and return codes (byte 3).
enum : AvU8 {
    kCondAlwaysShort = 0x01,
    kCondAlwaysNear = 0x02,
    kCondOF = 0x04,
    kCondZF = 0x05,
    kCondCFZF = 0x06,
    kCondSF = 0x07,
    kCondPF = 0x08,
    kCondSFOF = 0x09,
    kCondZFSFOF = 0x0A,
    kRetFar = 0x0B,
    kCondLoopNE = 0x0C,
    kCondLoopE = 0x0D,
    kCondLoop = 0x0E,
    kCondJcxz = 0x0F,
    kCondCF = 0x10,
    kCondIF = 0x11,
    kCondDF = 0x12,
    kRetNear = 0x13,
};

// Operation numbers.
enum : AvU8 {
    kOpAdd = 0x01, kOpPush = 0x02, kOpPop = 0x03, kOpOr = 0x04, kOpEscape = 0x05, kOpAdc = 0x06, kOpSbb = 0x07,
    kOpAnd = 0x08, kOpPrefixES = 0x09, kOpDaa = 0x0A, kOpSub = 0x0B, kOpPrefixCS = 0x0C, kOpDas = 0x0D,
    kOpXor = 0x0E, kOpPrefixSS = 0x0F, kOpAaa = 0x10, kOpCmp = 0x11, kOpPrefixDS = 0x12, kOpAas = 0x13,
    kOpInc = 0x14, kOpDec = 0x15, kOpBound = 0x16, kOpArpl = 0x17, kOpPrefixFS = 0x18, kOpPrefixGS = 0x19,
    kOpOperandSize = 0x1A, kOpAddressSize = 0x1B, kOpImul3 = 0x1C, kOpIns = 0x1D, kOpOuts = 0x1E,
    kOpGroup80 = 0x1F, kOpTest = 0x21, kOpXchg = 0x22, kOpCbw = 0x23, kOpCwd = 0x24, kOpCall = 0x25,
    kOpWait = 0x26, kOpSahf = 0x27, kOpLahf = 0x28, kOpMov = 0x29, kOpMovs = 0x2A, kOpCmps = 0x2B,
    kOpStos = 0x2C, kOpLods = 0x2D, kOpScas = 0x2E, kOpShift = 0x2F, kOpRet = 0x30, kOpLes = 0x31,
    kOpLds = 0x32, kOpEnter = 0x34, kOpLeave = 0x35, kOpInt = 0x36, kOpIret = 0x37, kOpAam = 0x38,
    kOpAad = 0x39, kOpXlat = 0x3A, kOpEsc = 0x3B, kOpIn = 0x3C, kOpOut = 0x3D, kOpLock = 0x3E, kOpRep = 0x3F,
    kOpHlt = 0x40, kOpCmc = 0x41, kOpGroupF6 = 0x42, kOpGroupFE = 0x43, kOpGroupFF = 0x44, kOpF1 = 0x45,
    kOpJump = 0x46, kOpMovSeg = 0x47, kOpLea = 0x48, kOpPopRm = 0x49, kOpClc = 0x4A, kOpStc = 0x4B,
    kOpCli = 0x4C, kOpSti = 0x4D, kOpCld = 0x4E, kOpStd = 0x4F, kOpNeg = 0x50, kOpNot = 0x51, kOpMul = 0x52,
    kOpDiv = 0x53, kOpIdiv = 0x54, kOpSalc = 0x55, kOpRepne = 0x56, kOpSystem = 0x57, kOpUndefined = 0x58,
    kOpSetcc = 0x59, kOpBt = 0x5A, kOpShldImm = 0x5B, kOpShldCl = 0x5C, kOpShrdImm = 0x5D, kOpShrdCl = 0x5E,
    kOpBts = 0x5F, kOpImul = 0x60, kOpCmpxchg = 0x61, kOpLss = 0x62, kOpLfs = 0x63, kOpLgs = 0x64,
    kOpMovzx = 0x65, kOpMovsx = 0x66, kOpBtc = 0x67, kOpBsf = 0x68, kOpGroupBA = 0x69, kOpBsr = 0x6A,
    kOpXadd = 0x6B, kOpBswap = 0x6C, kOpBtr = 0x6D,
};

// The length of the 16-bit machine's instructions, by opcode: for the
// one-byte opcodes (row 0) and those after 0F (row 1), the bytes that follow
// the opcode byte(s) apart from a ModRM operand, and flags.
enum : AvU8 {
    kLengthFollowMask = 0x0F,  // bytes after the opcode, or after ModRM and displacement
    kLengthModRm = 0x10,       // a ModRM byte (and its displacement) follows the opcode
    kLengthImmRegLow = 0x20,   // the following bytes are there only for reg fields 0 and 1 (F6, F7)
    kLengthEscape = 0x40,      // 0F: the opcode continues in row 1
    kLengthPrefix = 0x80,      // a prefix (segment, repeat, operand or address size)
};
struct LengthTables16 {
    AvU8 rows[2][256];
    AvU8 modrm[256];  // bytes of a 16-bit ModRM operand: the ModRM byte and its displacement
};
extern const LengthTables16 kLengthTables16;
inline constexpr const AvU8 (&kLength16)[2][256] = kLengthTables16.rows;
inline constexpr const AvU8 (&kModRmLength16)[256] = kLengthTables16.modrm;

// The number of bytes an instruction of the 16-bit machine occupies, prefixes
// counted as instructions of their own (1 byte); `code` must hold 16 bytes.
// Instructions that the 16-bit machine stops on are measured all the same.
// The same, from the length information `info` of the opcode whose
// `opcodeBytes` bytes start the instruction.
inline int InstructionLength16(const AvU8* code, AvU8 info, int opcodeBytes) {
    if (!(info & kLengthModRm)) return opcodeBytes + (info & kLengthFollowMask);
    const AvU8 modrm = code[opcodeBytes];
    const int n = opcodeBytes + kModRmLength16[modrm];
    if ((info & kLengthImmRegLow) && ((modrm >> 3) & 7) > 1) return n;
    return n + (info & kLengthFollowMask);
}
inline int InstructionLength16(const AvU8* code) {
    const AvU8 info = kLength16[0][code[0]];
    if (info & kLengthEscape) return InstructionLength16(code, kLength16[1][code[1]], 2);
    return InstructionLength16(code, info, 1);
}

}  // namespace av
