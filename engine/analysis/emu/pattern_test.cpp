// Pattern search with wildcards and magic classification.
#include <gtest/gtest.h>

#include <vector>

#include "pattern.h"

namespace {

AvU16 Find(std::vector<AvU8> data, std::vector<AvU8> pattern) {
    return av::FindBytePattern(data.data(), AvU16(data.size()), pattern.data(), AvU16(pattern.size()));
}

TEST(FindBytePattern, EscapesAndEdges) {
    // The escape pair FF 00 stores two bytes but consumes one, so this three-byte pattern fits two
    // bytes of data.
    EXPECT_EQ(Find({0x00, 0x41}, {0xFF, 0x00, 0x41}), 0);       // wildcard, then 41
    EXPECT_EQ(Find({0x00, 0x41}, {0xFF, 0xFF, 0x41}), 0xFFFF);  // FF FF needs a data FF
    EXPECT_EQ(Find({0xFF, 0x41}, {0xFF, 0xFF, 0x41}), 0);
    // The pattern consumes five bytes and the data holds four, so the search gives up before it
    // compares anything.
    EXPECT_EQ(Find({1, 2, 3, 4}, {1, 2, 3, 4, 5}), 0xFFFF);      // longer than the data
    EXPECT_EQ(Find({9, 9, 1, 2, 3}, {1, 2, 3}), 2);
    // The partial match at offset 1 fails on the 7 and the search goes on from offset 2, so the
    // full match at 4 is still found.
    EXPECT_EQ(Find({9, 1, 2, 7, 1, 2, 3}, {1, 2, 3}), 4);
    EXPECT_EQ(Find({5, 6, 7}, {6, 0xFF}), 1);  // a lone FF at the end ends the pattern
}

TEST(ClassifyByMagic, LastMatchingEntryWins) {
    const AvU8 a[] = {'A'};
    const AvU8 ab[] = {'A', 'B'};
    // Both entries match "ABC". The search runs from the end of the table, so the longer pattern
    // must come later to win with 8.
    const av::MagicEntry table[] = {{7, 1, a}, {8, 2, ab}};
    const AvU8 data1[] = {'A', 'B', 'C'};
    const AvU8 data2[] = {'A', 'X', 'C'};
    const AvU8 data3[] = {'Q', 'B', 'C'};
    EXPECT_EQ(av::ClassifyByMagic(data1, table, 2), 8u);
    EXPECT_EQ(av::ClassifyByMagic(data2, table, 2), 7u);  // the first entry is consulted too
    EXPECT_EQ(av::ClassifyByMagic(data3, table, 2), 0u);
}

TEST(ClassifyByMagic, FileTable) {
    AvU16 n = 0;
    const av::MagicEntry* t = av::FileMagicTable(&n);
    struct Case {
        std::vector<AvU8> head;
        AvU32 code;
    };
    // ClassifyByMagic takes no data length, so each head holds eight bytes, as many as the longest
    // patterns (PNG and OLE2) consume. The last case differs from the device pattern only in its
    // fourth byte.
    const Case cases[] = {
        {{'M', 'Z', 0x90, 0, 3, 0, 0, 0}, av::kMagicExe},
        {{'Z', 'M', 0, 0, 0, 0, 0, 0}, av::kMagicExe},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0xC8, 0, 0}, av::kMagicDevice},
        {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, av::kMagicOle2},
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, av::kMagicImage},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0}, av::kMagicImage},
        {{0xE9, 0x10, 0x00, 0x90, 0, 0, 0, 0}, av::kMagicOther},
        {{0xFF, 0xFF, 0xFF, 0x00, 0, 0, 0, 0}, av::kMagicOther},
    };
    for (const Case& c : cases) EXPECT_EQ(av::ClassifyByMagic(c.head.data(), t, n), c.code) << int(c.head[0]);
}

}  // namespace
