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
    EXPECT_EQ(FormatJobSummary(job, options), "Run:C:\\SCAN.EXE /A (Scan) 1 Days From: 15/12/1998  14:05 (Audible)");
    job.runMode = kRunHidden;
    job.frequency = kOneTime;
    job.audible = false;
    options.dateType = kMonthFirst;
    options.timeType = kTwelveHour;
    EXPECT_EQ(FormatJobSummary(job, options),
              "Run:C:\\SCAN.EXE <Hidden>  /A (Scan)  One time From: 12/15/1998  02:05 PM");
    job.mode = kMessageJob;
    job.program = "Hi";
    job.startHour = 12;
    job.frequency = kHours;
    job.gap = 6;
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
    EXPECT_EQ(row.image, 2);
    options.timeType = kTwelveHour;
    EXPECT_EQ(FormatJobRow(job, options).time, "01:30 Pm");
    job.startHour = 12;
    job.startMinute = 15;
    EXPECT_EQ(FormatJobRow(job, options).time, "12:15 Am");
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
    EXPECT_EQ(row.parameters, "");
    EXPECT_EQ(row.frequency, "One time");
}

TEST(JobPrintout, OnePagePerCopyWithEveryJob) {
    SchedulerOptions options;
    std::vector<JobRecord> jobs(3, MakeDefaultJob(At(1998, 12, 15, 14, 5)));
    std::vector<PrintPage> pages = LayOutJobPrintout(jobs, options, 2);
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[1].size(), 3u);
    EXPECT_EQ(pages[1][2].x, 1);
    EXPECT_EQ(pages[1][2].y, 85);
    pages = LayOutJobPrintout({}, options, 2);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].empty() && pages[1].empty());
}

}  // namespace
}  // namespace av::sched
