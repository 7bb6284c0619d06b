// The second compressed-program format (EXE programs): the decoder stub
// (P2) at the entry point with its parameter block 14 bytes before it, the
// stream at the load module.
#include <cstring>

#include "bytes.h"
#include "object.h"
#include "pattern.h"
#include "unpack.h"
#include "unpack_stream.h"

namespace av {

namespace {

// The stub's relocation of its own image (no wildcards).
const AvU8 kP2[] = {0x2E, 0x8B, 0x2E, 0x08, 0x00, 0x8C, 0xDA, 0x89, 0xE8, 0x3D, 0x00, 0x10, 0x76, 0x03, 0xB8,
                    0x00, 0x10, 0x29, 0xC5, 0x29, 0xC2, 0x29, 0xC3, 0x8E, 0xDA, 0x8E, 0xC3, 0xB1, 0x03, 0xD3};

constexpr AvU32 kMinObject = 512;
constexpr AvU32 kHeaderBytes = 28;
constexpr AvU32 kStubBytes = 512;
constexpr int64_t kParametersBeforeEntry = 14;
constexpr AvU32 kSizeWordInStub = 8;
constexpr AvU8 kSegmentMark = 1;
constexpr AvU8 kStreamEnd = 0;

// Each round decodes one token: bit 1 and a byte are a literal, bits 0 0 open a short match and
// bits 0 1 a long one. The refill check comes before the token's first bit.
void Decode(UnpackStream& s) {
    while (!s.ended) {
        if (RefillDue(s) && Refill(s) == 0) return;
        if (NextBit(s)) {
            PutLiteral(s, NextByte(s));
            continue;
        }
        AvU32 length;
        AvI32 distance;
        if (NextBit(s) == 0) {
            const AvU32 b1 = NextBit(s);
            const AvU32 b2 = NextBit(s);
            // Two bits give lengths 2 to 5 and one byte gives distances -256 to -1: bits 1 0 with
            // byte 0xFE copy 4 bytes from 2 back.
            length = 2 * b1 + b2 + 2;
            distance = AvI32(NextByte(s)) - 256;
        } else {
            const AvU8 low = NextByte(s);
            const AvU8 high = NextByte(s);
            const AvU32 w = AvU32(low | (high << 8));
            // The low byte and the top five bits of the high byte form a 13-bit distance; 0xE000
            // sets the sign, so it runs from -8192 to -1 and is never 0. Bytes 0x00 0xF9 give
            // 0xFF00, which is -256, and k = 1, which is length 3.
            distance = AvI32(AvI16(AvU16(0xE000u | ((w >> 3) & 0x1F00u) | (w & 0xFFu))));
            const AvU32 k = (w >> 8) & 7;
            if (k != 0) {
                length = k + 2;
            } else {
                // Length bytes 2 to 255 mean 3 to 256 bytes to copy; 1 copies nothing and the next
                // token follows.
                const AvU8 b = NextByte(s);
                if (b == kStreamEnd) return;
                if (b == kSegmentMark) continue;
                length = AvU32(b) + 1;
            }
        }
        if (s.ended) return;
        CopyBack(s, AvU32(-distance), length);
    }
}

}  // namespace

const char* UnpackAndScan2(AvBuffer* ctx, AvU8* output, AvU8* input) {
    ObjectState& o = ctx->obj;
    std::memset(output, 0, kWorkDataSize);
    if (ctx->sig.object.objectClass != kClassExe || o.objectSize < kMinObject) return nullptr;

    AvU8 header[kHeaderBytes];
    SeekObject(ctx, 0);
    if (ReadObjectAt(ctx, header, kHeaderBytes) != kHeaderBytes) return nullptr;
    const int64_t loadModule = 16 * int64_t(ReadU16LE(header + 8));
    const int64_t entry = loadModule + 16 * int64_t(ReadU16LE(header + 0x16)) + ReadU16LE(header + 0x14);
    // The subtraction is signed, so an entry point below 14 turns negative and is refused. With 2
    // header paragraphs, CS 0x10 and IP 14 the entry is 32 + 256 + 14 = 302 and the block starts
    // at 288.
    const int64_t stub = entry - kParametersBeforeEntry;
    if (stub < 0 || stub >= o.objectSize) return nullptr;
    SeekObject(ctx, AvI32(stub));
    const AvU32 got = ReadObjectAt(ctx, input, kStubBytes);
    if (FindBytePattern(input, AvU16(got), kP2, sizeof kP2) == kPatternNotFound) return nullptr;

    // The size counts 16-byte units. It must be taken now, because the stream is read into the
    // same buffer and overwrites the stub.
    const AvU32 size = 16u * ReadU16LE(input + kSizeWordInStub);
    if (size > kUnpackMaxCompressed) return nullptr;
    if (loadModule >= o.objectSize) return nullptr;
    SeekObject(ctx, AvI32(loadModule));
    const AvU32 first = ReadObjectAt(ctx, input, size < kUnpackInputSize ? size : kUnpackInputSize);
    if (first == 0) return nullptr;

    UnpackStream s;
    StartStream(s, ctx, output, input, first, loadModule + first);
    s.limitTotal = true;
    s.refillCap = kUnpackMaxCompressed;
    Decode(s);
    return FinishStream(s, false);
}

}  // namespace av
