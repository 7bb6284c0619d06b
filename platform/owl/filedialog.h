// Common file dialogs (open and save) behind one small call each.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <string>

namespace owl {

struct FileDialogRequest {
    // Filter in the "Description|pattern|Description|pattern|" form; the bars
    // separate the pairs (a trailing bar is allowed).
    const char* filter = nullptr;
    const char* defaultExtension = nullptr;  // without the dot
    const char* title = nullptr;
    const char* initialDirectory = nullptr;
    DWORD flags = 0;  // OFN_* flags, added to the dialog's own
};

// Turns a bar-separated filter into the system's form: each bar becomes a
// null character and the whole ends in two null characters. An empty or
// missing filter gives an empty string.
std::string FilterFromBars(const char* filter);

// Runs the open (save) dialog owned by `owner`. On entry `path` is the file
// name proposed (may be empty); on OK it holds the chosen path and the result
// is true; cancel or failure leave it unchanged and return false.
bool AskOpenFileName(HWND owner, const FileDialogRequest& request, std::string& path);
bool AskSaveFileName(HWND owner, const FileDialogRequest& request, std::string& path);

// The open dialog for an existing program: *.EXE first, then all files.
bool AskProgramFileName(HWND owner, std::string& path);

}  // namespace owl
