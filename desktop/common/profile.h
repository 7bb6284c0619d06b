// Reading Windows profile (INI) files: the interface the portable cores
// take, a portable reader of profile text, and (on Windows) the reader over
// GetPrivateProfileString / GetProfileString.
//
// Semantics follow the Windows functions: section and key names compare
// without regard to case and surrounding blanks; a value loses its
// surrounding blanks and one pair of enclosing quotes (" or '); a missing
// key gives the default; results are cut to the caller's buffer and always
// terminated. Integers: the value's leading decimal number (an optional
// sign, then digits; no digits -> 0); a missing key or an empty value gives
// the default.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "file_system.h"

namespace av {

class ProfileReader {
public:
    virtual ~ProfileReader() = default;
    // Copies the value (or the default) into `out`; returns its length.
    virtual size_t GetString(const char* section, const char* key, const char* defaultValue,
                             char* out, size_t size) = 0;
    virtual int GetInt(const char* section, const char* key, int defaultValue) = 0;
};

// Profile text held in memory (lines end with CR LF or LF; lines starting
// with ';' are comments).
class TextProfile : public ProfileReader {
public:
    TextProfile() = default;
    explicit TextProfile(const std::string& text) { Load(text); }
    void Load(const std::string& text);
    // Loads a file through the file system; an unreadable file loads as empty.
    bool LoadFile(FileSystem& fs, const char* path);

    size_t GetString(const char* section, const char* key, const char* defaultValue, char* out,
                     size_t size) override;
    int GetInt(const char* section, const char* key, int defaultValue) override;

private:
    struct Entry {
        std::string section, key, value;
    };
    const Entry* Find(const char* section, const char* key) const;
    std::vector<Entry> entries_;
};

// The leading decimal number of a profile value, as GetPrivateProfileInt
// reads it.
int ProfileTextToInt(const char* text);

#if defined(_WIN32)
// A profile file read with the Windows functions; a null path means WIN.INI
// (GetProfileString / GetProfileInt).
class Win32Profile : public ProfileReader {
public:
    explicit Win32Profile(const char* path) : path_(path ? path : "") {}
    size_t GetString(const char* section, const char* key, const char* defaultValue, char* out,
                     size_t size) override;
    int GetInt(const char* section, const char* key, int defaultValue) override;

private:
    std::string path_;
};
#endif

}  // namespace av
