// Everything the scheduler's windows reach outside themselves, gathered so
// that the program passes the Win32 versions and the tests their fakes:
// the profile files (also WIN.INI, as the null file), the clock, what a job
// run does, the log file, the user's answers to message boxes, the shell
// (links and shell folders), the printer, the notification area, and the
// program's own place.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "environment.h"
#include "printer.h"

namespace av::sched {

// Message boxes owned by the main window, captioned with the scheduler's
// title.
class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void Error(const char* text) = 0;      // error icon
    virtual void Warning(const char* text) = 0;    // warning icon
    virtual bool AskYesNo(const char* text) = 0;   // question icon; true for Yes
    // Yes, No, Cancel with a question icon (style 35): 6, 7 or 2.
    virtual int AskYesNoCancel(const char* text) = 0;
};

inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
inline constexpr int kAnswerCancel = 2;

// Shell links and shell folders (the desktop and Startup shortcuts, and
// dropped link files).
class Shell {
public:
    virtual ~Shell() = default;
    // The folder of "Desktop", "Startup" or "Programs" under the user's
    // shell folders; empty when unknown.
    virtual std::string ShellFolder(const char* valueName) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    virtual bool ReadFile(const std::string& path, size_t limit, std::string& bytes) = 0;
    virtual void CreateLink(const std::string& target, const std::string& description, const std::string& linkPath) = 0;
    virtual void DeleteFile(const std::string& path) = 0;
    // The link's target, or empty when it cannot be resolved.
    virtual std::string ResolveLink(const std::string& linkPath) = 0;
    // Makes the directory and removes it again (the shell then refreshes the
    // Programs menu).
    virtual void TouchDirectory(const std::string& path) = 0;
};

struct SchedulerSystem {
    ProfileFiles* profiles = nullptr;
    Clock* clock = nullptr;
    JobActions* actions = nullptr;
    TextFiles* files = nullptr;
    Prompts* prompts = nullptr;
    Shell* shell = nullptr;
    vcl::Printer* printer = nullptr;
    // Shell_NotifyIcon, for the tray icon.
    BOOL(WINAPI* notifyIcon)(DWORD message, NOTIFYICONDATAA* data) = nullptr;
    std::string programPath;  // the program file
    std::string programDir;   // up to and including its last backslash
    int platformCode = 0;     // GetPlatformCode's value
};

}  // namespace av::sched
