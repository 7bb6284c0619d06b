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
// A job run late, after a gap of the minute timer (due_check.h), has
// " (ran late, due at 18:50)" behind its status; a job due in a longer gap
// gets one entry with the status "Missed (due at 18:50, not run)". The due
// time is written as the job's start time is in the summary: "%02d:%02d", or
// the 12-hour reading followed by " AM" or " PM" in 12-hour mode.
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
// The entry; `status` is the text after "Status: ".
std::string LogEntry(const ClockReading& now, const JobRecord& job, const std::string& status,
                     const SchedulerOptions& options);
std::string LogEntry(const ClockReading& now, const JobRecord& job, bool succeeded, const std::string& failure,
                     const SchedulerOptions& options);

// The status of a run: "Ok !" or the failure text, followed for a late run
// (`lateDue` given) by " (ran late, due at <time>)".
std::string RunStatus(bool succeeded, const std::string& failure, const ClockReading* lateDue,
                      const SchedulerOptions& options);
// "Missed (due at <time>, not run)".
std::string MissedStatus(const ClockReading& due, const SchedulerOptions& options);
// The due time of those statuses.
std::string DueTimeText(const ClockReading& due, const SchedulerOptions& options);

// Appends the entry (after the header when the file did not exist); false
// when the log cannot be written.
bool WriteJobLog(TextFiles& files, const ClockReading& now, const JobRecord& job, const std::string& status,
                 const SchedulerOptions& options);
bool WriteJobLog(TextFiles& files, const ClockReading& now, const JobRecord& job, bool succeeded,
                 const std::string& failure, const SchedulerOptions& options);

}  // namespace av::sched
