/*
 * Turns a ZMODEM byte stream into events, one byte per Push, through a state machine that keeps
 * all partial input in members. A header is found by its pad and ZDLE, collected in work_, and
 * published in header_ only once its CRC agrees. Subpackets are not recognised by themselves:
 * after a header that announces data the caller calls ExpectSubpacket before pushing the next
 * byte. Each finished or failed frame puts the parser back to hunting, so a further subpacket
 * needs that call again.
 */
#include "zmodem_parser.h"

#include "crc.h"

namespace commlib::zm {

namespace {

constexpr size_t kHeaderBytes = 5;  // type and P0..P3
constexpr int kHexHeaderDigits = 14;
constexpr uint8_t kHexEndCr = 0x0D;
constexpr uint8_t kHexEndLf = 0x0A;

// The mask drops the parity bit, so 0x91 and 0x93 count as XON and XOFF too.
bool IsFlowControl(uint8_t b) { return (b & 0x7F) == kXon || (b & 0x7F) == kXoff; }

bool IsFrameEnd(uint8_t b) { return b == kCrcE || b == kCrcG || b == kCrcQ || b == kCrcW; }

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Zero or an oversized limit becomes kMaxSubpacket, the size of data_, so the length test in Push
// also guards the buffer.
FrameParser::FrameParser(size_t maxSubpacket)
    : maxSubpacket_(maxSubpacket > kMaxSubpacket || maxSubpacket == 0 ? kMaxSubpacket : maxSubpacket) {}

void FrameParser::HuntHeader() {
    state_ = State::kHunt;
    dle_ = false;
}

// Clears the sizes, so the previous subpacket must be used up before this call. headerCrc32_ is
// left alone because it selects the CRC length of the coming subpacket.
void FrameParser::ExpectSubpacket() {
    state_ = State::kData;
    dle_ = false;
    dataSize_ = 0;
    crcSize_ = 0;
    frameEnd_ = 0;
}

// canRun_ is not reset here: the second CAN of a cancel is a bad escape inside a binary frame, and
// the run must still reach five.
FrameParser::Event FrameParser::Fail(Event event) {
    HuntHeader();
    return event;
}

// ZDLE decoding of the byte stream of binary headers and subpackets.
FrameParser::Escaped FrameParser::Unescape(uint8_t byte, uint8_t& out) {
    if (!dle_) {
        if (byte == kDle) {
            dle_ = true;
            return Escaped::kPending;
        }
        out = byte;
        return Escaped::kByte;
    }
    dle_ = false;
    if (IsFrameEnd(byte)) {
        out = byte;
        return Escaped::kFrameEnd;
    }
    if (byte == kRub0) {
        out = 0x7F;
        return Escaped::kByte;
    }
    if (byte == kRub1) {
        out = 0xFF;
        return Escaped::kByte;
    }
    // A byte with bit 6 set and bit 5 clear stands for itself with bit 6 flipped: 0x58 gives 0x18.
    // Other bytes that get this far are bad escapes.
    if ((byte & 0x60) == 0x40) {
        out = uint8_t(byte ^ 0x40);
        return Escaped::kByte;
    }
    return Escaped::kBad;
}

FrameParser::Event FrameParser::Push(uint8_t byte) {
    // Cancel: five CAN bytes in a row, in any state.
    canRun_ = byte == kCan ? canRun_ + 1 : 0;
    if (canRun_ >= kCansToCancel) {
        // The count starts afresh, so ten CANs in a row give two cancel events, at the fifth and
        // the tenth.
        canRun_ = 0;
        hexTail_ = 0;
        HuntHeader();
        return Event::kCancel;
    }

    // A hex header ends with CR and LF (either parity); a data subpacket
    // may follow at once, so they are passed over here, not taken as data.
    if (hexTail_ > 0) {
        const uint8_t expected = hexTail_ == 2 ? kHexEndCr : kHexEndLf;
        if ((byte & 0x7F) == expected) {
            --hexTail_;
            return Event::kNone;
        }
        // Something other than the expected line end came, so the byte is handled below as
        // ordinary input.
        hexTail_ = 0;
    }

    switch (state_) {
    case State::kHunt:
        if (byte == kPad) {
            state_ = State::kPad;
        } else {
            ++garbage_;
        }
        return Event::kNone;

    case State::kPad:
        if (byte == kPad || IsFlowControl(byte)) return Event::kNone;
        if (byte == kDle) {
            state_ = State::kPadDle;
        } else {
            // Just the byte that broke off the header is counted, not the pads before it.
            ++garbage_;
            state_ = State::kHunt;
        }
        return Event::kNone;

    case State::kPadDle:
        if (IsFlowControl(byte)) return Event::kNone;
        workSize_ = 0;
        dle_ = false;
        if (byte == kHex) {
            state_ = State::kHex;
            hexDigits_ = 0;
        } else if (byte == kBin16 || byte == kBin32) {
            state_ = State::kBinary;
            binaryCrc32_ = byte == kBin32;
        } else {
            ++garbage_;
            state_ = State::kHunt;
        }
        return Event::kNone;

    case State::kHex: {
        const uint8_t c = byte & 0x7F;  // hex digits may come with parity
        if (c == kXon || c == kXoff) return Event::kNone;
        const int v = HexValue(c);
        if (v < 0) return Fail(Event::kBadHeader);
        // The first digit of each pair is the high half: "1" then "8" gives 0x18. Fourteen digits
        // fill seven bytes: type, P0 to P3 and two CRC bytes.
        if ((hexDigits_ & 1) == 0) {
            hexHigh_ = uint8_t(v);
        } else {
            work_[workSize_++] = uint8_t((hexHigh_ << 4) | v);
        }
        if (++hexDigits_ == kHexHeaderDigits) return FinishHex();
        return Event::kNone;
    }

    case State::kBinary: {
        // Only an unescaped flow-control byte is dropped; straight after ZDLE it goes to Unescape,
        // which rejects it.
        if (!dle_ && IsFlowControl(byte)) return Event::kNone;
        uint8_t b = 0;
        switch (Unescape(byte, b)) {
        case Escaped::kPending:
            return Event::kNone;
        case Escaped::kFrameEnd:
        case Escaped::kBad:
            return Fail(Event::kBadHeader);
        case Escaped::kByte:
            break;
        }
        work_[workSize_++] = b;
        // The total is 7 bytes with CRC-16 and 9 with CRC-32, both within the ten bytes of work_.
        if (workSize_ == kHeaderBytes + (binaryCrc32_ ? 4u : 2u)) return FinishBinary();
        return Event::kNone;
    }

    case State::kData: {
        if (!dle_ && IsFlowControl(byte)) return Event::kNone;
        uint8_t b = 0;
        switch (Unescape(byte, b)) {
        case Escaped::kPending:
            return Event::kNone;
        case Escaped::kBad:
            return Fail(Event::kBadData);
        case Escaped::kFrameEnd:
            // Kept for the caller and for FinishData, since the CRC covers this byte as well.
            frameEnd_ = b;
            crcSize_ = 0;
            state_ = State::kDataCrc;
            return Event::kNone;
        case Escaped::kByte:
            break;
        }
        // Tested before storing: exactly maxSubpacket_ bytes are accepted, and one more fails the
        // subpacket.
        if (dataSize_ >= maxSubpacket_) return Fail(Event::kBadData);
        data_[dataSize_++] = b;
        return Event::kNone;
    }

    case State::kDataCrc: {
        if (!dle_ && IsFlowControl(byte)) return Event::kNone;
        uint8_t b = 0;
        switch (Unescape(byte, b)) {
        case Escaped::kPending:
            return Event::kNone;
        case Escaped::kFrameEnd:
        case Escaped::kBad:
            return Fail(Event::kBadData);
        case Escaped::kByte:
            break;
        }
        crcBytes_[crcSize_++] = b;
        if (crcSize_ == (headerCrc32_ ? 4u : 2u)) return FinishData();
        return Event::kNone;
    }
    }
    return Event::kNone;
}

FrameParser::Event FrameParser::FinishHex() {
    HuntHeader();
    const uint16_t crc = UpdateCrc16(0, work_, kHeaderBytes);
    // The CRC-16 arrives high byte first, so 0x12 then 0x34 is 0x1234.
    const uint16_t sent = uint16_t((work_[5] << 8) | work_[6]);
    if (crc != sent) return Event::kBadHeader;
    header_.type = work_[0];
    for (int i = 0; i < 4; ++i) header_.p[i] = work_[1 + i];
    headerCrc32_ = false;
    garbage_ = 0;
    // Two line-end bytes are still due; Push passes them over even if the caller has called
    // ExpectSubpacket by then.
    hexTail_ = 2;
    return Event::kHeader;
}

FrameParser::Event FrameParser::FinishBinary() {
    HuntHeader();
    if (binaryCrc32_) {
        const uint32_t crc = FinishCrc32(UpdateCrc32(kCrc32Initial, work_, kHeaderBytes));
        // Unlike the CRC-16, the CRC-32 arrives low byte first.
        const uint32_t sent = uint32_t(work_[5]) | (uint32_t(work_[6]) << 8) | (uint32_t(work_[7]) << 16) |
                              (uint32_t(work_[8]) << 24);
        if (crc != sent) return Event::kBadHeader;
    } else {
        const uint16_t crc = UpdateCrc16(0, work_, kHeaderBytes);
        if (crc != uint16_t((work_[5] << 8) | work_[6])) return Event::kBadHeader;
    }
    header_.type = work_[0];
    for (int i = 0; i < 4; ++i) header_.p[i] = work_[1 + i];
    // Set only after the check, so a garbled header leaves the CRC kind of the last good one in
    // place.
    headerCrc32_ = binaryCrc32_;
    garbage_ = 0;
    return Event::kHeader;
}

FrameParser::Event FrameParser::FinishData() {
    // Only the state and the escape flag change here, so the data, its size and the frame end stay
    // readable after the event.
    HuntHeader();
    if (headerCrc32_) {
        // The frame end goes in after the data, in the order it was received; the CRC-16 branch
        // does the same.
        uint32_t crc = UpdateCrc32(UpdateCrc32(kCrc32Initial, data_, dataSize_), frameEnd_);
        crc = FinishCrc32(crc);
        const uint32_t sent = uint32_t(crcBytes_[0]) | (uint32_t(crcBytes_[1]) << 8) |
                              (uint32_t(crcBytes_[2]) << 16) | (uint32_t(crcBytes_[3]) << 24);
        if (crc != sent) return Event::kBadData;
    } else {
        const uint16_t crc = UpdateCrc16(UpdateCrc16(0, data_, dataSize_), frameEnd_);
        if (crc != uint16_t((crcBytes_[0] << 8) | crcBytes_[1])) return Event::kBadData;
    }
    return Event::kData;
}

}  // namespace commlib::zm
