// The third compressed-program format, for EXE and COM programs: the
// decoder stub (P3), its parameters in the program head, a stream whose
// length the head states.
#include <cstring>

#include "bytes.h"
#include "object.h"
#include "pattern.h"
#include "unpack.h"
#include "unpack_stream.h"

namespace av {

namespace {

// The stub's main loop. Each FF FF is one literal 0xFF; the stub goes on
// with DD, which the 30 stored bytes leave out.
const AvU8 kP3[] = {0xE8, 0x84, 0xFF, 0xFF, 0x73, 0x03, 0xA4, 0xEB, 0xF8, 0xE8, 0x7C, 0xFF, 0xFF, 0xAC, 0xB7,
                    0xFF, 0xFF, 0x8A, 0xD8, 0x72, 0x81, 0xE8, 0x72, 0xFF, 0xFF, 0x72, 0xD6, 0x3A, 0xFB, 0x75};

constexpr AvU32 kMinObject = 192;
constexpr AvU32 kParameterBytes = 96;
constexpr AvU32 kStubBytes = 192;
constexpr AvU16 kMaxEntryIp = 0x0F00;
constexpr AvU8 kComStart = 0xBF;  // MOV DI, imm16

struct Parameters {
    int64_t inputStart;
    AvU32 size;
    int64_t stub;
};

// The parameters from the head; false when the head is neither form or a
// parameter word lies outside the bytes read.
bool ReadParameters(const AvU8* head, AvU32 got, AvU32 objectSize, Parameters* p) {
    const bool exe = got >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'));
    if (exe) {
        if (got < 0x16) return false;
        const AvU32 ip = ReadU16LE(head + 0x14);
        if (ip > kMaxEntryIp || ip + 0x55 + 2 > got) return false;
        auto word = [&](AvU32 at) { return int64_t(ReadU16LE(head + ip + at)); };
        p->inputStart = word(0x4B) + 16;
        p->size = AvU32(16 * word(0x2B));
        p->stub = 16 * (word(0x55) - word(0x32)) + word(0x53) + 32;
        return true;
    }
    if (got >= 0x11 && head[0] == kComStart) {
        const AvU16 count = ReadU16LE(head + 0x0F);
        p->inputStart = AvU16(ReadU16LE(head + 0x0C) - 2 * count - 0xFE);
        p->size = 2u * count;
        p->stub = int64_t(objectSize) - int64_t(kStubBytes);
        return true;
    }
    return false;
}

// After a literal the input is refilled only while some remains; after a
// match without that test. Both count the bytes read against what remains.
void RefillAfterToken(UnpackStream& s, AvU32* remaining, bool literal) {
    if (!RefillDue(s)) return;
    if (literal && *remaining == 0) {
        s.ended = true;
        return;
    }
    const AvU32 got = Refill(s);
    *remaining -= got < *remaining ? got : *remaining;
}

// The length of a long match (a = 1).
AvU32 LongLength(UnpackStream& s) {
    AvU32 k = 2;
    for (int i = 0; i < 4; ++i) {
        ++k;
        if (NextBit(s)) return k;
    }
    if (NextBit(s)) return NextBit(s) ? 8 : 7;
    if (NextBit(s)) return 17 + AvU32(NextByte(s));
    return 9 + NextBits(s, 3);
}

void Decode(UnpackStream& s, AvU32 remaining) {
    while (!s.ended) {
        if (NextBit(s)) {
            PutLiteral(s, NextByte(s));
            RefillAfterToken(s, &remaining, true);
            continue;
        }
        const AvU32 a = NextBit(s);
        const AvU8 low = NextByte(s);
        AvU8 high = 0xFF;
        AvU32 length;
        if (a == 0) {
            if (NextBit(s)) {
                for (int i = 0; i < 3; ++i) high = AvU8(2 * high + NextBit(s));
                high = AvU8(high - 1);
                length = 2;
            } else if (low != 0xFF) {
                length = 2;
            } else {
                if (NextBit(s) == 0) return;  // the end of the stream
                RefillAfterToken(s, &remaining, false);  // a segment mark
                continue;
            }
        } else {
            high = AvU8(2 * high + NextBit(s));
            if (NextBit(s) == 0) {
                AvU32 k = 2;
                for (int step = 0; step < 3; ++step) {
                    if (NextBit(s)) break;
                    high = AvU8(2 * high + NextBit(s));
                    k *= 2;
                }
                high = AvU8(high - k);
            }
            length = LongLength(s);
        }
        if (s.ended) return;
        const AvI32 distance = AvI16(AvU16((high << 8) | low));
        CopyBack(s, AvU32(-distance), length);
        RefillAfterToken(s, &remaining, false);
    }
}

}  // namespace

const char* UnpackAndScan3(AvBuffer* ctx, AvU8* output, AvU8* input) {
    ObjectState& o = ctx->obj;
    // Cleared, though only the output produced is matched: bytes of an
    // earlier scan must never show behind it.
    std::memset(output, 0, kWorkDataSize);
    if (o.objectSize < kMinObject) return nullptr;

    AvU8 head[kParameterBytes];
    SeekObject(ctx, 0);
    const AvU32 got = ReadObjectAt(ctx, head, kParameterBytes);
    Parameters p;
    if (!ReadParameters(head, got, o.objectSize, &p)) return nullptr;
    if (p.stub < 0 || p.stub >= int64_t(o.objectSize)) return nullptr;
    SeekObject(ctx, AvI32(p.stub));
    const AvU32 stubGot = ReadObjectAt(ctx, input, kStubBytes);
    if (FindBytePattern(input, AvU16(stubGot), kP3, sizeof kP3) == kPatternNotFound) return nullptr;

    AvU32 first = 0;
    if (p.inputStart < int64_t(o.objectSize)) {
        SeekObject(ctx, AvI32(p.inputStart));
        first = ReadObjectAt(ctx, input, p.size < kUnpackInputSize ? p.size : kUnpackInputSize);
    }
    if (first == 0) return MatchOutput(ctx, output, 0);

    UnpackStream s;
    StartStream(s, ctx, output, input, first, p.inputStart + first);
    Decode(s, p.size - first);
    return FinishStream(s, true);
}

}  // namespace av
