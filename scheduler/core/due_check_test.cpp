/*
 * Checks the due rules, the calendar arithmetic under them, the memory of checked minutes and the
 * plan made for one tick. The due rules are tested by scanning whole days minute by minute and
 * comparing the list of hits, so a run too many fails as surely as a run too few. The memory tests
 * feed a sequence of clock readings to one MinuteMemory, where each result depends on the ticks
 * before it. The TickPlan test joins the parts: readings pass through Admit, and PlanTick sorts
 * the jobs into late, missed and due now.
 */
#include "due_check.h"

#include <gtest/gtest.h>

#include "job_list.h"
#include "profile_text.h"
#include "test_fakes.h"

namespace av::sched {
namespace {

using test::At;

// The start reading supplies the job's start date, hour and minute. Jobs made here are enabled; a
// test that needs a disabled one clears the flag itself.
JobRecord Job(int frequency, int gap, const ClockReading& start) {
    JobRecord job = MakeDefaultJob(start);
    job.frequency = frequency;
    job.gap = gap;
    job.program = "C:\\A.EXE";
    job.description = "A";
    return job;
}

// Every minute from `from` (inclusive) for `days` days at which the job is
// due, as "YYYY-MM-DD hh:mm".
std::vector<std::string> DueMinutes(const JobRecord& job, ClockReading from, int days) {
    std::vector<std::string> out;
    ClockReading now = from;
    for (int d = 0; d < days; ++d) {
        // Both loops overwrite the time of day in `now`, so each day is scanned from 00:00 to
        // 23:59, which is 1440 calls of IsJobDue.
        for (int h = 0; h < 24; ++h)
            for (int m = 0; m < 60; ++m) {
                now.hour = h;
                now.minute = m;
                if (IsJobDue(job, now)) {
                    char text[32];
                    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", now.year, now.month, now.day, h,
                                  m);
                    out.push_back(text);
                }
            }
        // Next calendar day.
        int dim = now.month == 2 ? ((now.year % 4 == 0 && now.year % 100 != 0) || now.year % 400 == 0 ? 29 : 28)
                                 : (now.month == 4 || now.month == 6 || now.month == 9 || now.month == 11 ? 30 : 31);
        // The month length is worked out here instead of through NextDay, so a mistake in the
        // tested calendar code cannot hide itself by moving the scan along with it.
        if (++now.day > dim) {
            now.day = 1;
            if (++now.month > 12) {
                now.month = 1;
                ++now.year;
            }
        }
    }
    return out;
}

// From start hour 10 with gap 5, the hours 0, 5, 10, 15 and 20 fit. The run at 00:30 therefore
// comes four hours after the one at 20:30, not five. On the start day the hours 0 and 5 are held
// back because they lie before the start.
TEST(DueCheck, HoursAreHoursOfTheDayNotElapsedHours) {
    JobRecord job = Job(kHours, 5, At(1999, 3, 10, 10, 30));
    EXPECT_EQ(DueMinutes(job, At(1999, 3, 9), 3),
              (std::vector<std::string>{"1999-03-10 10:30", "1999-03-10 15:30", "1999-03-10 20:30",
                                        "1999-03-11 00:30", "1999-03-11 05:30", "1999-03-11 10:30",
                                        "1999-03-11 15:30", "1999-03-11 20:30"}));
    // Hours 3, 10 and 17 are 7, 0 and 7 away from the start hour. The next step would be hour 24,
    // which no day has, so the following day begins again at 3.
    JobRecord seven = Job(kHours, 7, At(1999, 3, 10, 10, 0));
    EXPECT_EQ(DueMinutes(seven, At(1999, 3, 11), 1),
              (std::vector<std::string>{"1999-03-11 03:00", "1999-03-11 10:00", "1999-03-11 17:00"}));
}

// From 30 December to 2 January is 3 days only if the number of 31 December is followed directly
// by that of 1 January. 1980 is a leap year, so its 366th day has to be counted as well.
TEST(DueCheck, DaysCrossYearEnds) {
    JobRecord job = Job(kDays, 3, At(1980, 12, 30, 8, 0));
    EXPECT_EQ(DueMinutes(job, At(1980, 12, 29), 8),
              (std::vector<std::string>{"1980-12-30 08:00", "1981-01-02 08:00", "1981-01-05 08:00"}));
}

TEST(DueCheck, DaysCountLeapDaysAndTheCenturyYear) {
    // 28 Feb 2000 + 2 days is 1 March: 2000 is a leap year.
    JobRecord job = Job(kDays, 2, At(2000, 2, 28, 0, 0));
    EXPECT_EQ(DueMinutes(job, At(2000, 2, 28), 3),
              (std::vector<std::string>{"2000-02-28 00:00", "2000-03-01 00:00"}));
    // A job running past 2099: 2100 has no 29 February, and every other day
    // keeps its step.
    JobRecord late = Job(kDays, 2, At(2099, 12, 31, 0, 0));
    // 31 December 2099 to 27 February 2100 is 31 + 27 = 58 days, and to 1 March it is 60. A
    // wrongly counted 29 February would make that 61, and the job would miss 1 March.
    EXPECT_EQ(DueMinutes(late, At(2100, 2, 26), 4),
              (std::vector<std::string>{"2100-02-27 00:00", "2100-03-01 00:00"}));
}

TEST(DueCheck, WeeksRunOnTheStartWeekday) {
    JobRecord job = Job(kWeeks, 1, At(1998, 12, 15, 9, 0));  // a Tuesday
    // The 16 days reach from 14 to 29 December, so the window holds the start and the days 7 and
    // 14 after it, with the last one on its final day.
    EXPECT_EQ(DueMinutes(job, At(1998, 12, 14), 16),
              (std::vector<std::string>{"1998-12-15 09:00", "1998-12-22 09:00", "1998-12-29 09:00"}));
}

TEST(DueCheck, MonthsSkipMonthsWithoutTheStartDay) {
    JobRecord job = Job(kMonths, 2, At(1999, 1, 15, 12, 0));
    // The month numbers differ by 0, 2 and 4 for January, March and May. The window ends on 30
    // May, and February and April must stay empty.
    EXPECT_EQ(DueMinutes(job, At(1999, 1, 1), 150),
              (std::vector<std::string>{"1999-01-15 12:00", "1999-03-15 12:00", "1999-05-15 12:00"}));
    JobRecord end = Job(kMonths, 1, At(1999, 1, 31, 12, 0));
    // The 95 days run to 4 May, so February and April both lie in the window whole. Neither has a
    // 31st, and no run moves to their last day or to the first of the next month.
    EXPECT_EQ(DueMinutes(end, At(1999, 1, 30), 95),
              (std::vector<std::string>{"1999-01-31 12:00", "1999-03-31 12:00"}));
}

TEST(DueCheck, YearsStartedOnALeapDayRunOnlyOnLeapDays) {
    JobRecord job = Job(kYears, 1, At(1996, 2, 29, 6, 0));
    int runs = 0;
    // The short leap test is enough for 1996 to 2004, since 2000 is a leap year. The 28th is tried
    // in each year to show that a common year gets no substitute run.
    for (int year = 1996; year <= 2004; ++year)
        for (int day = 28; day <= (year % 4 == 0 ? 29 : 28); ++day) {
            ClockReading now = At(year, 2, day, 6, 0);
            if (IsJobDue(job, now)) {
                ++runs;
                EXPECT_EQ(day, 29);
                EXPECT_TRUE(year == 1996 || year == 2000 || year == 2004) << year;
            }
        }
    // The expectations inside the loop are reached only when the job is due, so without this count
    // a job that never ran would pass.
    EXPECT_EQ(runs, 3);
}

TEST(DueCheck, OneTimeNotBeforeStartAndDisabledNever) {
    JobRecord once = Job(kOneTime, 1, At(1999, 6, 1, 23, 59));
    // The window includes the day before and the day after, so a run repeated at 23:59 on either
    // of them would show up in the list.
    EXPECT_EQ(DueMinutes(once, At(1999, 5, 31), 3), (std::vector<std::string>{"1999-06-01 23:59"}));

    JobRecord off = Job(kDays, 1, At(1999, 6, 1, 0, 0));
    off.enabled = false;
    EXPECT_TRUE(DueMinutes(off, At(1999, 6, 1), 3).empty());

    // The reading equals the start, so the minute, hour and start checks all pass and the unknown
    // frequency 6 gets as far as the default branch.
    JobRecord bad = Job(6, 1, At(1999, 6, 1, 0, 0));
    EXPECT_FALSE(IsJobDue(bad, At(1999, 6, 1, 0, 0)));
    // Again the start reading itself: a difference of 0 would fit a valid gap, so the answer rests
    // on the gap check alone.
    JobRecord noGap = Job(kDays, 0, At(1999, 6, 1, 0, 0));
    EXPECT_FALSE(IsJobDue(noGap, At(1999, 6, 1, 0, 0)));
}

TEST(DueCheck, NotBeforeTheStartHourOnTheStartDay) {
    // With a gap of 1 each hour fits the step, so the false results below can come only from the
    // start check.
    JobRecord job = Job(kHours, 1, At(1999, 6, 1, 12, 0));
    EXPECT_FALSE(IsJobDue(job, At(1999, 6, 1, 11, 0)));
    EXPECT_TRUE(IsJobDue(job, At(1999, 6, 1, 12, 0)));
    // An hour below the start hour counts again from the next day on, because the day decides
    // before the hour is looked at.
    EXPECT_TRUE(IsJobDue(job, At(1999, 6, 2, 11, 0)));
    EXPECT_FALSE(IsJobDue(job, At(1999, 5, 31, 13, 0)));
    // Month 12 and day 31 are both greater than the start's. The earlier year has to decide first,
    // or this reading would pass as after the start.
    EXPECT_FALSE(IsJobDue(job, At(1998, 12, 31, 13, 0)));
}

TEST(DueCheck, DueJobsInListOrderAtTheirMinuteOnly) {
    MemoryProfileFiles profiles;
    JobList list(profiles, "AVSCHD.INI");
    list.Append(Job(kDays, 1, At(1999, 6, 1, 8, 0)));
    list.Append(Job(kHours, 1, At(1999, 6, 1, 7, 30)));
    list.Append(Job(kHours, 1, At(1999, 6, 1, 7, 0)));
    // The results are positions in the list, counted from 0. Job 1 is hourly too but fires at
    // minute 30; job 2 fits because 8 - 7 = 1 is a multiple of its gap.
    EXPECT_EQ(DueJobs(list, At(1999, 6, 2, 8, 0)), (std::vector<int>{0, 2}));
    // DueJobs looks at one minute only: 08:00 is not due at 08:01 (the
    // minute timer catches up on minutes no tick looked at: TickPlan below).
    EXPECT_TRUE(DueJobs(list, At(1999, 6, 2, 8, 1)).empty());
}

TEST(DayNumber, ConsecutiveDaysHaveConsecutiveNumbers) {
    ClockReading day = At(1980, 1, 1);
    long long previous = DayNumber(day.year, day.month, day.day);
    // 45750 steps from 1 January 1980 reach April 2105, so the walk crosses both 2000, which has a
    // leap day, and 2100, which has none.
    for (int i = 0; i < 366 * 125; ++i) {
        int dim = day.month == 2 ? ((day.year % 4 == 0 && day.year % 100 != 0) || day.year % 400 == 0 ? 29 : 28)
                                 : (day.month == 4 || day.month == 6 || day.month == 9 || day.month == 11 ? 30 : 31);
        if (++day.day > dim) {
            day.day = 1;
            if (++day.month > 12) {
                day.month = 1;
                ++day.year;
            }
        }
        long long n = DayNumber(day.year, day.month, day.day);
        // Stops at the first wrong day, since one slip in the numbering could otherwise bring a
        // failure for many later days.
        ASSERT_EQ(n, previous + 1) << day.year << "-" << day.month << "-" << day.day;
        previous = n;
    }
}

// The minute timer's ticks, one reading of the clock each, and which of
// them check the jobs.
TEST(MinuteMemory, NoMinuteIsCheckedTwiceButAFarSetBackStartsAfresh) {
    // One clock reading and the checkNow that Admit must return for it. Seconds are given because
    // ticks at different seconds of one minute must count as the same minute.
    struct Tick {
        ClockReading at;
        bool checked;
    };
    // The cases close in on the 60-minute limit: 09:00 to 08:00 is exactly 60 back and is skipped,
    // 00:30 to 23:29 is 61 back and starts afresh, and 00:30 to 23:31 is 59 back and is skipped.
    struct Case {
        const char* name;
        std::vector<Tick> ticks;
    } cases[] = {
        {"every minute once",
         {{At(1999, 3, 10, 8, 0, 0), true}, {At(1999, 3, 10, 8, 1, 0), true}, {At(1999, 3, 10, 8, 2, 1), true}}},
        {"a tick a few milliseconds early reads the same minute",
         {{At(1999, 3, 10, 8, 0, 0), true}, {At(1999, 3, 10, 8, 0, 59), false}, {At(1999, 3, 10, 8, 1, 0), true}}},
        {"the clock set back within the minute",
         {{At(1999, 3, 10, 8, 5, 2), true}, {At(1999, 3, 10, 8, 5, 0), false}, {At(1999, 3, 10, 8, 6, 0), true}}},
        {"the clock set back a few minutes",
         {{At(1999, 3, 10, 8, 5, 0), true},
          {At(1999, 3, 10, 8, 1, 0), false},
          {At(1999, 3, 10, 8, 5, 0), false},
          {At(1999, 3, 10, 8, 6, 0), true}}},
        {"the repeated hour at the end of daylight saving",
         {{At(1999, 10, 31, 2, 58, 0), true},
          {At(1999, 10, 31, 2, 59, 0), true},
          {At(1999, 10, 31, 2, 0, 0), false},
          {At(1999, 10, 31, 2, 30, 0), false},
          {At(1999, 10, 31, 2, 59, 0), false},
          {At(1999, 10, 31, 3, 0, 0), true}}},
        {"exactly an hour back is still within the memory",
         {{At(1999, 3, 10, 9, 0, 0), true}, {At(1999, 3, 10, 8, 0, 0), false}}},
        {"a clock corrected from far ahead",
         {{At(2003, 3, 10, 8, 0, 0), true}, {At(1999, 3, 10, 8, 1, 0), true}, {At(1999, 3, 10, 8, 2, 0), true},
          {At(1999, 3, 10, 8, 2, 0), false}}},
        {"more than an hour back across midnight",
         {{At(1999, 3, 11, 0, 30, 0), true}, {At(1999, 3, 10, 23, 29, 0), true}}},
        {"within the hour back across midnight",
         {{At(1999, 3, 11, 0, 30, 0), true}, {At(1999, 3, 10, 23, 31, 0), false}}},
        {"the clock put forward",
         {{At(1999, 3, 10, 8, 0, 0), true}, {At(1999, 3, 28, 3, 0, 0), true}, {At(1999, 3, 28, 3, 1, 0), true}}},
    };
    for (const Case& c : cases) {
        // A fresh memory for each case; within a case it must be kept, because a tick is judged
        // against the latest minute remembered so far.
        MinuteMemory memory;
        for (size_t i = 0; i < c.ticks.size(); ++i)
            EXPECT_EQ(memory.Admit(c.ticks[i].at).checkNow, c.ticks[i].checked) << c.name << ", tick " << i;
    }
}

TEST(MinuteMemory, MinuteNumbersAreConsecutiveAcrossDaysMonthsAndYears) {
    // These sums cross a year end, a leap day and an hour. Admit and FirstDueMinute subtract
    // minute numbers, so a jump at such a boundary would create or hide a gap.
    EXPECT_EQ(MinuteNumber(At(1999, 12, 31, 23, 59)) + 1, MinuteNumber(At(2000, 1, 1, 0, 0)));
    EXPECT_EQ(MinuteNumber(At(2000, 2, 28, 23, 59)) + 1, MinuteNumber(At(2000, 2, 29, 0, 0)));
    EXPECT_EQ(MinuteNumber(At(1999, 3, 10, 8, 59)) + 1, MinuteNumber(At(1999, 3, 10, 9, 0)));
}

// Readings are compared as text, so a failed expectation prints a legible date. Seconds are left
// out, which lets a reading with seconds match a plain minute.
std::string Minute(const ClockReading& c) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", c.year, c.month, c.day, c.hour, c.minute);
    return text;
}

TEST(MinuteMemory, NextMinuteAndNextDayFollowTheCalendar) {
    EXPECT_EQ(Minute(NextMinute(At(1999, 3, 10, 8, 59))), "1999-03-10 09:00");
    EXPECT_EQ(Minute(NextMinute(At(1999, 12, 31, 23, 59))), "2000-01-01 00:00");
    EXPECT_EQ(Minute(NextMinute(At(2000, 2, 28, 23, 59))), "2000-02-29 00:00");
    EXPECT_EQ(Minute(NextMinute(At(2100, 2, 28, 23, 59))), "2100-03-01 00:00");
    // Only the date moves on; the time 07:05 is kept. FirstDueMinute depends on this when it
    // carries the job's minute from day to day.
    EXPECT_EQ(Minute(NextDay(At(1999, 4, 30, 7, 5))), "1999-05-01 07:05");
    ClockReading c = At(1999, 1, 1);
    // 732 days of minutes from 1 January 1999 run past the end of 2000, so the walk includes two
    // year ends and a leap day. Admit needs this agreement: it counts a gap with MinuteNumber but
    // names its first minute with NextMinute.
    for (int i = 0; i < 2 * 366 * 24 * 60; ++i) {
        ClockReading next = NextMinute(c);
        ASSERT_EQ(MinuteNumber(next), MinuteNumber(c) + 1) << Minute(c);
        c = next;
    }
}

// The ticks of the minute timer and the minutes that no tick looked at.
TEST(MinuteMemory, TheMinutesNoTickCheckedAreAGap) {
    // A reading with what Admit must return for it: whether to check, how many minutes were passed
    // over, and the first of them.
    struct Tick {
        ClockReading at;
        bool checked;
        long long gap;
        const char* gapFirst;  // when gap > 0
    };
    // The gap leaves out both ticked minutes: 08:00 to 11:00 is 180 minutes apart, so 179 lie
    // between. The daylight saving case gives exactly 60, the longest gap that still counts as
    // short under kRunLateGapMinutes.
    struct Case {
        const char* name;
        std::vector<Tick> ticks;
    } cases[] = {
        {"a message box held the tick from 18:49 to 18:51",
         {{At(1999, 3, 10, 18, 49, 0), true, 0, ""}, {At(1999, 3, 10, 18, 51, 40), true, 1, "1999-03-10 18:50"}}},
        {"the start of daylight saving: 01:59 is followed by 03:00",
         {{At(1999, 3, 28, 1, 59, 0), true, 0, ""}, {At(1999, 3, 28, 3, 0, 0), true, 60, "1999-03-28 02:00"}}},
        {"a sleep from 08:04 to 08:07",
         {{At(1999, 3, 10, 8, 4, 0), true, 0, ""}, {At(1999, 3, 10, 8, 7, 2), true, 2, "1999-03-10 08:05"}}},
        {"a short sleep over midnight",
         {{At(1999, 12, 31, 23, 58, 0), true, 0, ""}, {At(2000, 1, 1, 0, 2, 0), true, 3, "1999-12-31 23:59"}}},
        {"the clock set forward three hours",
         {{At(1999, 3, 10, 8, 0, 0), true, 0, ""}, {At(1999, 3, 10, 11, 0, 0), true, 179, "1999-03-10 08:01"}}},
        {"the first tick after the start is never after a gap",
         {{At(1999, 3, 10, 8, 0, 30), true, 0, ""}, {At(1999, 3, 10, 8, 1, 0), true, 0, ""}}},
        {"a clock set back and put right again leaves no gap",
         {{At(1999, 3, 10, 8, 5, 0), true, 0, ""},
          {At(1999, 3, 10, 8, 1, 0), false, 0, ""},
          {At(1999, 3, 10, 8, 6, 0), true, 0, ""}}},
        {"a far set-back starts afresh without a gap",
         {{At(1999, 3, 10, 12, 0, 0), true, 0, ""},
          {At(1999, 3, 10, 8, 0, 0), true, 0, ""},
          {At(1999, 3, 10, 8, 3, 0), true, 2, "1999-03-10 08:01"}}},
    };
    for (const Case& c : cases) {
        MinuteMemory memory;
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            const Tick& t = c.ticks[i];
            MinuteTick tick = memory.Admit(t.at);
            EXPECT_EQ(tick.checkNow, t.checked) << c.name << ", tick " << i;
            EXPECT_EQ(tick.gapMinutes, t.gap) << c.name << ", tick " << i;
            // gapFirst has a meaning only when there is a gap, so it is not compared otherwise.
            if (t.gap > 0) EXPECT_EQ(Minute(tick.gapFirst), t.gapFirst) << c.name << ", tick " << i;
        }
    }
}

// The minute an earlier run of the program checked last stops a restart from
// checking it again, and never makes the time before the start a gap.
TEST(MinuteMemory, AMinuteKeptFromAnEarlierRunIsNotCheckedAgain) {
    // `kept` plays the last minute of the earlier run, and lastGap is the gap expected from the
    // final tick alone. In the second case 34 minutes lie between 08:05 and 08:40, yet the first
    // tick must not report them.
    struct Case {
        const char* name;
        ClockReading kept;
        std::vector<std::pair<ClockReading, bool>> ticks;  // tick, checked
        long long lastGap;
    } cases[] = {
        {"restarted within the minute", At(1999, 3, 10, 8, 5), {{At(1999, 3, 10, 8, 5, 31), false}, {At(1999, 3, 10, 8, 6, 0), true}}, 0},
        {"restarted minutes later: the time before the start is no gap", At(1999, 3, 10, 8, 5),
         {{At(1999, 3, 10, 8, 40, 1), true}, {At(1999, 3, 10, 8, 41, 0), true}}, 0},
        {"restarted after the clock was set back a little", At(1999, 3, 10, 8, 5),
         {{At(1999, 3, 10, 7, 50, 1), false}, {At(1999, 3, 10, 8, 5, 0), false}, {At(1999, 3, 10, 8, 6, 0), true}}, 0},
        {"restarted after a far set-back", At(1999, 3, 10, 18, 5), {{At(1999, 3, 10, 8, 5, 1), true}}, 0},
        {"a sleep right after a skipped first tick is a gap", At(1999, 3, 10, 8, 5),
         {{At(1999, 3, 10, 8, 5, 31), false}, {At(1999, 3, 10, 8, 8, 0), true}}, 2},
    };
    for (const Case& c : cases) {
        MinuteMemory memory;
        // Has to come before the first Admit, because Seed is ignored once a tick has come.
        memory.Seed(c.kept);
        // Declared outside the loop so that the last tick's result is still there for the gap
        // check after it.
        MinuteTick tick;
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            tick = memory.Admit(c.ticks[i].first);
            EXPECT_EQ(tick.checkNow, c.ticks[i].second) << c.name << ", tick " << i;
        }
        EXPECT_EQ(tick.gapMinutes, c.lastGap) << c.name;
    }
}

TEST(DueCheck, FirstDueMinuteOfAGap) {
    // The cases press on both ends of the range. The three-day gap opens at 09:00, after that
    // day's 08:05, so the answer is the next day. From 07:06, 60 minutes end at 08:05 and find the
    // job, while 59 end at 08:04 and do not.
    struct Case {
        const char* name;
        JobRecord job;
        ClockReading first;
        long long minutes;
        const char* due;  // "" for none
    } cases[] = {
        {"a daily job in a three-day gap", Job(kDays, 1, At(1999, 3, 1, 8, 5)), At(1999, 3, 10, 9, 0), 3 * 1440,
         "1999-03-11 08:05"},
        {"an hourly job with gap 5", Job(kHours, 5, At(1999, 3, 1, 10, 30)), At(1999, 3, 10, 11, 0), 600,
         "1999-03-10 15:30"},
        {"the gap's last minute counts", Job(kDays, 1, At(1999, 3, 1, 8, 5)), At(1999, 3, 10, 7, 6), 60,
         "1999-03-10 08:05"},
        {"one minute short of it", Job(kDays, 1, At(1999, 3, 1, 8, 5)), At(1999, 3, 10, 7, 6), 59, ""},
        {"a job that starts after the gap", Job(kOneTime, 1, At(2001, 1, 1, 8, 5)), At(1999, 3, 10, 0, 0),
         10 * 1440, ""},
        {"a one-time job inside a gap of years", Job(kOneTime, 1, At(2003, 7, 4, 12, 0)), At(1999, 3, 10, 0, 0),
         6LL * 366 * 1440, "2003-07-04 12:00"},
        {"a leap-day job over a gap of years", Job(kYears, 1, At(1996, 2, 29, 6, 0)), At(1997, 1, 1, 0, 0),
         5LL * 366 * 1440, "2000-02-29 06:00"},
    };
    for (const Case& c : cases) {
        ClockReading due;
        const bool found = FirstDueMinute(c.job, c.first, c.minutes, due);
        // When nothing is found the text is empty, which matches the "" of the cases that expect
        // no due minute. `due` is read only after a true result.
        EXPECT_EQ(found ? Minute(due) : std::string(), c.due) << c.name;
    }
    JobRecord off = Job(kDays, 1, At(1999, 3, 1, 8, 5));
    off.enabled = false;
    ClockReading due;
    // The 1440 minutes cover all of 10 March, including 08:05, so only the cleared flag can make
    // this false.
    EXPECT_FALSE(FirstDueMinute(off, At(1999, 3, 10), 1440, due));
}

// One tick's work: jobs of a short gap run late (each due minute, in time
// order), jobs of a long gap are reported missed once, and the jobs due now.
TEST(TickPlan, ShortGapsRunLateAndLongGapsAreMissedOnce) {
    MemoryProfileFiles profiles;
    JobList list(profiles, "AVSCHD.INI");
    list.Append(Job(kDays, 1, At(1999, 3, 1, 18, 50)));   // 0
    list.Append(Job(kHours, 1, At(1999, 3, 1, 0, 51)));   // 1: every hour at :51
    list.Append(Job(kOneTime, 1, At(1999, 3, 10, 18, 50)));  // 2
    list.Append(Job(kDays, 1, At(1999, 3, 1, 18, 52)));   // 3: due now

    MinuteMemory memory;
    // This first tick only sets the mark; its own result is not needed. The next tick at 18:52
    // then leaves 18:50 and 18:51 as a gap of 2.
    memory.Admit(At(1999, 3, 10, 18, 49, 0));
    const ClockReading now = At(1999, 3, 10, 18, 52, 3);
    TickPlan plan = PlanTick(list, memory.Admit(now), now);
    // Jobs 0 and 2 are both due at 18:50 and keep their list order; job 1 follows at 18:51. Time
    // comes before position, which is why index 2 stands ahead of index 1.
    ASSERT_EQ(plan.late.size(), 3u);
    EXPECT_EQ(plan.late[0].index, 0);
    EXPECT_EQ(plan.late[1].index, 2);
    EXPECT_EQ(Minute(plan.late[1].due), "1999-03-10 18:50");
    EXPECT_EQ(plan.late[2].index, 1);
    EXPECT_EQ(Minute(plan.late[2].due), "1999-03-10 18:51");
    EXPECT_TRUE(plan.missed.empty());
    // Job 3 is due at 18:52, the minute of the tick itself. That minute is not part of the gap, so
    // the job does not appear among the late ones as well.
    EXPECT_EQ(plan.now, std::vector<int>{3});
    EXPECT_TRUE(plan.Runs());

    // A gap of two hours: each job due in it once, at its first due minute;
    // nothing runs late.
    const ClockReading later = At(1999, 3, 10, 20, 53, 0);
    plan = PlanTick(list, memory.Admit(later), later);
    EXPECT_TRUE(plan.late.empty());
    ASSERT_EQ(plan.missed.size(), 1u);
    EXPECT_EQ(plan.missed[0].index, 1);
    EXPECT_EQ(Minute(plan.missed[0].due), "1999-03-10 19:51");
    EXPECT_TRUE(plan.now.empty());
    // A plan holding only missed jobs does not count as one that runs something.
    EXPECT_FALSE(plan.Runs());

    // A skipped tick plans nothing.
    plan = PlanTick(list, memory.Admit(later), later);
    EXPECT_TRUE(plan.late.empty() && plan.missed.empty() && plan.now.empty());

    // The minutes after one and up to another, as such a gap: each due
    // minute of a short one (the last minute included, the first not), the
    // first of each job in a long one, none backwards.
    std::vector<DueRun> due = DueAfter(list, At(1999, 3, 10, 18, 49, 30), At(1999, 3, 10, 18, 51, 2));
    // The seconds do not matter: the stretch is 18:50 and 18:51, with jobs 0 and 2 in the first
    // minute and job 1 in the second.
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(Minute(due[2].due), "1999-03-10 18:51");
    // 18:50 is left out as the starting minute, so jobs 0 and 2 drop away and only job 1 at 18:51
    // remains.
    EXPECT_EQ(DueAfter(list, At(1999, 3, 10, 18, 50), At(1999, 3, 10, 18, 51)).size(), 1u);
    due = DueAfter(list, At(1999, 3, 10, 18, 0), At(1999, 3, 10, 20, 0));
    // Two hours make a long stretch, so each of the four jobs gives one entry. Job 1 is due at
    // both 18:51 and 19:51; listing each due minute would give five.
    EXPECT_EQ(due.size(), 4u);
    EXPECT_TRUE(DueAfter(list, At(1999, 3, 10, 18, 51), At(1999, 3, 10, 18, 49)).empty());
}

}  // namespace
}  // namespace av::sched
