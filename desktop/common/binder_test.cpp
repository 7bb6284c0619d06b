// Native tests of the binder's table and the option words, against the
// linked engine.
#include <gtest/gtest.h>

#include <vector>

#include "av_flags.h"
#include "context.h"
#include "engine_binder.h"
#include "engine_versions.h"

namespace av {
namespace {

// The order every host binds in.
const AvU16 kExpectedOrder[] = {2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16, 17,
                                18, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
                                10, 35, 36, 37, 38, 39, 57, 40, 54, 41, 42, 43, 44, 45, 55,
                                47, 50, 51, 53, 52, 60, 61, 63, 62, 56, 65, 66, 67};

// Stands in for a library: it records each ordinal asked for, in order, and refuses the one in
// `missing`. Zero refuses none, as 0 is not in the expected order.
struct FakeLibrary {
    std::vector<AvU16> asked;
    AvU16 missing = 0;
};

// Serves only as a non-null address; the binder test compares entries with null and never calls
// them.
void Dummy() {}

EngineProc ResolveFake(void* context, AvU16 ordinal) {
    FakeLibrary* lib = static_cast<FakeLibrary*>(context);
    lib->asked.push_back(ordinal);
    return ordinal == lib->missing ? nullptr : &Dummy;
}

TEST(EngineBinder, AsksInTheFixedOrderAndStopsAtAMissingOrdinal) {
    // This must stop the test on a mismatch, because the loop below indexes the expected table by
    // the export count.
    ASSERT_EQ(sizeof kExpectedOrder / sizeof kExpectedOrder[0], size_t(SCANENG_EXPORT_COUNT));
    for (size_t i = 0; i < SCANENG_EXPORT_COUNT; ++i) EXPECT_EQ(kEngineBindingOrder[i], kExpectedOrder[i]);

    FakeLibrary all;
    EngineBinding b;
    EXPECT_TRUE(BindEngineTable(b, ResolveFake, &all));
    EXPECT_EQ(b.boundCount, 58);
    EXPECT_EQ(all.asked, std::vector<AvU16>(std::begin(kExpectedOrder), std::end(kExpectedOrder)));

    FakeLibrary no67;
    no67.missing = 67;
    // The binding still holds the full table from the run above, so the null entry checked below
    // shows that a new bind clears old pointers. Ordinal 67 is the last in the order, hence 57
    // bound.
    EXPECT_FALSE(BindEngineTable(b, ResolveFake, &no67));
    EXPECT_EQ(b.boundCount, 57);
    EXPECT_EQ(b.missingOrdinal, 67);
    EXPECT_NE(b._DllAvSetDataFileName, nullptr);  // ordinal 66, fetched before
    EXPECT_EQ(b._DllAvGetDataFileName, nullptr);

    FakeLibrary no10;
    no10.missing = 10;
    EXPECT_FALSE(BindEngineTable(b, ResolveFake, &no10));
    // Ordinal 10 comes after two rows of 15 in the expected order, so 30 entries are bound before
    // the gap.
    EXPECT_EQ(b.boundCount, 30);
    // The refused ordinal is also the last one asked for: binding stops there and does not skip
    // ahead.
    EXPECT_EQ(no10.asked.back(), 10);
    EXPECT_NE(b._DllAvGetSomeVirusNameInfo, nullptr);  // 34, just before
    EXPECT_EQ(b._DllAvInitialize != nullptr, true);
    EXPECT_EQ(b._DllAvGetLocVirusName, nullptr);  // 35, after the gap
}

TEST(AvFlags, DefaultsReachTheEngine) {
    EngineBinding engine;
    ASSERT_TRUE(BindLinkedEngine(engine));
    AvBuffer* handle = nullptr;
    ASSERT_EQ(engine._DllAvInitialize(&handle), AV_OK);
    // Read before the flags are applied, so the comparison below can show that these two words
    // were left alone.
    AvU16 word17 = handle->opt.words[17], word18 = handle->opt.words[18];

    AvFlags* flags = nullptr;
    ASSERT_EQ(NewAvFlags(&flags), 0);
    for (AvU16 w : flags->words) EXPECT_EQ(w, 0);
    SetDefaultAvFlags(flags);
    const AvU16 expected[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(flags->words[i], expected[i]) << i;
    EXPECT_EQ(ApplyAvFlags(engine, handle, flags), 0);
    EXPECT_TRUE(handle->opt.heuristicsOn);
    EXPECT_EQ(handle->opt.reportMode, 2);
    EXPECT_EQ(handle->opt.preCure, 255);
    EXPECT_EQ(handle->opt.words[17], word17);  // only 17 words passed
    EXPECT_EQ(handle->opt.words[18], word18);

    AvFlags copy{};
    EXPECT_EQ(CopyAvFlags(&copy, flags), 0);
    // 272 is the one default that does not fit in a byte, so this would also catch a copy that
    // narrows the words.
    EXPECT_EQ(copy.words[7], 272);
    EXPECT_EQ(CopyAvFlags(nullptr, flags), -1);
    EXPECT_EQ(CopyAvFlags(&copy, nullptr), -1);
    EXPECT_EQ(ApplyAvFlags(engine, handle, nullptr), -1);
    // The empty binding has no flag operation, so the call must fail before it reaches the engine.
    EXPECT_EQ(ApplyAvFlags(EngineBinding{}, handle, flags), -1);  // nothing bound
    EXPECT_EQ(DeleteAvFlags(&flags), 0);
    EXPECT_EQ(flags, nullptr);
    // The variable is null by now; deleting again must succeed with nothing to free.
    EXPECT_EQ(DeleteAvFlags(&flags), 0);

    char ev[kVersionTextSize], dv[kVersionTextSize], ed[kVersionTextSize], dd[kVersionTextSize];
    EXPECT_TRUE(FormatEngineVersions(engine, handle, ev, dv, ed, dd, 0, 1));
    EXPECT_STREQ(ev, "22.16");
    EXPECT_STREQ(ed, "01/12/1998");
    EXPECT_TRUE(FormatEngineVersions(engine, handle, ev, dv, ed, dd, 2, 5));
    EXPECT_STREQ(ev, "20.16");
    EXPECT_STREQ(ed, "");
    // The buffer still holds "20.16" from the call before, so the empty text below shows that a
    // failed call clears it.
    EXPECT_FALSE(FormatEngineVersions(EngineBinding{}, handle, ev, dv, ed, dd, 0, 1));
    EXPECT_STREQ(ev, "");

    // The handle goes last, since the flag and version checks above all use it.
    EXPECT_EQ(engine._DllAvTerminate(handle), AV_OK);
}

}  // namespace
}  // namespace av
