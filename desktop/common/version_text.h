// Texts of the engine's version words and DOS date words.
//
// A version word holds major * 100 + minor (2216 is 22.16). A DOS date word
// holds the day in bits 0-4, the month in bits 5-8 and the year less 1980 in
// bits 9-15.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {

constexpr size_t kVersionTextSize = 16;  // fits every text below

// "%d.%02d" of (word / 100 - offset) and word % 100: 1234 gives "12.34",
// with offset 2 "10.34".
void FormatVersionWord(uint16_t word, int offset, char* out, size_t size);

struct DosDate {
    int day;
    int month;
    int year;
};
DosDate SplitDosDate(uint16_t word);

// The date in the order of WIN.INI [intl] iDate: 0 "%02d/%02d/%04d"
// month/day/year, 1 day/month/year, 2 "%04d/%02d/%02d" year/month/day.
// For any other value the text is left empty and false is returned.
bool FormatDosDate(uint16_t word, int iDate, char* out, size_t size);

}  // namespace av
