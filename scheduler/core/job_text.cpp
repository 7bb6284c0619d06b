/*
 * Turns a job record into the texts it is shown with. The one-line summary and the list row share
 * the same date and time helpers and differ only in the AM/PM spelling they pass in. A message job
 * keeps its message in the program field, so both formatters ask IsMessageJob first and leave out
 * the fields that only a program job shows.
 */
#include "job_text.h"

#include <cstdio>

namespace av::sched {

namespace {

const char* RunModeMarker(int runMode) {
    switch (runMode) {
    case kRunMinimized: return " <Minimized> ";
    case kRunMaximized: return " <Maximized> ";
    case kRunHidden: return " <Hidden> ";
    default: return "";
    }
}

std::string Date(const JobRecord& job, const SchedulerOptions& options) {
    // Three ints of at most 11 characters, two slashes and the terminator need 36 bytes, so even
    // out-of-range fields fit.
    char text[64];
    if (options.dateType == kMonthFirst)
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", job.startMonth, job.startDay, job.startYear);
    else
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", job.startDay, job.startMonth, job.startYear);
    return text;
}

// The hour and minute with the half of the day after them in `am`/`pm`
// spelling, or plain in 24-hour mode.
std::string Time(const JobRecord& job, const SchedulerOptions& options, const char* am, const char* pm) {
    char text[64];
    // Any time type other than kTwelveHour gives the 24-hour form.
    if (options.timeType != kTwelveHour) {
        std::snprintf(text, sizeof text, "%02d:%02d", job.startHour, job.startMinute);
    } else {
        // Hour 14 becomes 2 with pm set, and hour 0 becomes 12 without it; the format then pads 2
        // to "02".
        const TwelveHourClock t = ToTwelveHour(job.startHour);
        std::snprintf(text, sizeof text, "%02d:%02d %s", t.hour, job.startMinute, t.pm ? pm : am);
    }
    return text;
}

}  // namespace

std::string FormatJobSummary(const JobRecord& job, const SchedulerOptions& options) {
    std::string out;
    if (IsMessageJob(job)) {
        out = "Display message: " + job.program + " ";
    } else {
        out = "Run:" + job.program + RunModeMarker(job.runMode) + " " + job.parameters + " (" + job.description +
              ") ";
    }
    // Both branches above end in a blank, so the gap needs none before it. A One time job has no
    // gap, which leaves two blanks in a row.
    if (job.frequency != kOneTime) out += std::to_string(job.gap);
    out += " ";
    out += FrequencyName(job.frequency);
    out += " From: " + Date(job, options) + "  ";
    out += Time(job, options, "AM", "PM");
    if (job.audible) out += " (Audible)";
    return out;
}

std::string FormatDateColumn(const JobRecord& job, const SchedulerOptions& options) { return Date(job, options); }

std::string FormatTimeColumn(const JobRecord& job, const SchedulerOptions& options) {
    return Time(job, options, "Am", "Pm");
}

JobRowTexts FormatJobRow(const JobRecord& job, const SchedulerOptions& options) {
    JobRowTexts row;
    const bool message = IsMessageJob(job);
    row.description = message ? job.program : job.description;
    if (job.frequency == kOneTime)
        row.frequency = "One time";
    else
        row.frequency = std::to_string(job.gap) + " " + FrequencyName(job.frequency);
    row.date = Date(job, options);
    row.time = FormatTimeColumn(job, options);
    if (message) {
        row.program = "*MESSAGE*";
    } else {
        row.program = FileNamePart(job.program) + "<" + RunModeName(job.runMode) + ">";
        row.parameters = job.parameters;
    }
    // Disabled wins over audible: a disabled audible job gets 2, not 1.
    row.image = !job.enabled ? 2 : job.audible ? 1 : 0;
    return row;
}

}  // namespace av::sched
