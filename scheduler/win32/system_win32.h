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

// The Windows profile functions themselves (a null file is WIN.INI).
class Win32ProfileFiles : public ProfileFiles {
public:
    std::string GetString(const char* file, const char* section, const char* key, const char* defaultValue,
                          size_t maxChars) override;
    bool WriteString(const char* file, const char* section, const char* key, const char* value) override;
    std::vector<std::string> GetSection(const char* file, const char* section) override;
    bool WriteSection(const char* file, const char* section, const std::vector<std::string>& lines) override;
};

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
