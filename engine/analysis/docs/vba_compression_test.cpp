// The VBA source compression: round trips of texts that exercise literal
// runs, long copies, every offset width and raw chunks; malformed
// containers are refused without reading or writing outside the buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vba.h"
#include "vba_compression.h"

namespace av {
namespace {

// The generator starts from a fixed seed for each shape, so a failing shape and size give the same
// bytes on the next run.
std::vector<uint8_t> Sample(int which, size_t n) {
    std::vector<uint8_t> b(n);
    uint32_t x = 12345u + which;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        switch (which) {
        case 0: b[i] = uint8_t("Attribute VB_Name = \"Module1\"\r\n"[i % 31]); break;
        case 1: b[i] = uint8_t(x >> 24); break;                  // incompressible
        case 2: b[i] = uint8_t(i < n / 2 ? 'a' : x >> 28); break;  // runs, then noise
        // 7 and 33 share no factor, so the steps visit 33 different characters before the pattern
        // repeats; matches are then found 33 bytes back.
        default: b[i] = uint8_t("Sub AutoOpen()\r\n  x = 1\r\nEnd Sub\r\n"[(i * 7) % 33]); break;
        }
    }
    return b;
}

TEST(VbaCompression, RoundTripsOfEveryShape) {
    for (int which = 0; which < 4; ++which) {
        // The sizes sit on the chunk limit: 4,097 leaves a second chunk of one byte, 12,000 gives
        // two full chunks and one of 3,808. Size 0 still packs to the signature byte, which is why
        // p must be above 0.
        for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(17), size_t(4095), size_t(4096), size_t(4097), size_t(12000)}) {
            SCOPED_TRACE(std::to_string(which) + "/" + std::to_string(n));
            const std::vector<uint8_t> in = Sample(which, n);
            // The output gets 4,096 spare bytes because a short last piece that is stored raw
            // comes back padded: 12,000 bytes of noise unpack to 12,288.
            std::vector<uint8_t> packed(n * 2 + 64), out(n + 4096);
            const size_t p = CompressVbaSource(in.data(), in.size(), packed.data(), packed.size());
            ASSERT_GT(p, 0u);
            const long got = DecompressVbaSource(packed.data(), p, out.data(), out.size());
            ASSERT_GE(got, long(n));
            out.resize(size_t(got));
            // A raw chunk always carries 4,096 bytes; only the text counts.
            EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
        }
    }
}

TEST(VbaCompression, MalformedContainersAreRefused) {
    const char text[] = "Attribute VB_Name = \"Module1\"\r\nAttribute VB_Name = \"Module1\"\r\n";
    std::vector<uint8_t> packed(256), out(256);
    const size_t p = CompressVbaSource(reinterpret_cast<const uint8_t*>(text), sizeof text - 1, packed.data(), packed.size());
    packed.resize(p);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t cap;
    };
    // The hand-made container has the header 0xB003 and the flag byte 1, so its first token is a
    // copy. The token 0x0000 means offset 1 and length 3, but nothing has been produced yet to
    // copy from.
    std::vector<uint8_t> badSignature = packed, badChunk = packed, badOffset = {0x01, 0x03, 0xB0, 0x01, 0x00, 0x00};
    badSignature[0] = 2;
    // Clears bits 12 to 14 of the header, which must read 0b011, and leaves the compressed bit and
    // the size as they were.
    badChunk[2] = uint8_t(badChunk[2] & 0x8F);
    const Case cases[] = {{"signature", badSignature, 256},
                          {"chunk signature", badChunk, 256},
                          {"copy before the chunk's start", badOffset, 256},
                          {"output too small", packed, 10},
                          {"cut in a copy token", std::vector<uint8_t>(packed.begin(), packed.end() - 1), 256},
                          {"raw chunk cut short", {0x01, 0xFF, 0x3F, 'a', 'b'}, 8192},
                          {"empty", {}, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The extra byte is a guard: the decompressor is told of c.cap bytes only, so a change of
        // the last one shows a write past the limit.
        std::vector<uint8_t> o(c.cap + 1, 0xEE);
        const long r = DecompressVbaSource(c.bytes.data(), c.bytes.size(), o.data(), c.cap);
        // The second line of the text is packed as one copy token at the very end, so dropping a
        // byte leaves half a token. The check here is on the upper limit of the result, while the
        // other cases must give exactly -1.
        if (std::string(c.what) == "cut in a copy token") {
            EXPECT_LE(r, long(sizeof text));
        } else {
            EXPECT_EQ(r, -1);
        }
        EXPECT_EQ(o[c.cap], 0xEE) << "nothing written past the buffer";
    }
}

// A raw chunk shorter than 4,096 bytes holds what its header gives, as
// applications load it: alone, or behind a compressed chunk.
TEST(VbaCompression, ShortRawChunksGiveTheBytesTheirHeaderGives) {
    const std::string text = "Attribute VB_Name = \"Module1\"\r\nSub AutoOpen()\r\nEnd Sub\r\n";
    auto raw = [](const std::string& t) {
        std::vector<uint8_t> b;
        // The size field holds the whole chunk less 3, header included, and the compressed bit
        // stays clear: the 56 bytes of this text give 0x3037.
        const uint16_t header = uint16_t(0x3000 | (t.size() + 2 - 3));
        b.push_back(uint8_t(header));
        b.push_back(uint8_t(header >> 8));
        b.insert(b.end(), t.begin(), t.end());
        return b;
    };
    std::vector<uint8_t> alone{0x01};
    const std::vector<uint8_t> chunk = raw(text);
    alone.insert(alone.end(), chunk.begin(), chunk.end());
    std::vector<uint8_t> out(8192);
    long n = DecompressVbaSource(alone.data(), alone.size(), out.data(), out.size());
    ASSERT_EQ(n, long(text.size()));
    EXPECT_EQ(std::string(out.begin(), out.begin() + n), text);

    const std::string first(4096, 'x');
    std::vector<uint8_t> two(8192);
    // 4,096 equal letters pack into 7 bytes: the signature, a header, a flag byte, one literal and
    // a copy of length 4,095. That fills the first chunk, so the text of the raw chunk appended
    // next must start at output offset 4,096.
    two.resize(CompressVbaSource(reinterpret_cast<const uint8_t*>(first.data()), first.size(), two.data(), two.size()));
    two.insert(two.end(), chunk.begin(), chunk.end());
    n = DecompressVbaSource(two.data(), two.size(), out.data(), out.size());
    ASSERT_EQ(n, long(first.size() + text.size()));
    EXPECT_EQ(std::string(out.begin() + 4096, out.begin() + n), text);
    // Its bytes cut short of what the header gives: malformed.
    alone.pop_back();
    EXPECT_EQ(DecompressVbaSource(alone.data(), alone.size(), out.data(), out.size()), -1);
}

TEST(VbaCompression, TheCleanModuleCarriesItsCompressedSource) {
    const uint8_t* m = CleanModuleImage();
    EXPECT_EQ(m[kCleanModuleSize], 0xFF);
    EXPECT_EQ(m[kCleanModuleSize + 1], 0x40);
    // The container sits at the end of the 669 bytes.
    for (size_t at = 300; at < kCleanModuleSize; ++at) {
        // Each byte of value 1 is tried as a possible signature. A wrong start is expected to fail
        // on its chunk header, or to give 0 bytes when nothing follows it, and the search goes on.
        if (m[at] != 0x01) continue;
        uint8_t out[128];
        const long n = DecompressVbaSource(m + at, kCleanModuleSize - at, out, sizeof out);
        if (n > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), "Attribute VB_Name = \"Module1\"\r\n");
            return;
        }
    }
    ADD_FAILURE() << "no compressed source";
}

}  // namespace
}  // namespace av
