// The scheduler's options (`SchedulerOptions`) and their storage in the
// section "Options Job Manager" of the shared settings file "AV.INI".
//
// Keys, in the order SaveOptionsToIni writes them, with the reader's
// defaults: "Data file name" ["AVSCHD.INI"], "Log file name" ["AVSCHD.LOG"],
// "Date type" [0], "Time type" [1], "Alarm" [1], "Ask delete" [1],
// "Show hints" [1], "Disable messages" [0], "Write log" [1]. Flags read as on
// when not 0; names are read up to 254 characters.
//
// The file is outside input: a "Date type" other than 1 reads as 0
// (DD/MM/YYYY), a "Time type" other than 0 as 1 (24-hour), and an "Alarm"
// outside 1..1000 as 1, so a crafted file cannot make a job beep for hours;
// an empty file name reads as its default, as the page never saves one.
#pragma once

#include <string>

#include "environment.h"

namespace av::sched {

inline constexpr const char* kOptionsSection = "Options Job Manager";
inline constexpr int kMinAlarm = 1;
inline constexpr int kMaxAlarm = 1000;
inline constexpr size_t kFileNameMax = 254;

enum DateType : int { kDayFirst = 0, kMonthFirst = 1 };
enum TimeType : int { kTwelveHour = 0, kTwentyFourHour = 1 };

struct SchedulerOptions {
    int dateType = kDayFirst;
    int timeType = kTwentyFourHour;
    bool askDelete = true;
    bool showHints = true;
    bool writeLog = true;
    bool disableMessages = false;
    int alarm = 1;  // beeps of an audible job plus one
    std::string dataFileName = "AVSCHD.INI";
    std::string logFileName = "AVSCHD.LOG";
};

SchedulerOptions LoadOptions(ProfileFiles& profiles, const char* avIni);
// Writes the nine keys; false (at the first key that could not be written)
// when the file cannot be written.
bool SaveOptionsToIni(ProfileFiles& profiles, const char* avIni, const SchedulerOptions& options);

// The first failing rule's message, or null when the options are valid:
// "Missing data file", "Missing log file" (only with write log on), "Alarm
// value must be between 1 and 1000 only".
const char* OptionsProblem(const SchedulerOptions& options);

// True when any of the nine fields differs (names compared exactly).
bool OptionsDiffer(const SchedulerOptions& a, const SchedulerOptions& b);

}  // namespace av::sched
