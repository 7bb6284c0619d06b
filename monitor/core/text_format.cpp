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
        if (d != 's' && d != 'c' && d != 'd' && d != 'i') {
            out += '%';
            continue;
        }
        ++p;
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
        for (; i + 1 < size && text[i]; ++i) out[i] = text[i];
    }
    out[i] = '\0';
}

}  // namespace mon
