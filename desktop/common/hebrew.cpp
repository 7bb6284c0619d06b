/*
 * Converts Hebrew text in place by shifting one byte range up or down by a fixed distance,
 * stopping at the terminating null.
 */
#include "hebrew.h"

namespace av {

namespace {
constexpr unsigned char kDosFirst = 0x80;
constexpr unsigned char kDosLast = 0x9A;
constexpr unsigned char kShift = 0x60;  // Windows-1255 letter - CP862 letter
}  // namespace

size_t DosHebrewToWindows(char* text) {
    if (!text) return 0;
    size_t n = 0;
    for (; text[n]; ++n) {
        // Where char is signed, these bytes are negative and would fail the range test without the
        // cast.
        unsigned char c = static_cast<unsigned char>(text[n]);
        if (c >= kDosFirst && c <= kDosLast) text[n] = static_cast<char>(c + kShift);
    }
    return n;
}

size_t WindowsHebrewToDos(char* text) {
    if (!text) return 0;
    size_t n = 0;
    for (; text[n]; ++n) {
        unsigned char c = static_cast<unsigned char>(text[n]);
        if (c >= kDosFirst + kShift && c <= kDosLast + kShift) text[n] = static_cast<char>(c - kShift);
    }
    return n;
}

}  // namespace av
