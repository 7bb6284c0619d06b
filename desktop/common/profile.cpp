/*
 * Parses profile text once into a flat list of section, key and value, and answers lookups from
 * that list. Load replaces the list, and both getters go through Find, which scans in file order.
 * A section that appears twice therefore acts as one, and the first of several equal keys wins.
 */
#include "profile.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace av {

namespace {

constexpr size_t kProfileMaxFileSize = 1u << 20;

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const char* b) {
    // Only b is trimmed; a must come trimmed, as Load stores it. A null b equals the empty name,
    // under which keys ahead of the first section line are stored.
    std::string t = Trim(b ? b : "");
    if (a.size() != t.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(t[i])))
            return false;
    return true;
}

size_t CopyOut(const char* text, char* out, size_t size) {
    // Without room for the terminator nothing is written at all.
    if (size == 0) return 0;
    size_t n = std::strlen(text);
    if (n > size - 1) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
    return n;
}

}  // namespace

int ProfileTextToInt(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // Capping after each digit keeps a long number from overflowing: 99999999999 gives
        // INT_MAX, with a minus sign -INT_MAX.
        if (v > INT_MAX) v = INT_MAX;
    }
    return int(negative ? -v : v);
}

void TextProfile::Load(const std::string& text) {
    entries_.clear();
    std::string section;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        // Passes the end of the text when the last line has no line feed; the loop condition then
        // stops.
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name.
            section = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = Trim(line.substr(eq + 1));
        // The size test keeps a lone quote from counting as a pair. Trimming came earlier, so
        // blanks inside the quotes survive.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        entries_.push_back(Entry{section, Trim(line.substr(0, eq)), value});
    }
}

bool TextProfile::LoadFile(FileSystem& fs, const char* path) {
    std::string text;
    bool ok = fs.Read(path, text, kProfileMaxFileSize);
    // Loads even after a failed read, so that entries of an earlier file do not linger.
    Load(ok ? text : std::string());
    return ok;
}

// The pointer leads into entries_ and holds only until the next Load.
const TextProfile::Entry* TextProfile::Find(const char* section, const char* key) const {
    for (const Entry& e : entries_)
        if (SameName(e.section, section) && SameName(e.key, key)) return &e;
    return nullptr;
}

size_t TextProfile::GetString(const char* section, const char* key, const char* defaultValue,
                              char* out, size_t size) {
    const Entry* e = Find(section, key);
    // A key with an empty value gives an empty string here, not the default, unlike in GetInt.
    if (e) return CopyOut(e->value.c_str(), out, size);
    // The default loses its trailing blanks, as with the Windows function.
    std::string def = defaultValue ? defaultValue : "";
    while (!def.empty() && def.back() == ' ') def.pop_back();
    return CopyOut(def.c_str(), out, size);
}

int TextProfile::GetInt(const char* section, const char* key, int defaultValue) {
    // An empty value counts as missing, as with GetPrivateProfileInt.
    const Entry* e = Find(section, key);
    return e && !e->value.empty() ? ProfileTextToInt(e->value.c_str()) : defaultValue;
}

}  // namespace av
