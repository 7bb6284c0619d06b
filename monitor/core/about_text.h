// The texts of the monitor's About box and customer-help box.
#pragma once

#include <cstdint>
#include <string>

namespace mon {

// The program's own version word parts and date (day/month/year).
inline constexpr int kProgramMajor = 22;
inline constexpr int kProgramMinor = 16;
inline constexpr const char* kProgramDate = "01/12/1998";
// WIN.INI [intl] iDate when the key is missing: leaves dates as they are.
inline constexpr int kDefaultIDate = 100;

// "%d.%02d" of (word / 100 - versionOffset, word % 100): 350 with offset 2
// gives "1.50".
std::string FormatMonitorVersion(uint16_t word, int versionOffset);
// "%d.%02d" of (22 - versionOffset, 16).
std::string ProgramVersionText(int versionOffset);
// "%02d/%02d/%04d" of day, month and year.
std::string FormatDayMonthYear(int day, int month, int year);
// The same for a DOS date word (day bits 0-4, month 5-8, year - 1980 9-15).
std::string FormatDosDateDmy(uint16_t dosDate);

// A date text in day/month/year order ("dd/mm/yyyy" or "dd/mm/yy") put
// into the order of WIN.INI [intl] iDate: 0 month/day/year, 2
// year/month/day; 1 and every other value leave it as it is, as does a text
// of another form.
std::string ToLocalDateOrder(const std::string& dayMonthYear, int iDate);

// Whether the About box shows the second about text: not when it begins
// with "X" (the template's own text stays).
bool ShowsSecondAboutText(const char* text);

// Longest line of "CUSTOMER.TXT" the customer-help box shows.
inline constexpr size_t kCustomerLineMax = 254;
// Most bytes of "CUSTOMER.TXT" the box reads.
inline constexpr size_t kCustomerFileMax = 64 * 1024;

// The text of "CUSTOMER.TXT" as the customer-help edit control shows it:
// each line (ended by LF or CR LF, or by the end of the file) followed by
// the edit's soft line break "\r\r\n". A line longer than
// kCustomerLineMax characters ends the text (it and what follows are not
// shown), as does a zero byte.
std::string CustomerHelpText(const std::string& fileBytes);

}  // namespace mon
