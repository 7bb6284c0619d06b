/*
 * Turns headers and data subpackets into line bytes, appending to a vector the caller owns so that
 * several pieces can go out in one write. Checksums are computed over the plain bytes, and
 * escaping is applied afterwards, to the checksum bytes as well. Binary headers and subpackets
 * share the caller's Escaper, whose memory of the previous byte links one call to the next.
 */
#include "zmodem_wire.h"

#include "crc.h"

namespace commlib::zm {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLfWithParity = 0x8A;
constexpr uint8_t kDleChar = 0x10;

void AppendHexByte(std::vector<uint8_t>& out, uint8_t b) {
    out.push_back(uint8_t(kHexDigits[b >> 4]));
    out.push_back(uint8_t(kHexDigits[b & 0x0F]));
}

}  // namespace

// The position is stored low byte first: 0x00012345 becomes 45 23 01 00 in p[0] to p[3].
Header Header::WithPosition(uint8_t type, uint32_t position) {
    Header h;
    h.type = type;
    h.p[0] = uint8_t(position);
    h.p[1] = uint8_t(position >> 8);
    h.p[2] = uint8_t(position >> 16);
    h.p[3] = uint8_t(position >> 24);
    return h;
}

// Flags run the opposite way to positions: f0 lands in p[3], where F0() reads it.
Header Header::WithFlags(uint8_t type, uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3) {
    Header h;
    h.type = type;
    h.p[3] = f0;
    h.p[2] = f1;
    h.p[1] = f2;
    h.p[0] = f3;
    return h;
}

void Escaper::Put(std::vector<uint8_t>& out, uint8_t byte) {
    const uint8_t low = byte & 0x7F;
    bool escape = false;
    // Masking the top bit makes 0x91 count as XON like 0x11, while ZDLE is compared as a whole
    // byte.
    if (byte == kDle || low == kDleChar || low == kXon || low == kXoff) {
        escape = true;
    } else if (low == kCr && (last_ & 0x7F) == '@') {
        escape = true;
    } else if (escapeControl_ && low < 0x20) {
        escape = true;
    }
    if (escape) {
        out.push_back(kDle);
        // Flipping bit 6 moves a control byte into the printable range, for example 0x11 to 0x51;
        // the receiver flips it back.
        out.push_back(uint8_t(byte ^ 0x40));
    } else {
        out.push_back(byte);
    }
    // Remembers the plain byte, not its escaped form, because the '@' test is about the data.
    last_ = byte;
}

void AppendHexHeader(std::vector<uint8_t>& out, const Header& header) {
    out.push_back(kPad);
    out.push_back(kPad);
    out.push_back(kDle);
    out.push_back(kHex);
    // The CRC covers the five raw bytes, not their digits. Type 0 with position 0 gives CRC 0, so
    // fourteen '0' digits.
    uint16_t crc = UpdateCrc16(0, header.type);
    AppendHexByte(out, header.type);
    for (uint8_t b : header.p) {
        AppendHexByte(out, b);
        crc = UpdateCrc16(crc, b);
    }
    AppendHexByte(out, uint8_t(crc >> 8));
    AppendHexByte(out, uint8_t(crc));
    out.push_back(kCr);
    out.push_back(kLfWithParity);
    if (header.type != kFin && header.type != kAck) out.push_back(kXon);
}

void AppendBinaryHeader(std::vector<uint8_t>& out, const Header& header, bool crc32, Escaper& escaper) {
    out.push_back(kPad);
    out.push_back(kDle);
    out.push_back(crc32 ? kBin32 : kBin16);
    escaper.Put(out, header.type);
    for (uint8_t b : header.p) escaper.Put(out, b);
    if (crc32) {
        uint32_t crc = UpdateCrc32(kCrc32Initial, header.type);
        crc = FinishCrc32(UpdateCrc32(crc, header.p, 4));
        for (int i = 0; i < 4; ++i) escaper.Put(out, uint8_t(crc >> (8 * i)));
    } else {
        uint16_t crc = UpdateCrc16(UpdateCrc16(0, header.type), header.p, 4);
        escaper.Put(out, uint8_t(crc >> 8));
        escaper.Put(out, uint8_t(crc));
    }
}

void AppendSubpacket(std::vector<uint8_t>& out, const uint8_t* data, size_t size, uint8_t frameEnd, bool crc32,
                     Escaper& escaper) {
    for (size_t i = 0; i < size; ++i) escaper.Put(out, data[i]);
    // Pushed raw: through the escaper this ZDLE would become data instead of marking the end.
    out.push_back(kDle);
    out.push_back(frameEnd);
    if (crc32) {
        // The frame end is part of the CRC, so damage to it is noticed too. With size 0 only the
        // frame end is covered.
        uint32_t crc = UpdateCrc32(UpdateCrc32(kCrc32Initial, data, size), frameEnd);
        crc = FinishCrc32(crc);
        for (int i = 0; i < 4; ++i) escaper.Put(out, uint8_t(crc >> (8 * i)));
    } else {
        uint16_t crc = UpdateCrc16(UpdateCrc16(0, data, size), frameEnd);
        escaper.Put(out, uint8_t(crc >> 8));
        escaper.Put(out, uint8_t(crc));
    }
}

}  // namespace commlib::zm
