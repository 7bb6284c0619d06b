/*
 * Prepares a filter string and runs the system's file-open dialog with it, handing back the chosen
 * path.
 */
#include "dialogs.h"

#include <commdlg.h>

#include <vector>

namespace vcl {

std::string FilterForDialog(const std::string& filter) {
    std::string out = filter;
    for (char& c : out)
        if (c == '|') c = '\0';
    // "Text|*.X" becomes Text, NUL, *.X, NUL, NUL; the double NUL ends the list.
    out.push_back('\0');
    out.push_back('\0');
    return out;
}

bool ExecuteOpenDialog(HWND owner, const std::string& filter, const char* title, std::string& path) {
    std::vector<char> file(MAX_PATH, '\0');
    const std::string filters = FilterForDialog(filter);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filters.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_HIDEREADONLY | OFN_NODEREFERENCELINKS;
    // Cancel and failure look alike here, and both leave `path` unchanged.
    if (!GetOpenFileNameA(&ofn)) return false;
    path = file.data();
    return true;
}

}  // namespace vcl
