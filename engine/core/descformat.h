// The byte format of the description file "VIRINFO.DAT". Shared by the
// engine (the reader) and by our description packer (tools/infoc), so the
// two never disagree on a constant.
//
// File (little-endian):
//   0            u16 version of the descriptions, exclusive-ored with kVersionMask
//   2 + (n-1)*5  index entry of description n (n from 1; the product is taken
//                modulo 65,536, which addresses kMaxDescriptions entries):
//                  bytes 0-2  24-bit offset of the packed text from the start
//                             of the file, exclusive-ored with EntryOffsetMask(n);
//                             a stored 0 means that description n does not exist
//                  bytes 3-4  u16 length of the packed text
//   anywhere     the packed texts at the offsets their entries give.
//
// Packed text: items, each opened by a control byte c:
//   0x00        end marker, followed by 0xFF (any other byte: invalid text)
//   0x01-0x7F   literal run: c bytes follow and are output
//   0x80-0xBF   repeat: one byte b follows; b is output (c & 0x3F) times
//   0xC0-0xFF   copy: one byte d follows; (c & 0x3F) bytes are output from
//               the history, d bytes back (d = 0 means 256)
// The history is a ring of 256 bytes, all 0 at the start of a text, into
// which every output byte is written in order; a copy reads its bytes as the
// ring stood before the item. At the end marker every output byte is
// exclusive-ored with kTextMask (the history keeps the bytes before that).
#pragma once

#include <cstddef>
#include <cstdint>

namespace av::descfmt {

constexpr uint16_t kVersionMask = 0x5AC3;
constexpr uint32_t kOffsetMultiplier = 0x2F6B4E1Du;
constexpr uint8_t kTextMask = 0xA5;

constexpr size_t kVersionSize = 2;
constexpr size_t kIndexStart = 2;
constexpr size_t kEntrySize = 5;
constexpr uint32_t kMaxOffset = 0xFFFFFF;   // offsets are 24-bit
constexpr uint16_t kMaxDescriptions = 13108;  // (n - 1) * 5 stays below 65,536

// Control bytes.
constexpr uint8_t kEndMarker = 0x00;
constexpr uint8_t kEndConfirm = 0xFF;
constexpr uint8_t kMaxLiteral = 0x7F;
constexpr uint8_t kRepeatBase = 0x80;
constexpr uint8_t kCopyBase = 0xC0;
constexpr uint8_t kCountMask = 0x3F;  // repeat and copy counts
constexpr int kHistorySize = 256;

// Where the index entry of description n starts (n = 0 wraps round, as the
// format's arithmetic does; readers refuse it).
inline uint32_t EntryPosition(uint16_t n) { return uint32_t(kIndexStart) + uint16_t((n - 1u) * kEntrySize); }

// The value the 24-bit offset of entry n is exclusive-ored with.
inline uint32_t EntryOffsetMask(uint16_t n) { return (uint32_t(n - 1u) * kOffsetMultiplier) & kMaxOffset; }

}  // namespace av::descfmt
