/*
 * Builds the dialog's texts and reads the age argument, using only the values passed in. Both
 * version formats go through OffsetWord, so they agree on the number and differ only in padding.
 * Bad input gives a plain fallback instead of an error: 0, false or a shorter text.
 */
#include "updater_text.h"

#include <cstdio>
#include <cstring>

namespace updater {

namespace {

constexpr uint32_t kMaxAge = 0xFFFF;

// Computed in signed long so that a small word can go below zero and be caught: 350 with offset 1
// gives 250, 50 gives 0.
int OffsetWord(uint16_t word, int versionOffset) {
    const long value = long(word) - 100L * long(versionOffset);
    return value < 0 ? 0 : int(value);
}

}  // namespace

uint16_t ParseAge(int argc, const char* const* argv) {
    if (argc < 2 || !argv[1]) return 0;
    const char* p = argv[1];
    if (*p == '+') ++p;
    if (*p == '\0') return 0;
    uint32_t value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + uint32_t(*p - '0');
        // Checked after each digit, so value never exceeds 655359 and cannot wrap, however long
        // the argument.
        if (value > kMaxAge) return 0;
    }
    return uint16_t(value);
}

bool IsEditionText(const char* text) {
    if (!text) return false;
    std::string upper;
    for (const char* p = text; *p; ++p) upper += (*p >= 'a' && *p <= 'z') ? char(*p - 32) : *p;
    return upper.find("TALBREK") != std::string::npos;
}

std::string VersionText(uint16_t word, int versionOffset) {
    const int value = OffsetWord(word, versionOffset);
    char text[32];
    std::snprintf(text, sizeof text, " %2u.%02u ", unsigned(value / 100), unsigned(value % 100));
    return text;
}

std::string ReleaseText(uint16_t word, int versionOffset) {
    const int value = OffsetWord(word, versionOffset);
    char text[32];
    std::snprintf(text, sizeof text, "%.2d.%.2d", value / 100, value % 100);
    return text;
}

std::string SupportContact(const std::string& supportNumber) {
    if (supportNumber.empty()) return "zOrV Support";
    return "zOrV Support at " + supportNumber;
}

std::string FillText(const std::string& text, const std::string& value) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        // Inserted text is not scanned again, so a "%s" inside value stays as it is.
        if (text.compare(at, 2, "%s") == 0) {
            out += value;
            at += 2;
        } else {
            out += text[at++];
        }
    }
    return out;
}

}  // namespace updater
