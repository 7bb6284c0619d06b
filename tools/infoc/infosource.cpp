// The text format of our description sources: parsing and printing.
#include <cstdlib>
#include <cstring>

#include "descformat.h"
#include "infomodel.h"

namespace infoc {

namespace {

// Turns source text into descriptions and prints them back so that parsing the output gives the
// same texts. ParseSource goes line by line and is either outside a description, where it expects
// keywords, or inside one, where it collects paragraphs until the closing word. FormatSource runs
// the other way: Paragraphs splits a text, Wrap breaks each part into lines, and Escape protects
// what the parser would drop or misread. Both directions rely on the same rules: a line end stands
// for one space, a blank line for a paragraph break.
constexpr size_t kWrapColumn = 78;
const char* const kParagraphBreak = "\r\n\r\n";

// Counting the carriage return as blank lets sources with CRLF line ends parse like those with LF.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string TrimRight(const std::string& s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return s.substr(0, n);
}

std::string Trim(const std::string& s) {
    const std::string r = TrimRight(s);
    size_t i = 0;
    while (i < r.size() && IsBlank(r[i])) ++i;
    return r.substr(i);
}

// A decimal or 0x-hexadecimal number up to `max`.
bool ParseNumber(const std::string& s, unsigned long max, unsigned long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // A bare "0x" is too short to count as hexadecimal; it is read as decimal, stops at the x and
    // is refused below.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // strtoul would skip leading blanks and accept a sign, so a decimal number must begin with a
    // digit.
    if (!hex && !(s[0] >= '0' && s[0] <= '9')) return false;
    const unsigned long v = std::strtoul(s.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    // Refuses anything left after the digits. A number too large for strtoul comes back as
    // ULONG_MAX and fails the comparison with the limits used here.
    if (*end != 0 || v > max) return false;
    *out = v;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the escapes of a text line: \\ \r \n \t \xNN.
bool Unescape(const std::string& line, std::string* out, std::string* message) {
    out->clear();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            out->push_back(line[i]);
            continue;
        }
        if (++i >= line.size()) {
            *message = "a backslash ends the line";
            return false;
        }
        switch (line[i]) {
        case '\\': out->push_back('\\'); break;
        case 'r': out->push_back('\r'); break;
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 'x': {
            // A digit missing at the end of the line counts as invalid, so "\x4" is refused
            // without reading past the end.
            const int hi = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
            const int lo = i + 2 < line.size() ? HexDigit(line[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                *message = "\\x needs two hexadecimal digits";
                return false;
            }
            if (hi == 0 && lo == 0) {
                *message = "a text cannot hold a NUL byte";
                return false;
            }
            out->push_back(char(hi * 16 + lo));
            // Moves to the second digit; the loop's own step then goes past it.
            i += 2;
            break;
        }
        default: *message = std::string("unknown escape \\") + line[i]; return false;
        }
    }
    return true;
}

std::string Escape(const std::string& chunk) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string r;
    for (size_t j = 0; j < chunk.size(); ++j) {
        // Unsigned, so that bytes from 0x80 up compare as large values and give the right
        // hexadecimal digits.
        const unsigned char b = static_cast<unsigned char>(chunk[j]);
        if (b == '\\') {
            r += "\\\\";
        } else if (b == '\r') {
            r += "\\r";
        } else if (b == '\n') {
            r += "\\n";
        } else if (b == '\t') {
            r += "\\t";
        } else if (b < 0x20 || b >= 0x7F || (b == ' ' && (j == 0 || j + 1 == chunk.size()))) {
            // Spaces at either end of a line are escaped: the parser drops
            // trailing blanks, and the line would lose them.
            r += "\\x";
            r += kHex[b >> 4];
            r += kHex[b & 15];
        } else {
            r += char(b);
        }
    }
    // A line of just this word would close the description. A blank before or after it needs no
    // such care, having been escaped above.
    if (r == "end") r = "\\x65nd";
    return r;
}

// Splits a paragraph into lines at single spaces between non-blank
// characters, so that joining the lines with one space gives it back.
std::vector<std::string> Wrap(const std::string& p) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (p.size() - start > kWrapColumn) {
        size_t cut = std::string::npos;
        for (size_t i = start + 1; i + 1 < p.size(); ++i) {
            const bool candidate = p[i] == ' ' && p[i - 1] != ' ' && p[i + 1] != ' ' && i > start;
            if (!candidate) continue;
            // Keeps the last usable space within the width, or failing that the first one beyond
            // it. With spaces at 70 and 85 the cut is at 70; with only one at 90, it is there.
            if (i - start <= kWrapColumn || cut == std::string::npos) cut = i;
            if (i - start > kWrapColumn) break;
        }
        if (cut == std::string::npos) break;
        lines.push_back(p.substr(start, cut - start));
        // Skips the space itself, which the parser puts back when it joins the lines.
        start = cut + 1;
    }
    lines.push_back(p.substr(start));
    return lines;
}

std::vector<std::string> Paragraphs(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(kParagraphBreak, start);
        // Text after the last break is a part too, so a break at the very end leaves an empty part
        // for the check below.
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + std::strlen(kParagraphBreak);
    }
    for (const std::string& p : parts)
        if (p.empty()) return {text};  // breaks at an end or side by side stay escaped
    return parts;
}

}  // namespace

// Adds to *out as it goes, so after a failure the descriptions completed before the error remain
// there.
bool ParseSource(const std::string& text, const std::string& fileName, Descriptions* out, std::string* error) {
    size_t lineNo = 0;
    auto fail = [&](const std::string& message) {
        *error = fileName + ":" + std::to_string(lineNo) + ": " + message;
        return false;
    };
    bool inside = false;
    unsigned long number = 0;
    size_t openedAt = 0;
    std::vector<std::string> paragraphs;  // of the open description
    std::string paragraph;
    bool blankSeen = false;

    size_t pos = 0;
    // A last line without a newline is still handled. After a final newline, one more empty line
    // is seen, which changes nothing.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        if (!inside) {
            std::string t = line;
            // Comments exist only outside descriptions; inside one, a '#' is text.
            const size_t hash = t.find('#');
            if (hash != std::string::npos) t.erase(hash);
            t = Trim(t);
            if (t.empty()) continue;
            const size_t space = t.find_first_of(" \t");
            const std::string word = t.substr(0, space);
            const std::string arg = space == std::string::npos ? "" : Trim(t.substr(space));
            unsigned long v = 0;
            if (word == "version") {
                if (!ParseNumber(arg, 0xFFFF, &v)) return fail("version needs a number from 0 to 65535");
                // Tests the flag and not the number, because 0 is a valid version.
                if (out->hasVersion) return fail("the version is given twice");
                out->version = uint16_t(v);
                out->hasVersion = true;
            } else if (word == "description") {
                if (!ParseNumber(arg, av::descfmt::kMaxDescriptions, &v) || v == 0)
                    return fail("description needs a number from 1 to 13108");
                if (out->texts.count(uint16_t(v))) return fail("description " + arg + " is given twice");
                inside = true;
                number = v;
                openedAt = lineNo;
                paragraphs.clear();
                paragraph.clear();
                blankSeen = false;
            } else {
                return fail("unknown line '" + t + "'");
            }
            continue;
        }
        const std::string raw = TrimRight(line);
        // Compared before decoding, so an escaped spelling of the word stays text. Only this test
        // ignores leading blanks; in a text line they are kept.
        if (Trim(raw) == "end") {
            if (!paragraph.empty()) paragraphs.push_back(paragraph);
            std::string joined;
            for (size_t i = 0; i < paragraphs.size(); ++i) joined += (i ? kParagraphBreak : "") + paragraphs[i];
            // Counts decoded bytes, with four for each paragraph break, and reports the line of
            // the 'end'.
            if (joined.size() > kMaxTextLength)
                return fail("description " + std::to_string(number) + " is longer than " +
                            std::to_string(kMaxTextLength) + " bytes");
            out->texts[uint16_t(number)] = joined;
            inside = false;
            continue;
        }
        // Only remembered here: the break is made when more text follows, so blank lines at the
        // start or end of a description add nothing.
        if (raw.empty()) {
            blankSeen = true;
            continue;
        }
        std::string decoded, message;
        if (!Unescape(raw, &decoded, &message)) return fail(message);
        if (blankSeen && !paragraph.empty()) {
            paragraphs.push_back(paragraph);
            paragraph.clear();
        }
        blankSeen = false;
        paragraph += (paragraph.empty() ? "" : " ") + decoded;
    }
    if (inside) {
        // Points the message at the line that opened the description instead of the end of the
        // source.
        lineNo = openedAt;
        return fail("description " + std::to_string(number) + " has no 'end'");
    }
    return true;
}

std::string FormatSource(const Descriptions& d) {
    std::string s = "# Virus descriptions (format: tools/infoc/README.md)\n";
    s += "version " + std::to_string(d.version) + "\n";
    for (const auto& [n, text] : d.texts) {
        s += "\ndescription " + std::to_string(n) + "\n";
        if (!text.empty()) {
            const std::vector<std::string> paragraphs = Paragraphs(text);
            for (size_t i = 0; i < paragraphs.size(); ++i) {
                if (i) s += "\n";
                // Wrapping comes first, so that Escape sees the final ends of each line and can
                // protect a blank or the closing word there. Escapes may therefore make a line
                // longer than the wrap column.
                for (const std::string& line : Wrap(paragraphs[i])) s += Escape(line) + "\n";
            }
        }
        s += "end\n";
    }
    return s;
}

}  // namespace infoc
