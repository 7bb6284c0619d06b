// Internal to the unpackers: the compressed stream (control-word bit reader
// and plain bytes from the 1 KB input buffer) and the output window, shared
// by the three decoders.
//
// The stream interleaves 16-bit little-endian control words with plain
// bytes in the order the decoder needs them. A control word is consumed
// from bit 0 upward; right after its sixteenth bit is taken the next word
// is fetched, so a word can be fetched in the middle of a token.
#pragma once

#include <cstdint>

#include "context.h"

namespace av {

// Output written since the last slide may reach this many bytes.
constexpr AvU32 kUnpackWindowLimit = 0x3FF0;
// Bytes kept at each slide; also the farthest back reference.
constexpr AvU32 kUnpackKeep = 8192;
// The input buffer is refilled once more than this many bytes were consumed.
constexpr AvU32 kUnpackRefillMark = 1008;
// The first two formats end once the output lengths added at the slides
// exceed this.
constexpr AvU32 kUnpackTotalLimit = 0x8000;
// Compressed sizes above this are refused (first two formats).
constexpr AvU32 kUnpackMaxCompressed = 128000;

struct UnpackStream {
    AvBuffer* ctx;
    AvU8* input;       // the 1 KB input buffer
    AvU8* in;          // next byte to consume
    int64_t nextRead;  // object position the next refill reads from
    AvU32 refilled;    // bytes read by refills so far
    AvU32 refillCap;   // refills stop after this many bytes (0: no cap)
    AvU16 word;        // the control word being consumed
    int bitsLeft;      // its bits not yet taken (1-16)
    AvU8* outStart;    // the work buffer's data area
    AvU8* out;         // next output byte
    AvU32 total;       // output lengths added at the slides
    bool limitTotal;   // end once the total exceeds kUnpackTotalLimit
    bool ended;        // an end code or an inconsistency
    const char* hit;   // the detection of a slide
};

// Prepares the stream after the first read: `got` bytes are in the input
// buffer (the rest is cleared), the object's next bytes are at `nextRead`.
// Fetches the first control word.
void StartStream(UnpackStream& s, AvBuffer* ctx, AvU8* output, AvU8* input, AvU32 got, int64_t nextRead);

// The next plain byte; 0 and `ended` once the buffer is exhausted.
AvU8 NextByte(UnpackStream& s);
// The next control bit (0 or 1).
AvU32 NextBit(UnpackStream& s);
// n control bits, the first read the highest.
AvU32 NextBits(UnpackStream& s, int n);

// Writes a literal; slides the window after it when the output passed
// 0x3FF0 bytes.
void PutLiteral(UnpackStream& s, AvU8 b);
// Copies `length` bytes from `back` bytes before the output pointer, byte by
// byte (an overlapping copy repeats recent output), sliding the window first
// when the copy would take the output past 0x3FF0 bytes. A distance of 0 or
// one reaching before the output area ends the stream.
void CopyBack(UnpackStream& s, AvU32 back, AvU32 length);

// True once more than 1,008 input bytes were consumed.
bool RefillDue(const UnpackStream& s);
// Refills the input buffer from `nextRead` (never past the refill cap); the
// bytes read. A read of nothing ends the stream.
AvU32 Refill(UnpackStream& s);

// The decoder's result: the slide's detection when `slideHitFinal` and a
// slide found one, else the output so far matched once more.
const char* FinishStream(UnpackStream& s, bool slideHitFinal);

// Matches `length` output bytes at the area's start; the 256 bytes behind
// them are cleared first, so bytes of an earlier window never complete a
// signature.
const char* MatchOutput(AvBuffer* ctx, AvU8* outputStart, AvU32 length);

}  // namespace av
