// CleanModuleImage: the compiled empty module named Module1 that replaces
// a removed module's stream.
#include <cstring>

#include "bytes.h"
#include "vba.h"
#include "vba_compression.h"

namespace av {

namespace {

// The format-1 layout as DeriveModuleLayout reads it.
constexpr AvU32 kSkipField = 11;     // u32 0, then 64 reserved bytes
constexpr AvU32 kCountField = 79;    // u16 0
constexpr AvU32 kAnchor = 81;        // u32 2: skip 2 + 6 bytes
constexpr AvU32 kSizeField = 93;     // u32 0: skip 8 bytes
constexpr AvU32 kPosition = 105;     // P: u32 code start - 10, u32 at P + 69 line table - 64
constexpr AvU32 kCodeStart = 200;    // A: u32 code length
constexpr AvU32 kCodeLength = 32;
constexpr AvU32 kLineTable = 256;    // T: no lines
constexpr char kSource[] = "Attribute VB_Name = \"Module1\"\r\n";

struct Image {
    AvU8 bytes[kCleanModuleSize + 2];
    Image() : bytes() {
        AvU8* b = bytes;
        b[0] = 0x01;
        WriteU32LE(b + kSkipField, 0);
        WriteU16LE(b + kCountField, 0);
        WriteU32LE(b + kAnchor, 2);
        WriteU32LE(b + kSizeField, 0);
        WriteU32LE(b + kPosition, kCodeStart - 10);
        WriteU32LE(b + kPosition + 69, kLineTable - 64);
        WriteU32LE(b + kCodeStart, kCodeLength);
        // No code: the has-code word 0, no procedure tables.
        WriteU16LE(b + kCodeStart + kCodeLength + 4, 0);
        WriteU16LE(b + kCodeStart + kCodeLength + 12, 0xFFFF);
        WriteU16LE(b + kCodeStart + kCodeLength + 18, 0xFFFF);
        WriteU16LE(b + kLineTable, 0);                 // no lines
        WriteU32LE(b + kLineTable + 8, 0);             // no text
        // The compressed source at the end of the module.
        AvU8 packed[128];
        const size_t n = CompressVbaSource(reinterpret_cast<const AvU8*>(kSource), sizeof kSource - 1, packed,
                                           sizeof packed);
        std::memcpy(b + kCleanModuleSize - n, packed, n);
        // The build data goes on with an empty command table.
        b[kCleanModuleSize] = 0xFF;
        b[kCleanModuleSize + 1] = 0x40;
    }
};

}  // namespace

const AvU8* CleanModuleImage() {
    static const Image image;
    return image.bytes;
}

}  // namespace av
