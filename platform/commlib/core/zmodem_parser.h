// The receiving side of ZMODEM framing: a parser fed one byte at a time.
//
// It hunts for headers (hex, binary CRC-16, binary CRC-32) and, when told
// that a data subpacket follows (ExpectSubpacket), reads one subpacket: the
// escaped data, its frame end and its CRC, which is CRC-32 when the header
// that announced the data was a CRC-32 header and CRC-16 otherwise. Every
// CRC is checked (the CR LF that end a hex header are passed over, never
// taken as data); a header or subpacket that fails (bad CRC, bad escape,
// bad hex digit, too long) is reported as such and the parser hunts again.
// XON and XOFF (either parity) are flow control and never data. Five CAN
// bytes in a row, wherever they come, report a cancel.
//
// The parser holds no pointers into the caller's buffers; what it reports
// stays valid until the next Push. It never reads or writes outside its
// own fixed-size buffer, whatever it is fed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmodem_defs.h"
#include "zmodem_wire.h"

namespace commlib::zm {

class FrameParser {
public:
    enum class Event {
        kNone,       // nothing complete yet
        kHeader,     // a good header: LastHeader()
        kBadHeader,  // a header that failed its check
        kData,       // a good subpacket: Data(), DataSize(), FrameEnd()
        kBadData,    // a subpacket that failed (CRC, escape, too long)
        kCancel,     // five CANs: the other end cancelled
    };

    // Subpackets longer than `maxSubpacket` bytes (at most kMaxSubpacket)
    // are refused.
    explicit FrameParser(size_t maxSubpacket = kMaxSubpacket);

    // Hunt for the next header (the state after every event).
    void HuntHeader();
    // The next bytes are a data subpacket of the last header's CRC kind.
    void ExpectSubpacket();
    bool ExpectingSubpacket() const { return state_ == State::kData || state_ == State::kDataCrc; }

    Event Push(uint8_t byte);

    const Header& LastHeader() const { return header_; }
    bool LastHeaderCrc32() const { return headerCrc32_; }
    const uint8_t* Data() const { return data_; }
    size_t DataSize() const { return dataSize_; }
    uint8_t FrameEnd() const { return frameEnd_; }
    // Bytes passed over while hunting since the last header or ClearGarbage.
    size_t GarbageCount() const { return garbage_; }
    void ClearGarbage() { garbage_ = 0; }

private:
    enum class State { kHunt, kPad, kPadDle, kHex, kBinary, kData, kDataCrc };
    enum class Escaped { kPending, kByte, kFrameEnd, kBad };

    Escaped Unescape(uint8_t byte, uint8_t& out);
    Event FinishHex();
    Event FinishBinary();
    Event FinishData();
    Event Fail(Event event);

    size_t maxSubpacket_;
    State state_ = State::kHunt;
    bool dle_ = false;
    int canRun_ = 0;
    size_t garbage_ = 0;

    Header header_;
    bool headerCrc32_ = false;
    bool binaryCrc32_ = false;   // kind of the binary header being read
    uint8_t work_[10] = {};      // header bytes (hex: 7 decoded bytes)
    size_t workSize_ = 0;
    int hexDigits_ = 0;
    int hexTail_ = 0;            // CR, LF still to pass over after a hex header
    uint8_t hexHigh_ = 0;

    uint8_t data_[kMaxSubpacket] = {};
    size_t dataSize_ = 0;
    uint8_t frameEnd_ = 0;
    uint8_t crcBytes_[4] = {};
    size_t crcSize_ = 0;
};

}  // namespace commlib::zm
