/*
 * Holds the monitor's text helpers: filling templates, comparing and copying C strings, and
 * shortening paths. FormatText walks a template once and takes each argument by its stored kind,
 * so a wrong directive cannot misread it. ShortenPathMiddle leaves measuring to the caller's fits
 * function and tries ever shorter candidates, first without folders, then with a cut name, then
 * with a cut path, until one is accepted.
 */
#include "text_format.h"

#include <vector>

namespace mon {

std::string FormatText(const char* templ, std::initializer_list<TextArg> args) {
    std::string out;
    if (!templ) return out;
    std::vector<TextArg> list(args);
    size_t next = 0;
    for (const char* p = templ; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char d = p[1];
        if (d == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Only the percent sign is copied; the next pass handles the character after it. For a
        // percent sign at the end, d is the terminator, so p must not move past it.
        if (d != 's' && d != 'c' && d != 'd' && d != 'i') {
            out += '%';
            continue;
        }
        ++p;
        // The directive is already skipped, so one without an argument leaves no trace in the
        // output.
        if (next >= list.size()) continue;
        const TextArg& a = list[next++];
        if (d == 's') {
            if (a.kind == TextArg::kText)
                out += a.text;
            else if (a.kind == TextArg::kChar)
                out += a.ch;
            else
                out += std::to_string(a.number);
        } else if (d == 'c') {
            if (a.kind == TextArg::kChar)
                out += a.ch;
            else if (a.kind == TextArg::kText && a.text[0])
                out += a.text[0];
            else if (a.kind == TextArg::kNumber)
                out += char(a.number);
        } else {
            if (a.kind == TextArg::kNumber)
                out += std::to_string(a.number);
            else if (a.kind == TextArg::kChar)
                out += std::to_string(int(static_cast<unsigned char>(a.ch)));
            else
                out += a.text;
        }
    }
    return out;
}

bool EqualNoCase(const char* a, const char* b) {
    // Two null pointers count as equal; a null and a text do not.
    if (!a || !b) return a == b;
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
        if (!x) return true;
    }
}

void CopyText(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    size_t i = 0;
    if (text) {
        // i + 1 keeps one byte for the terminator: with size 4, "abcdef" gives "abc".
        for (; i + 1 < size && text[i]; ++i) out[i] = text[i];
    }
    out[i] = '\0';
}

namespace {

constexpr const char* kEllipsis = "...";

// The text with its middle cut out so that `keep` characters remain around
// "..."; the end keeps the extra character.
std::string CutMiddle(const std::string& text, size_t keep) {
    // Guards the subtraction in the tail's substr. Below it, keep 5 turns "VICTIM.COM" into
    // "VI...COM", 2 characters before the dots and 3 after.
    if (keep >= text.size()) return text;
    const size_t head = keep / 2, tail = keep - head;
    return text.substr(0, head) + kEllipsis + text.substr(text.size() - tail);
}

}  // namespace

std::string ShortenPathMiddle(const std::string& path, const std::function<bool(const std::string&)>& fits) {
    if (fits(path)) return path;
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t slash = path.find('\\', at);
        parts.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    // The root: "C:", or "\\server\share" (empty parts before the server).
    size_t root = 1;
    while (root < parts.size() && parts[root - 1].empty()) ++root;
    if (root < parts.size() && root >= 3) ++root;  // a share stays with its server
    const std::string name = parts.back();
    std::string head;
    // i + 1 < parts.size() keeps the file name out of head when the path has no folder or drive.
    for (size_t i = 0; i < root && i + 1 < parts.size(); ++i) head += parts[i] + "\\";
    if (parts.size() > root + 1) {
        const size_t folders = parts.size() - 1 - root;  // between the root and the name
        // Drops one more folder each time, with the odd one kept at the end: of five folders with
        // two dropped, one stays before the dots and two after.
        for (size_t dropped = 1; dropped <= folders; ++dropped) {
            const size_t kept = folders - dropped, keepHead = kept / 2, keepTail = kept - keepHead;
            std::string candidate = head;
            for (size_t i = 0; i < keepHead; ++i) candidate += parts[root + i] + "\\";
            candidate += std::string(kEllipsis) + "\\";
            for (size_t i = 0; i < keepTail; ++i) candidate += parts[root + folders - keepTail + i] + "\\";
            candidate += name;
            if (fits(candidate)) return candidate;
        }
        head += std::string(kEllipsis) + "\\";
    }
    // Starts at one less than the full length, since the uncut name has been tried or has nothing
    // to gain, and ends at 0, where only the dots remain.
    for (size_t keep = name.size(); keep-- > 0;) {
        const std::string candidate = head + CutMiddle(name, keep);
        if (fits(candidate)) return candidate;
    }
    for (size_t keep = path.size(); keep-- > 0;) {
        const std::string candidate = CutMiddle(path, keep);
        if (fits(candidate)) return candidate;
    }
    return fits(kEllipsis) ? kEllipsis : "";
}

}  // namespace mon
