// Contexts: option words, memory figures, duplicates.
#include <gtest/gtest.h>

#include <cstring>

#include "context_ops.h"
#include "scaneng.h"

namespace {

// Exercises the exported context calls on real handles: how option words turn into option values,
// what the memory figures add up to, and which state a duplicate keeps, resets or gets afresh. The
// scoped wrapper makes and terminates the handle, so a failed ASSERT still releases it, while
// duplicates are freed by hand. Many checks read the context's fields directly, so a changed
// default, record size or buffer size has to be changed here as well.
struct Handle {
    AvBuffer* h = nullptr;
    Handle() { EXPECT_EQ(_DllAvInitialize(&h), 0); }
    ~Handle() {
        if (h) _DllAvTerminate(h);
    }
};

// One value for each option word from 0 to 16, so the keep and drop masks in words 17 and 18 are
// not touched by it. Word 3 is 2, which turns heuristics on. Words 6, 13, 7 and 8 (8, 20, 272 and
// 16) set the buffer sizes that the duplicate's memory test adds up.
AvU16 DesktopDefaults[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255};

TEST(Options, EngineDefaultsOfAFreshContext) {
    Handle e;
    const av::Options& o = e.h->opt;
    EXPECT_EQ(o.scanType, 1);
    EXPECT_EQ(o.objectCategories, 0);
    EXPECT_EQ(o.exclusionMask, 0x3F00);
    EXPECT_FALSE(o.heuristicsOn);
    EXPECT_EQ(o.dateTimeSize, 1);
    EXPECT_EQ(o.findRecordWord, 0);
    EXPECT_EQ(o.depthLimit, 16);
    EXPECT_EQ(o.memoryOptions, 1);
    EXPECT_EQ(o.maxRescans, 20);
    EXPECT_EQ(o.preCure, 255);
    EXPECT_EQ(o.engineOptions, 1);
    EXPECT_EQ(o.answerMemoCapacity, 20);
    EXPECT_EQ(o.reportMode, 0);
    EXPECT_EQ(o.postCure, 255);
    EXPECT_EQ(o.keepMask, 0x3F7F);
    EXPECT_EQ(o.dropMask, 0);
    EXPECT_EQ(e.h->engineVersion, 2216);
    EXPECT_EQ(e.h->engineDate, 9601);
}

// One word at a time: the value stored and what it becomes.
TEST(Options, EachWordIsTakenAsDocumented) {
    // The member pointer lets one loop check a different field for each row.
    struct Case {
        int word;
        AvU16 value;
        AvU16 av::Options::*field;
        AvU16 expected;
    };
    const Case cases[] = {
        {0, 0xFFFE, &av::Options::scanType, 2},
        {1, 1, &av::Options::objectCategories, 0x41},
        {1, 8, &av::Options::objectCategories, 8},
        {1, 0x47, &av::Options::objectCategories, 0x47},  // 0x40 already there stays 0x40
        {2, 0x0F, &av::Options::exclusionMask, 0x3000},
        {2, 0, &av::Options::exclusionMask, 0x3F00},
        {2, 0x01, &av::Options::exclusionMask, 0x3E00},
        {2, 0xFF, &av::Options::exclusionMask, 0xF000},  // bits above 0x3F00 are flipped in too
        {7, 272, &av::Options::findRecordWord, 272},
        {12, 0x8011, &av::Options::engineOptions, 0x8011},
        {17, 0x0100, &av::Options::keepMask, 0x0100},
        {18, 0x0200, &av::Options::dropMask, 0x0200},
    };
    for (const Case& c : cases) {
        // A fresh handle for each row keeps one row's value from reaching the next. The other
        // words are handed back as the handle holds them, so only the word under test changes.
        Handle e;
        AvU16 words[19];
        std::memcpy(words, e.h->opt.words, sizeof words);
        words[c.word] = c.value;
        ASSERT_EQ(_DllAvSetFlags(e.h, words, 19), 0);
        EXPECT_EQ(e.h->opt.*c.field, c.expected) << "word " << c.word << " = " << c.value;
    }
}

TEST(Options, LowByteWordsDropTheHighByte) {
    Handle e;
    AvU16 words[17] = {};
    // The low byte is the word's own index, so two words mixed up in the decoding would show: word
    // 6 is 0x1206 and must come out as 6.
    for (int i : {6, 8, 9, 10, 11, 13, 14, 15, 16}) words[i] = AvU16(0x1200 | i);
    ASSERT_EQ(_DllAvSetFlags(e.h, words, 17), 0);
    const av::Options& o = e.h->opt;
    EXPECT_EQ(o.dateTimeSize, 6);
    EXPECT_EQ(o.depthLimit, 8);
    EXPECT_EQ(o.memoryOptions, 9);
    EXPECT_EQ(o.maxRescans, 10);
    EXPECT_EQ(o.preCure, 11);
    EXPECT_EQ(o.answerMemoCapacity, 13);
    EXPECT_EQ(o.reportMode, 14);
    EXPECT_EQ(o.flag15, 15);
    EXPECT_EQ(o.postCure, 16);
}

TEST(Options, CountDecidesWhatChanges) {
    Handle e;
    // 17 words leave the keep and drop masks at their defaults.
    ASSERT_EQ(_DllAvSetFlags(e.h, DesktopDefaults, 17), 0);
    EXPECT_EQ(e.h->opt.keepMask, 0x3F7F);
    EXPECT_EQ(e.h->opt.dropMask, 0);
    EXPECT_TRUE(e.h->opt.heuristicsOn);
    EXPECT_EQ(e.h->opt.reportMode, 2);

    // 20 words: all 19 take effect, and the call says 60.
    AvU16 twenty[20];
    // Word 17 becomes 0x100 + 17 = 0x111 and word 18 becomes 0x112; the twentieth value, 0x113,
    // has no option to go to.
    for (int i = 0; i < 20; ++i) twenty[i] = AvU16(0x100 + i);
    EXPECT_EQ(_DllAvSetFlags(e.h, twenty, 20), AV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(e.h->opt.keepMask, 0x111);
    EXPECT_EQ(e.h->opt.dropMask, 0x112);

    // A short count leaves the later words alone.
    AvU16 one[1] = {2};
    EXPECT_EQ(_DllAvSetFlags(e.h, one, 1), 0);
    EXPECT_EQ(e.h->opt.scanType, 2);
    EXPECT_EQ(e.h->opt.dropMask, 0x112);
}

TEST(Options, MacroDetectionFollowsWordTwelveOfTheSameArray) {
    Handle e;
    AvU16 words[17] = {};
    words[3] = 2;
    words[12] = 0x40;
    ASSERT_EQ(_DllAvSetFlags(e.h, words, 17), 0);
    EXPECT_TRUE(e.h->opt.macroDetectionOn);
    // A count that ends before word 12 keeps the switch as it was.
    words[12] = 0;
    // Word 3 lies inside this count and word 12 does not, so the switch must not be worked out
    // again from the zero now in the array.
    ASSERT_EQ(_DllAvSetFlags(e.h, words, 5), 0);
    EXPECT_TRUE(e.h->opt.macroDetectionOn);
    ASSERT_EQ(_DllAvSetFlags(e.h, words, 13), 0);
    EXPECT_FALSE(e.h->opt.macroDetectionOn);
}

TEST(Options, BufferSizesUse32BitArithmetic) {
    av::Options o;
    av::SetDefaultOptions(o);
    o.findRecordWord = 272;
    EXPECT_EQ(av::WalkSlotSize(o), 276u);
    // 0xFFFF + 4 = 0x10003. In 16 bits the sum would wrap to 3 and the slots would be far too
    // small.
    o.findRecordWord = 0xFFFF;
    EXPECT_EQ(av::WalkSlotSize(o), 0x10003u);
    o.findRecordWord = 100;  // never below the 272-byte record
    EXPECT_EQ(av::WalkSlotSize(o), 276u);
    o.findRecordWord = 0;
    EXPECT_EQ(av::WalkSlotSize(o), 0u);
    o.dateTimeSize = 1;
    EXPECT_EQ(av::DateTimeAreaSize(o), 8u);
    o.dateTimeSize = 200;
    EXPECT_EQ(av::DateTimeAreaSize(o), 200u);
}

TEST(Memory, FreshContextCountsItselfAndItsWorkBuffer) {
    Handle e;
    // The global figure starts at 1, so the 0 expected below shows that the call wrote it.
    AvU32 own = 0, global = 1;
    _DllAvGetMemoryUsed(e.h, &own, &global);
    EXPECT_EQ(own, 13243u + 0x4200u);
    EXPECT_EQ(global, 0u);
}

TEST(Memory, DuplicateCountsOnlyItsOwnBuffers) {
    Handle e;
    ASSERT_EQ(_DllAvSetFlags(e.h, DesktopDefaults, 17), 0);
    AvBuffer* dup = nullptr;
    ASSERT_EQ(_DllAvDupAvBuffer(&dup, e.h), 0);
    AvU32 own = 0, global = 0;
    // The expected sum is 13243 + 16896 + 8 + 512 + 80 + 4416 + 8192 = 43347 bytes. The duplicate
    // has its scan buffers although the origin has loaded no data and so has none.
    _DllAvGetMemoryUsed(dup, &own, &global);
    // Context, work buffer, date/time area 8, two directory memories, the
    // answer memo 20 x 4, walk records 16 x 276, path stack 16 x 512.
    EXPECT_EQ(own, 13243u + 0x4200u + 8u + 512u + 80u + 16u * 276u + 16u * 512u);
    EXPECT_EQ(global, 0u);
    AvU32 originOwn = 0;
    _DllAvGetMemoryUsed(e.h, &originOwn, &global);
    EXPECT_EQ(originOwn, 13243u + 0x4200u);
    EXPECT_EQ(_DllAvFreeDupAvBuffer(dup), 0);
}

TEST(Memory, LargeWalkBuffersAreNotTruncated) {
    Handle e;
    AvU16 words[17];
    std::memcpy(words, DesktopDefaults, sizeof words);
    words[7] = 0xFFFF;  // 65,539-byte slots
    words[8] = 255;     // 255 levels: about 16.7 MB of walk records
    ASSERT_EQ(_DllAvSetFlags(e.h, words, 17), 0);
    AvBuffer* dup = nullptr;
    ASSERT_EQ(_DllAvDupAvBuffer(&dup, e.h), 0);
    EXPECT_EQ(dup->scan.walkSlotSize, 0x10003u);
    EXPECT_EQ(dup->scan.walkDepth, 255);
    ASSERT_NE(dup->scan.walkRecords, nullptr);
    // 255 x 65,539 - 1 = 16,712,444 is the last index of the walk records. A size cut to 16 bits
    // on the way would put this write outside the block.
    dup->scan.walkRecords[255u * 0x10003u - 1] = 1;  // the last byte is ours (ASan checks)
    ASSERT_NE(dup->scan.pathStack, nullptr);
    dup->scan.pathStack[255 * 512 - 1] = 1;
    _DllAvFreeDupAvBuffer(dup);
}

TEST(Duplicate, SharesNoMutableStateWithItsOrigin) {
    Handle e;
    ASSERT_EQ(_DllAvSetFlags(e.h, DesktopDefaults, 17), 0);
    ASSERT_EQ(_DllAvDllSetWindowHandle(e.h, 0, "C:\\DATA"), 0);
    // Non-zero values in the origin give the zeros expected of the duplicate a meaning.
    e.h->objectStatus = 0x101;
    e.h->virusFlags = 0x10;
    AvBuffer* dup = nullptr;
    ASSERT_EQ(_DllAvDupAvBuffer(&dup, e.h), 0);
    EXPECT_NE(dup->dll, e.h->dll);
    EXPECT_NE(dup->work, e.h->work);
    EXPECT_NE(dup->document, e.h->document);
    EXPECT_STREQ(dup->dll->dataDirectory, ".\\");  // not the origin's
    EXPECT_EQ(dup->objectStatus, 0);
    EXPECT_EQ(dup->virusFlags, 0);
    // Options and data file name start as the origin's and are then its own.
    EXPECT_EQ(dup->opt.reportMode, 2);
    ASSERT_EQ(_DllAvSetDataFileName(dup, "OTHER.DAT"), 0);
    EXPECT_STREQ(_DllAvGetDataFileName(e.h), "VIRSIG.DAT");
    AvU16 scanType[1] = {2};
    _DllAvSetFlags(dup, scanType, 1);
    // DesktopDefaults set the origin's word 0 to 0, so a 2 here would mean that both contexts
    // share their options.
    EXPECT_EQ(e.h->opt.scanType, 0);
    _DllAvFreeDupAvBuffer(dup);
}

TEST(Duplicate, InheritsTheWindowButNotTheDirectory) {
    Handle e;
    ASSERT_EQ(_DllAvDllSetWindowHandle(e.h, 0x1234, "C:\\AV"), 0);
    AvBuffer* dup = nullptr;
    ASSERT_EQ(_DllAvDupAvBuffer(&dup, e.h), 0);
    // No window was set on the duplicate itself, so this value can only have come from the origin.
    EXPECT_EQ(dup->dll->window, 0x1234u);
    EXPECT_EQ(dup->dll->messagesEnabled, 1);
    EXPECT_STREQ(dup->dll->dataDirectory, ".\\");
    _DllAvFreeDupAvBuffer(dup);
}

}  // namespace
