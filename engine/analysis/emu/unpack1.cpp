// The first compressed-program format: a decoder stub (P1) followed by its
// return code and a 64-byte table of match lengths and distance high bytes,
// the stream 48-64 bytes after the table's start.
#include <cstring>

#include "bytes.h"
#include "object.h"
#include "pattern.h"
#include "unpack.h"
#include "unpack_stream.h"

namespace av {

namespace {

// The stub's bit-reader loop (FF 00 matches any byte).
const AvU8 kP1[] = {0x33, 0xC9, 0x33, 0xDB, 0xD1, 0xED, 0x4A, 0x74, 0xFF, 0x00,
                    0xD1, 0xD3, 0xD1, 0xED, 0x4A, 0x74, 0xFF, 0x00, 0xD1, 0xD3};
// The two forms of the stub's end: registers cleared, RETF.
const AvU8 kP1EndFirst[] = {0x33, 0xDB, 0x8B, 0xCB, 0x8B, 0xD3, 0x8B, 0xEB, 0x8B, 0xF3, 0x8B, 0xFB, 0xCB};
const AvU8 kP1EndSecond[] = {0x8B, 0xD8, 0x8B, 0xC8, 0x8B, 0xD0, 0x8B, 0xE8, 0x8B, 0xF0, 0x8B, 0xF8, 0xCB};

constexpr AvU32 kMinObject = 512;
constexpr AvU16 kVersionDistance = 109;  // the version byte lies this far before P1
constexpr AvU32 kSizeWordLimit = 1016;
constexpr AvU32 kTableToStream = 48;
constexpr AvU32 kLengthExtended = 10;
constexpr AvU8 kExtensionEnd = 0xFF;
constexpr int kDistanceTable = 16;  // the distance high bytes follow 16 length bytes

struct Version {
    AvU32 sizeOffset = 4;
    AvU32 unit = 16;
    bool scrambled = false;
    bool refused = false;
};

Version ReadVersion(const AvU8* input, AvU16 d) {
    Version v;
    switch (input[d - kVersionDistance]) {
    case 0x67: v.unit = 1; break;
    case 0xCB: v.sizeOffset = 5; break;
    case 0xDB: v.scrambled = true; break;
    case 0xEA: v.refused = input[d + 8] == 0xB9; break;
    default: break;  // 0x24, 0x90 and any other: the defaults
    }
    return v;
}

// The distance high byte of a match whose length is not 2.
AvU32 DistanceHigh(UnpackStream& s, const AvU8* table) {
    if (NextBit(s)) return 0;
    AvU32 c = NextBits(s, 3);
    if (c <= 1) return table[kDistanceTable + c];
    c = 2 * c + NextBit(s);
    if (c < 8) return table[kDistanceTable + c];
    c = 2 * c + NextBit(s);
    if (c < 23) return table[kDistanceTable + c];
    c = 2 * c + NextBit(s);
    return c & ~0x20u;
}

void Decode(UnpackStream& s, const AvU8* table, bool scrambled) {
    while (!s.ended) {
        if (RefillDue(s) && Refill(s) == 0) return;
        if (NextBit(s) == 0) {
            AvU8 b = NextByte(s);
            if (scrambled) b = AvU8(b ^ s.bitsLeft);
            PutLiteral(s, b);
            continue;
        }
        AvU32 c = NextBits(s, 2);
        if (c != 0) {
            c = 2 * c + NextBit(s);
            if (c >= 6) c = 2 * c + NextBit(s);
        }
        AvU32 length = table[c];
        if (length == kLengthExtended) {
            const AvU8 x = NextByte(s);
            if (x == kExtensionEnd) return;
            length += x;
        }
        const AvU32 high = length == 2 ? 0 : DistanceHigh(s, table);
        if (length == 0) return;
        const AvU32 back = high * 256 + NextByte(s);
        if (s.ended) return;
        CopyBack(s, back, length);
    }
}

}  // namespace

const char* UnpackAndScan1(AvBuffer* ctx, AvU8* output, AvU8* input) {
    ObjectState& o = ctx->obj;
    std::memset(output, 0, kWorkDataSize);
    ctx->sig.object.bufferOffset = 0;
    if (o.objectSize < kMinObject) return nullptr;

    SeekObject(ctx, 0);
    const AvU32 got = ReadObjectAt(ctx, input, kUnpackInputSize);
    std::memset(input + got, 0, kUnpackInputSize - got);
    AvU32 m = 0;
    if ((input[0] == 'M' && input[1] == 'Z') || (input[0] == 'Z' && input[1] == 'M')) m = 16u * ReadU16LE(input + 8);

    const AvU16 d = FindBytePattern(input, AvU16(got), kP1, sizeof kP1);
    if (d == kPatternNotFound || d < kVersionDistance) return nullptr;
    AvU16 e = FindBytePattern(input, AvU16(got), kP1EndFirst, sizeof kP1EndFirst);
    if (e == kPatternNotFound) e = FindBytePattern(input, AvU16(got), kP1EndSecond, sizeof kP1EndSecond);
    if (e == kPatternNotFound) return nullptr;
    const AvU32 t = AvU32(e) + sizeof kP1EndFirst;

    const Version v = ReadVersion(input, d);
    if (v.refused || m + v.sizeOffset > kSizeWordLimit) return nullptr;
    const AvU32 size = AvU32(ReadU16LE(input + m + v.sizeOffset)) * v.unit;
    if (size > kUnpackMaxCompressed) return nullptr;
    // The code table must lie inside the bytes the buffer holds.
    if (t + kUnpackCodeTableSize > kUnpackInputSize) return nullptr;
    AvU8* table = ctx->emu32.unpack.codeTable;
    std::memcpy(table, input + t, kUnpackCodeTableSize);

    AvU32 start = (t + kTableToStream) & ~15u;
    if (v.scrambled || t % 16 == 0) start += 16;
    if (start >= o.objectSize) return nullptr;
    SeekObject(ctx, AvI32(start));
    const AvU32 first = ReadObjectAt(ctx, input, size < kUnpackInputSize ? size : kUnpackInputSize);
    if (first == 0) return nullptr;

    UnpackStream s;
    StartStream(s, ctx, output, input, first, int64_t(start) + first);
    s.limitTotal = true;
    s.refillCap = kUnpackMaxCompressed;
    Decode(s, table, v.scrambled);
    return FinishStream(s, false);
}

}  // namespace av
