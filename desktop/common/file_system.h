// The file-system interface of the portable cores that touch files (server
// update, downloaded-file installation). Paths are DOS paths
// ("C:\ZORV\AV.INI"); the Win32 implementation hands them to the system, the
// host implementation (native tests) maps drive letters to directories.
//
// Method names avoid the Win32 API names, which <windows.h> turns into
// macros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace av {

// Last-write times are FILETIME ticks: 100 ns since 1 January 1601.
constexpr uint64_t kTicksPerSecond = 10000000;

struct FileInfo {
    bool isDirectory = false;
    uint64_t writeTime = 0;
    uint64_t size = 0;
};

struct DirectoryEntry {
    std::string name;  // the entry's name alone
    FileInfo info;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Reads the whole file into `out`. False when it cannot be opened for
    // reading or holds more than `maxSize` bytes (then `out` is empty).
    virtual bool Read(const char* path, std::string& out, size_t maxSize) = 0;
    // Creates or truncates the file and writes the bytes; false on failure.
    virtual bool Write(const char* path, const void* data, size_t size) = 0;
    // True when the file can be opened for reading.
    virtual bool CanRead(const char* path) = 0;
    // False when the path names nothing.
    virtual bool Stat(const char* path, FileInfo& info) = 0;
    // The entries of a directory without "." and ".."; false when it cannot
    // be listed.
    virtual bool List(const char* directory, std::vector<DirectoryEntry>& out) = 0;
    virtual bool MakeDirectory(const char* path) = 0;
    virtual bool Remove(const char* path) = 0;
    // Removes an empty directory; false on failure (also when the file
    // system cannot).
    virtual bool RemoveFolder(const char* path) { return false; }
    // Copies over an existing target; the copy keeps the last-write time.
    virtual bool Copy(const char* from, const char* to) = 0;
    // Moves `from` onto `to` in one step, replacing `to` when it exists. On
    // failure both files are as they were.
    virtual bool Replace(const char* from, const char* to) = 0;
    // The short (8.3) form of an existing path; false when there is none.
    virtual bool ShortPath(const char* path, std::string& out) = 0;
    // True on Windows NT and later, where "C:\Autoexec.Bat" is not run.
    virtual bool IsNtFamily() = 0;
    // Asks the system to move `from` onto `to` at the next start
    // (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT). False when the process
    // may not (it needs administrator rights) or the system cannot.
    virtual bool ReplaceAtReboot(const char* from, const char* to) = 0;
};

// Checks a downloaded program or library before it is installed or staged.
class ProgramVerifier {
public:
    virtual ~ProgramVerifier() = default;
    virtual bool Verify(const char* path) const = 0;
};

// Path helpers shared by the cores.
// Appends a backslash when the path does not end in one (an empty path stays
// empty).
void AppendBackslash(std::string& path);
// The directory part of a path without its trailing backslash ("" when the
// path has no backslash).
std::string DirectoryOf(const char* path);
// ASCII case-insensitive comparison.
bool EqualNoCase(const char* a, const char* b);
// True when every component of the path is a DOS 8.3 name (so a DOS batch
// line can hold it without quotes); a drive prefix "X:" is allowed.
bool IsDos83Path(const char* path);

}  // namespace av
