/*
 * Decides from the text alone whether a name has the plain 8.3 form, and compares names without
 * regard to ASCII case. The check measures base and extension around the first dot, then tests the
 * characters, and last the reserved device words. Nothing is kept between calls and no locale is
 * consulted.
 */
#include "file_names.h"

#include <cstring>

namespace commlib {

namespace {

constexpr size_t kMaxBase = 8;
constexpr size_t kMaxExtension = 3;

bool IsNameChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero of its string, so a zero byte has to be ruled out
    // first.
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

bool BaseIs(const char* base, size_t n, const char* word) {
    if (std::strlen(word) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Upper(base[i]) != word[i]) return false;
    return true;
}

bool IsDeviceBase(const char* base, size_t n) {
    static constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
    for (const char* d : kDevices)
        if (BaseIs(base, n, d)) return true;
    // "lpt1" matches here, while "COM10" has a base of five characters and passes as an ordinary
    // name.
    if (n == 4 && (BaseIs(base, 3, "COM") || BaseIs(base, 3, "LPT")) && base[3] >= '0' && base[3] <= '9') return true;
    return false;
}

}  // namespace

bool IsBareDosName(const char* name) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    if (n == 0 || n > kMaxBareName) return false;
    const char* dot = std::strchr(name, '.');
    const size_t base = dot ? size_t(dot - name) : n;
    if (base == 0 || base > kMaxBase) return false;
    if (dot) {
        // "READ.ME" has n 7 and base 4, which leaves 2; "README." leaves 0 and is refused.
        const size_t ext = n - base - 1;
        if (ext == 0 || ext > kMaxExtension) return false;
        if (std::strchr(dot + 1, '.')) return false;
    }
    for (size_t i = 0; i < n; ++i) {
        // Without a dot base equals n, so nothing is skipped.
        if (i == base) continue;
        if (!IsNameChar(static_cast<unsigned char>(name[i]))) return false;
    }
    return !IsDeviceBase(name, base);
}

bool SameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (Upper(*a) != Upper(*b)) return false;
        if (!*a) return true;
    }
}

}  // namespace commlib
