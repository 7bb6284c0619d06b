// The scheduler's message boxes and shell services over Win32.
#pragma once

#include <windows.h>

#include <string>

#include "printer.h"
#include "scheduler_system.h"
#include "system_win32.h"

namespace av::sched {

// Message boxes owned by `owner` (set once the main window exists).
class Win32Prompts : public Prompts {
public:
    HWND owner = nullptr;
    void Error(const char* text) override;
    void Warning(const char* text) override;
    bool AskYesNo(const char* text) override;
    int AskYesNoCancel(const char* text) override;
};

// Shell folders from the current user's key
// "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"; shell links through the shell's link
// object (COM is initialised and released around each call).
class Win32Shell : public Shell {
public:
    std::string ShellFolder(const char* valueName) override;
    bool FileExists(const std::string& path) override;
    bool ReadFile(const std::string& path, size_t limit, std::string& bytes) override;
    void CreateLink(const std::string& target, const std::string& description, const std::string& linkPath) override;
    void DeleteFile(const std::string& path) override;
    std::string ResolveLink(const std::string& linkPath) override;
    void TouchDirectory(const std::string& path) override;
};

// GetPlatformCode: 1 Win32s, 2 Windows 95/98, 3 NT 3.51, 4 NT 4.0, 5 any
// other, 0 when the version cannot be read.
int GetPlatformCode();

// Every service of the scheduler over Win32, as the program has them.
struct Win32Services {
    Win32ProfileFiles profiles;
    Win32Clock clock;
    Win32JobActions actions;
    StdioTextFiles files;
    Win32Prompts prompts;
    Win32Shell shell;
    vcl::GdiPrinter printer;
    // The system the main window is made with (the tray icon through
    // Shell_NotifyIcon).
    SchedulerSystem System(const std::string& programPath, const std::string& programDir, int platformCode);
};

}  // namespace av::sched
