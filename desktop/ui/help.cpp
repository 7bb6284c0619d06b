/*
 * Routes help calls through one function pointer that is never null, so CallWinHelp calls it
 * unchecked.
 */
#include "help.h"

namespace av {

namespace {

// Gives WinHelpA, a WINAPI function, the plain calling convention of WinHelpFunction.
BOOL SystemWinHelp(HWND window, const char* helpFile, UINT command, ULONG_PTR data)
{
    return WinHelpA(window, helpFile, command, data);
}

WinHelpFunction g_winHelp = SystemWinHelp;

}  // namespace

BOOL CallWinHelp(HWND window, const char* helpFile, UINT command, ULONG_PTR data)
{
    return g_winHelp(window, helpFile, command, data);
}

WinHelpFunction SetWinHelpFunction(WinHelpFunction function)
{
    WinHelpFunction previous = g_winHelp;
    g_winHelp = function ? function : SystemWinHelp;
    return previous;
}

}  // namespace av
