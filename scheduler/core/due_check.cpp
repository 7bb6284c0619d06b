#include "due_check.h"

namespace av::sched {

namespace {

constexpr long long kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Leap years in 1..year-1 (year >= 1).
long long LeapsBefore(long long year) {
    long long y = year - 1;
    return y / 4 - y / 100 + y / 400;
}

bool BeforeStart(const JobRecord& job, const ClockReading& now) {
    if (now.year < job.startYear) return true;
    if (now.year != job.startYear) return false;
    if (now.month < job.startMonth) return true;
    if (now.month != job.startMonth) return false;
    if (now.day < job.startDay) return true;
    if (now.day != job.startDay) return false;
    return now.hour < job.startHour;
}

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
    if (month > 2 && IsLeap(year)) ++n;
    return n;
}

long long MonthNumber(long long year, long long month) { return 12 * year + month; }

long long MinuteNumber(const ClockReading& now) {
    return (DayNumber(now.year, now.month, now.day) * 24 + now.hour) * 60 + now.minute;
}

bool MinuteMemory::Admit(const ClockReading& now) {
    const long long minute = MinuteNumber(now);
    if (any_ && minute <= latest_ && latest_ - minute <= kSetBackResetMinutes) return false;
    any_ = true;
    latest_ = minute;
    return true;
}

bool IsJobDue(const JobRecord& job, const ClockReading& now) {
    if (!job.enabled) return false;
    if (now.minute != job.startMinute) return false;
    if (BeforeStart(job, now)) return false;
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
