/*
 * Pins down the job record's defaults, the limits on dates and times, the order in which CheckJob
 * applies its rules, and the fields JobsDiffer ignores. Tests that need a record build it with
 * MakeDefaultJob from a fixed clock reading, so no result depends on the real time. The rule test
 * breaks a valid record in a different way for each case, then compares both the code CheckJob
 * returns and the text JobCheckMessage has for that code.
 */
#include "job.h"

#include <gtest/gtest.h>

#include "test_fakes.h"

namespace av::sched {
namespace {

TEST(JobDefaults, DailyAudibleEnabledProgramJobStartingNow) {
    JobRecord job = MakeDefaultJob(test::At(1998, 12, 15, 14, 5, 33));
    EXPECT_EQ(job.frequency, kDays);
    EXPECT_EQ(job.mode, kProgramJob);
    EXPECT_EQ(job.runMode, kRunNormal);
    EXPECT_EQ(job.gap, 1);
    EXPECT_EQ(job.startYear, 1998);
    EXPECT_EQ(job.startMonth, 12);
    EXPECT_EQ(job.startDay, 15);
    EXPECT_EQ(job.startHour, 14);
    EXPECT_EQ(job.startMinute, 5);
    EXPECT_TRUE(job.program.empty() && job.parameters.empty() && job.description.empty());
    EXPECT_TRUE(job.audible);
    EXPECT_TRUE(job.enabled);
}

TEST(JobDates, ValidityTable) {
    // Fields stand in IsValidDate's own argument order: year, day, month. The rows fix the
    // accepted years at 1980 to 2099, so 1 January fails in 1979 and in 2100. 29 February passes
    // in 2000, a century year divisible by 400, but not in 1999.
    struct Case {
        int year, day, month;
        bool valid;
    } cases[] = {
        {1996, 29, 2, true},  {1999, 29, 2, false}, {1999, 31, 2, false}, {2000, 29, 2, true},
        {2100, 29, 2, false}, {1979, 1, 1, false},  {1980, 1, 1, true},   {2099, 31, 12, true},
        {2100, 1, 1, false},  {1998, 31, 4, false}, {1998, 30, 4, true},  {1998, 0, 1, false},
        {1998, 1, 0, false},  {1998, 1, 13, false}, {1998, 32, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidDate(c.year, c.day, c.month), c.valid) << c.day << "/" << c.month << "/" << c.year;
}

TEST(JobTimes, ValidityTable) {
    EXPECT_TRUE(IsValidTime(0, 0));
    // The minute comes first and the hour second, so this is 23:59, the last minute of the day.
    EXPECT_TRUE(IsValidTime(59, 23));
    EXPECT_FALSE(IsValidTime(0, 24));
    EXPECT_FALSE(IsValidTime(60, 0));
    EXPECT_FALSE(IsValidTime(-1, 0));
    EXPECT_FALSE(IsValidTime(0, -1));
}

// Several cases break two rules at once, and the expected code shows which is tested first. The
// date case also sets hour 24 yet must give kBadDate, and the time case also clears the program
// yet must give kBadTime.
TEST(JobCheck, FirstFailingRuleDecides) {
    JobRecord good = MakeDefaultJob(test::At(1998, 12, 15, 14, 5));
    good.program = "C:\\SCAN.EXE";
    good.description = "Scan";
    struct Case {
        const char* name;
        void (*change)(JobRecord&);
        JobCheck check;
        // Null means JobCheckMessage must return null. That holds for kNoMode and kBadFrequency as
        // well as kOk, so a missing message does not mean that the job passed.
        const char* message;
    } cases[] = {
        {"good", [](JobRecord&) {}, JobCheck::kOk, nullptr},
        {"mode 0", [](JobRecord& j) { j.mode = 0; j.gap = 0; }, JobCheck::kNoMode, nullptr},
        {"frequency 6", [](JobRecord& j) { j.frequency = 6; j.gap = 0; }, JobCheck::kBadFrequency, nullptr},
        {"frequency -1", [](JobRecord& j) { j.frequency = -1; }, JobCheck::kBadFrequency, nullptr},
        {"gap 0", [](JobRecord& j) { j.gap = 0; j.startDay = 0; }, JobCheck::kBadGap,
         "The gap must be between 1 and 100 only"},
        {"gap 101", [](JobRecord& j) { j.gap = 101; }, JobCheck::kBadGap, "The gap must be between 1 and 100 only"},
        {"date", [](JobRecord& j) { j.startDay = 31; j.startMonth = 2; j.startHour = 24; }, JobCheck::kBadDate,
         "Invalid date"},
        {"time", [](JobRecord& j) { j.startHour = 24; j.program.clear(); }, JobCheck::kBadTime, "Invalid time"},
        {"program", [](JobRecord& j) { j.program.clear(); j.description.clear(); }, JobCheck::kMissingProgram,
         "Missing program file name"},
        {"message", [](JobRecord& j) { j.mode = kMessageJob; j.program.clear(); }, JobCheck::kMissingMessage,
         "Missing message to display"},
        {"description", [](JobRecord& j) { j.description.clear(); }, JobCheck::kMissingDescription,
         "Missing description"},
        {"message without description", [](JobRecord& j) { j.mode = kMessageJob; j.description.clear(); },
         JobCheck::kOk, nullptr},
        {"unknown mode", [](JobRecord& j) { j.mode = 3; }, JobCheck::kBadMode, "Invalid job type"},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh copy, so one case's damage cannot reach the next.
        JobRecord job = good;
        c.change(job);
        JobCheck check = CheckJob(job);
        EXPECT_EQ(check, c.check) << c.name;
        const char* message = JobCheckMessage(check);
        if (c.message)
            EXPECT_STREQ(message, c.message) << c.name;
        else
            EXPECT_EQ(message, nullptr) << c.name;
    }
}

TEST(JobCompare, EnabledFlagAndSecondsDoNotCount) {
    JobRecord a = MakeDefaultJob(test::At(1998, 12, 15, 14, 5, 1));
    JobRecord b = a;
    b.enabled = false;
    b.seconds = 59;
    b.hundredths = 3;
    EXPECT_FALSE(JobsDiffer(a, b));
    // A single blank is enough to make the jobs differ, so the parameters are compared without
    // trimming.
    b.parameters = " ";
    EXPECT_TRUE(JobsDiffer(a, b));
}

}  // namespace
}  // namespace av::sched
