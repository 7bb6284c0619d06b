// Filling the monitor's message templates (its string resources) with
// values, without handing a template to printf: "%s" takes a text, "%c" a
// character, "%d" and "%i" a number, "%%" is a percent sign. A directive
// whose argument has another type prints that argument as best it can (a
// character as a one-letter text, a text's first character for "%c"); a
// directive without an argument prints nothing; any other "%x" is copied as
// it is. So a template that does not fit its call never reads past its
// arguments.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

namespace mon {

struct TextArg {
    enum Kind { kText, kChar, kNumber } kind;
    const char* text;
    char ch;
    long number;

    TextArg(const char* t) : kind(kText), text(t ? t : ""), ch(0), number(0) {}
    TextArg(const std::string& t) : kind(kText), text(t.c_str()), ch(0), number(0) {}
    TextArg(char c) : kind(kChar), text(nullptr), ch(c), number(0) {}
    TextArg(int n) : kind(kNumber), text(nullptr), ch(0), number(n) {}
    TextArg(long n) : kind(kNumber), text(nullptr), ch(0), number(n) {}
};

// The template with its directives replaced by the arguments in order; a
// null template gives "".
std::string FormatText(const char* templ, std::initializer_list<TextArg> args);

// The string resources of the program.
class TextSource {
public:
    virtual ~TextSource() = default;
    // The string, or null when it is missing.
    virtual const char* Text(int id) = 0;
};

// `path` shortened in its middle until `fits` takes it: the drive (or the
// share) and the file name stay and the folders between them give way,
// from the middle outwards, to "..."; when even "C:\...\NAME" does not fit,
// the file name loses its middle too, and at last the whole text does.
// The path itself when it fits as it is; "" only when nothing fits.
std::string ShortenPathMiddle(const std::string& path, const std::function<bool(const std::string&)>& fits);

// ASCII comparison without regard to case.
bool EqualNoCase(const char* a, const char* b);

// Copies at most size - 1 characters of `text` (null: "") into `out` and
// terminates it.
void CopyText(char* out, size_t size, const char* text);

}  // namespace mon
