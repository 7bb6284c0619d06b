// The job editor's page as texts: how a job is shown in its fields and read
// back, and the rules of its number fields (leaving a field, the arrows, the
// 12-hour display). The window layer copies these to and from its controls.
#pragma once

#include <string>

#include "job.h"
#include "options.h"

namespace av::sched {

inline constexpr const char* kAm = "Am";
inline constexpr const char* kPm = "Pm";
// Characters of a number field that are read.
inline constexpr size_t kNumberFieldRead = 9;

struct EditorFields {
    int frequencyIndex = kDays;  // ComboBoxFreq
    bool audible = true;         // CheckBoxAudible
    std::string every;           // EditEvery
    std::string day, month, year, hour, minute;
    std::string amPm = kAm;      // the AmPm button's caption
    bool messageMode = false;    // RadioButMess checked (else RadioButProg)
    std::string program;         // EditProg
    std::string parameters;      // EditParam
    std::string description;     // EditDesc
    int runModeIndex = kRunNormal;  // ComboBoxRun
};

// ShowJobInEditor: a frequency outside 0..5 shows as Days, a gap outside
// 1..100 as 1, an invalid date as today and an invalid time as now; day and
// month "%02d", year "%04d", minute "%02d", the hour "%02d" (12-hour mode:
// its 12-hour reading, midnight 12 with "Am", noon 12 with "Pm"). The
// parameters, description and run mode change only for a program job.
void ShowJobInFields(const JobRecord& job, const SchedulerOptions& options, const ClockReading& now,
                     EditorFields& fields);

// ReadJobFromEditor: a default record (the clock's now) filled from the
// fields; numbers are the leading decimal numbers of the fields' first nine
// characters; in 12-hour mode the hour is read by TwelveHourFieldToHour;
// parameters, description and run mode only for a program job. The job is
// enabled.
JobRecord ReadJobFromFields(const EditorFields& fields, const SchedulerOptions& options, const ClockReading& now);

// An up-down control's range and position.
struct Arrows {
    int min = 0;
    int max = 0;
    int position = 0;
};

// Leaving a number field: its first nine characters cut to `width`, read as
// a number; a number outside min + 1 .. max - 1 of the arrows becomes
// min + 1; the result zero-padded to `width`.
std::string NormalizeNumberField(const std::string& text, int width, const Arrows& arrows);

// After the arrows moved one step (their position already changed): at the
// maximum going up the position wraps to min + 1, at the minimum going down
// to max - 1. Returns the field's text: "%04d" when the maximum is at least
// 1000, "%03d" at least 100, "%d" below 10, else "%02d".
std::string StepUpDown(Arrows& arrows, bool up);

// The day arrows' maximum before they step: the days of the month given by
// the month arrows' position (February 29 when `yearNumber` is divisible by
// 4) plus one.
int DayArrowsMaximum(int monthPosition, long long yearNumber);

// 12-hour mode: the hour of the day a number in the hour field stands for
// with the Am/Pm caption: 0 is midnight whatever the caption; 1..12 are
// read on the 12-hour clock (12 Am midnight, 12 Pm noon); any other number
// is taken as it is (13..23 as the hour of the day, the rest to be refused
// as an invalid time).
long long TwelveHourFieldToHour(long long number, const std::string& amPm);

// 12-hour mode, on leaving the hour field: 00 becomes 12 with "Am"
// (midnight), 13..23 the hour less 12 with "Pm" (never flipped to "Am").
// Returns true when it changed the field (and its arrows' position).
bool FoldTwelveHour(std::string& hourText, std::string& amPm, int& hourPosition);

// 12-hour mode, the hour arrows: one hour later or earlier on the clock,
// across noon and midnight (11 Am up is 12 Pm, 12 Am down is 11 Pm).
void StepTwelveHour(std::string& hourText, std::string& amPm, bool up, int& hourPosition);

// The typed keys the number fields keep: digits, backspace, blank and full
// stop.
bool IsNumberFieldKey(int key);

// A job made from a dropped file. `path` is cut to 254 characters. For a
// ".LNK" file (any case) the description is its name without directory and
// extension and the program is `linkTarget`, or that name when the link
// could not be resolved (empty target); any other file is the program
// itself, with its name as the description. Other fields come from `base`.
JobRecord JobFromDroppedFile(const std::string& path, const std::string& linkTarget, const JobRecord& base);
// Whether `path` names a link file (extension ".LNK", any case).
bool IsLinkFile(const std::string& path);
// The name without directory and extension (cut at the last full stop).
std::string BareName(const std::string& path);

}  // namespace av::sched
