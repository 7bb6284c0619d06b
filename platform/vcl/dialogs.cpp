#include "dialogs.h"

#include <commdlg.h>

#include <vector>

namespace vcl {

namespace {

// The printer chosen in the set-up dialog, used by later print dialogs.
HGLOBAL gDevMode = nullptr;
HGLOBAL gDevNames = nullptr;

}  // namespace

std::string FilterForDialog(const std::string& filter) {
    std::string out = filter;
    for (char& c : out)
        if (c == '|') c = '\0';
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
    if (!GetOpenFileNameA(&ofn)) return false;
    path = file.data();
    return true;
}

bool ExecutePrintDialog(HWND owner, PrintChoice& choice) {
    PRINTDLGA pd = {};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = owner;
    pd.hDevMode = gDevMode;
    pd.hDevNames = gDevNames;
    pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
    pd.nCopies = 1;
    if (!PrintDlgA(&pd)) return false;
    gDevMode = pd.hDevMode;
    gDevNames = pd.hDevNames;
    choice.dc = pd.hDC;
    choice.copies = pd.nCopies > 0 ? pd.nCopies : 1;
    if (gDevMode) {
        if (auto* mode = static_cast<DEVMODEA*>(GlobalLock(gDevMode))) {
            if (mode->dmFields & DM_COPIES && mode->dmCopies > 0) choice.copies = mode->dmCopies;
            GlobalUnlock(gDevMode);
        }
    }
    return choice.dc != nullptr;
}

void ExecutePrinterSetupDialog(HWND owner) {
    PRINTDLGA pd = {};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = owner;
    pd.hDevMode = gDevMode;
    pd.hDevNames = gDevNames;
    pd.Flags = PD_PRINTSETUP;
    if (PrintDlgA(&pd)) {
        gDevMode = pd.hDevMode;
        gDevNames = pd.hDevNames;
    }
}

}  // namespace vcl
