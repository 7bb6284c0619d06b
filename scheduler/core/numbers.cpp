/*
 * Parses numbers and separated pieces out of profile texts. Numbers are built up in a long long
 * that stops at a fixed bound, and ClampToInt narrows such a value where an int is needed.
 */
#include "numbers.h"

#include <climits>

namespace av::sched {

namespace {

// Characters of a profile value read for a number: more digits than this
// saturate anyway.
constexpr size_t kNumberTextMax = 64;

}  // namespace

long long LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    bool negative = false;
    // Takes one sign at most, so "+-5" stops at the second sign and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Below the limit, one more digit stays under ten times kNumberLimit, far from overflow.
        // Thirteen nines reach 9999999999999, are cut to the limit, and further digits change
        // nothing.
        if (value < kNumberLimit) value = value * 10 + (text[i] - '0');
        if (value > kNumberLimit) value = kNumberLimit;
    }
    return negative ? -value : value;
}

int ClampToInt(long long value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

long long ReadProfileNumber(ProfileFiles& profiles, const char* file, const char* section, const char* key,
                            long long defaultValue) {
    std::string text = profiles.GetString(file, section, key, "", kNumberTextMax);
    // Only an empty text gives the default; "abc" has no digits and gives 0.
    if (text.empty()) return defaultValue;
    return LeadingNumber(text);
}

std::vector<std::string> SplitPieces(const std::string& text, char separator, size_t maxPieces) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    // Text beyond the last allowed piece is dropped: "a;b;c" split at ';' with a limit of 2 gives
    // "a" and "b".
    while (pos < text.size() && (maxPieces == 0 || pieces.size() < maxPieces)) {
        while (pos < text.size() && text[pos] == separator) ++pos;
        if (pos >= text.size()) break;
        size_t end = text.find(separator, pos);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return pieces;
}

}  // namespace av::sched
