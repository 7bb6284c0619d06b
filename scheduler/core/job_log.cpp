/*
 * Builds the wording of the job log and appends it to the file. Control ends in WriteJobLog, which
 * sets the header in front of the entry only when the path does not exist yet and passes both to a
 * single Append. The overloads taking a success flag turn it into a status with RunStatus, then go
 * through the overloads taking a status text. Nothing is kept between calls: the options passed in
 * decide date order and 12- or 24-hour times each time.
 */
#include "job_log.h"

#include <cstdio>

#include "job_text.h"

namespace av::sched {

namespace {

// "* <text>" padded with blanks to column 73, then "*" in column 74.
std::string BoxLine(const std::string& text) {
    // The version line, for example, is 33 characters long with its leading star and blank, so it
    // gets 40 blanks and its closing star lands in column 74.
    std::string line = "* " + text;
    if (line.size() < size_t(kLogWidth - 1)) line.append(size_t(kLogWidth - 1) - line.size(), ' ');
    return line + "*" + kLogLineEnd;
}

}  // namespace

std::string BuildDateText(const SchedulerOptions& options) {
    std::string date = kBuildDate;
    // Cuts at fixed positions, so kBuildDate must keep two digits each for day and month:
    // "01/12/1998" gives "12" + "/" + "01" + "/1998".
    if (options.dateType == kMonthFirst) date = date.substr(3, 2) + "/" + date.substr(0, 2) + date.substr(5);
    return date;
}

std::string VersionText() {
    char text[32];
    std::snprintf(text, sizeof text, "Version: %02d.%02d", kVersionMajor, kVersionMinor);
    return text;
}

std::string LogHeader(const SchedulerOptions& options) {
    const std::string stars(kLogWidth, '*');
    const std::string empty = "*" + std::string(kLogWidth - 2, ' ') + "*" + kLogLineEnd;
    std::string out = stars + kLogLineEnd + empty;
    out += BoxLine(std::string(kSchedulerTitle) + " - Log file - ");
    out += BoxLine(VersionText() + "  Date:" + BuildDateText(options));
    out += empty + stars + kLogLineEnd + kLogLineEnd;
    return out;
}

std::string DueTimeText(const ClockReading& due, const SchedulerOptions& options) {
    char text[32];
    if (options.timeType != kTwelveHour) {
        std::snprintf(text, sizeof text, "%02d:%02d", due.hour, due.minute);
    } else {
        // Hour 18 reads as 06 PM and hour 0 as 12 AM.
        const TwelveHourClock t = ToTwelveHour(due.hour);
        std::snprintf(text, sizeof text, "%02d:%02d %s", t.hour, due.minute, t.pm ? "PM" : "AM");
    }
    return text;
}

std::string RunStatus(bool succeeded, const std::string& failure, const ClockReading* lateDue,
                      const SchedulerOptions& options) {
    std::string status = succeeded ? std::string("Ok !") : failure;
    // A null lateDue means the run was on time. The note goes behind a failure text as well as
    // behind "Ok !".
    if (lateDue) status += " (ran late, due at " + DueTimeText(*lateDue, options) + ")";
    return status;
}

std::string MissedStatus(const ClockReading& due, const SchedulerOptions& options) {
    return "Missed (due at " + DueTimeText(due, options) + ", not run)";
}

std::string LogEntry(const ClockReading& now, const JobRecord& job, bool succeeded, const std::string& failure,
                     const SchedulerOptions& options) {
    // Passes no due time, so an entry made this way never says that the run was late.
    return LogEntry(now, job, RunStatus(succeeded, failure, nullptr, options), options);
}

std::string LogEntry(const ClockReading& now, const JobRecord& job, const std::string& status,
                     const SchedulerOptions& options) {
    char text[96];
    // The blank after "Time:" belongs to the date order, not to the clock mode, so the two options
    // combine freely.
    if (options.dateType == kMonthFirst)
        std::snprintf(text, sizeof text, "Date: %02d/%02d/%d    Time: ", now.month, now.day, now.year);
    else
        std::snprintf(text, sizeof text, "Date: %02d/%02d/%d    Time:", now.day, now.month, now.year);
    // The date part is copied out here because the buffer is used again for the time.
    std::string out = text;
    if (options.timeType != kTwelveHour) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d ", now.hour, now.minute, now.second);
    } else {
        const TwelveHourClock t = ToTwelveHour(now.hour);
        std::snprintf(text, sizeof text, "%02d:%02d:%02d  %s", t.hour, now.minute, now.second, t.pm ? "PM" : "AM");
    }
    out += text;
    out += kLogLineEnd;
    out += FormatJobSummary(job, options) + kLogLineEnd;
    out += "Status: " + status + kLogLineEnd;
    out += std::string(kLogWidth, '-') + kLogLineEnd;
    return out;
}

bool WriteJobLog(TextFiles& files, const ClockReading& now, const JobRecord& job, const std::string& status,
                 const SchedulerOptions& options) {
    const std::string& path = options.logFileName;
    // The check must come before the append, which may create the file. A log deleted between two
    // runs gets a new header with its next entry.
    std::string text = files.Exists(path) ? std::string() : LogHeader(options);
    text += LogEntry(now, job, status, options);
    return files.Append(path, text);
}

bool WriteJobLog(TextFiles& files, const ClockReading& now, const JobRecord& job, bool succeeded,
                 const std::string& failure, const SchedulerOptions& options) {
    return WriteJobLog(files, now, job, RunStatus(succeeded, failure, nullptr, options), options);
}

}  // namespace av::sched
