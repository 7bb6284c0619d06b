/*
 * Looks up and sets values by cutting a file into line pieces and comparing them in stripped,
 * upper-cased form. Each piece keeps its line feed, so the writers can build the new text by
 * joining pieces, and ToFileText adds the carriage returns just before the bytes go out. A file
 * that could be read is rewritten through ReplaceThroughTemp, which touches the original only in
 * its last step. The matching helpers strip the line but not the wanted name, so callers must pass
 * that through Stripped first.
 */
#include "private_ini.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace av {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Blanks inside the text go as well, so "[My App]" and "[MYAPP]" compare equal. The cast is needed
// because toupper is undefined for negative char values.
std::string Stripped(const std::string& s) {
    std::string out;
    for (char c : s)
        if (!IsBlank(c)) out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Splits text the way the line reader sees it: carriage returns before line
// feeds dropped, lines cut after their line feed or after 511 characters.
std::vector<std::string> SplitPieces(const std::string& raw) {
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // Only a carriage return directly before a line feed is dropped; one elsewhere stays part
        // of the text.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        // The line feed counts towards the limit and stays on its piece: 600 characters and a line
        // feed give pieces of 511 and 90.
        while (end < text.size() && end - pos < kIniLinePiece) {
            if (text[end++] == '\n') break;
        }
        pieces.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return pieces;
}

// Pieces of a file about to be rewritten: a last line without its line end
// gets one, so that a line written after it does not run on into it.
std::vector<std::string> SplitForRewrite(const std::string& raw) {
    std::vector<std::string> pieces = SplitPieces(raw);
    // SplitPieces yields no empty piece, so back() on the last one is valid. Inner pieces of a
    // long line get no line feed and join up again when written.
    if (!pieces.empty() && pieces.back().back() != '\n') pieces.back() += '\n';
    return pieces;
}

// Text as written: every line feed preceded by a carriage return.
std::string ToFileText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    // Expects bare line feeds: a carriage return already in front of one would be doubled.
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool IsSectionLine(const std::string& line) { return StartsWith(Stripped(line), "["); }

bool SectionMatches(const std::string& line, const std::string& wanted) {
    // The closing bracket is part of the prefix, so NET does not match "[NETWORK]"; text behind
    // the bracket is ignored.
    return StartsWith(Stripped(line), "[" + wanted + "]");
}

bool KeyMatches(const std::string& line, const std::string& wanted) {
    // The equals sign keeps PORT from matching "PORTS=1".
    return StartsWith(Stripped(line), wanted + "=");
}

// Writes the new text to the temporary file and moves it onto the file.
bool ReplaceThroughTemp(FileSystem& fs, const char* file, const std::string& text) {
    std::string temp = IniTempPath(file);
    std::string bytes = ToFileText(text);
    if (!fs.Write(temp.c_str(), bytes.data(), bytes.size())) {
        fs.Remove(temp.c_str());
        return false;
    }
    if (!fs.Replace(temp.c_str(), file)) {
        fs.Remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

void RemoveBlanks(char* text) {
    // The write position never passes the read position, so the text can be closed up in place.
    char* out = text;
    for (char* p = text; *p; ++p)
        if (!IsBlank(*p)) *out++ = *p;
    *out = 0;
}

void RemoveBlanks(std::string& text) {
    std::string out;
    for (char c : text)
        if (!IsBlank(c)) out += c;
    text = out;
}

std::string IniTempPath(const char* file) {
    std::string dir = DirectoryOf(file);
    // When the directory comes back empty although the name has a backslash, the backslash is
    // still put in front; otherwise the temporary file would land in the current directory.
    return dir.empty() && !std::strchr(file, '\\') ? std::string(kIniTempName)
                                                   : dir + "\\" + kIniTempName;
}

size_t ReadIniValue(FileSystem& fs, const char* section, const char* key, const char* defaultValue,
                    char* value, size_t valueSize, const char* file) {
    if (valueSize == 0) return 0;
    // Set before the file is read, so the later returns of 0 leave the default in place. strncpy
    // does not terminate a string it cuts, hence the next line.
    std::strncpy(value, defaultValue ? defaultValue : "", valueSize - 1);
    value[valueSize - 1] = 0;
    std::string raw;
    if (!fs.Read(file, raw, kIniMaxFileSize)) return 0;
    std::vector<std::string> lines = SplitPieces(raw);
    std::string wantSection = Stripped(section), wantKey = Stripped(key);
    size_t i = 0;
    while (i < lines.size() && !SectionMatches(lines[i], wantSection)) ++i;
    if (i == lines.size()) return 0;
    // Steps past the matched section line first, which would otherwise end the search at once.
    for (++i; i < lines.size() && !IsSectionLine(lines[i]); ++i) {
        if (!KeyMatches(lines[i], wantKey)) continue;
        std::string v = lines[i].substr(lines[i].find('=') + 1);
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
        // The first matching key decides: when it is empty, a later duplicate is not tried.
        if (v.empty()) return 0;
        std::strncpy(value, v.c_str(), valueSize - 1);
        value[valueSize - 1] = 0;
        return std::strlen(value);
    }
    return 0;
}

int WriteIniValue(FileSystem& fs, const char* section, const char* key, const char* value,
                  const char* file) {
    std::string keyLine = std::string(key) + "=" + value + "\n";
    std::string raw;
    if (!fs.Read(file, raw, kIniMaxFileSize)) {
        std::string text = "[" + std::string(section) + "]\n" + keyLine;
        return ReplaceThroughTemp(fs, file, text) ? 1 : 0;
    }
    std::vector<std::string> lines = SplitForRewrite(raw);
    std::string wantSection = Stripped(section), wantKey = Stripped(key);
    std::string out;
    size_t i = 0;
    while (i < lines.size() && !SectionMatches(lines[i], wantSection)) out += lines[i++];
    if (i == lines.size()) out += "\n";  // a new section follows a blank line
    else ++i;                           // the old section line is written anew
    out += "[" + std::string(section) + "]\n";

    bool keyWritten = false;
    std::string pendingSection;
    while (i < lines.size()) {
        const std::string& line = lines[i++];
        if (IsSectionLine(line)) {
            // Held back rather than copied, because the line of a missing key has to go in before
            // it.
            pendingSection = line;
            break;
        }
        if (KeyMatches(line, wantKey)) {
            // Only the first matching line is replaced; later duplicates are copied unchanged with
            // the rest.
            out += keyLine;
            keyWritten = true;
            break;
        }
        // Dropping empty lines keeps the one added behind a new key from piling up over repeated
        // writes.
        if (!Stripped(line).empty()) out += line;
    }
    // Adding y=2 to [A] in "[A] x=1 [B]" gives [A], x=1, y=2, an empty line, then [B]. For the
    // last section pendingSection is empty.
    if (!keyWritten) out += keyLine + "\n" + pendingSection;
    while (i < lines.size()) out += lines[i++];
    return ReplaceThroughTemp(fs, file, out) ? 1 : 0;
}

int AddLineOnce(FileSystem& fs, const char* file, const char* line) {
    std::string raw;
    if (!fs.Read(file, raw, kIniMaxFileSize)) {
        std::string bytes = ToFileText(line);
        return fs.Write(file, bytes.data(), bytes.size()) ? 1 : 0;
    }
    std::string want = Stripped(line);
    std::vector<std::string> lines = SplitForRewrite(raw);
    for (const std::string& l : lines)
        if (Stripped(l) == want) return 1;
    // The new line goes in front, so it must bring its own line feed or the old first line would
    // run on into it.
    std::string out = line;
    for (const std::string& l : lines) out += l;
    return ReplaceThroughTemp(fs, file, out) ? 1 : 0;
}

}  // namespace av
