/*
 * Turns one fuzz input into three checks of the description code. The leading bytes choose the
 * text length, the description number and the values for the composition; what follows the name
 * serves as a description file in memory. Those bytes pass through the reader with its index, then
 * go straight into the decoder, and last a text is composed into the buffer the reader used. A
 * broken rule aborts, which libFuzzer reports as a crash.
 */
#include "descriptions_fuzz_body.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "desccompose.h"
#include "descriptions.h"
#include "descunpack.h"

namespace av {

namespace {

constexpr size_t kHeaderSize = 11;
constexpr AvU16 kMaxTextLength = 2048;
constexpr size_t kMaxName = 40;
constexpr AvU32 kClaimedExtra = 0x10000;

struct Bytes {
    const uint8_t* data;
    size_t size;
    static bool ReadAt(void* user, AvU32 offset, void* out, AvU32 n) {
        const auto* b = static_cast<const Bytes*>(user);
        // The offset is tested first so that the subtraction cannot wrap: with 10 bytes, offset 8
        // and n 4, 4 > 2 fails.
        if (offset > b->size || n > b->size - offset) return false;
        if (n) std::memcpy(out, b->data + offset, n);
        return true;
    }
};

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

void FuzzDescriptionOnce(const uint8_t* data, size_t size) {
    if (size < kHeaderSize) return;
    const AvU16 textLength = AvU16(ReadU16LE(data) % (kMaxTextLength + 1));
    const AvU16 number = ReadU16LE(data + 2);
    const uint8_t flags = data[4];
    const AvU16 infects = ReadU16LE(data + 5);
    const AvU8 info = data[7];
    const AvU16 virusSize = ReadU16LE(data + 8);
    size_t nameLength = data[10] <= kMaxName ? data[10] : kMaxName;
    // A length byte of 200 in a 20-byte input is cut to 40 and then to 20 - 11 = 9.
    if (nameLength > size - kHeaderSize) nameLength = size - kHeaderSize;
    const std::string name(reinterpret_cast<const char*>(data + kHeaderSize), nameLength);
    Bytes file{data + kHeaderSize + nameLength, size - kHeaderSize - nameLength};
    const AvU32 claimed = AvU32(file.size) + ((flags & 1) ? kClaimedExtra : 0);

    // Buffers of exactly the sizes a caller provides, so a stray byte shows.
    std::vector<char> text(size_t(textLength) + 1);
    // At least one byte, so data() points at real storage for text length 0 too.
    std::vector<AvU8> work(textLength ? textLength : 1);
    text[textLength] = 0;
    const int r = ReadDescription(DescriptionFile{&file, Bytes::ReadAt}, number, text.data(), work.data(), textLength,
                                  claimed);
    if (r == kDescRead)
        Check(std::memchr(text.data(), 0, textLength) != nullptr);
    else
        Check(text[0] == 0);

    DescriptionDecoder decoder{};
    std::vector<AvU8> out(textLength ? textLength : 1);
    RunDescriptionDecoder(&decoder, file.data, AvU32(file.size < 0xFFFFFFFF ? file.size : 0xFFFFFFFF), out.data(),
                          textLength);
    Check(decoder.outPos <= textLength);

    ComposeDescription(name.c_str(), infects, info, virusSize, text.data(), textLength);
    Check(std::strlen(text.data()) <= textLength);
}

}  // namespace av
