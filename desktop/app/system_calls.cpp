#include "system_calls.h"

#include <shellapi.h>

namespace av {

namespace {

HINSTANCE SystemShellExecute(HWND owner, const char* verb, const char* file, const char* parameters,
                             const char* directory, int showCommand) {
    return ShellExecuteA(owner, verb, file, parameters, directory, showCommand);
}

BOOL SystemExitWindows(UINT flags, DWORD reason) { return ExitWindowsEx(flags, reason); }

ShellExecuteFunction g_shellExecute = SystemShellExecute;
ExitWindowsFunction g_exitWindows = SystemExitWindows;

}  // namespace

HINSTANCE CallShellExecute(HWND owner, const char* verb, const char* file, const char* parameters,
                           const char* directory, int showCommand) {
    return g_shellExecute(owner, verb, file, parameters, directory, showCommand);
}

BOOL CallExitWindowsEx(UINT flags, DWORD reason) { return g_exitWindows(flags, reason); }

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
