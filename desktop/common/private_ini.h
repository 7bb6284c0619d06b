// The server update's own line-based reader and writer of INI-style files
// ("AV.INI", "C:\Autoexec.Bat"), apart from the Windows profile functions.
//
// Files are handled as text: a line ends at a line feed (a carriage return
// before it is dropped when reading and written again before every line
// feed); a line longer than 511 characters is taken in pieces of 511, each
// piece counting as a line.
//
// Matching: a line is stripped of blanks, tabs, carriage returns and line
// feeds and upper-cased. A section line is one that then starts with "[";
// it matches a section name when it starts with "[" + NAME + "]" (the name
// stripped and upper-cased the same way). A key line matches when it starts
// with KEY + "=". The value is the raw text after the line's first "=",
// blanks kept, without its line end; an empty value counts as missing. The
// search for a key ends at the next section line.
//
// A rewritten file's last line always ends with a line end, so that a line
// added after it stays a line of its own.
//
// Rewrites go to the temporary file "$INI$.&$&" beside the file (in the
// current directory for a name without a backslash), which then replaces
// the file in one step; the file is never deleted first.
#pragma once

#include <cstddef>
#include <string>

#include "file_system.h"

namespace av {

constexpr size_t kIniLinePiece = 511;  // characters of one line piece
constexpr size_t kIniMaxFileSize = 4u << 20;  // larger files are not read
constexpr const char* kIniTempName = "$INI$.&$&";

// Removes every blank, tab, carriage return and line feed, in place.
void RemoveBlanks(char* text);
void RemoveBlanks(std::string& text);

// Looks up [section] key in `file`. `value` (of `valueSize` bytes) starts as
// the default; a found, non-empty value replaces it (cut to fit). Returns the
// found value's length, 0 when missing or empty or the file cannot be read.
size_t ReadIniValue(FileSystem& fs, const char* section, const char* key, const char* defaultValue,
                    char* value, size_t valueSize, const char* file);

// Sets [section] key=value. A file that cannot be read is created with
// "[section]\nkey=value\n". Otherwise the lines before the section are kept;
// the section line is written again as the caller spells it (after an empty
// line when the section is new, at the end); the section's lines up to the
// key are kept except empty ones; the key's line is replaced, or
// "key=value", an empty line and the next section line follow when the key
// was missing; all further lines are kept. 1 on success, 0 on failure (the
// file then is as it was).
int WriteIniValue(FileSystem& fs, const char* section, const char* key, const char* value,
                  const char* file);

// Puts `line` (with its line end) first in the file unless a line of the
// file equals it once both are stripped and upper-cased. A file that cannot
// be read is created holding only the line. 1 on success (also when nothing
// had to change), 0 on failure (the file then is as it was).
int AddLineOnce(FileSystem& fs, const char* file, const char* line);

// The temporary file's name beside `file`.
std::string IniTempPath(const char* file);

}  // namespace av
