// The unpackers' shared machinery: the output window and its slides, the
// input buffer and its refills, the control-word bit reader, and the hand-over
// from the file scan.
#include "unpack_stream.h"

#include <cstring>

#include "later_seams.h"
#include "matcher.h"
#include "object.h"
#include "unpack.h"

namespace av {

const char* MatchOutput(AvBuffer* ctx, AvU8* outputStart, AvU32 length) {
    if (length > kWorkDataSize) length = kWorkDataSize;
    ctx->sig.object.scanPointer = outputStart;
    return MatchSignatures(ctx, AvU16(length), kMatchClearAfter);
}

// The kept bytes serve later back references and are matched again with the next window, so a
// signature that straddles a slide can still match whole. A detection returns before anything
// moves, leaving the window and the pointer as they were.
const char* SlideOutputWindow(AvBuffer* ctx, AvU8* outputStart, AvU8** current) {
    const AvU32 length = AvU32(*current - outputStart);
    if (const char* name = MatchOutput(ctx, outputStart, length)) return name;
    const AvU32 keep = length < kUnpackKeep ? length : kUnpackKeep;
    std::memmove(outputStart, *current - keep, keep);
    *current = outputStart + keep;
    return nullptr;
}

// Moves the unread tail to the front and reads behind it: with 1,010 of the 1,024 bytes consumed,
// 14 move and up to 1,010 are read. A short read leaves zeros after the data instead of old input.
AvU32 RefillInput(AvBuffer* ctx, AvU8* input, AvU8** current) {
    AvU32 consumed = AvU32(*current - input);
    if (consumed > kUnpackInputSize) consumed = kUnpackInputSize;
    const AvU32 tail = kUnpackInputSize - consumed;
    std::memmove(input, input + consumed, tail);
    const AvU32 got = ReadObjectAt(ctx, input + tail, consumed);
    std::memset(input + tail + got, 0, consumed - got);
    *current = input;
    return got;
}

// ---- The stream ------------------------------------------------------------------

AvU8 NextByte(UnpackStream& s) {
    if (s.in >= s.input + kUnpackInputSize) {
        s.ended = true;
        return 0;
    }
    return *s.in++;
}

namespace {

void FetchWord(UnpackStream& s) {
    const AvU8 low = NextByte(s);
    const AvU8 high = NextByte(s);
    s.word = AvU16(low | (high << 8));
    s.bitsLeft = 16;
}

// A slide of the window; the first two formats end once their total passes
// 32 KB.
void Slide(UnpackStream& s) {
    // Taken before the slide, which moves the output pointer. Kept bytes count again in the total:
    // with literals alone a slide adds 16,369, so two give 32,738 and the third passes 32,768.
    const AvU32 length = AvU32(s.out - s.outStart);
    if (const char* name = SlideOutputWindow(s.ctx, s.outStart, &s.out)) {
        s.hit = name;
        s.ended = true;
        return;
    }
    if (s.ctx->objectStatus & AV_STATUS_STOPPED) s.ended = true;
    s.total += length;
    if (s.limitTotal && s.total > kUnpackTotalLimit) s.ended = true;
}

}  // namespace

// Resets the whole structure first, so a decoder has to set refillCap and limitTotal after this
// call. The word fetch comes last because it already takes two bytes from the buffer.
void StartStream(UnpackStream& s, AvBuffer* ctx, AvU8* output, AvU8* input, AvU32 got, int64_t nextRead) {
    s = UnpackStream{};
    s.ctx = ctx;
    s.input = input;
    s.in = input;
    s.nextRead = nextRead;
    s.outStart = output;
    s.out = output;
    if (got < kUnpackInputSize) std::memset(input + got, 0, kUnpackInputSize - got);
    FetchWord(s);
}

AvU32 NextBit(UnpackStream& s) {
    const AvU32 bit = s.word & 1u;
    s.word = AvU16(s.word >> 1);
    if (--s.bitsLeft == 0) FetchWord(s);
    return bit;
}

AvU32 NextBits(UnpackStream& s, int n) {
    AvU32 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | NextBit(s);
    return v;
}

void PutLiteral(UnpackStream& s, AvU8 b) {
    if (s.ended) return;
    *s.out++ = b;
    if (AvU32(s.out - s.outStart) > kUnpackWindowLimit) Slide(s);
}

void CopyBack(UnpackStream& s, AvU32 back, AvU32 length) {
    if (s.ended) return;
    if (AvU32(s.out - s.outStart) + length > kUnpackWindowLimit) {
        Slide(s);
        if (s.ended) return;
    }
    const AvU32 produced = AvU32(s.out - s.outStart);
    // Checked after the slide, which leaves at most 8,192 bytes: a distance of 9,000 that fitted
    // the old window ends the stream here.
    if (back == 0 || back > produced || produced + length > kWorkDataSize) {
        s.ended = true;
        return;
    }
    const AvU8* from = s.out - back;
    for (AvU32 i = 0; i < length; ++i) s.out[i] = from[i];
    s.out += length;
}

// At most 15 bytes are then unread. NextByte does not refill, so the decoder must test this
// between tokens.
bool RefillDue(const UnpackStream& s) { return AvU32(s.in - s.input) > kUnpackRefillMark; }

AvU32 Refill(UnpackStream& s) {
    AvU32 got = 0;
    // Reaching the cap or a position outside the range leaves `got` at 0 and so ends the stream
    // like a read of nothing.
    const bool capped = s.refillCap != 0 && s.refilled >= s.refillCap;
    if (!capped && s.nextRead >= 0 && s.nextRead < 0x7FFFFFFF) {
        SeekObject(s.ctx, AvI32(s.nextRead));
        got = RefillInput(s.ctx, s.input, &s.in);
    }
    s.nextRead += got;
    s.refilled += got;
    if (got == 0) s.ended = true;
    return got;
}

// When `slideHitFinal` is false, a slide's hit has still ended the decoding, but the answer comes
// from matching the window that slide left in place.
const char* FinishStream(UnpackStream& s, bool slideHitFinal) {
    if (s.hit && slideHitFinal) return s.hit;
    return MatchOutput(s.ctx, s.outStart, AvU32(s.out - s.outStart));
}

// ---- The file scan's hand-over ---------------------------------------------------------

const char* UnpackAndScan(AvBuffer* ctx, int which) {
    AvU8* output = ctx->workData;
    AvU8* input = ctx->emu32.unpack.input;
    switch (which) {
    case 1: return UnpackAndScan1(ctx, output, input);
    case 2: return UnpackAndScan2(ctx, output, input);
    case 3: return UnpackAndScan3(ctx, output, input);
    default: return nullptr;
    }
}

}  // namespace av
