// The scheduler core's interfaces over Win32: the local clock, the profile
// functions, stdio text files and what a job run does (Beep, MessageBox,
// CreateProcess).
#pragma once

#include "environment.h"

namespace av::sched {

class Win32Clock : public Clock {
public:
    ClockReading Now() override;
};

// The Windows profile functions themselves (a null file is WIN.INI). The
// copy that StageCopy and StageText make lies beside the file, named as it
// with ".NEW" added; a file name without a directory means the Windows
// directory, as for the profile functions. ReadWhole reads at most
// kWholeProfileMax bytes; the profile functions' cache of a file is written
// out before it is read or copied and dropped when a copy replaces it.
inline constexpr size_t kWholeProfileMax = 64u << 20;

class Win32ProfileFiles : public ProfileFiles {
public:
    std::string GetString(const char* file, const char* section, const char* key, const char* defaultValue,
                          size_t maxChars) override;
    bool WriteString(const char* file, const char* section, const char* key, const char* value) override;
    std::vector<std::string> GetSection(const char* file, const char* section) override;
    bool WriteSection(const char* file, const char* section, const std::vector<std::string>& lines) override;
    std::string StageCopy(const char* file) override;
    bool ReplaceWithStaged(const std::string& staged, const char* file) override;
    void DropStaged(const std::string& staged) override;
    bool ReadWhole(const char* file, std::string& bytes) override;
    std::string StageText(const char* file, const std::string& bytes) override;
};

// The path the profile functions use for `file`: a name without a directory
// lies in the Windows directory, any other is made full from the current
// directory.
std::string ProfileFilePath(const char* file);

// Files through the C library in binary mode (the log's lines carry their
// own CR LF).
class StdioTextFiles : public TextFiles {
public:
    bool Exists(const std::string& path) override;
    bool Append(const std::string& path, const std::string& bytes) override;
    bool ReadTail(const std::string& path, size_t limit, std::string& out) override;
    bool ReadHead(const std::string& path, size_t limit, std::string& out) override;
    bool Remove(const std::string& path) override;
};

// Message boxes without owner captioned with the scheduler's title;
// programs started with CreateProcess from the quoted command line (no
// shell: the first quoted piece is the program, searched for as the system
// searches for a program named on a command line), not waited for.
class Win32JobActions : public JobActions {
public:
    void Beep(unsigned frequencyHz, unsigned durationMs) override;
    int ShowMessage(const std::string& text, unsigned style) override;
    bool StartProgram(const std::string& commandLine, int showCommand) override;
};

}  // namespace av::sched
