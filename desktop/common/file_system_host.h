// FileSystem on a POSIX host, for native tests: DOS paths map to host paths
// through a drive table ("C:" -> a temporary directory); a path without a
// drive is relative to the current directory. Short names and the
// platform's answers are set by the test.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "file_system.h"

namespace av {

class HostFileSystem : public FileSystem {
public:
    void SetDrive(char letter, const std::string& hostDirectory);
    // The host path a DOS path maps to.
    std::string HostPath(const char* dosPath) const;

    // ShortPath answers: a path listed here gets its short form; any other
    // existing path is its own short form when it is a valid 8.3 path, and
    // has none otherwise.
    std::map<std::string, std::string> shortNames;
    bool ntFamily = true;
    bool rebootMovesAllowed = true;
    std::vector<std::pair<std::string, std::string>> rebootMoves;  // recorded requests
    // Paths that Replace cannot move to or away (a file open in use).
    std::vector<std::string> busyTargets;
    // Files open as a loaded library is: they move to another name (the
    // hold moves with them) but cannot be replaced or removed.
    std::vector<std::string> loadedFiles;

    bool Read(const char* path, std::string& out, size_t maxSize) override;
    bool Write(const char* path, const void* data, size_t size) override;
    bool CanRead(const char* path) override;
    bool Stat(const char* path, FileInfo& info) override;
    bool List(const char* directory, std::vector<DirectoryEntry>& out) override;
    bool MakeDirectory(const char* path) override;
    bool Remove(const char* path) override;
    bool RemoveFolder(const char* path) override;
    bool Copy(const char* from, const char* to) override;
    bool Replace(const char* from, const char* to) override;
    bool ShortPath(const char* path, std::string& out) override;
    bool IsNtFamily() override { return ntFamily; }
    bool ReplaceAtReboot(const char* from, const char* to) override;

private:
    std::map<char, std::string> drives_;
};

}  // namespace av
