/*
 * Helpers that work on the characters of DOS paths without touching the disk; only the backslash
 * counts as a separator.
 */
#include "file_system.h"

#include <cstring>

namespace av {

void AppendBackslash(std::string& path) {
    if (!path.empty() && path.back() != '\\') path += '\\';
}

std::string DirectoryOf(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    // "C:\ZORV\AV.INI" gives "C:\ZORV", and "C:\AV.INI" gives "C:".
    return slash ? std::string(path, size_t(slash - path)) : std::string();
}

bool EqualNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
        // Equal bytes that are zero mean both strings ended together; a shorter string has already
        // differed at its terminator.
        if (!x) return true;
    }
}

namespace {

bool IsDosNameChar(unsigned char c) {
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminator, so a zero byte must be excluded.
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

bool IsDos83Component(const char* s, size_t n) {
    if (n == 0) return false;
    if ((n == 1 && s[0] == '.') || (n == 2 && s[0] == '.' && s[1] == '.')) return true;
    // Index of the first dot, or n without one. "AUTOEXEC.BAT" has n 12, base 8 and ext 3. A
    // second dot fails in the loop below, which skips only this index.
    size_t base = 0;
    while (base < n && s[base] != '.') ++base;
    if (base == 0 || base > 8) return false;
    size_t ext = base < n ? n - base - 1 : 0;
    if (base < n && (ext == 0 || ext > 3)) return false;
    for (size_t i = 0; i < n; ++i) {
        if (i == base) continue;
        if (!IsDosNameChar(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

}  // namespace

bool IsDos83Path(const char* path) {
    const char* p = path;
    if (p[0] && p[1] == ':') p += 2;
    while (*p == '\\') ++p;
    // A bare root such as "C:\" has no components left here and passes.
    while (*p) {
        const char* end = std::strchr(p, '\\');
        size_t n = end ? size_t(end - p) : std::strlen(p);
        if (!IsDos83Component(p, n)) return false;
        p += n;
        while (*p == '\\') ++p;
    }
    return true;
}

}  // namespace av
