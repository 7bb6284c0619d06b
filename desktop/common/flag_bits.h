// Bits of a 16-bit flag word. Bit numbers are taken from their low byte;
// numbers above 15 address no bit.
#pragma once

#include <cstdint>

namespace av {

// Mode 1 sets the bit, mode 0 clears it; any other mode, or a bit above 15,
// leaves the word as it is.
void SetFlagBit(uint16_t& word, unsigned bit, int mode);

// 0 or 1, the bit's value; 2 when the bit number is above 15.
int TestFlagBit(uint16_t word, unsigned bit);

// How many of bits 0-15 have a TestFlagBit result equal to `value`.
int CountFlagBits(uint16_t word, int value);

}  // namespace av
