/*
 * Builds the strings for versions, dates and the customer-help text. The functions keep no state
 * and work only on their arguments and the program's constants. FormatDosDateDmy unpacks a date
 * word and leaves the layout to FormatDayMonthYear, whose four-digit-year output has the form
 * ToLocalDateOrder accepts.
 */
#include "about_text.h"

#include <cstdio>

namespace mon {

namespace {

constexpr int kVersionDivisor = 100;
constexpr int kDosYearBase = 1980;
constexpr int kIDateMonthFirst = 0;
constexpr int kIDateYearFirst = 2;
constexpr const char* kSoftBreak = "\r\r\n";

bool IsDigits(const std::string& s, size_t from, size_t n) {
    if (from + n > s.size()) return false;
    for (size_t i = from; i < from + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

}  // namespace

// A word below versionOffset * 100 gives a negative major part: 150 with offset 2 becomes "-1.50".
std::string FormatMonitorVersion(uint16_t word, int versionOffset) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", int(word / kVersionDivisor) - versionOffset,
                  int(word % kVersionDivisor));
    return text;
}

std::string ProgramVersionText(int versionOffset) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", kProgramMajor - versionOffset, kProgramMinor);
    return text;
}

std::string FormatDayMonthYear(int day, int month, int year) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
    return text;
}

std::string FormatDosDateDmy(uint16_t dosDate) {
    // 0x2581 gives day 1, month 12 and year 18 + 1980, so "01/12/1998". Nothing is range-checked:
    // 0 gives "00/00/1980".
    return FormatDayMonthYear(dosDate & 0x1F, (dosDate >> 5) & 0x0F, (dosDate >> 9) + kDosYearBase);
}

std::string ToLocalDateOrder(const std::string& dmy, int iDate) {
    // "dd/mm/yyyy" or "dd/mm/yy"
    const bool shape = (dmy.size() == 10 || dmy.size() == 8) && IsDigits(dmy, 0, 2) && dmy[2] == '/' &&
                       IsDigits(dmy, 3, 2) && dmy[5] == '/' && IsDigits(dmy, 6, dmy.size() - 6);
    if (!shape) return dmy;
    const std::string day = dmy.substr(0, 2), month = dmy.substr(3, 2), year = dmy.substr(6);
    if (iDate == kIDateMonthFirst) return month + "/" + day + "/" + year;
    if (iDate == kIDateYearFirst) return year + "/" + month + "/" + day;
    return dmy;
}

bool ShowsSecondAboutText(const char* text) {
    return !text || text[0] != 'X';
}

std::string CustomerHelpText(const std::string& bytes) {
    std::string out;
    size_t end = bytes.find('\0');
    if (end == std::string::npos) end = bytes.size();
    size_t from = 0;
    while (from < end) {
        size_t stop = bytes.find('\n', from);
        // A line feed beyond the zero byte must not carry the line past the end of the text.
        if (stop == std::string::npos || stop > end) stop = end;
        size_t length = stop - from;
        if (length > 0 && bytes[from + length - 1] == '\r') --length;
        if (length > kCustomerLineMax) break;
        out.append(bytes, from, length);
        out += kSoftBreak;
        // Steps over the line feed. A final one adds no empty line: "a\n" yields one line, "a\n\n"
        // two.
        from = stop + 1;
    }
    return out;
}

}  // namespace mon
