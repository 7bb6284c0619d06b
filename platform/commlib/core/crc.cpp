/*
 * Computes both checks a byte at a time through 256-entry tables built at compile time. The buffer
 * overloads repeat the single-byte step, so data may be split between calls at any point with the
 * same result.
 */
#include "crc.h"

#include <array>

namespace commlib {

namespace {

constexpr uint16_t kCrc16Polynomial = 0x1021;
constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;  // reflected

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x8000) ? uint16_t((c << 1) ^ kCrc16Polynomial) : uint16_t(c << 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kCrc32Polynomial : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kCrc16Table = MakeCrc16Table();
constexpr auto kCrc32Table = MakeCrc32Table();

}  // namespace

uint16_t UpdateCrc16(uint16_t crc, uint8_t byte) {
    // This CRC shifts left, so the register's high byte joins the input to pick the entry: from
    // crc 0, byte 0x01 gives index 1 and the result 0x1021.
    return uint16_t((crc << 8) ^ kCrc16Table[uint8_t(crc >> 8) ^ byte]);
}

uint16_t UpdateCrc16(uint16_t crc, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) crc = UpdateCrc16(crc, data[i]);
    return crc;
}

// The reflected form shifts right, so here the low byte leaves the register and picks the entry.
uint32_t UpdateCrc32(uint32_t crc, uint8_t byte) { return kCrc32Table[uint8_t(crc ^ byte)] ^ (crc >> 8); }

uint32_t UpdateCrc32(uint32_t crc, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) crc = UpdateCrc32(crc, data[i]);
    return crc;
}

}  // namespace commlib
