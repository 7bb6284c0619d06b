/*
 * Compares, upper-cases, copies and checks short names by ASCII rules alone, so the results do not
 * depend on the locale.
 */
#include "tree_text.h"

#include <cstring>

namespace av::desk {

int CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(UpperAscii(*a));
        unsigned char cb = static_cast<unsigned char>(UpperAscii(*b));
        // Compared as unsigned bytes, so characters above 127 sort after the letters whether or
        // not char is signed.
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
}

std::string UpperName(const char* name) {
    std::string out(name ? name : "");
    for (char& c : out) c = UpperAscii(c);
    return out;
}

void CopyName(char* out, size_t size, const char* name) {
    if (size == 0) return;
    // A null name is copied as an empty text.
    size_t n = name ? std::strlen(name) : 0;
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(out, name, n);
    out[n] = 0;
}

bool IsPlainNodeName(const char* name) {
    if (!name || !*name) return false;
    bool onlyDots = true;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || std::strchr("\\/:*?\"<>|", c)) return false;
        // One other character is enough: ".." fails while "A.." passes.
        if (c != '.' && c != ' ') onlyDots = false;
    }
    return !onlyDots;
}

bool IsDriveName(const char* name) {
    char c = UpperAscii(name[0]);
    // The tests stop at the first mismatch, so an empty name is not read past its terminator.
    return c >= 'A' && c <= 'Z' && name[1] == ':' && name[2] == 0;
}

}  // namespace av::desk
