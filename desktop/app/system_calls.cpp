/*
 * Routes three calls that act outside the program through function pointers, which start out at
 * the real system versions. The Call functions forward to whatever is installed, and the Set
 * functions swap it and return the previous one, so a caller can put it back. The pointers are
 * never null, because setting null reinstates the system version.
 */
#include "system_calls.h"

#include <shellapi.h>

#include <string>

namespace av {

namespace {

HINSTANCE SystemShellExecute(HWND owner, const char* verb, const char* file, const char* parameters,
                             const char* directory, int showCommand) {
    return ShellExecuteA(owner, verb, file, parameters, directory, showCommand);
}

BOOL SystemExitWindows(UINT flags, DWORD reason) { return ExitWindowsEx(flags, reason); }

bool SystemStartProgram(const char* path, int showCommand) {
    if (!path || !*path) return false;
    std::string directory = path;
    const size_t slash = directory.find_last_of("\\/");
    // Keeps the trailing slash: "C:\X.EXE" gives "C:\", the root, where "C:" would mean that
    // drive's current directory. A bare name gives an empty string, and the new process then
    // inherits the caller's directory.
    directory = slash == std::string::npos ? std::string() : directory.substr(0, slash + 1);
    // Quoted so that a path with spaces reaches the program as one argument.
    std::string line = std::string("\"") + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = WORD(showCommand);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(path, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
        return false;
    }
    // Closing the handles does not end the process; keeping them would leak two handles per start.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

ShellExecuteFunction g_shellExecute = SystemShellExecute;
StartProgramFunction g_startProgram = SystemStartProgram;
ExitWindowsFunction g_exitWindows = SystemExitWindows;

}  // namespace

HINSTANCE CallShellExecute(HWND owner, const char* verb, const char* file, const char* parameters,
                           const char* directory, int showCommand) {
    return g_shellExecute(owner, verb, file, parameters, directory, showCommand);
}

BOOL CallExitWindowsEx(UINT flags, DWORD reason) { return g_exitWindows(flags, reason); }

bool CallStartProgram(const char* path, int showCommand) { return g_startProgram(path, showCommand); }

StartProgramFunction SetStartProgramFunction(StartProgramFunction function) {
    StartProgramFunction old = g_startProgram;
    g_startProgram = function ? function : SystemStartProgram;
    return old;
}

ShellExecuteFunction SetShellExecuteFunction(ShellExecuteFunction function) {
    ShellExecuteFunction old = g_shellExecute;
    g_shellExecute = function ? function : SystemShellExecute;
    return old;
}

ExitWindowsFunction SetExitWindowsFunction(ExitWindowsFunction function) {
    ExitWindowsFunction old = g_exitWindows;
    g_exitWindows = function ? function : SystemExitWindows;
    return old;
}

}  // namespace av
