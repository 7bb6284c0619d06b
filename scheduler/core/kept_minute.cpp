#include "kept_minute.h"

#include <cstdio>

namespace av::sched {

namespace {

constexpr const char* kExtension = ".TIM";
constexpr size_t kValueMax = 32;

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
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension || SameTextIgnoringCase(jobFile.substr(dot), kExtension)) return jobFile + kExtension;
    return jobFile.substr(0, dot) + kExtension;
}

namespace {

bool ReadMinute(ProfileFiles& profiles, const std::string& jobFile, const char* key, ClockReading& minute) {
    const std::string file = KeptMinuteFile(jobFile);
    const std::string value = profiles.GetString(file.c_str(), kKeptMinuteSection, key, "", kValueMax);
    // "YYYY-MM-DD hh:mm"
    ClockReading read;
    if (value.size() != 16 || value[4] != '-' || value[7] != '-' || value[10] != ' ' || value[13] != ':' ||
        !Digits(value, 0, 4, read.year) || !Digits(value, 5, 2, read.month) || !Digits(value, 8, 2, read.day) ||
        !Digits(value, 11, 2, read.hour) || !Digits(value, 14, 2, read.minute) ||
        !IsValidDate(read.year, read.day, read.month) || !IsValidTime(read.minute, read.hour))
        return false;
    minute = read;
    return true;
}

bool WriteMinute(ProfileFiles& profiles, const std::string& jobFile, const char* key, const ClockReading& minute) {
    char value[kValueMax];
    std::snprintf(value, sizeof value, "%04d-%02d-%02d %02d:%02d", minute.year, minute.month, minute.day, minute.hour,
                  minute.minute);
    const std::string file = KeptMinuteFile(jobFile);
    return profiles.WriteString(file.c_str(), kKeptMinuteSection, key, value);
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
    return profiles.WriteString(file.c_str(), kKeptMinuteSection, kAliveMinuteKey, nullptr);
}

}  // namespace av::sched
