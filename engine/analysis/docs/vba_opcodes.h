// VbaOpcodeTable: per opcode of a format-1 module the operand layout, the
// pop count and the evaluation class; and the translation of format-2
// opcode numbers.
#pragma once

#include <cstdint>

namespace av {

struct VbaOpcode {
    uint16_t layout;  // bits 0-3 operand count; 4-7, 8-11, 12-15 kinds of operands 1-3
    uint8_t pops;     // pop count (class 35)
    uint8_t cls;      // evaluation class
};

const VbaOpcode& VbaOpcodeInfo(uint8_t opcode);
// Bytes of an operand of this kind.
uint32_t VbaOperandSize(unsigned kind);
// A format-2 opcode as the table numbers it.
uint8_t TranslateFormat2Opcode(uint8_t op);

}  // namespace av
