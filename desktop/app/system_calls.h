// The calls of scandesk that reach outside the program (starting a document
// or a program with the shell or by name, restarting the computer) go through one
// replaceable function each, as WinHelp does (desktop/ui/help.h), so a test
// build can record them instead of making them.
#pragma once

#include <windows.h>

namespace av {

// The shape of ShellExecuteA: owner window, verb (none: the default verb),
// file, parameters, working directory, show command. A result above 31 is
// success.
using ShellExecuteFunction = HINSTANCE (*)(HWND owner, const char* verb, const char* file, const char* parameters,
                                           const char* directory, int showCommand);
// The shape of ExitWindowsEx: flags (EWX_REBOOT ...), reason. Non-zero on
// success.
using ExitWindowsFunction = BOOL (*)(UINT flags, DWORD reason);

// The shape of WinExec: command line, show command; above 31 is success.
using WinExecFunction = UINT (*)(const char* commandLine, UINT showCommand);
// Call the current function (the system's unless replaced).
HINSTANCE CallShellExecute(HWND owner, const char* verb, const char* file, const char* parameters,
                           const char* directory, int showCommand);
BOOL CallExitWindowsEx(UINT flags, DWORD reason);
UINT CallWinExec(const char* commandLine, UINT showCommand);

// Replace the function; null puts the system's back. Each returns the
// function that was in place. One user-interface thread: not thread-safe.
ShellExecuteFunction SetShellExecuteFunction(ShellExecuteFunction function);
ExitWindowsFunction SetExitWindowsFunction(ExitWindowsFunction function);
WinExecFunction SetWinExecFunction(WinExecFunction function);

}  // namespace av
