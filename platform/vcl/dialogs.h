// The common dialogs the forms use: file open, print and printer set-up.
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

// The print dialog: on OK the printer's device context (the caller's to
// delete) and the number of copies asked for.
struct PrintChoice {
    HDC dc = nullptr;
    int copies = 1;
};
bool ExecutePrintDialog(HWND owner, PrintChoice& choice);
void ExecutePrinterSetupDialog(HWND owner);

}  // namespace vcl
