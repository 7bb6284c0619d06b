/*
 * Keeps the minute timer's state as text in a profile file named after the job file, and reads it
 * back. The kept and alive minutes go through one reader and one writer that differ only in the
 * key, and the list of pending runs reuses the same minute text for its entries. Nothing is
 * cached: each call works out the file name again and goes through ProfileFiles. Reading is
 * strict, so a damaged minute is refused as a whole and a damaged list entry is skipped alone.
 */
#include "kept_minute.h"

#include <cstdio>

namespace av::sched {

namespace {

constexpr const char* kExtension = ".TIM";
// Serves as both the read limit and the buffer size. A minute takes 16 characters, and the extra
// room lets an overlong value show a wrong length and be refused.
constexpr size_t kValueMax = 32;

// Folds only the letters a to z, so the result does not depend on the locale. Both texts must end
// together, so a mere prefix does not match.
bool SameTextIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return i == a.size() && !b[i];
}

// Exactly `count` digits at `at`.
bool Digits(const std::string& text, size_t at, size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string KeptMinuteFile(const std::string& jobFile) {
    const size_t slash = jobFile.find_last_of("\\/:");
    const size_t dot = jobFile.rfind('.');
    // A dot counts only after the last separator: "C:\\JOBS.DIR\\LIST" has no extension and
    // becomes "C:\\JOBS.DIR\\LIST.TIM".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    // A job file already named "jobs.tim" gives "jobs.tim.TIM"; replacing the extension would make
    // the state file the job file itself.
    if (!hasExtension || SameTextIgnoringCase(jobFile.substr(dot), kExtension)) return jobFile + kExtension;
    return jobFile.substr(0, dot) + kExtension;
}

namespace {

// "YYYY-MM-DD hh:mm"
bool ParseMinute(const std::string& value, ClockReading& minute) {
    ClockReading read;
    // The length test must come first, because it makes the fixed positions after it valid to
    // index. Parsing goes into a local copy, so `minute` keeps its old value when anything fails.
    if (value.size() != 16 || value[4] != '-' || value[7] != '-' || value[10] != ' ' || value[13] != ':' ||
        !Digits(value, 0, 4, read.year) || !Digits(value, 5, 2, read.month) || !Digits(value, 8, 2, read.day) ||
        !Digits(value, 11, 2, read.hour) || !Digits(value, 14, 2, read.minute) ||
        !IsValidDate(read.year, read.day, read.month) || !IsValidTime(read.minute, read.hour))
        return false;
    minute = read;
    return true;
}

bool ReadMinute(ProfileFiles& profiles, const std::string& jobFile, const char* key, ClockReading& minute) {
    const std::string file = KeptMinuteFile(jobFile);
    return ParseMinute(profiles.GetString(file.c_str(), kKeptMinuteSection, key, "", kValueMax), minute);
}

// A valid reading gives exactly the 16 characters ParseMinute demands, so the two must change
// together. Seconds are not stored.
std::string MinuteText(const ClockReading& minute) {
    char value[kValueMax];
    std::snprintf(value, sizeof value, "%04d-%02d-%02d %02d:%02d", minute.year, minute.month, minute.day, minute.hour,
                  minute.minute);
    return value;
}

bool WriteMinute(ProfileFiles& profiles, const std::string& jobFile, const char* key, const ClockReading& minute) {
    const std::string value = MinuteText(minute);
    const std::string file = KeptMinuteFile(jobFile);
    return profiles.WriteString(file.c_str(), kKeptMinuteSection, key, value.c_str());
}

}  // namespace

bool ReadKeptMinute(ProfileFiles& profiles, const std::string& jobFile, ClockReading& minute) {
    return ReadMinute(profiles, jobFile, kKeptMinuteKey, minute);
}

bool WriteKeptMinute(ProfileFiles& profiles, const std::string& jobFile, const ClockReading& minute) {
    return WriteMinute(profiles, jobFile, kKeptMinuteKey, minute);
}

bool ReadAliveMinute(ProfileFiles& profiles, const std::string& jobFile, ClockReading& minute) {
    return ReadMinute(profiles, jobFile, kAliveMinuteKey, minute);
}

bool WriteAliveMinute(ProfileFiles& profiles, const std::string& jobFile, const ClockReading& minute) {
    return WriteMinute(profiles, jobFile, kAliveMinuteKey, minute);
}

bool ForgetAliveMinute(ProfileFiles& profiles, const std::string& jobFile) {
    const std::string file = KeptMinuteFile(jobFile);
    // A null value removes the key itself, where an empty text would leave the key in place.
    return profiles.WriteString(file.c_str(), kKeptMinuteSection, kAliveMinuteKey, nullptr);
}

bool WritePendingRuns(ProfileFiles& profiles, const std::string& jobFile, const std::vector<DueRun>& runs) {
    std::string value;
    for (const DueRun& run : runs) {
        // An entry with a valid minute needs at most 29 characters: separator, index of up to 11,
        // "@" and 16 for the minute. Stopping 32 short keeps the list within the limit it is read
        // back with; runs after that point are left out.
        if (value.size() + 32 > kPendingRunsMax) break;
        if (!value.empty()) value += ';';
        value += std::to_string(run.index) + "@" + MinuteText(run.due);
    }
    const std::string file = KeptMinuteFile(jobFile);
    return profiles.WriteString(file.c_str(), kKeptMinuteSection, kPendingRunsKey, value.c_str());
}

std::vector<DueRun> ReadPendingRuns(ProfileFiles& profiles, const std::string& jobFile) {
    const std::string file = KeptMinuteFile(jobFile);
    const std::string value =
        profiles.GetString(file.c_str(), kKeptMinuteSection, kPendingRunsKey, "", kPendingRunsMax);
    std::vector<DueRun> runs;
    for (size_t at = 0; at < value.size();) {
        size_t end = value.find(';', at);
        if (end == std::string::npos) end = value.size();
        const std::string entry = value.substr(at, end - at);
        // Moves on before any check, so the `continue` statements below cannot loop on the same
        // entry. After the last entry this passes the end and stops the loop.
        at = end + 1;
        const size_t mark = entry.find('@');
        DueRun run;
        // The test for a missing "@" has to come before the substr that uses its position. At most
        // five digits are taken, so the index stays at or below 99999 and cannot overflow an int.
        if (mark == std::string::npos || mark == 0 || mark > 5 || !ParseMinute(entry.substr(mark + 1), run.due))
            continue;
        if (!Digits(entry, 0, mark, run.index)) continue;
        runs.push_back(run);
    }
    return runs;
}

bool ForgetPendingRuns(ProfileFiles& profiles, const std::string& jobFile) {
    const std::string file = KeptMinuteFile(jobFile);
    return profiles.WriteString(file.c_str(), kKeptMinuteSection, kPendingRunsKey, nullptr);
}

}  // namespace av::sched
