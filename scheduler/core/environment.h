// What the scheduler's portable core needs of the system, as small
// interfaces: the clock, the profile (INI) files, text files and the things a
// job run does. The Windows program implements them over Win32; the tests
// over memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "job.h"

namespace av::sched {

class Clock {
public:
    virtual ~Clock() = default;
    // The local date and time now.
    virtual ClockReading Now() = 0;
};

// Profile files, with the semantics of the Windows profile functions: a file
// name without a directory lies in the Windows directory; a null file means
// WIN.INI. Section and key names compare without regard to case.
class ProfileFiles {
public:
    virtual ~ProfileFiles() = default;
    // GetPrivateProfileString: the value without surrounding blanks and one
    // pair of enclosing quotes, cut to `maxChars` characters; `defaultValue`
    // when the key is missing.
    virtual std::string GetString(const char* file, const char* section, const char* key,
                                  const char* defaultValue, size_t maxChars) = 0;
    // WritePrivateProfileString: a null value deletes the key, a null key
    // the whole section. False when the file could not be written.
    virtual bool WriteString(const char* file, const char* section, const char* key, const char* value) = 0;
    // The section's lines ("key=value") as stored, in order; empty when the
    // section is missing.
    virtual std::vector<std::string> GetSection(const char* file, const char* section) = 0;
    // Replaces the section's lines with `lines` (the section is made when
    // missing). False when the file could not be written.
    virtual bool WriteSection(const char* file, const char* section, const std::vector<std::string>& lines) = 0;

    // Writes that must land together or not at all go to a copy of the file
    // that then replaces it in one step, so a failure part-way (or the
    // program ending) leaves the file as it was.
    //
    // StageCopy drops a copy left by an earlier attempt, makes a new one
    // beside `file` (none when `file` does not exist yet) and gives the name
    // to write to; "" when `file` cannot be written (read-only, not a file)
    // or copied. ReplaceWithStaged moves the copy over `file` in one step;
    // false, with `file` as it was and the copy dropped, when it cannot.
    // DropStaged deletes the copy.
    virtual std::string StageCopy(const char* file) = 0;
    virtual bool ReplaceWithStaged(const std::string& staged, const char* file) = 0;
    virtual void DropStaged(const std::string& staged) = 0;

    // A change built whole in memory: ReadWhole gives the file's bytes as
    // the profile functions would read them now ("" for a file that does
    // not exist); false when it cannot be read whole. StageText writes the
    // new bytes, in one write, into a fresh copy beside `file` (dropping a
    // leftover one) and gives its name for ReplaceWithStaged; "" when `file`
    // cannot be written or the copy not made.
    virtual bool ReadWhole(const char* file, std::string& bytes) = 0;
    virtual std::string StageText(const char* file, const std::string& bytes) = 0;
};

// Plain files, named as the C library names them (a name without a directory
// lies in the current directory).
class TextFiles {
public:
    virtual ~TextFiles() = default;
    virtual bool Exists(const std::string& path) = 0;
    // Appends the bytes (creating the file); false when it cannot be opened.
    virtual bool Append(const std::string& path, const std::string& bytes) = 0;
    // Up to `limit` bytes from the end of the file; false when it cannot be
    // read.
    virtual bool ReadTail(const std::string& path, size_t limit, std::string& out) = 0;
    // Up to `limit` bytes from the start of the file.
    virtual bool ReadHead(const std::string& path, size_t limit, std::string& out) = 0;
    // Deletes the file; false when it is still there afterwards.
    virtual bool Remove(const std::string& path) = 0;
};

// What running a job does outside the program.
class JobActions {
public:
    virtual ~JobActions() = default;
    virtual void Beep(unsigned frequencyHz, unsigned durationMs) = 0;
    // A message box without owner, captioned with the scheduler's title;
    // returns the box's result, 0 when it could not be shown.
    virtual int ShowMessage(const std::string& text, unsigned style) = 0;
    // Starts the program of a command line built by BuildCommandLine,
    // without waiting for it; true when it started.
    virtual bool StartProgram(const std::string& commandLine, int showCommand) = 0;
};

}  // namespace av::sched
