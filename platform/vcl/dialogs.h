// The common dialogs the forms use: file open (the print dialogs belong to
// the printer, printer.h).
#pragma once

#include <windows.h>

#include <string>

namespace vcl {

// A filter in the "Text|*.X|All files|*.*" form (pairs of name and
// pattern, separated by bars) as the open dialog wants it (pairs separated
// by NULs, two NULs at the end).
std::string FilterForDialog(const std::string& filter);

// The file-open dialog; true with the chosen path when the user pressed OK.
bool ExecuteOpenDialog(HWND owner, const std::string& filter, const char* title, std::string& path);

}  // namespace vcl
