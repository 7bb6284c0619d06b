// One scheduler job (the `S_ListOfEvents` record), its defaults and its
// validity rules.
//
// In memory every number is a plain int and every text a std::string of at
// most kJobTextMax characters. Values read from the job file or typed into
// the editor are kept whole (never narrowed to the 8- and 16-bit widths the
// original record had), so an out-of-range number is refused by the rules
// below instead of wrapping round into a valid one.
//
// Records are copied by value between the list, the editor and the runner.
#pragma once

#include <string>

namespace av::sched {

// The scheduler's title: window caption, message-box caption, application
// title and the name the other programs look for.
inline constexpr const char* kSchedulerTitle = "zOrV AntiVirus Job Manager";

enum Frequency : int { kHours = 0, kDays = 1, kWeeks = 2, kMonths = 3, kYears = 4, kOneTime = 5 };
enum JobMode : int { kNoJob = 0, kProgramJob = 1, kMessageJob = 2 };
enum RunMode : int { kRunNormal = 0, kRunMinimized = 1, kRunMaximized = 2, kRunHidden = 3 };

inline constexpr int kFrequencyCount = 6;
inline constexpr int kRunModeCount = 4;
inline constexpr int kMinGap = 1;
inline constexpr int kMaxGap = 100;
inline constexpr int kMinYear = 1980;
inline constexpr int kMaxYear = 2099;
// Characters of each job text (the record held 255 bytes with the NUL).
inline constexpr size_t kJobTextMax = 254;

// A reading of the local clock: the date and time fields the scheduler
// works with (month 1..12, day 1..31, hour 0..23).
struct ClockReading {
    int year = 1980;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};

struct JobRecord {
    int frequency = kDays;
    int mode = kProgramJob;
    int runMode = kRunNormal;
    int gap = 1;
    int startYear = kMinYear;
    int startDay = 1;
    int startMonth = 1;
    int startMinute = 0;
    int startHour = 0;
    int hundredths = 0;  // filled from the clock, never read
    int seconds = 0;     // filled from the clock, never read
    std::string program;  // the program's path, or the message of a message job
    std::string parameters;
    std::string description;
    bool audible = true;
    bool enabled = true;
};

// The constructor's defaults: a daily, audible, enabled program job with gap
// 1, starting today at now, all texts empty.
JobRecord MakeDefaultJob(const ClockReading& now);

// A message job is mode 2; every other mode runs as a program.
inline bool IsMessageJob(const JobRecord& job) { return job.mode == kMessageJob; }

// Month 1..12, day 1..days of the month (February 29 days in years divisible
// by 4), year 1980..2099.
bool IsValidDate(long long year, long long day, long long month);
// Hour 0..23 and minute 0..59.
bool IsValidTime(long long minute, long long hour);
// The 12-hour reading of an hour of the day (0..23): midnight is 12 Am,
// 1..11 Am as they are, noon is 12 Pm, 13..23 the hour less 12 with Pm.
struct TwelveHourClock {
    int hour = 12;  // 1..12
    bool pm = false;
};
TwelveHourClock ToTwelveHour(int hour);
// Back to the hour of the day: 12 Am is 0, 12 Pm is 12, 1..11 Pm add 12.
// An hour outside 1..12 is returned as it is.
int FromTwelveHour(int hour, bool pm);

// Days of a month in the editor's and the date check's reckoning (February
// has 29 days when the year is divisible by 4).
int DaysInMonth(long long month, long long year);

// The validity rules, first failing rule decides.
enum class JobCheck {
    kOk,
    kNoMode,             // mode 0: how an absent record reads; no message
    kBadFrequency,       // frequency outside 0..5; no message either
    kBadMode,            // mode other than 1 and 2: no part of the suite writes
                         // one, so it is refused ("Invalid job type")
    kBadGap,
    kBadDate,
    kBadTime,
    kMissingProgram,
    kMissingMessage,
    kMissingDescription,
};
JobCheck CheckJob(const JobRecord& job);
// The message a failed check shows; null for kOk, kNoMode and kBadFrequency.
const char* JobCheckMessage(JobCheck check);

// True when the two jobs differ in anything the editor shows: mode,
// frequency, run mode, audible, gap, the three texts (compared exactly),
// day, month, year, hour, minute. The enabled flag and the seconds do not
// count.
bool JobsDiffer(const JobRecord& a, const JobRecord& b);

// The names of the editor's lists: frequency ("Hours" .. "One time") and run
// mode ("Normal" .. "Hidden"); "" for values outside the lists.
const char* FrequencyName(int frequency);
const char* RunModeName(int runMode);

// The text after the last backslash of a path (the whole text when there is
// none).
std::string FileNamePart(const std::string& path);

}  // namespace av::sched
