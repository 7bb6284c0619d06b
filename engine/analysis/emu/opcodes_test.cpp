// The decoding tables: rows the emulators rely on, and the lengths of a few
// encodings (capstone checks every opcode in the peer test).
#include <gtest/gtest.h>

#include "opcodes.h"

namespace av {
namespace {

TEST(OpcodeTables, Rows) {
    struct Row {
        bool twoByte;
        AvU8 opcode, form, operation;
    };
    const Row rows[] = {
        {true, 0xC8, kFormNone, kOpUndefined}, {true, 0xC9, kFormNone, kOpUndefined},
        {true, 0xCA, kFormNone, kOpBswap},     {true, 0xCF, kFormNone, kOpBswap},
        {true, 0xAA, kFormModRm, kOpBt},       {true, 0xA3, kFormModRm, kOpBt},
        {true, 0xA0, kFormFS, kOpPush},        {true, 0xA8, kFormGS, kOpPush},
        {true, 0xA1, kFormFS, kOpPop},         {true, 0xA9, kFormGS, kOpPop},
        {true, 0x05, kFormNone, kOpUndefined}, {true, 0x01, kFormModRm, kOpSystem},
        {false, 0xF1, kFormNoOperand5, kOpF1}, {false, 0x67, kFormNoOperand5, kOpAddressSize},
        {false, 0x66, kFormPlain, kOpOperandSize}, {false, 0xD6, kFormPlain, kOpSalc},
        {false, 0x8F, kFormGroup, kOpPopRm},   {false, 0xEA, kFormFarPtr, kOpJump},
    };
    for (const Row& r : rows) {
        const OpcodeEntry& e = r.twoByte ? OpcodeClassTable0F[r.opcode] : OpcodeClassTable[r.opcode];
        EXPECT_EQ(e.form, r.form) << std::hex << int(r.opcode);
        EXPECT_EQ(e.operation, r.operation) << std::hex << int(r.opcode);
    }
    for (int i = 0; i < 256; ++i) EXPECT_EQ(OpcodeClassTable0F[i].Generation(), 3) << i;
}

TEST(OpcodeTables, Lengths) {
    struct Case {
        AvU8 code[16];
        int length;
    };
    const Case cases[] = {
        {{0x90}, 1},                               // nop
        {{0x26}, 1},                               // es: (an instruction of its own)
        {{0x00, 0x06, 0x34, 0x12}, 4},             // add [1234h], al
        {{0x80, 0x47, 0x10, 0x01}, 4},             // add byte [bx+10h], 1
        {{0x81, 0x87, 0x00, 0x10, 0x34, 0x12}, 6},  // add word [bx+1000h], 1234h
        {{0x83, 0xC0, 0x01}, 3},                   // add ax, 1
        {{0xF6, 0xC0, 0x01}, 3},                   // test al, 1
        {{0xF6, 0xD0}, 2},                         // not al
        {{0xF7, 0x06, 0x00, 0x01, 0x34, 0x12}, 6},  // test word [100h], 1234h
        {{0x69, 0xC0, 0x34, 0x12}, 4},             // imul ax, ax, 1234h
        {{0x6B, 0xC0, 0x12}, 3},                   // imul ax, ax, 12h
        {{0x0F, 0x84, 0x00, 0x10}, 4},             // je near
        {{0x0F, 0xA4, 0xC0, 0x04}, 4},             // shld ax, ax, 4
        {{0x0F, 0xBA, 0xE0, 0x04}, 4},             // bt ax, 4
        {{0x0F, 0x31}, 2},                         // an opcode the 80386 lacks
        {{0x9A, 0x00, 0x01, 0x00, 0x10}, 5},       // call far
        {{0xC8, 0x10, 0x00, 0x00}, 1},             // enter: no operand bytes here
    };
    for (const Case& c : cases) EXPECT_EQ(InstructionLength16(c.code), c.length) << std::hex << int(c.code[0]);
}

}  // namespace
}  // namespace av
