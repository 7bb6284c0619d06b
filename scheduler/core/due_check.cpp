/*
 * Turns calendar readings into running day, month and minute numbers, so that due checks and clock
 * gaps come down to integer differences and remainders. IsJobDue decides for one job at one
 * minute. MinuteMemory::Admit decides whether a tick's minute is to be checked and which minutes
 * were passed over, and FirstDueMinute searches such a stretch by asking IsJobDue at candidate
 * minutes. MinuteMemory carries its state from tick to tick, so readings must reach it in the
 * order they are taken.
 */
#include "due_check.h"

namespace av::sched {

namespace {

constexpr int kMinutesPerHour = 60;
constexpr int kHoursPerDay = 24;
constexpr long long kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Leap years in 1..year-1 (year >= 1).
long long LeapsBefore(long long year) {
    long long y = year - 1;
    // For 2001, y is 2000 and the result is 500 - 20 + 5 = 485.
    return y / 4 - y / 100 + y / 400;
}

bool BeforeStart(const JobRecord& job, const ClockReading& now) {
    if (now.year < job.startYear) return true;
    if (now.year != job.startYear) return false;
    if (now.month < job.startMonth) return true;
    if (now.month != job.startMonth) return false;
    if (now.day < job.startDay) return true;
    if (now.day != job.startDay) return false;
    // The minute is not compared here: IsJobDue has already required it to equal the start minute.
    return now.hour < job.startHour;
}

int DaysOfMonth(long long year, long long month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The sign is dropped, so with start hour 10 and gap 7 the hour 3 counts (|3 - 10| = 7). The unit
// must not be 0; IsJobDue turns away gaps below 1 first.
bool MultipleOf(long long difference, long long unit) {
    if (difference < 0) difference = -difference;
    return difference % unit == 0;
}

}  // namespace

long long DayNumber(long long year, long long month, long long day) {
    if (year < 1) year = 1;
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    long long n = 365 * year + LeapsBefore(year) + kDaysBeforeMonth[month - 1] + day;
    // LeapsBefore leaves out the year itself, so its own leap day is added here, from March on: in
    // 2000, 29 February is day 60 of the year and 1 March is 59 + 1 + 1 = 61.
    if (month > 2 && IsLeap(year)) ++n;
    return n;
}

long long MonthNumber(long long year, long long month) { return 12 * year + month; }

long long MinuteNumber(const ClockReading& now) {
    return (DayNumber(now.year, now.month, now.day) * 24 + now.hour) * 60 + now.minute;
}

ClockReading NextDay(const ClockReading& reading) {
    ClockReading next = reading;
    if (++next.day > DaysOfMonth(next.year, next.month)) {
        next.day = 1;
        if (++next.month > 12) {
            next.month = 1;
            ++next.year;
        }
    }
    return next;
}

ClockReading NextMinute(const ClockReading& reading) {
    ClockReading next = reading;
    if (++next.minute < kMinutesPerHour) return next;
    next.minute = 0;
    if (++next.hour < kHoursPerDay) return next;
    next.hour = 0;
    return NextDay(next);
}

void MinuteMemory::Remember(const ClockReading& minute) {
    any_ = true;
    latestReading_ = minute;
    latestReading_.second = 0;
    latestReading_.hundredths = 0;
}

void MinuteMemory::Seed(const ClockReading& kept) {
    if (!ticked_) Remember(kept);
}

MinuteTick MinuteMemory::Admit(const ClockReading& now) {
    MinuteTick tick;
    const long long minute = MinuteNumber(now);
    const long long latest = any_ ? MinuteNumber(latestReading_) : 0;
    // Must be read before ticked_ is set. A skipped first tick sets ticked_ too, so after a kept
    // 08:05 a tick at 08:05:31 is skipped and one at 08:08 reports a gap of 2.
    const bool firstTick = !ticked_;
    ticked_ = true;
    // Leaves the memory unchanged, so later ticks are still measured against the latest minute
    // checked. 60 minutes back is skipped; 61 falls through and is remembered below.
    if (any_ && minute <= latest && latest - minute <= kSetBackResetMinutes) return tick;
    if (any_ && !firstTick && minute > latest + 1) {
        tick.gapMinutes = minute - latest - 1;
        tick.gapFirst = NextMinute(latestReading_);
    }
    // Must follow the gap calculation, which still needs the earlier latestReading_.
    Remember(now);
    tick.checkNow = true;
    return tick;
}

bool FirstDueMinute(const JobRecord& job, const ClockReading& first, long long minutes, ClockReading& due) {
    if (minutes <= 0 || !job.enabled || job.startMinute < 0 || job.startMinute >= kMinutesPerHour ||
        !IsValidDate(job.startYear, job.startDay, job.startMonth))
        return false;
    // Both ends are included: 60 minutes from 07:06 end at 08:05.
    const long long from = MinuteNumber(first), to = from + minutes - 1;
    // Day by day from the later of the gap's first day and the job's start
    // day (nothing is due before it), at the job's minute of the hours that
    // can be due: each hour for an hourly job, else the start hour.
    ClockReading day = first;
    if (DayNumber(job.startYear, job.startMonth, job.startDay) > DayNumber(first.year, first.month, first.day)) {
        day.year = job.startYear;
        day.month = job.startMonth;
        day.day = job.startDay;
    }
    day.minute = job.startMinute;
    day.second = 0;
    day.hundredths = 0;
    for (; (DayNumber(day.year, day.month, day.day) * kHoursPerDay) * kMinutesPerHour <= to; day = NextDay(day)) {
        for (int hour = 0; hour < kHoursPerDay; ++hour) {
            if (job.frequency != kHours && hour != job.startHour) continue;
            ClockReading at = day;
            at.hour = hour;
            const long long n = MinuteNumber(at);
            if (n < from) continue;
            // Candidates come in rising time order, so none after this one can fit.
            if (n > to) return false;
            if (IsJobDue(job, at)) {
                due = at;
                return true;
            }
        }
    }
    return false;
}

bool IsJobDue(const JobRecord& job, const ClockReading& now) {
    if (!job.enabled) return false;
    if (now.minute != job.startMinute) return false;
    if (BeforeStart(job, now)) return false;
    // Must come before the MultipleOf calls, where a gap of 0 would divide by zero.
    if (job.gap < 1) return false;
    const long long gap = job.gap;
    if (job.frequency == kHours) return MultipleOf((long long)now.hour - job.startHour, gap);
    if (now.hour != job.startHour) return false;
    switch (job.frequency) {
    case kDays:
        return MultipleOf(DayNumber(now.year, now.month, now.day) -
                              DayNumber(job.startYear, job.startMonth, job.startDay),
                          gap);
    case kWeeks:
        return MultipleOf(DayNumber(now.year, now.month, now.day) -
                              DayNumber(job.startYear, job.startMonth, job.startDay),
                          7 * gap);
    case kMonths:
        return now.day == job.startDay &&
               MultipleOf(MonthNumber(now.year, now.month) - MonthNumber(job.startYear, job.startMonth), gap);
    case kYears:
        return now.day == job.startDay && now.month == job.startMonth &&
               MultipleOf((long long)now.year - job.startYear, gap);
    case kOneTime:
        return now.day == job.startDay && now.month == job.startMonth && now.year == job.startYear;
    default:
        return false;
    }
}

}  // namespace av::sched
