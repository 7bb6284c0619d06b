// The calls of scandesk that reach outside the program (starting a document
// with the shell or a program by its path, restarting the computer) go through one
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

// Starts the program at the full `path` (its own directory as the working
// directory, no arguments) with the show command; true when it started. The
// new process is not waited for.
using StartProgramFunction = bool (*)(const char* path, int showCommand);
// Call the current function (the system's unless replaced).
HINSTANCE CallShellExecute(HWND owner, const char* verb, const char* file, const char* parameters,
                           const char* directory, int showCommand);
BOOL CallExitWindowsEx(UINT flags, DWORD reason);
bool CallStartProgram(const char* path, int showCommand);

// Replace the function; null puts the system's back. Each returns the
// function that was in place. One user-interface thread: not thread-safe.
ShellExecuteFunction SetShellExecuteFunction(ShellExecuteFunction function);
ExitWindowsFunction SetExitWindowsFunction(ExitWindowsFunction function);
StartProgramFunction SetStartProgramFunction(StartProgramFunction function);

}  // namespace av
