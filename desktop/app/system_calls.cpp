#include "system_calls.h"

#include <shellapi.h>

namespace av {

namespace {

HINSTANCE SystemShellExecute(HWND owner, const char* verb, const char* file, const char* parameters,
                             const char* directory, int showCommand) {
    return ShellExecuteA(owner, verb, file, parameters, directory, showCommand);
}

BOOL SystemExitWindows(UINT flags, DWORD reason) { return ExitWindowsEx(flags, reason); }

UINT SystemWinExec(const char* commandLine, UINT showCommand) { return WinExec(commandLine, showCommand); }

ShellExecuteFunction g_shellExecute = SystemShellExecute;
WinExecFunction g_winExec = SystemWinExec;
ExitWindowsFunction g_exitWindows = SystemExitWindows;

}  // namespace

HINSTANCE CallShellExecute(HWND owner, const char* verb, const char* file, const char* parameters,
                           const char* directory, int showCommand) {
    return g_shellExecute(owner, verb, file, parameters, directory, showCommand);
}

BOOL CallExitWindowsEx(UINT flags, DWORD reason) { return g_exitWindows(flags, reason); }

UINT CallWinExec(const char* commandLine, UINT showCommand) { return g_winExec(commandLine, showCommand); }

WinExecFunction SetWinExecFunction(WinExecFunction function) {
    WinExecFunction old = g_winExec;
    g_winExec = function ? function : SystemWinExec;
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
