// The minute timer's latest checked minute, kept across restarts of the
// program, so that a job runs once in its due minute whatever stops and
// starts the scheduler meanwhile.
//
// It lives in a profile file of its own beside the job file: the job file's
// name with the extension ".TIM" in place of its own (or added, when it has
// none or has that one), so a bare job file name gives a bare name, which
// the profile functions put into the Windows directory as well. Section
// "Timer", key "Last minute checked", value "YYYY-MM-DD hh:mm" (24-hour).
// Only the scheduler writes that file, and only in a minute in which it runs
// a job, before the first run.
#pragma once

#include <string>

#include "environment.h"
#include "job.h"

namespace av::sched {

inline constexpr const char* kKeptMinuteSection = "Timer";
inline constexpr const char* kKeptMinuteKey = "Last minute checked";

std::string KeptMinuteFile(const std::string& jobFile);

// False when there is no kept minute or its value is not a valid one.
bool ReadKeptMinute(ProfileFiles& profiles, const std::string& jobFile, ClockReading& minute);
// False when the file could not be written.
bool WriteKeptMinute(ProfileFiles& profiles, const std::string& jobFile, const ClockReading& minute);

}  // namespace av::sched
