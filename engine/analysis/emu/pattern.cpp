#include "pattern.h"

namespace av {

namespace {

// Whether the pattern matches at data[0..]; the caller guarantees that at
// least patternLength data bytes follow.
bool MatchesAt(const AvU8* data, const AvU8* pattern, AvU16 patternLength) {
    AvU16 p = 0, d = 0;
    while (p < patternLength) {
        const AvU8 b = pattern[p];
        if (b == 0xFF) {
            if (p + 1 >= patternLength) return true;  // a lone FF ends the pattern
            const AvU8 next = pattern[p + 1];
            if (next == 0xFF) {
                if (data[d] != 0xFF) return false;
            }  // any other byte after FF: a wildcard
            p += 2;
            ++d;
            continue;
        }
        if (data[d] != b) return false;
        ++p;
        ++d;
    }
    return true;
}

// The number of data bytes a pattern consumes: an escape pair takes one, a
// lone FF at the end none.
AvU32 ConsumedLength(const AvU8* pattern, AvU16 patternLength) {
    AvU32 n = 0;
    for (AvU16 p = 0; p < patternLength; ++n) {
        if (pattern[p] == 0xFF) {
            if (p + 1 >= patternLength) break;
            p += 2;
        } else {
            ++p;
        }
    }
    return n;
}

const AvU8 kBmp[] = {'B', 'M'};
const AvU8 kGif[] = {'G', 'I', 'F', '8'};
const AvU8 kJpeg[] = {0xFF, 0xFF, 0xD8, 0xFF, 0xFF};
const AvU8 kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const AvU8 kMz[] = {'M', 'Z'};
const AvU8 kZm[] = {'Z', 'M'};
const AvU8 kDevice[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const AvU8 kOle2[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

const MagicEntry kFileMagic[] = {
    {kMagicImage, sizeof kBmp, kBmp},   {kMagicImage, sizeof kGif, kGif},   {kMagicImage, sizeof kJpeg, kJpeg},
    {kMagicImage, sizeof kPng, kPng},   {kMagicDevice, sizeof kDevice, kDevice}, {kMagicExe, sizeof kMz, kMz},
    {kMagicExe, sizeof kZm, kZm},       {kMagicOle2, sizeof kOle2, kOle2},
};

}  // namespace

AvU16 FindBytePattern(const AvU8* data, AvU16 dataLength, const AvU8* pattern, AvU16 patternLength) {
    if (!data || !pattern) return kPatternNotFound;
    // Escape pairs match one data byte each, so the data must hold as many
    // bytes as the pattern consumes, not as many as it stores.
    const AvU32 consumed = ConsumedLength(pattern, patternLength);
    if (consumed > dataLength) return kPatternNotFound;
    for (AvU32 start = 0; start + consumed <= dataLength; ++start)
        if (MatchesAt(data + start, pattern, patternLength)) return AvU16(start);
    return kPatternNotFound;
}

AvU32 ClassifyByMagic(const AvU8* data, const MagicEntry* table, AvU16 count) {
    if (!data || !table) return 0;
    // (A search of exactly the bytes the pattern consumes can only match at
    // their start.)
    for (int i = count - 1; i >= 0; --i) {
        const MagicEntry& e = table[i];
        if (e.pattern && MatchesAt(data, e.pattern, e.length)) return e.code;
    }
    return 0;
}

const MagicEntry* FileMagicTable(AvU16* count) {
    *count = AvU16(sizeof kFileMagic / sizeof kFileMagic[0]);
    return kFileMagic;
}

}  // namespace av
