// The two frame checks of ZMODEM.
//
// CRC-16: the CCITT polynomial 0x1021, initial value 0, bits taken most
// significant first, no final inversion (the XMODEM CRC). A frame carries it
// high byte first; the check of "123456789" is 0x31C3.
//
// CRC-32: the IEEE 802.3 polynomial in its reflected form 0xEDB88320,
// initial value 0xFFFFFFFF, final inversion. A frame carries the inverted
// value low byte first; the check of "123456789" is 0xCBF43926.
#pragma once

#include <cstddef>
#include <cstdint>

namespace commlib {

// Adds bytes to a running CRC-16 (start with 0).
uint16_t UpdateCrc16(uint16_t crc, const uint8_t* data, size_t size);
uint16_t UpdateCrc16(uint16_t crc, uint8_t byte);

// Adds bytes to a running CRC-32 register (start with kCrc32Initial; the
// value sent is the register inverted: FinishCrc32).
inline constexpr uint32_t kCrc32Initial = 0xFFFFFFFFu;
uint32_t UpdateCrc32(uint32_t crc, const uint8_t* data, size_t size);
uint32_t UpdateCrc32(uint32_t crc, uint8_t byte);
inline uint32_t FinishCrc32(uint32_t crc) { return ~crc; }

}  // namespace commlib
