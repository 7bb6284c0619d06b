// The texts a job is shown with: its one-line summary (the job log and the
// printout) and the six columns of its row in the Jobs list.
#pragma once

#include <string>

#include "job.h"
#include "options.h"

namespace av::sched {

// "Run:<program><marker> <parameters> (<description>) " for a program job
// (marker " <Minimized> ", " <Maximized> ", " <Hidden> " or nothing), or
// "Display message: <message> "; then the gap (not for One time), a blank,
// the frequency's name, " From: ", the start date "%02d/%02d/%04d  " (day
// first, or month first with date type 1), the start time ("%02d:%02d", or
// in 12-hour mode the 12-hour reading with " AM" or " PM": midnight is
// 12:mm AM, noon 12:mm PM), and " (Audible)" for an audible job.
std::string FormatJobSummary(const JobRecord& job, const SchedulerOptions& options);

// The Date and Time columns: "%02d/%02d/%04d" in the date type's order;
// "%02d:%02d", in 12-hour mode the 12-hour reading followed by " Am" or
// " Pm" (midnight 12:mm Am, noon 12:mm Pm).
std::string FormatDateColumn(const JobRecord& job, const SchedulerOptions& options);
std::string FormatTimeColumn(const JobRecord& job, const SchedulerOptions& options);

struct JobRowTexts {
    std::string description;  // the description, or a message job's message
    std::string frequency;    // "%d %s" gap and unit, or "One time"
    std::string date;
    std::string time;
    std::string program;      // "<file name><<run mode>>", or "*MESSAGE*"
    std::string parameters;   // empty for a message job
    int image = 0;            // 0 enabled silent, 1 enabled audible, 2 disabled
};
JobRowTexts FormatJobRow(const JobRecord& job, const SchedulerOptions& options);

}  // namespace av::sched
