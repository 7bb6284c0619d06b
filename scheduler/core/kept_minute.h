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
// a job, before the first run (or the first tick after a held one).
//
// Beside it, key "Last minute alive" (same format): while a job's message
// box holds the minute timer, the scheduler writes there, once a minute, the
// minute it is still running. A scheduler ended meanwhile (procstop ends it
// outright, with no chance to log) leaves it behind: the next start logs
// every job due after the kept minute and up to that minute as missed.
//
// And key "Due, not run": while a job's box holds a tick, the runs of that
// tick still to come ("index@YYYY-MM-DD hh:mm", separated by ';'), deleted
// when the box closes; a scheduler ended meanwhile leaves them to be logged
// as missed at the next start.
#pragma once

#include <string>
#include <vector>

#include "environment.h"
#include "job.h"
#include "job_list.h"

namespace av::sched {

inline constexpr const char* kKeptMinuteSection = "Timer";
inline constexpr const char* kKeptMinuteKey = "Last minute checked";
inline constexpr const char* kAliveMinuteKey = "Last minute alive";
inline constexpr const char* kPendingRunsKey = "Due, not run";
// Characters of that list (about 500 runs).
inline constexpr size_t kPendingRunsMax = 16000;

std::string KeptMinuteFile(const std::string& jobFile);

// False when there is no kept minute or its value is not a valid one.
bool ReadKeptMinute(ProfileFiles& profiles, const std::string& jobFile, ClockReading& minute);
// False when the file could not be written.
bool WriteKeptMinute(ProfileFiles& profiles, const std::string& jobFile, const ClockReading& minute);

// The same for the minute the scheduler was last alive while a tick was
// held; Forget deletes the key.
bool ReadAliveMinute(ProfileFiles& profiles, const std::string& jobFile, ClockReading& minute);
bool WriteAliveMinute(ProfileFiles& profiles, const std::string& jobFile, const ClockReading& minute);
bool ForgetAliveMinute(ProfileFiles& profiles, const std::string& jobFile);

// The runs of a held tick still to come; entries that cannot be read are
// passed over.
bool WritePendingRuns(ProfileFiles& profiles, const std::string& jobFile, const std::vector<DueRun>& runs);
std::vector<DueRun> ReadPendingRuns(ProfileFiles& profiles, const std::string& jobFile);
bool ForgetPendingRuns(ProfileFiles& profiles, const std::string& jobFile);

}  // namespace av::sched
