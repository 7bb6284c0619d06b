/*
 * Unpacks 16-bit version and date words and prints them with snprintf, which cuts a text that
 * outgrows its buffer.
 */
#include "version_text.h"

#include <cstdio>

namespace av {

void FormatVersionWord(uint16_t word, int offset, char* out, size_t size) {
    std::snprintf(out, size, "%d.%02d", int(word / 100) - offset, int(word % 100));
}

DosDate SplitDosDate(uint16_t word) {
    // 0x2581 splits into day 1, month 12 and 18 + 1980 = 1998.
    return DosDate{word & 0x1F, (word >> 5) & 0x0F, (word >> 9) + 1980};
}

bool FormatDosDate(uint16_t word, int iDate, char* out, size_t size) {
    DosDate d = SplitDosDate(word);
    switch (iDate) {
    case 0: std::snprintf(out, size, "%02d/%02d/%04d", d.month, d.day, d.year); return true;
    case 1: std::snprintf(out, size, "%02d/%02d/%04d", d.day, d.month, d.year); return true;
    case 2: std::snprintf(out, size, "%04d/%02d/%02d", d.year, d.month, d.day); return true;
    default:
        // Size 0 has no room even for the terminator.
        if (size > 0) out[0] = 0;
        return false;
    }
}

}  // namespace av
