// WinHelp calls of the desktop go through one replaceable function, so tests
// (and a build without a help viewer) can see the calls without starting
// WinHelp.
#pragma once

#include <windows.h>

namespace av {

// The shape of WinHelpA: window, help file, command (HELP_CONTEXT ...),
// command data. Returns non-zero on success.
using WinHelpFunction = BOOL (*)(HWND window, const char* helpFile, UINT command, ULONG_PTR data);

// Calls the current WinHelp function (WinHelpA unless replaced).
BOOL CallWinHelp(HWND window, const char* helpFile, UINT command, ULONG_PTR data);

// Replaces the WinHelp function; null puts WinHelpA back. Returns the
// function that was in place. One user-interface thread: not thread-safe.
WinHelpFunction SetWinHelpFunction(WinHelpFunction function);

}  // namespace av
