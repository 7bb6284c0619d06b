// The texts of the About box: the program's own version and date, and dates
// brought from one order to another.
//
// Date order codes are the options record's (options_record.h): 1
// year/month/day, 2 day/month/year, 4 month/day/year. Dates are texts of 10
// characters with "/" separators ("01/12/1998").
#pragma once

#include <string>

namespace av::desk {

// The program's date, in day/month/year order.
inline constexpr const char* kProgramDate = "01/12/1998";

// "%2d.%02d" of (22 - versionOffset) and 16: "22.16" with offset 0.
std::string ProgramVersionText(int versionOffset);

// The date order of a WIN.INI [intl] iDate value: 0 -> 4 (month/day/year),
// 1 -> 2 (day/month/year), 2 -> 1 (year/month/day); any other value -> 0
// (no order).
int DateOrderOfIDate(int iDate);

// The date in order `to`, given in order `from`: unchanged when the orders
// are equal, when either is not 1, 2 or 4, or when the text is not a
// 10-character date.
std::string ConvertDateOrder(const std::string& date, int from, int to);

// Whether the product's about text is shown (it is not when it begins with
// "X").
bool IsAboutTextShown(const std::string& text);

}  // namespace av::desk
