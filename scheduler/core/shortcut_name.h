// The name under which the scheduler's shortcuts are made: the name the
// installer gave it, found in the installer's files of the program
// directory, else the program's own file name without extension.
//
// `INSTALL.CTL` (binary): 82-byte records, read until one comes short; bytes
// 13..31 hold an installed file's name and bytes 32..81 the shortcut name,
// each zero-terminated within its field. The first record whose file name
// contains the program's file name (upper case) gives the name.
//
// `INSTALL.LOG` (text, read only when INSTALL.CTL cannot be opened): a line
// that is exactly "JOBS MANAGER" followed directly by a line holding
// "Shell Link:" and a backslash; the name is the text after that line's last
// backslash, cut at the first ".lnk". At most 255 characters of a line are
// looked at.
//
// Both files are outside input. A name found in them that is empty, holds a
// path separator (\ / :), a control character or a wildcard, or is "." or
// "..", would put the shortcut (or delete a file) outside the shell folder:
// it is not taken and the default stays.
#pragma once

#include <string>

namespace av::sched {

inline constexpr size_t kInstallRecordSize = 82;
inline constexpr size_t kInstallFileNameOffset = 13;
inline constexpr size_t kInstallFileNameSize = 19;
inline constexpr size_t kInstallShortcutOffset = 32;
inline constexpr size_t kInstallShortcutSize = 50;
inline constexpr size_t kInstallLogLineMax = 255;
// Bytes of either file that are looked at.
inline constexpr size_t kInstallFileMax = 1u << 20;

// The program's file name (after the last backslash) cut at its first full
// stop.
std::string DefaultShortcutName(const std::string& programPath);

// `ctl`/`log` are the files' bytes, null when the file cannot be opened.
std::string GetShortcutName(const std::string& programPath, const std::string* ctl, const std::string* log);

// A name that is safe as a file name inside a folder.
bool IsSafeShortcutName(const std::string& name);

// "<folder>\<name>.lnk".
std::string ShortcutPath(const std::string& folder, const std::string& name);

}  // namespace av::sched
