#include "editor_fields.h"

#include <gtest/gtest.h>

#include "test_fakes.h"

namespace av::sched {
namespace {

using test::At;

TEST(EditorFields, TwelveHourNoonRoundTripsAndPmNoonIsRefused) {
    SchedulerOptions options;
    options.timeType = kTwelveHour;
    JobRecord job = MakeDefaultJob(At(1999, 1, 1, 12, 0));
    job.program = "C:\\A.EXE";
    job.description = "A";
    EditorFields f;
    ShowJobInFields(job, options, At(2000, 1, 1), f);
    EXPECT_EQ(f.hour, "12");
    EXPECT_EQ(f.amPm, "Am");
    EXPECT_EQ(ReadJobFromFields(f, options, At(2000, 1, 1)).startHour, 12);
    f.amPm = "Pm";
    JobRecord back = ReadJobFromFields(f, options, At(2000, 1, 1));
    EXPECT_EQ(back.startHour, 24);
    EXPECT_EQ(CheckJob(back), JobCheck::kBadTime);
}

TEST(EditorFields, InvalidValuesShowAsDefaultsAndDisabledJobsSaveEnabled) {
    SchedulerOptions options;
    JobRecord job;
    job.frequency = 9;
    job.gap = 0;
    job.startDay = 31;
    job.startMonth = 2;
    job.startHour = 24;
    job.enabled = false;
    EditorFields f;
    ShowJobInFields(job, options, At(2001, 7, 4, 9, 8), f);
    EXPECT_EQ(f.frequencyIndex, kDays);
    EXPECT_EQ(f.every, "1");
    EXPECT_EQ(f.day + "/" + f.month + "/" + f.year, "04/07/2001");
    EXPECT_EQ(f.hour + ":" + f.minute, "09:08");
    EXPECT_TRUE(ReadJobFromFields(f, options, At(2001, 7, 4)).enabled);
}

TEST(EditorFields, MessageJobKeepsTheProgramFields) {
    SchedulerOptions options;
    EditorFields f;
    f.parameters = "keep";
    f.description = "keep";
    JobRecord job = MakeDefaultJob(At(1999, 1, 1));
    job.mode = kMessageJob;
    job.program = "Hi";
    ShowJobInFields(job, options, At(1999, 1, 1), f);
    EXPECT_TRUE(f.messageMode);
    EXPECT_EQ(f.description, "keep");
    JobRecord back = ReadJobFromFields(f, options, At(1999, 1, 1));
    EXPECT_EQ(back.mode, kMessageJob);
    EXPECT_EQ(back.description, "");
}

TEST(EditorNumbers, LeavingAFieldNormalizesIt) {
    struct Case {
        const char* text;
        int width;
        Arrows arrows;
        const char* result;
    } cases[] = {
        {"13", 2, {0, 13, 0}, "01"},     {"1975", 4, {1979, 2101, 0}, "1980"}, {"7", 2, {0, 32, 0}, "07"},
        {"123", 2, {-1, 24, 0}, "12"},   {"", 2, {-1, 60, 0}, "00"},           {"2100", 4, {1979, 2101, 0}, "2100"},
        {"99999999999999", 4, {1979, 2101, 0}, "1980"},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeNumberField(c.text, c.width, c.arrows), c.result) << c.text;
}

TEST(EditorNumbers, ArrowsWrapRound) {
    Arrows hour{-1, 24, -1};
    EXPECT_EQ(StepUpDown(hour, false), "23");
    Arrows minute{-1, 60, 60};
    EXPECT_EQ(StepUpDown(minute, true), "00");
    Arrows day{0, DayArrowsMaximum(2, 1999), 29};
    EXPECT_EQ(day.max, 29);
    EXPECT_EQ(StepUpDown(day, true), "01");
    EXPECT_EQ(DayArrowsMaximum(2, 2000), 30);
    Arrows year{1979, 2101, 1985};
    EXPECT_EQ(StepUpDown(year, true), "1985");
}

TEST(EditorNumbers, TwelveHourFolding) {
    std::string hour = "15", amPm = "Am";
    int position = 15;
    EXPECT_TRUE(FoldTwelveHour(hour, amPm, position));
    EXPECT_EQ(hour, "03");
    EXPECT_EQ(amPm, "Pm");
    hour = "0";
    EXPECT_TRUE(FoldTwelveHour(hour, amPm, position));
    EXPECT_EQ(hour, "12");
    EXPECT_EQ(amPm, "Am");
    hour = "11";
    EXPECT_FALSE(FoldTwelveHour(hour, amPm, position));
    EXPECT_TRUE(IsNumberFieldKey('7') && IsNumberFieldKey(8) && IsNumberFieldKey(' ') && IsNumberFieldKey('.'));
    EXPECT_FALSE(IsNumberFieldKey('a') || IsNumberFieldKey('-'));
}

TEST(EditorDrop, ProgramsAndLinks) {
    JobRecord base = MakeDefaultJob(At(1999, 1, 1));
    JobRecord exe = JobFromDroppedFile("C:\\TOOLS\\CLEAN.EXE", "", base);
    EXPECT_EQ(exe.program, "C:\\TOOLS\\CLEAN.EXE");
    EXPECT_EQ(exe.description, "CLEAN");
    JobRecord link = JobFromDroppedFile("C:\\Desk\\Scan Now.lnk", "C:\\AV\\SCANDESK.EXE", base);
    EXPECT_EQ(link.program, "C:\\AV\\SCANDESK.EXE");
    EXPECT_EQ(link.description, "Scan Now");
    JobRecord broken = JobFromDroppedFile("C:\\Desk\\Gone.LNK", "", base);
    EXPECT_EQ(broken.program, "Gone");
    EXPECT_EQ(JobFromDroppedFile(std::string(600, 'p'), "", base).program.size(), kJobTextMax);
}

}  // namespace
}  // namespace av::sched
