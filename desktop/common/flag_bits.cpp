/*
 * Sets, tests and counts single bits of a 16-bit word, with one shared range check on the bit
 * number's low byte.
 */
#include "flag_bits.h"

namespace av {

namespace {
constexpr unsigned kLastBit = 15;
// Bit 0x103 therefore addresses bit 3, while 0x10 is 16 and addresses none.
unsigned LowByte(unsigned bit) { return bit & 0xFF; }
}  // namespace

void SetFlagBit(uint16_t& word, unsigned bit, int mode) {
    bit = LowByte(bit);
    if (bit > kLastBit) return;
    if (mode == 1) word = uint16_t(word | (1u << bit));
    else if (mode == 0) word = uint16_t(word & ~(1u << bit));
}

int TestFlagBit(uint16_t word, unsigned bit) {
    bit = LowByte(bit);
    if (bit > kLastBit) return 2;
    return (word >> bit) & 1;
}

int CountFlagBits(uint16_t word, int value) {
    int n = 0;
    for (unsigned bit = 0; bit <= kLastBit; ++bit)
        if (TestFlagBit(word, bit) == value) ++n;
    return n;
}

}  // namespace av
