/*
 * Checks the hand-off functions with literal paths and in-memory records, without touching a disk.
 * The request test covers refusals and the exact length limit, the path test runs tables of typed
 * and shown forms, and the options test compares the scheduled record with the defaults it is
 * built from.
 */
#include "scan_job_handoff.h"

#include <gtest/gtest.h>

#include <cstring>

namespace av::desk {
namespace {

// The trailing backslash is required: ResolveJobPath puts this text directly before a name, and
// ShownJobPath compares it with a path cut just after its last backslash.
constexpr const char* kDir = "C:\\ZORV\\";

TEST(ScanJobHandoff, RequestValueAndRefusedPaths) {
    std::string value;
    ASSERT_TRUE(MakeScanJobRequest("C:\\ZORV\\SCANDESK.EXE", "C:\\ZORV\\SCHEDULE.SCL", "D:\\JOBS\\NIGHT.OPT", value));
    EXPECT_EQ(value, "C:\\ZORV\\SCANDESK.EXE*C:\\ZORV\\SCHEDULE.SCL*D:\\JOBS\\NIGHT.OPT");

    // The scheduler splits at asterisks and reads at most 999 characters, so
    // these would hand over other files than the ones chosen.
    const std::string longPath = "C:\\" + std::string(990, 'A');
    struct Case {
        std::string program, list, options;
    };
    // Each row breaks one rule: an asterisk inside a path, a path that is only an asterisk, an
    // empty list, an empty program, and excess length. The last adds up to 20 + 993 + 8 characters
    // and 2 separators, 1023 in all.
    const Case refused[] = {
        {"C:\\ZORV\\SCANDESK.EXE", "C:\\A*B.SCL", "C:\\X.OPT"},
        {"C:\\ZORV\\SCANDESK.EXE", "C:\\A.SCL", "*"},
        {"C:\\ZORV\\SCANDESK.EXE", "", "C:\\X.OPT"},
        {"", "C:\\A.SCL", "C:\\X.OPT"},
        {"C:\\ZORV\\SCANDESK.EXE", longPath, "C:\\X.OPT"},
    };
    for (const Case& c : refused) {
        // The old text shows that a refusal also clears the output, so a caller cannot send an
        // earlier request by mistake.
        value = "stale";
        EXPECT_FALSE(MakeScanJobRequest(c.program, c.list, c.options, value)) << c.list << " " << c.options;
        EXPECT_TRUE(value.empty());
    }
    // Exactly 999 characters still fit.
    const std::string program = "C:\\" + std::string(999 - 3 - 2 - 8 - 8, 'P');
    // The program path has 3 + 978 = 981 characters; two paths of 8 and two separators bring the
    // value to 999.
    ASSERT_TRUE(MakeScanJobRequest(program, "C:\\A.SCL", "C:\\B.OPT", value));
    EXPECT_EQ(value.size(), 999u);
}

TEST(ScanJobHandoff, PathsAsTypedAndAsShown) {
    struct Resolve {
        const char* typed;
        const char* path;
    };
    // A backslash or colon anywhere stops the directory from being added, so "SUB\NIGHT.OPT" stays
    // relative.
    const Resolve resolve[] = {
        {"SCHEDULE.OPT", "C:\\ZORV\\SCHEDULE.OPT"},
        {"   NIGHT.OPT", "C:\\ZORV\\NIGHT.OPT"},  // leading blanks dropped
        {"D:NIGHT.OPT", "D:NIGHT.OPT"},           // a drive letter: taken as it is
        {"SUB\\NIGHT.OPT", "SUB\\NIGHT.OPT"},
        {"   ", ""},
        {"", ""},
    };
    for (const Resolve& r : resolve) EXPECT_EQ(ResolveJobPath(r.typed, kDir), r.path) << r.typed;

    struct Shown {
        const char* path;
        const char* shown;
    };
    // Besides a match in either case, the rows cover a deeper directory, a different one, and a
    // name without a backslash, which comes back unchanged.
    const Shown shown[] = {
        {"C:\\ZORV\\SCHEDULE.SCL", "SCHEDULE.SCL"},
        {"c:\\zorv\\schedule.scl", "schedule.scl"},  // compared without regard to case
        {"C:\\ZORV\\SUB\\A.SCL", "C:\\ZORV\\SUB\\A.SCL"},
        {"C:\\OTHER\\A.SCL", "C:\\OTHER\\A.SCL"},
        {"A.SCL", "A.SCL"},
    };
    for (const Shown& s : shown) EXPECT_EQ(ShownJobPath(s.path, kDir), s.shown) << s.path;
}

TEST(ScanJobHandoff, ScheduledOptionsPresetsAndReportDirectory) {
    OptionsRecord defaults, scheduled;
    // Both records get the same directory and last argument, so only the presets can make them
    // differ.
    SetDefaultOptions(defaults, kDir, 1);
    MakeScheduledScanOptions(scheduled, kDir, 1);
    EXPECT_EQ(scheduled.virusAction, kVirusReport);
    EXPECT_EQ(scheduled.cannotHandleAction, kCannotIgnore);
    EXPECT_EQ(scheduled.reportTo, kReportToFile);
    EXPECT_STREQ(scheduled.reportFileName, "SCANNER.LOG");
    // MakeScheduledScanOptions does not set the directory, name mode or append choice itself;
    // these checks pin the defaults it relies on.
    EXPECT_STREQ(scheduled.reportDirectory, "C:\\ZORV");
    EXPECT_EQ(scheduled.reportNameMode, kReportNameGiven);
    EXPECT_EQ(scheduled.existingReport, kReportAppend);

    // Everything else is the built-in defaults.
    scheduled.virusAction = defaults.virusAction;
    scheduled.cannotHandleAction = defaults.cannotHandleAction;
    scheduled.reportTo = defaults.reportTo;
    // The whole field is copied, not just the text, so bytes after the terminator cannot upset the
    // comparison below.
    std::memcpy(scheduled.reportFileName, defaults.reportFileName, sizeof scheduled.reportFileName);
    uint8_t a[kOptionsRecordSize], b[kOptionsRecordSize];
    // The encoded bytes are compared because padding inside the structs could hold arbitrary
    // values.
    EncodeOptionsRecord(defaults, a);
    EncodeOptionsRecord(scheduled, b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);

    OptionsRecord rec = defaults;
    EXPECT_FALSE(FillEmptyReportDirectory(rec, "D:\\ELSE\\"));
    EXPECT_STREQ(rec.reportDirectory, "C:\\ZORV");
    // Clearing the first byte is enough to make the directory count as empty, although the old
    // characters still follow it.
    rec.reportDirectory[0] = 0;
    EXPECT_TRUE(FillEmptyReportDirectory(rec, "D:\\ELSE\\"));
    EXPECT_STREQ(rec.reportDirectory, "D:\\ELSE");
}

}  // namespace
}  // namespace av::desk
