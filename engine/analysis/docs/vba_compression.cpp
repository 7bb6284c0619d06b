/*
 * Packs module source text into a chunked container and unpacks it again. CompressVbaSource cuts
 * the input into pieces of up to 4,096 bytes, hands each to CompressChunk, and stores a piece raw
 * when its packed form would exceed 4,096 bytes. DecompressVbaSource undoes this chunk by chunk,
 * and VbaDecompressedBound walks the chunk headers alone to give an upper limit for its output.
 * Packing and unpacking both take the split of a copy token from OffsetBits, so they must call it
 * with the same position in the chunk. No state is kept between calls.
 */
#include "vba_compression.h"

#include <cstring>

namespace av {

namespace {

constexpr uint8_t kSignature = 0x01;
constexpr size_t kChunk = 4096;
constexpr uint16_t kHeaderSignature = 0x3000;  // bits 12-14 = 0b011
constexpr uint16_t kHeaderCompressed = 0x8000;
constexpr uint16_t kHeaderSizeMask = 0x0FFF;
constexpr size_t kMinMatch = 3;

// Bits of a copy token's offset for a position `d` bytes into the chunk.
unsigned OffsetBits(size_t d) {
    // The width grows with the position so that an offset can reach back to the chunk's start:
    // position 16 gives 4 bits, 17 gives 5, and 4,096 gives the ceiling of 12, which leaves 4 bits
    // for the length.
    unsigned bits = 4;
    while ((size_t(1) << bits) < d) ++bits;
    return bits > 12 ? 12 : bits;
}

size_t CompressChunk(const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    size_t o = 0, i = 0;
    while (i < n) {
        if (o >= cap) return 0;
        const size_t flagAt = o++;
        uint8_t flags = 0;
        for (int t = 0; t < 8 && i < n; ++t) {
            const unsigned bits = OffsetBits(i);
            const size_t maxLength = (0xFFFFu >> bits) + kMinMatch;
            const size_t maxOffset = size_t(1) << bits;
            size_t bestLength = 0, bestOffset = 0;
            // Searches from the nearest position outwards; only a strictly longer match replaces
            // the best, so ties keep the smaller offset. A match may run into the bytes it is
            // itself producing: eight equal letters become one literal and a copy of length 7 at
            // offset 1.
            for (size_t back = 1; back <= i && back <= maxOffset; ++back) {
                size_t k = 0;
                while (i + k < n && k < maxLength && in[i + k] == in[i - back + k]) ++k;
                if (k > bestLength) {
                    bestLength = k;
                    bestOffset = back;
                }
            }
            if (bestLength >= kMinMatch) {
                if (o + 2 > cap) return 0;
                // The offset is stored less 1 and the length less 3: offset 31 and length 31 at
                // position 31 (5 offset bits) give 30 << 11 | 28 = 0xF01C.
                const uint16_t token = uint16_t(((bestOffset - 1) << (16 - bits)) | (bestLength - kMinMatch));
                out[o++] = uint8_t(token);
                out[o++] = uint8_t(token >> 8);
                flags = uint8_t(flags | (1u << t));
                i += bestLength;
            } else {
                if (o >= cap) return 0;
                out[o++] = in[i++];
            }
        }
        out[flagAt] = flags;
    }
    return o;
}

}  // namespace

size_t CompressVbaSource(const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    if (cap < 1) return 0;
    size_t o = 0;
    out[o++] = kSignature;
    for (size_t start = 0; start < n; start += kChunk) {
        const size_t len = n - start < kChunk ? n - start : kChunk;
        if (o + 2 > cap) return 0;
        uint8_t body[kChunk + kChunk / 8 + 16];
        size_t packed = CompressChunk(in + start, len, body, sizeof body);
        uint16_t header;
        // The body buffer has room for the worst case, 4,096 literals and 512 flag bytes, so it is
        // the size test that picks raw storage. A larger body would overflow the 12-bit size
        // field, which holds packed - 1.
        if (packed == 0 || packed > kChunk) {
            // Stored raw: a raw chunk always holds 4,096 bytes.
            if (o + 2 + kChunk > cap) return 0;
            header = uint16_t(kHeaderSignature | (kChunk + 2 - 3));
            out[o++] = uint8_t(header);
            out[o++] = uint8_t(header >> 8);
            std::memset(out + o, 0, kChunk);
            std::memcpy(out + o, in + start, len);
            o += kChunk;
            continue;
        }
        if (o + 2 + packed > cap) return 0;
        header = uint16_t(kHeaderCompressed | kHeaderSignature | ((packed + 2 - 3) & kHeaderSizeMask));
        out[o++] = uint8_t(header);
        out[o++] = uint8_t(header >> 8);
        std::memcpy(out + o, body, packed);
        o += packed;
    }
    return o;
}

size_t VbaDecompressedBound(const uint8_t* in, size_t n) {
    if (n < 1 || in[0] != kSignature) return 0;
    size_t chunks = 0;
    // A size field of 0 still advances 3 bytes, so the walk ends on any input; a last chunk that
    // is cut short counts in full.
    for (size_t i = 1; i + 2 <= n; ++chunks) i += size_t(uint16_t(in[i] | (in[i + 1] << 8)) & kHeaderSizeMask) + 3;
    return chunks * kChunk;
}

long DecompressVbaSource(const uint8_t* in, size_t n, uint8_t* out, size_t cap, bool keepPrefix) {
    if (n < 1 || in[0] != kSignature) return -1;
    size_t i = 1, o = 0;
    // Where the container turns malformed: all of it fails, or what was
    // produced before that point stands.
    auto fail = [&]() { return keepPrefix ? long(o) : -1L; };
    while (i < n) {
        if (n - i < 2) return fail();
        const uint16_t header = uint16_t(in[i] | (in[i + 1] << 8));
        if ((header & 0x7000) != kHeaderSignature) return fail();
        const size_t size = size_t(header & kHeaderSizeMask) + 3;  // header included
        // A header may give more bytes than the input has left; the chunk then ends where the
        // input ends.
        const size_t end = i + size < n ? i + size : n;
        i += 2;
        const size_t chunkStart = o;
        if (!(header & kHeaderCompressed)) {
            // A raw chunk holds the bytes its header gives: 4,096 as written
            // by Office, fewer as applications load them all the same.
            const size_t raw = size - 2;
            if (end - i < raw || cap - o < raw) return fail();
            std::memcpy(out + o, in + i, raw);
            o += raw;
            i += raw;
            continue;
        }
        while (i < end) {
            const uint8_t flags = in[i++];
            for (int t = 0; t < 8 && i < end; ++t) {
                if (!(flags & (1u << t))) {
                    if (o >= cap || o - chunkStart >= kChunk) return fail();
                    out[o++] = in[i++];
                    continue;
                }
                if (end - i < 2) return fail();
                const uint16_t token = uint16_t(in[i] | (in[i + 1] << 8));
                i += 2;
                const unsigned bits = OffsetBits(o - chunkStart);
                const size_t length = (token & (0xFFFFu >> bits)) + kMinMatch;
                const size_t offset = (token >> (16 - bits)) + 1;
                if (offset > o - chunkStart || length > kChunk - (o - chunkStart) || length > cap - o) return fail();
                // Copied byte by byte because source and destination may overlap: offset 1 with
                // length 7 repeats the last byte seven times, which a block copy would not do.
                for (size_t k = 0; k < length; ++k, ++o) out[o] = out[o - offset];
            }
        }
    }
    return long(o);
}

}  // namespace av
