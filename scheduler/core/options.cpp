/*
 * Moves the scheduler's options between the settings file and a SchedulerOptions value, and judges
 * or compares such values. Loading repairs what it reads, so a missing or odd entry ends as a
 * usable value and no error is reported; checking edited options is the separate job of
 * OptionsProblem, which names the first broken rule and changes nothing. Saving writes the values
 * as they stand, without that check. The functions keep no state, so everything passes through
 * their arguments.
 */
#include "options.h"

#include "numbers.h"

namespace av::sched {

namespace {

bool ReadFlag(ProfileFiles& p, const char* file, const char* key, bool defaultValue) {
    return ReadProfileNumber(p, file, kOptionsSection, key, defaultValue ? 1 : 0) != 0;
}

bool WriteFlag(ProfileFiles& p, const char* file, const char* key, bool on) {
    return p.WriteString(file, kOptionsSection, key, on ? "1" : "0");
}

bool WriteNumber(ProfileFiles& p, const char* file, const char* key, long long value) {
    std::string text = std::to_string(value);
    return p.WriteString(file, kOptionsSection, key, text.c_str());
}

}  // namespace

SchedulerOptions LoadOptions(ProfileFiles& p, const char* avIni) {
    SchedulerOptions o;
    o.dateType = ReadProfileNumber(p, avIni, kOptionsSection, "Date type", kDayFirst) == kMonthFirst ? kMonthFirst
                                                                                                    : kDayFirst;
    o.timeType = ReadProfileNumber(p, avIni, kOptionsSection, "Time type", kTwentyFourHour) == kTwelveHour
                     ? kTwelveHour
                     : kTwentyFourHour;
    o.askDelete = ReadFlag(p, avIni, "Ask delete", true);
    o.showHints = ReadFlag(p, avIni, "Show hints", true);
    // The range is tested on the long long, before the cast: 4294967301 narrowed to int first
    // would come out as 5 and pass.
    long long alarm = ReadProfileNumber(p, avIni, kOptionsSection, "Alarm", 1);
    o.alarm = alarm >= kMinAlarm && alarm <= kMaxAlarm ? int(alarm) : 1;
    o.disableMessages = ReadFlag(p, avIni, "Disable messages", false);
    o.writeLog = ReadFlag(p, avIni, "Write log", true);
    // A default-constructed object supplies both the fallback for a missing key and the name put
    // in place of an empty one.
    const SchedulerOptions defaults;
    o.dataFileName = p.GetString(avIni, kOptionsSection, "Data file name", defaults.dataFileName.c_str(), kFileNameMax);
    o.logFileName = p.GetString(avIni, kOptionsSection, "Log file name", defaults.logFileName.c_str(), kFileNameMax);
    // The page never saves an empty name; a file edited by hand may hold one.
    if (o.dataFileName.empty()) o.dataFileName = defaults.dataFileName;
    if (o.logFileName.empty()) o.logFileName = defaults.logFileName;
    return o;
}

bool SaveOptionsToIni(ProfileFiles& p, const char* avIni, const SchedulerOptions& o) {
    // The && chain stops at the first failed write and undoes nothing, so after false the keys
    // before it hold new values and the rest old ones.
    return p.WriteString(avIni, kOptionsSection, "Data file name", o.dataFileName.c_str()) &&
           p.WriteString(avIni, kOptionsSection, "Log file name", o.logFileName.c_str()) &&
           WriteNumber(p, avIni, "Date type", o.dateType) && WriteNumber(p, avIni, "Time type", o.timeType) &&
           WriteNumber(p, avIni, "Alarm", o.alarm) && WriteFlag(p, avIni, "Ask delete", o.askDelete) &&
           WriteFlag(p, avIni, "Show hints", o.showHints) &&
           WriteFlag(p, avIni, "Disable messages", o.disableMessages) && WriteFlag(p, avIni, "Write log", o.writeLog);
}

const char* OptionsProblem(const SchedulerOptions& o) {
    if (o.dataFileName.empty()) return "Missing data file";
    if (o.writeLog && o.logFileName.empty()) return "Missing log file";
    if (o.alarm < kMinAlarm || o.alarm > kMaxAlarm) return "Alarm value must be between 1 and 1000 only";
    return nullptr;
}

bool OptionsDiffer(const SchedulerOptions& a, const SchedulerOptions& b) {
    // A new option must be added here as well as to LoadOptions and SaveOptionsToIni, or a change
    // to it alone goes unnoticed.
    return a.dateType != b.dateType || a.timeType != b.timeType || a.askDelete != b.askDelete ||
           a.showHints != b.showHints || a.writeLog != b.writeLog || a.disableMessages != b.disableMessages ||
           a.alarm != b.alarm || a.dataFileName != b.dataFileName || a.logFileName != b.logFileName;
}

}  // namespace av::sched
