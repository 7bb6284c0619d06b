/*
 * Holds the rules a job record must meet and the conversions shared by the editor and its checks.
 * CheckJob applies the rules in a fixed order, using the date and time checks below it in the call
 * chain, and JobCheckMessage turns its result into text for the user. All functions work only on
 * their arguments and constant tables.
 */
#include "job.h"

namespace av::sched {

namespace {

constexpr int kDaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Indexed by the Frequency values, so the order must match that enum.
constexpr const char* kFrequencyNames[kFrequencyCount] = {"Hours", "Days", "Weeks", "Months", "Years", "One time"};
constexpr const char* kRunModeNames[kRunModeCount] = {"Normal", "Minimized", "Maximized", "Hidden"};

}  // namespace

JobRecord MakeDefaultJob(const ClockReading& now) {
    JobRecord job;
    job.startYear = now.year;
    job.startMonth = now.month;
    job.startDay = now.day;
    job.startHour = now.hour;
    job.startMinute = now.minute;
    job.seconds = now.second;
    job.hundredths = now.hundredths;
    return job;
}

int DaysInMonth(long long month, long long year) {
    if (month < 1 || month > 12) return 0;
    // The simple rule agrees with the calendar for all accepted years, 1980..2099, since 2000 was
    // a leap year and 2100 lies outside.
    if (month == 2 && year % 4 == 0) return 29;
    return kDaysOfMonth[month - 1];
}

bool IsValidDate(long long year, long long day, long long month) {
    if (month < 1 || month > 12) return false;
    if (day < 1 || day > DaysInMonth(month, year)) return false;
    return year >= kMinYear && year <= kMaxYear;
}

bool IsValidTime(long long minute, long long hour) { return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59; }

JobCheck CheckJob(const JobRecord& job) {
    // Comes first so that an absent record is reported as such, whatever its other numbers are.
    if (job.mode == kNoJob) return JobCheck::kNoMode;
    if (job.frequency < 0 || job.frequency >= kFrequencyCount) return JobCheck::kBadFrequency;
    if (job.mode != kProgramJob && job.mode != kMessageJob) return JobCheck::kBadMode;
    if (job.gap < kMinGap || job.gap > kMaxGap) return JobCheck::kBadGap;
    if (!IsValidDate(job.startYear, job.startDay, job.startMonth)) return JobCheck::kBadDate;
    if (!IsValidTime(job.startMinute, job.startHour)) return JobCheck::kBadTime;
    if (job.program.empty()) return IsMessageJob(job) ? JobCheck::kMissingMessage : JobCheck::kMissingProgram;
    // A message job has no description of its own, so an empty one is accepted there.
    if (!IsMessageJob(job) && job.description.empty()) return JobCheck::kMissingDescription;
    return JobCheck::kOk;
}

const char* JobCheckMessage(JobCheck check) {
    switch (check) {
    case JobCheck::kOk:
    case JobCheck::kNoMode:
    case JobCheck::kBadFrequency: return nullptr;
    case JobCheck::kBadMode: return "Invalid job type";
    case JobCheck::kBadGap: return "The gap must be between 1 and 100 only";
    case JobCheck::kBadDate: return "Invalid date";
    case JobCheck::kBadTime: return "Invalid time";
    case JobCheck::kMissingProgram: return "Missing program file name";
    case JobCheck::kMissingMessage: return "Missing message to display";
    case JobCheck::kMissingDescription: return "Missing description";
    }
    return nullptr;
}

bool JobsDiffer(const JobRecord& a, const JobRecord& b) {
    // A field added to the editor must be compared here as well, or a change in it alone would
    // count as no difference.
    return a.mode != b.mode || a.frequency != b.frequency || a.runMode != b.runMode || a.audible != b.audible ||
           a.gap != b.gap || a.program != b.program || a.parameters != b.parameters ||
           a.description != b.description || a.startDay != b.startDay || a.startMonth != b.startMonth ||
           a.startYear != b.startYear || a.startHour != b.startHour || a.startMinute != b.startMinute;
}

const char* FrequencyName(int frequency) {
    return frequency >= 0 && frequency < kFrequencyCount ? kFrequencyNames[frequency] : "";
}

const char* RunModeName(int runMode) { return runMode >= 0 && runMode < kRunModeCount ? kRunModeNames[runMode] : ""; }

TwelveHourClock ToTwelveHour(int hour) {
    TwelveHourClock t;
    t.pm = hour >= 12;
    // The remainder is 0 at midnight and noon, which the 12-hour clock writes as 12; 15 gives 3.
    t.hour = hour % 12 == 0 ? 12 : hour % 12;
    if (hour < 0 || hour > 23) {  // not an hour of the day: shown as it is
        t.hour = hour;
        t.pm = false;
    }
    return t;
}

int FromTwelveHour(int hour, bool pm) {
    if (hour < 1 || hour > 12) return hour;
    // The remainder turns 12 into 0 before the half day is added: 12 Am is 0, 12 Pm is 12 and 3 Pm
    // is 15.
    return hour % 12 + (pm ? 12 : 0);
}

std::string FileNamePart(const std::string& path) {
    // Only backslashes separate directories here, and a path ending in one gives an empty name.
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace av::sched
