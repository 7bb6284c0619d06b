// The exported interface: null arguments, names, versions.
#include <gtest/gtest.h>

#include <string>

#include "context.h"
#include "scaneng.h"

namespace {

// Pins down which code each entry gives for a null handle, since the entries do not agree on one.
TEST(Exports, NullArgumentsGiveTheDocumentedResults) {
    EXPECT_EQ(_DllAvInitialize(nullptr), AV_ERR_BAD_ARGUMENT);
    // The value 1 is merely a non-null pattern, so the null source is what gets refused; nothing
    // may read through it.
    AvBuffer* out = reinterpret_cast<AvBuffer*>(1);
    EXPECT_EQ(_DllAvDupAvBuffer(&out, nullptr), AV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(_DllAvDupAvBuffer(nullptr, nullptr), AV_ERR_BAD_ARGUMENT);
    // Freeing nothing counts as success.
    EXPECT_EQ(_DllAvFreeDupAvBuffer(nullptr), 0);
    EXPECT_EQ(_DllAvScanFile(nullptr, "X", AV_NO_FILE), AV_STATUS_SCAN_ERROR);
    EXPECT_EQ(_DllAvScanBoot(nullptr, 'A'), AV_STATUS_SCAN_ERROR);
    // The cast gives both sides the return type of the entry, which is wider than the AvU16 of
    // most others.
    EXPECT_EQ(_DllAvGetTotals(nullptr, 0), AvU32(AV_ERR_BAD_ARGUMENT));
    EXPECT_EQ(_DllAvCheckIntegrity(nullptr, AV_NO_FILE), AvU32(AV_ERR_BAD_ARGUMENT));
    EXPECT_EQ(_DllAvLoadData(nullptr), AV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(_DllAvUnloadData(nullptr), AV_ERR_BAD_ARGUMENT);
    AvU16 words[1] = {0};
    EXPECT_EQ(_DllAvSetFlags(nullptr, words, 1), AV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(_DllAvGetVirusFlags(nullptr), 0);
    EXPECT_EQ(_DllAvGetVirusName(nullptr), nullptr);
    EXPECT_EQ(_DllAvGetFileName(nullptr), nullptr);
    EXPECT_EQ(_DllAvGetDataFileName(nullptr), nullptr);
    EXPECT_EQ(_DllAvSetDataFileName(nullptr, "A"), AV_ERR_BAD_ARGUMENT);
    AvU16 v = 0, w = 0;
    EXPECT_EQ(_DllAvGetDatVersion(nullptr, nullptr, &v, &w), AV_ERR_BAD_ARGUMENT);
    // Every pointer is null here, so the refusal must come before any output is written.
    EXPECT_EQ(_DllAvGetVirusNameInfo(nullptr, AV_NO_FILE, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr),
              AV_ERR_BAD_ARGUMENT);
}

// The handle is valid throughout, so each refusal is due to the other argument.
TEST(Exports, NullOutputsOnAValidHandle) {
    AvBuffer* h = nullptr;
    ASSERT_EQ(_DllAvInitialize(&h), 0);
    EXPECT_EQ(_DllAvSetFlags(h, nullptr, 3), AV_ERR_BAD_ARGUMENT);
    AvU16 v = 0;
    EXPECT_EQ(_DllAvGetDatVersion(h, nullptr, &v, nullptr), AV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(_DllAvScanBoot(h, '@'), AV_STATUS_SCAN_ERROR);  // a letter below 'A'
    EXPECT_EQ(_DllAvSetDataFileName(h, nullptr), AV_ERR_BAD_ARGUMENT);
    _DllAvTerminate(h);
}

TEST(Exports, DataFileName) {
    AvBuffer* h = nullptr;
    ASSERT_EQ(_DllAvInitialize(&h), 0);
    EXPECT_STREQ(_DllAvGetDataFileName(h), "VIRSIG.DAT");
    EXPECT_EQ(_DllAvSetDataFileName(h, "ABCDEFGHIJ.DAT"), 0);  // 14 characters
    EXPECT_STREQ(_DllAvGetDataFileName(h), "ABCDEFGHIJ.DAT");
    EXPECT_EQ(_DllAvSetDataFileName(h, "ABCDEFGHIJK.DAT"), AV_ERR_FAILED);  // 15: refused
    // The refused name must not have disturbed the one set before it.
    EXPECT_STREQ(_DllAvGetDataFileName(h), "ABCDEFGHIJ.DAT");
    _DllAvTerminate(h);
}

TEST(Exports, EngineVersionsNeedAllFourOutputs) {
    AvBuffer* h = nullptr;
    ASSERT_EQ(_DllAvInitialize(&h), 0);
    // 7 matches none of the values expected below, so an output that was left alone can be told
    // from one that was written.
    AvU16 a = 7, b = 7, c = 7;
    _DllAvGetEngineVersions(h, &a, &b, &c, nullptr);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(c, 7);
    AvU16 d = 7;
    _DllAvGetEngineVersions(h, &a, &b, &c, &d);
    EXPECT_EQ(a, 2216);
    EXPECT_EQ(c, 9601);
    // No signature data is loaded in this test, and the data version and data date read 0.
    EXPECT_EQ(b, 0);
    EXPECT_EQ(d, 0);
    _DllAvTerminate(h);
}

TEST(Exports, FullErrorCodeReturnsTheStep) {
    AvBuffer* h = nullptr;
    ASSERT_EQ(_DllAvInitialize(&h), 0);
    // Set directly, as no scan runs here. The three values differ, so outputs swapped by mistake
    // would show.
    h->fullError = {0x100, 1, 9};
    AvU16 status = 0, second = 0;
    AvU8 step = 0;
    EXPECT_EQ(_DllAvGetFullErrorCode(h, &status, &second, &step), 9);
    EXPECT_EQ(status, 0x100);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(step, 9);
    _DllAvTerminate(h);
}

TEST(Exports, DataDirectoryIsBoundedAndNeverCut) {
    AvBuffer* h = nullptr;
    ASSERT_EQ(_DllAvInitialize(&h), 0);
    EXPECT_STREQ(h->dll->dataDirectory, ".\\");
    // The two lengths sit on either side of the limit: 254 characters are kept whole, and one more
    // is refused.
    std::string fits(254, 'd'), tooLong(255, 'd');
    _DllAvDllSetWindowHandle(h, 0, fits.c_str());
    EXPECT_EQ(std::string(h->dll->dataDirectory), fits);
    _DllAvDllSetWindowHandle(h, 0, tooLong.c_str());
    EXPECT_TRUE(h->dll->dataDirectoryTooLong);
    _DllAvDllSetWindowHandle(h, 0, nullptr);  // a null directory keeps what is there
    // The mark is still the one left by the 255-character call; a null directory must not clear
    // it.
    EXPECT_TRUE(h->dll->dataDirectoryTooLong);
    _DllAvTerminate(h);
}

TEST(Exports, HostInterfaceGetters) {
    AvBuffer* h = nullptr;
    ASSERT_EQ(_DllAvInitialize(&h), 0);
    int record = 0;
    EXPECT_EQ(_DllAvSetUIBuffer(h, &record), 0);
    EXPECT_EQ(_DllAvGetUIBuffer(h), &record);
    EXPECT_EQ(_DllAvPrintInDll(h), 0);
    // Word 12 is the last of 13, so the count must be 13 for it to reach the engine.
    AvU16 words[13] = {};
    words[12] = 0x8000;
    _DllAvSetFlags(h, words, 13);
    EXPECT_EQ(_DllAvPrintInDll(h), 1);
    _DllAvDllEnableDisableMessages(h, 0);
    EXPECT_EQ(h->dll->messagesEnabled, 0);
    _DllAvTerminate(h);
}

}  // namespace
