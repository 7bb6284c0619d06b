// Byte-pattern search with wildcards, and classification of data by magic
// tables.
//
// Pattern language: bytes matched against consecutive data bytes; 0xFF is an
// escape: FF FF matches one data byte 0xFF, FF followed by any other byte
// matches any one data byte, and a single FF as the last pattern byte ends
// the pattern at once. A pattern's length counts stored bytes.
#pragma once

#include <cstdint>

#include "scaneng.h"

namespace av {

constexpr AvU16 kPatternNotFound = 0xFFFF;

// Offset of the first position where the pattern matches, or 0xFFFF (also
// when the pattern consumes more bytes than the data holds; an escape pair
// consumes one data byte).
AvU16 FindBytePattern(const AvU8* data, AvU16 dataLength, const AvU8* pattern, AvU16 patternLength);

// An entry of a magic table: a code and a pattern that must match at the
// start of the data.
struct MagicEntry {
    AvU32 code;
    AvU8 length;
    const AvU8* pattern;
};

// The code of the matching entry nearest the end of the table (the search
// goes from the last entry down to the first); 0 when none matches. The
// data must hold at least as many bytes as the longest pattern consumes.
AvU32 ClassifyByMagic(const AvU8* data, const MagicEntry* table, AvU16 count);

// Codes of the file classification table.
enum : AvU32 {
    kMagicOther = 0,
    kMagicImage = 1,
    kMagicExe = 2,
    kMagicDevice = 3,
    kMagicOle2 = 4,
};

// The file classification table (MagicTable): pictures (BMP, GIF, JPEG,
// PNG) are images, "MZ"/"ZM" EXE programs, a first far pointer of FFFF:FFFF
// a device driver, the OLE2 compound-document signature a document.
const MagicEntry* FileMagicTable(AvU16* count);

}  // namespace av
