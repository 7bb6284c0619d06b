// The `JobLogFile`: a growing text file with one entry per job run. A new
// file starts with a header box 74 characters wide:
//
//   **************************************************************************
//   *                                                                        *
//   * zOrV AntiVirus Job Manager - Log file -                                *
//   * Version: 22.16  Date:01/12/1998                                        *
//   *                                                                        *
//   **************************************************************************
//   (an empty line)
//
// (the build date's day and month swapped with date type 1). Each entry:
//
//   Date: 15/12/1998    Time:14:05:00          (date type 0: day, month, year)
//   Date: 12/15/1998    Time: 14:05:00         (date type 1: month, day, year)
//   <FormatJobSummary>
//   Status: Ok !                               (or the failure text)
//   --------------------------------------------------------------------------
//
// The time is "%02d:%02d:%02d " in 24-hour mode, or the 12-hour reading
// followed by "  AM" or "  PM" (midnight 12 AM, noon 12 PM) in 12-hour mode.
// Lines end with CR LF, the text-mode line end of Windows.
#pragma once

#include <string>

#include "environment.h"
#include "job.h"
#include "options.h"

namespace av::sched {

inline constexpr int kLogWidth = 74;
inline constexpr const char* kLogLineEnd = "\r\n";
// The build identification of the About box and the log header.
inline constexpr int kVersionMajor = 22;
inline constexpr int kVersionMinor = 16;
inline constexpr const char* kBuildDate = "01/12/1998";  // day first

// The build date as shown: day first, or month first with date type 1.
std::string BuildDateText(const SchedulerOptions& options);
// "Version: 22.16".
std::string VersionText();

std::string LogHeader(const SchedulerOptions& options);
std::string LogEntry(const ClockReading& now, const JobRecord& job, bool succeeded, const std::string& failure,
                     const SchedulerOptions& options);

// Appends the entry (after the header when the file did not exist); false
// when the log cannot be written.
bool WriteJobLog(TextFiles& files, const ClockReading& now, const JobRecord& job, bool succeeded,
                 const std::string& failure, const SchedulerOptions& options);

}  // namespace av::sched
