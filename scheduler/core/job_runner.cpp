/*
 * Carries out one job and records how it went. RunJob works in a fixed order, because the failure
 * box and the log entry both need the outcome of the message or program start before them.
 * LogMissedJob shares only the last step and touches no actions.
 */
#include "job_runner.h"

#include "job_log.h"

namespace av::sched {

namespace {

constexpr int kSwHide = 0;
constexpr int kSwShowNormal = 1;
constexpr int kSwShowMinimized = 2;
constexpr int kSwShowMaximized = 3;

bool Quotable(const std::string& path) {
    if (path.empty()) return false;
    // Read as unsigned, since bytes from 0x80 up would be negative in a signed char and be refused
    // as control characters.
    for (unsigned char c : path)
        if (c == '"' || c < 0x20) return false;
    return true;
}

}  // namespace

int ShowCommandFor(int runMode) {
    switch (runMode) {
    case kRunMinimized: return kSwShowMinimized;
    case kRunMaximized: return kSwShowMaximized;
    case kRunHidden: return kSwHide;
    default: return kSwShowNormal;
    }
}

bool BuildCommandLine(const JobRecord& job, std::string& out) {
    out.clear();
    if (!Quotable(job.program)) return false;
    out = "\"" + job.program + "\" " + job.parameters;
    return true;
}

std::string StartFailureText(const JobRecord& job) {
    return FileNamePart(job.program) + " " + kStartFailureTail;
}

RunResult RunJob(const JobRecord& job, const SchedulerOptions& options, JobActions& actions, TextFiles& files,
                 Clock& clock, const ClockReading* lateDue) {
    // Counting from 1 gives alarm - 1 beeps: 3 gives two, and 1 or less gives none.
    if (job.audible)
        for (int i = 1; i < options.alarm; ++i) actions.Beep(kBeepHz, kBeepMs);

    RunResult result;
    if (IsMessageJob(job)) {
        // With messages disabled the box is skipped and the job still counts as succeeded.
        // Otherwise a result of 0 means the box could not be shown.
        result.succeeded = options.disableMessages || actions.ShowMessage(job.program, kJobMessageStyle) != 0;
        if (!result.succeeded) result.failure = kMessageFailure;
    } else {
        std::string commandLine;
        // A program text that cannot be quoted never reaches StartProgram, and gets the same
        // failure text as a failed start.
        result.succeeded =
            BuildCommandLine(job, commandLine) && actions.StartProgram(commandLine, ShowCommandFor(job.runMode));
        if (!result.succeeded) result.failure = StartFailureText(job);
    }
    if (!result.succeeded && !options.disableMessages) actions.ShowMessage(result.failure, kJobFailureStyle);
    // The clock is read only now, so the entry carries the time after the job's action, not the
    // due minute.
    if (options.writeLog)
        result.logFailed =
            !WriteJobLog(files, clock.Now(), job, RunStatus(result.succeeded, result.failure, lateDue, options), options);
    return result;
}

bool LogMissedJob(const JobRecord& job, const ClockReading& due, const SchedulerOptions& options, TextFiles& files,
                  Clock& clock) {
    // Having nothing to write is not a failure.
    if (!options.writeLog) return true;
    return WriteJobLog(files, clock.Now(), job, MissedStatus(due, options), options);
}

}  // namespace av::sched
