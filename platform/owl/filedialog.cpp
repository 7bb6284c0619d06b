/*
 * Runs the system's open and save dialogs from a request, using one fixed-size buffer to carry the
 * proposed path in and the chosen path out. The public calls differ in which dialog they pick or
 * in a preset request, and they share a helper that first converts the filter.
 */
#include "filedialog.h"

#include <commdlg.h>

#include <vector>

namespace owl {

namespace {

// Longest path the dialogs hand back.
constexpr size_t kPathBufferSize = 1024;

bool RunFileDialog(HWND owner, const FileDialogRequest& request, std::string& path, bool save)
{
    const std::string filter = FilterFromBars(request.filter);
    // Zero-filled, with the copy stopping one short of the end, so the proposed name is always
    // terminated; a longer one is cut to 1023 characters.
    std::vector<char> buffer(kPathBufferSize, '\0');
    path.copy(buffer.data(), buffer.size() - 1);

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    // Points into the local string, which has to live until the dialog returns.
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = request.initialDirectory;
    ofn.lpstrTitle = request.title;
    ofn.lpstrDefExt = request.defaultExtension;
    ofn.Flags = request.flags;
    const BOOL ok = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (!ok) {
        return false;
    }
    buffer.back() = '\0';
    path = buffer.data();
    return true;
}

}  // namespace

std::string FilterFromBars(const char* filter)
{
    std::string out;
    if (!filter || !*filter) {
        return out;
    }
    for (const char* p = filter; *p; ++p) {
        out.push_back(*p == '|' ? '\0' : *p);
    }
    // Both "A|*.a" and "A|*.a|" end up with one null after the last pattern here, before the final
    // one is added.
    if (out.back() != '\0') {
        out.push_back('\0');
    }
    out.push_back('\0');  // with the string's own terminator: two nulls
    return out;
}

bool AskOpenFileName(HWND owner, const FileDialogRequest& request, std::string& path)
{
    return RunFileDialog(owner, request, path, false);
}

bool AskSaveFileName(HWND owner, const FileDialogRequest& request, std::string& path)
{
    return RunFileDialog(owner, request, path, true);
}

bool AskProgramFileName(HWND owner, std::string& path)
{
    FileDialogRequest request;
    request.filter = "Programs (*.EXE)|*.exe|All Files (*.*)|*.*|";
    request.defaultExtension = "EXE";
    request.flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    return AskOpenFileName(owner, request, path);
}

}  // namespace owl
