// Running one job: the alarm, then the message box or the program, then the
// failure box and the log entry.
//
// A program is started from the command line
//     "<program>" <parameters>
// (the program's path in double quotes, one blank, the parameters exactly as
// the job's author typed them; the blank stands also without parameters),
// with CreateProcess and no shell. The quotes keep a path with blanks in one
// piece; a program text that itself holds a double quote (or a control
// character) cannot be quoted and is refused: the run fails as a program
// that cannot be started. The runner does not wait for the program.
#pragma once

#include <string>

#include "environment.h"
#include "job.h"
#include "options.h"

namespace av::sched {

// Beep of an audible job, repeated alarm - 1 times.
inline constexpr unsigned kBeepHz = 1000;
inline constexpr unsigned kBeepMs = 1000;
// Message-box styles of a job's message and of a failure: information or
// exclamation icon, system-modal.
inline constexpr unsigned kJobMessageStyle = 0x1040;  // MB_ICONINFORMATION | MB_SYSTEMMODAL
inline constexpr unsigned kJobFailureStyle = 0x1030;  // MB_ICONEXCLAMATION | MB_SYSTEMMODAL
inline constexpr const char* kMessageFailure = "Not enought memory to display message";
inline constexpr const char* kStartFailureTail = "failed. (File missing or not enought memory)";

// The show command of a run mode: SW_SHOWMINIMIZED (2), SW_SHOWMAXIMIZED
// (3), SW_HIDE (0), else SW_SHOWNORMAL (1).
int ShowCommandFor(int runMode);

// The command line of a program job; false (and `out` empty) when the
// program text cannot be quoted safely.
bool BuildCommandLine(const JobRecord& job, std::string& out);

// "<file name> failed. (File missing or not enought memory)", the file name
// being the text after the program's last backslash (the whole text when it
// has none).
std::string StartFailureText(const JobRecord& job);

struct RunResult {
    bool succeeded = false;
    std::string failure;     // empty on success
    bool logFailed = false;  // the log entry could not be written
};

// Runs the job as RunJob does; the log entry goes through `files` when the
// option asks for it, stamped with the clock's reading. A log entry that
// cannot be written is reported in the result, not shown: the caller tells
// the user once, not at every run. A job run late, after a gap of the minute
// timer, names the minute it was due (`lateDue`); its log entry says so.
RunResult RunJob(const JobRecord& job, const SchedulerOptions& options, JobActions& actions, TextFiles& files,
                 Clock& clock, const ClockReading* lateDue = nullptr);

// The log entry of a job that was due in a long gap of the minute timer and
// is not run (when the option asks for a log); false when the log cannot be
// written.
bool LogMissedJob(const JobRecord& job, const ClockReading& due, const SchedulerOptions& options, TextFiles& files,
                  Clock& clock);

}  // namespace av::sched
