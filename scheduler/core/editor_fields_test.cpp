/*
 * Checks the editor's field rules with fixed clock readings in place of the system clock. The
 * first tests send jobs through the fields and back, judging some results with CheckJob. The later
 * ones drive the number fields, the arrows, the 12-hour clock and dropped files directly, mostly
 * from tables of input and expected result. Each test builds its own data, so their order does not
 * matter.
 */
#include "editor_fields.h"

#include <gtest/gtest.h>

#include "test_fakes.h"

namespace av::sched {
namespace {

using test::At;

// Every hour of the day shows on the 12-hour clock and reads back as
// itself; midnight is 12 Am and noon 12 Pm.
TEST(EditorFields, TwelveHourModeHoldsEveryHourOfTheDay) {
    SchedulerOptions options;
    options.timeType = kTwelveHour;
    // Indexed by the hour of the day, so entry 0 is midnight and entry 12 is noon.
    const char* shown[24][2] = {{"12", "Am"}, {"01", "Am"}, {"02", "Am"}, {"03", "Am"}, {"04", "Am"}, {"05", "Am"},
                                {"06", "Am"}, {"07", "Am"}, {"08", "Am"}, {"09", "Am"}, {"10", "Am"}, {"11", "Am"},
                                {"12", "Pm"}, {"01", "Pm"}, {"02", "Pm"}, {"03", "Pm"}, {"04", "Pm"}, {"05", "Pm"},
                                {"06", "Pm"}, {"07", "Pm"}, {"08", "Pm"}, {"09", "Pm"}, {"10", "Pm"}, {"11", "Pm"}};
    for (int hour = 0; hour < 24; ++hour) {
        JobRecord job = MakeDefaultJob(At(1999, 1, 1, hour, 30));
        // The default job has no texts, and CheckJob would refuse it for a missing program or
        // description before reaching kOk.
        job.program = "C:\\A.EXE";
        job.description = "A";
        EditorFields f;
        ShowJobInFields(job, options, At(2000, 1, 1), f);
        EXPECT_EQ(f.hour, shown[hour][0]) << hour;
        EXPECT_EQ(f.amPm, shown[hour][1]) << hour;
        JobRecord back = ReadJobFromFields(f, options, At(2000, 1, 1));
        EXPECT_EQ(back.startHour, hour);
        EXPECT_EQ(CheckJob(back), JobCheck::kOk) << hour;
    }
}

// What the hour field holds, with the caption, stands for on saving.
TEST(EditorFields, TwelveHourFieldsReadAsHoursOfTheDay) {
    struct Case {
        const char* hour;
        const char* amPm;
        long long stored;
    } cases[] = {
        {"12", "Am", 0}, {"12", "Pm", 12}, {"00", "Am", 0}, {"00", "Pm", 0}, {"01", "Am", 1},
        {"11", "Pm", 23}, {"15", "Am", 15}, {"15", "Pm", 15}, {"23", "Am", 23}, {"24", "Am", 24},
    };
    for (const Case& c : cases) EXPECT_EQ(TwelveHourFieldToHour(std::stoll(c.hour), c.amPm), c.stored) << c.hour << c.amPm;
    SchedulerOptions options;
    options.timeType = kTwelveHour;
    EditorFields f;
    // CheckJob reports the first rule that fails, and gap and date come before the time. These
    // fields are therefore valid, so that only the hour can decide the result.
    f.every = "1";
    f.day = "01";
    f.month = "01";
    f.year = "1999";
    f.minute = "00";
    f.program = "C:\\A.EXE";
    f.description = "A";
    // 24 is not on the 12-hour clock and passes through unchanged, which lets the time rule refuse
    // it.
    f.hour = "24";
    EXPECT_EQ(CheckJob(ReadJobFromFields(f, options, At(2000, 1, 1))), JobCheck::kBadTime);
}

TEST(EditorFields, InvalidValuesShowAsDefaultsAndDisabledJobsSaveEnabled) {
    SchedulerOptions options;
    JobRecord job;
    job.frequency = 9;
    job.gap = 0;
    // 31 February makes the whole date invalid although each number is possible alone, so day,
    // month and year must all come from the clock.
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
    // The fields carry no enabled flag, so a job that was disabled comes back enabled.
    EXPECT_TRUE(ReadJobFromFields(f, options, At(2001, 7, 4)).enabled);
}

// Showing a message job leaves the old parameters and description in the fields, but reading it
// back must not store them in the record.
TEST(EditorFields, MessageJobKeepsTheProgramFields) {
    SchedulerOptions options;
    EditorFields f;
    f.parameters = "keep";
    f.description = "keep";
    JobRecord job = MakeDefaultJob(At(1999, 1, 1));
    job.mode = kMessageJob;
    // For a message job the program text is the message itself.
    job.program = "Hi";
    ShowJobInFields(job, options, At(1999, 1, 1), f);
    EXPECT_TRUE(f.messageMode);
    EXPECT_EQ(f.description, "keep");
    JobRecord back = ReadJobFromFields(f, options, At(1999, 1, 1));
    EXPECT_EQ(back.mode, kMessageJob);
    EXPECT_EQ(back.description, "");
}

// The limits are exclusive: 13 with a maximum of 13 falls back to 1, while 2100 with a maximum of
// 2101 stays. An empty minute field becomes 00. The fourteen nines are cut to 9999, which is
// beyond the last year and gives 1980.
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
    // The position is already on the stop, as the arrows move before StepUpDown is called: -1
    // going down becomes 24 - 1 = 23.
    Arrows hour{-1, 24, -1};
    EXPECT_EQ(StepUpDown(hour, false), "23");
    Arrows minute{-1, 60, 60};
    EXPECT_EQ(StepUpDown(minute, true), "00");
    // February 1999 has 28 days, so the maximum is 29, and a position of 29 going up wraps to 1.
    Arrows day{0, DayArrowsMaximum(2, 1999), 29};
    EXPECT_EQ(day.max, 29);
    EXPECT_EQ(StepUpDown(day, true), "01");
    EXPECT_EQ(DayArrowsMaximum(2, 2000), 30);
    // Between the stops the position stays as it is, which shows that StepUpDown does not step by
    // itself.
    Arrows year{1979, 2101, 1985};
    EXPECT_EQ(StepUpDown(year, true), "1985");
}

TEST(EditorNumbers, TwelveHourFolding) {
    struct Case {
        const char* typed;
        const char* amPm;
        bool changed;
        const char* hour;
        const char* amPmAfter;
    } cases[] = {
        {"15", "Am", true, "03", "Pm"},  // 13..23 set Pm, never flip it
        {"15", "Pm", true, "03", "Pm"},
        {"13", "Am", true, "01", "Pm"},
        {"23", "Pm", true, "11", "Pm"},
        {"00", "Pm", true, "12", "Am"},  // midnight
        {"0", "Am", true, "12", "Am"},
        {"12", "Pm", false, "12", "Pm"},
        {"12", "Am", false, "12", "Am"},
        {"11", "Am", false, "11", "Am"},
    };
    for (const Case& c : cases) {
        std::string hour = c.typed, amPm = c.amPm;
        // No folded hour gives -7, so a position that was not written would show up.
        int position = -7;
        EXPECT_EQ(FoldTwelveHour(hour, amPm, position), c.changed) << c.typed << c.amPm;
        EXPECT_EQ(hour, c.hour) << c.typed << c.amPm;
        EXPECT_EQ(amPm, c.amPmAfter) << c.typed << c.amPm;
        if (c.changed) {
            // The arrows get the number shown, not the hour of the day: 15 folds to position 3.
            EXPECT_EQ(position, std::stoi(c.hour));
        }
    }
    EXPECT_TRUE(IsNumberFieldKey('7') && IsNumberFieldKey(8) && IsNumberFieldKey(' ') && IsNumberFieldKey('.'));
    EXPECT_FALSE(IsNumberFieldKey('a') || IsNumberFieldKey('-'));
}

// Each step goes through the hour of the day: 11 Pm is 23, and one up is 24 % 24 = 0, shown as 12
// Am. 99 is no hour, so it counts as midnight and one up gives 01 Am.
TEST(EditorNumbers, TwelveHourArrowsStepTheClock) {
    struct Case {
        const char* hour;
        const char* amPm;
        bool up;
        const char* hourAfter;
        const char* amPmAfter;
    } cases[] = {
        {"11", "Am", true, "12", "Pm"}, {"12", "Pm", true, "01", "Pm"}, {"11", "Pm", true, "12", "Am"},
        {"12", "Am", true, "01", "Am"}, {"12", "Am", false, "11", "Pm"}, {"01", "Am", false, "12", "Am"},
        {"12", "Pm", false, "11", "Am"}, {"00", "Am", true, "01", "Am"}, {"99", "Am", true, "01", "Am"},
    };
    for (const Case& c : cases) {
        std::string hour = c.hour, amPm = c.amPm;
        int position = 0;
        StepTwelveHour(hour, amPm, c.up, position);
        EXPECT_EQ(hour, c.hourAfter) << c.hour << c.amPm << c.up;
        EXPECT_EQ(amPm, c.amPmAfter) << c.hour << c.amPm << c.up;
        EXPECT_EQ(position, std::stoi(c.hourAfter));
    }
}

TEST(EditorDrop, ProgramsAndLinks) {
    JobRecord base = MakeDefaultJob(At(1999, 1, 1));
    JobRecord exe = JobFromDroppedFile("C:\\TOOLS\\CLEAN.EXE", "", base);
    EXPECT_EQ(exe.program, "C:\\TOOLS\\CLEAN.EXE");
    EXPECT_EQ(exe.description, "CLEAN");
    // The lower-case extension must be recognised too, and the program comes from the target while
    // the description comes from the link's own name.
    JobRecord link = JobFromDroppedFile("C:\\Desk\\Scan Now.lnk", "C:\\AV\\SCANDESK.EXE", base);
    EXPECT_EQ(link.program, "C:\\AV\\SCANDESK.EXE");
    EXPECT_EQ(link.description, "Scan Now");
    // With an empty target the link's bare name has to serve as the program.
    JobRecord broken = JobFromDroppedFile("C:\\Desk\\Gone.LNK", "", base);
    EXPECT_EQ(broken.program, "Gone");
    EXPECT_EQ(JobFromDroppedFile(std::string(600, 'p'), "", base).program.size(), kJobTextMax);
}

}  // namespace
}  // namespace av::sched
