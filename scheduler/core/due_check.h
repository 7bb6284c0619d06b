// When a job is due: the minute timer asks IsJobDue for every job once a
// minute, with the local clock's reading. Only wall-clock fields are
// compared (no elapsed time), so a shift of the clock, such as a daylight
// saving change, moves the runs with the wall clock.
//
// The rules, first deciding rule wins:
//  1. a disabled job is not due;
//  2. the minute must equal the start minute;
//  3. not before the start: not in a year before the start year, not in the
//     start year before the start month, not in the start month before the
//     start day, not on the start day before the start hour;
//  4. Hours: due when |hour - start hour| is a multiple of the gap (hours of
//     the day: a gap that does not divide 24 does not carry over midnight);
//  5. every other frequency needs hour == start hour;
//  6. Days: the day numbers of the start date and today differ by a multiple
//     of the gap; 7. Weeks: of 7 x gap;
//  8. Months: today's day is the start day and the month numbers differ by a
//     multiple of the gap (a job starting on the 31st runs only in months
//     that have one);
//  9. Years: day and month are the start's and the years differ by a
//     multiple of the gap;
// 10. One time: today is the start date;
// 11. any other frequency: not due. A gap below 1 is never due.
#pragma once

#include "job.h"

namespace av::sched {

// Consecutive calendar days have consecutive numbers (Gregorian calendar;
// within 1980..2099 this is the day count of the job file's own rule, in
// which every year divisible by 4 is a leap year). Only differences count.
long long DayNumber(long long year, long long month, long long day);
// 12 x year + month.
long long MonthNumber(long long year, long long month);

bool IsJobDue(const JobRecord& job, const ClockReading& now);

// Consecutive local minutes have consecutive numbers.
long long MinuteNumber(const ClockReading& now);

// The reading one minute, or one day, later (seconds and hundredths kept),
// by the same calendar as DayNumber.
ClockReading NextMinute(const ClockReading& reading);
ClockReading NextDay(const ClockReading& reading);

// The minute timer's memory: the latest local minute it checked, so that no
// minute is checked twice and no minute of the scheduler's running is passed
// over unseen.
//
// A tick whose minute is not later than the latest one is skipped: a clock
// set back within the minute, a tick that comes a few milliseconds early, or
// the hour that the end of daylight saving repeats never runs a job twice.
// When the clock went back by more than an hour (a clock corrected from far
// ahead, or set back by hand) the memory starts afresh from the minute now,
// so the scheduler is not silenced for the whole time the clock had run
// ahead; the minutes lived through again are checked again.
//
// A tick whose minute is more than one minute later than the latest one
// reports the minutes between as a gap: no tick looked at them (a tick held
// while a job's message box was open, the clock put forward, the start of
// daylight saving, a sleep of the computer). The time before the program's
// first tick is never a gap.
//
// The latest minute of an earlier run of the program (kept across a restart)
// can be given before the first tick: a first tick at or up to an hour
// before it is skipped, so a restart within a minute already checked does
// not check it again; it never makes the time before the start a gap.
inline constexpr long long kSetBackResetMinutes = 60;

struct MinuteTick {
    bool checkNow = false;    // the jobs are to be checked at the minute now
    long long gapMinutes = 0;  // minutes before it that no tick checked
    ClockReading gapFirst;     // the first of them, when there are any
};

class MinuteMemory {
public:
    // The latest minute an earlier run checked; only before the first tick.
    void Seed(const ClockReading& kept);
    // One tick at `now`; the minute checked is remembered.
    MinuteTick Admit(const ClockReading& now);

private:
    // The minute checked latest (seconds and hundredths dropped).
    void Remember(const ClockReading& minute);

    bool any_ = false;      // latestReading_ holds a minute
    bool ticked_ = false;   // a tick of this run has come
    ClockReading latestReading_;
};

// Gaps of at most this many minutes have their due jobs run late; a job due
// in a longer gap is reported as missed, once for the gap.
inline constexpr long long kRunLateGapMinutes = 60;

// The first minute from `first` on, within `minutes` minutes, at which the
// job is due; false when there is none.
bool FirstDueMinute(const JobRecord& job, const ClockReading& first, long long minutes, ClockReading& due);

}  // namespace av::sched
