// Encoding ZMODEM headers and data subpackets for the line.
//
// A hex header is "**" ZDLE 'B', then the type, P0..P3 and the CRC-16 (high
// byte first) as 14 lower-case hex digits, CR, LF with its top bit set, and
// XON (except after ZACK and ZFIN). A binary header is "*" ZDLE 'A' (CRC-16)
// or 'C' (CRC-32, low byte first), then the escaped type, P0..P3 and CRC. A
// data subpacket is the escaped data, ZDLE and the frame end, and the
// escaped CRC of the data and the frame end.
//
// Escaping (ZDLE, then the byte with bit 6 flipped): always ZDLE, DLE, XON
// and XOFF with either parity, and CR after '@' (either parity); with
// escape-control every byte whose low seven bits are below 0x20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zmodem_defs.h"

namespace commlib::zm {

struct Header {
    uint8_t type = 0;
    uint8_t p[4] = {};  // P0..P3

    uint32_t Position() const {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    uint8_t F0() const { return p[3]; }
    uint8_t F1() const { return p[2]; }

    static Header WithPosition(uint8_t type, uint32_t position);
    static Header WithFlags(uint8_t type, uint8_t f0, uint8_t f1 = 0, uint8_t f2 = 0, uint8_t f3 = 0);
};

class Escaper {
public:
    explicit Escaper(bool escapeControl = false) : escapeControl_(escapeControl) {}
    void SetEscapeControl(bool on) { escapeControl_ = on; }
    // Appends the byte, escaped when it must be.
    void Put(std::vector<uint8_t>& out, uint8_t byte);

private:
    bool escapeControl_;
    uint8_t last_ = 0;
};

void AppendHexHeader(std::vector<uint8_t>& out, const Header& header);
void AppendBinaryHeader(std::vector<uint8_t>& out, const Header& header, bool crc32, Escaper& escaper);
// `frameEnd` is kCrcE, kCrcG, kCrcQ or kCrcW.
void AppendSubpacket(std::vector<uint8_t>& out, const uint8_t* data, size_t size, uint8_t frameEnd, bool crc32,
                     Escaper& escaper);

}  // namespace commlib::zm
