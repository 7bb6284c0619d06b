/*
 * Checks the exact texts of the job summary and the list row, then the page layout of the job
 * printout. The text tests change one record and one set of options step by step, so each
 * expectation rests on all the changes before it. The printout tests compare line positions, page
 * counts and page contents, using a font height and page height passed in rather than a real
 * printer.
 */
#include "job_text.h"

#include <gtest/gtest.h>

#include "job_print.h"
#include "test_fakes.h"

namespace av::sched {
namespace {

using test::At;

TEST(JobSummary, ProgramAndMessageJobs) {
    SchedulerOptions options;
    JobRecord job = MakeDefaultJob(At(1998, 12, 15, 14, 5));
    job.program = "C:\\SCAN.EXE";
    job.parameters = "/A";
    job.description = "Scan";
    // Untouched options give the day first and 24-hour time; the gap of 1, Days and "(Audible)"
    // come from the default job.
    EXPECT_EQ(FormatJobSummary(job, options), "Run:C:\\SCAN.EXE /A (Scan) 1 Days From: 15/12/1998  14:05 (Audible)");
    job.runMode = kRunHidden;
    job.frequency = kOneTime;
    job.audible = false;
    options.dateType = kMonthFirst;
    options.timeType = kTwelveHour;
    // The two blanks before "/A" are the marker's own and the summary's; the two before "One time"
    // stand where the gap is left out.
    EXPECT_EQ(FormatJobSummary(job, options),
              "Run:C:\\SCAN.EXE <Hidden>  /A (Scan)  One time From: 12/15/1998  02:05 PM");
    // The record still has its hidden run mode, parameters and description, and none of them may
    // show up in a message summary.
    job.mode = kMessageJob;
    job.program = "Hi";
    job.startHour = 12;
    job.frequency = kHours;
    job.gap = 6;
    EXPECT_EQ(FormatJobSummary(job, options), "Display message: Hi 6 Hours From: 12/15/1998  12:05 PM");
    job.startHour = 0;
    EXPECT_EQ(FormatJobSummary(job, options), "Display message: Hi 6 Hours From: 12/15/1998  12:05 AM");
}

TEST(JobRow, ColumnsAndImages) {
    SchedulerOptions options;
    JobRecord job = MakeDefaultJob(At(1998, 12, 15, 13, 30));
    job.program = "SCAN.EXE";
    job.runMode = kRunHidden;
    job.description = "Scan";
    job.parameters = "/A";
    job.enabled = false;
    JobRowTexts row = FormatJobRow(job, options);
    EXPECT_EQ(row.program, "SCAN.EXE<Hidden>");
    EXPECT_EQ(row.frequency, "1 Days");
    EXPECT_EQ(row.date, "15/12/1998");
    EXPECT_EQ(row.time, "13:30");
    // The job is still audible by default, so this also shows that the disabled image takes
    // precedence.
    EXPECT_EQ(row.image, 2);
    options.timeType = kTwelveHour;
    EXPECT_EQ(FormatJobRow(job, options).time, "01:30 Pm");
    job.startHour = 12;
    job.startMinute = 15;
    EXPECT_EQ(FormatJobRow(job, options).time, "12:15 Pm");
    job.startHour = 0;
    EXPECT_EQ(FormatJobRow(job, options).time, "12:15 Am");
    job.startHour = 11;
    EXPECT_EQ(FormatJobRow(job, options).time, "11:15 Am");
    job.enabled = true;
    EXPECT_EQ(FormatJobRow(job, options).image, 1);
    job.audible = false;
    EXPECT_EQ(FormatJobRow(job, options).image, 0);
    job.mode = kMessageJob;
    job.program = "Hello";
    job.frequency = kOneTime;
    row = FormatJobRow(job, options);
    EXPECT_EQ(row.description, "Hello");
    EXPECT_EQ(row.program, "*MESSAGE*");
    // The record still holds "/A"; the row has to leave it out for a message job.
    EXPECT_EQ(row.parameters, "");
    EXPECT_EQ(row.frequency, "One time");
}

TEST(JobPrintout, OnePagePerCopyWithEveryJob) {
    SchedulerOptions options;
    std::vector<JobRecord> jobs(3, MakeDefaultJob(At(1998, 12, 15, 14, 5)));
    // At the layout's own scale (a 22-unit font) the lines stand where
    // they always stood.
    std::vector<PrintPage> pages = LayOutJobPrintout(jobs, options, 2, kPrintFontHeight, 0);
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[1].size(), 3u);
    EXPECT_EQ(pages[1][2].x, 1);
    // Lines start at 29 and stand 28 units apart, so the third is at 29 + 2 * 28 = 85. The page
    // height of 0 sets no limit, which keeps all the jobs on one page.
    EXPECT_EQ(pages[1][2].y, 85);
    EXPECT_EQ(pages[1][2].text, FormatJobSummary(jobs[2], options));
    // An empty list still yields one blank page per copy.
    pages = LayOutJobPrintout({}, options, 2, kPrintFontHeight, 0);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].empty() && pages[1].empty());
}

// A 10-point font at the resolutions printers have: the lines keep the
// layout's proportions, so the next line always starts below the font.
TEST(JobPrintout, TheLineSpacingGrowsWithTheFont) {
    SchedulerOptions options;
    std::vector<JobRecord> jobs(3, MakeDefaultJob(At(1998, 12, 15, 14, 5)));
    for (int dpi : {96, 150, 300, 600, 1200, 2400}) {
        const int font = PrintFontHeight(kPrintFontPoints, dpi);
        // A point is 1/72 inch, so 10 points at 300 dpi are 41.67 units and the height has to be
        // 42, the nearest whole number.
        EXPECT_NEAR(font, kPrintFontPoints * dpi / 72.0, 0.5) << dpi;
        std::vector<PrintPage> pages = LayOutJobPrintout(jobs, options, 1, font, 0);
        ASSERT_EQ(pages.size(), 1u);
        const int step = pages[0][1].y - pages[0][0].y;
        EXPECT_EQ(pages[0][2].y - pages[0][1].y, step) << dpi;
        EXPECT_GE(step, font) << dpi;
        // The tolerance leaves room for rounding and little else. At 96 dpi the font is 13 units
        // high: a step of 17 gives 1.308 against 1.273 and passes, while 16 gives 1.231 and fails.
        EXPECT_NEAR(double(step) / font, 28.0 / 22.0, 0.04) << dpi;
    }
}

TEST(JobPrintout, ALongListGoesOnToTheNextPageOfItsCopy) {
    SchedulerOptions options;
    std::vector<JobRecord> jobs(10, MakeDefaultJob(At(1998, 12, 15, 14, 5)));
    for (size_t i = 0; i < jobs.size(); ++i) jobs[i].description = "Job " + std::to_string(i);
    // 22-unit lines every 28 units on a page 110 units high: three a page.
    std::vector<PrintPage> pages = LayOutJobPrintout(jobs, options, 2, kPrintFontHeight, 110);
    // Lines at 29, 57 and 85 fit, since 85 + 22 = 107; a fourth at 113 would end at 135. Ten jobs
    // therefore take pages of 3, 3, 3 and 1, four for each of the two copies.
    ASSERT_EQ(pages.size(), 8u);
    for (size_t p = 0; p < pages.size(); ++p) {
        const size_t expected = p % 4 == 3 ? 1u : 3u;
        ASSERT_EQ(pages[p].size(), expected) << p;
        for (const PrintLine& line : pages[p]) EXPECT_LE(line.y + kPrintFontHeight, 110);
    }
    // A continuation page starts again at the same top position as the first.
    EXPECT_EQ(pages[1][0].y, 29);
    // Page 3 ends the first copy and page 4 begins the second from job 0, so copies come out as
    // whole sets, not page by page.
    EXPECT_NE(pages[3][0].text.find("(Job 9)"), std::string::npos);
    EXPECT_NE(pages[4][0].text.find("(Job 0)"), std::string::npos);
}

}  // namespace
}  // namespace av::sched
