// Property sheets: a modal sheet (the system's tabbed dialog) whose pages are
// dialogs of this layer, so their messages reach their response tables.
//
// The sheet makes each page's window when the page is first shown; the page
// object is bound to it on WM_INITDIALOG, which runs EvInitDialog and
// SetupWindow as for any dialog. When the user presses OK the shown pages are
// asked KillActive (false keeps the page: its data is not valid) and then
// Apply (false keeps the sheet open). The page objects belong to the caller
// and outlive the sheet.
#pragma once

#include <windows.h>

#include <prsht.h>

#include <string>
#include <vector>

#include "dialog.h"

namespace owl {

class PropertyPage : public Dialog {
public:
    // The page of dialog template `resource`; `title` is its tab's text (none:
    // the template's caption).
    PropertyPage(ResId resource, const char* title = nullptr, HINSTANCE module = nullptr);

    // The user leaves the page or presses OK: true lets go.
    virtual bool KillActive();
    // OK was pressed: store the page's values; true accepts them.
    virtual bool Apply();
    // Apply answered true since the sheet started.
    bool WasApplied() const { return applied_; }

    bool HandleMessage(const Message& m, LRESULT& result) override;

private:
    friend class PropertySheet;
    friend INT_PTR CALLBACK PageDialogProc(HWND, UINT, WPARAM, LPARAM);

    std::string tabTitle_;
    bool applied_ = false;
};

class PropertySheet {
public:
    // A sheet owned by `parent` (may be none) with the caption.
    PropertySheet(Window* parent, const char* caption, HINSTANCE module = nullptr);

    void AddPage(PropertyPage& page);
    // PSH_* flags added to the sheet's (for example PSH_NOAPPLYNOW).
    void AddFlags(DWORD flags) { flags_ |= flags; }

    // Runs the sheet modally: 1 or more when closed with OK and applied, 0
    // when cancelled, -1 when it could not be shown.
    int Execute();
    // The sheet's window while Execute runs (from its initialisation on),
    // none otherwise: a program brings an open sheet to the front with it.
    HWND GetHandle() const { return hwnd_; }

private:
    friend int CALLBACK SheetCallback(HWND, UINT, LPARAM);
    friend INT_PTR CALLBACK PageDialogProc(HWND, UINT, WPARAM, LPARAM);

    Window* parent_;
    std::string caption_;
    HINSTANCE module_;
    DWORD flags_ = 0;
    std::vector<PropertyPage*> pages_;
    HWND hwnd_ = nullptr;
    PropertySheet* outer_ = nullptr;  // a sheet running when this one started
};

}  // namespace owl
