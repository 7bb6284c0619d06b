// Dialog: a window made from a dialog template resource.
//
//  - Execute() runs it modally: the dialog is created, its owner (the parent
//    object's window) disabled, and the application's modal loop runs (so
//    ProcessAppMsg and IdleAction see the dialog's messages too) until
//    Destroy/EndDialog gives the result, which Execute returns. A dialog that
//    cannot be created returns 0. Needs an Application object.
//  - Create() makes it modeless. Keyboard navigation (IsDialogMessage) and
//    the dialog's accelerator table work through the application's loops.
//  - A dialog adopted as a frame window's client (FrameWindow, MDIChild) is
//    made as a child window: its template's popup, caption and border styles
//    give way to WS_CHILD.
//
// WM_INITDIALOG calls EvInitDialog, whose base runs SetupWindow (which binds
// the template controls' objects, see Control) and answers true so the
// system gives the focus to the first control. The base table ends the dialog
// with IDOK on the command IDOK (through CloseWindow, so CanClose may refuse)
// and with IDCANCEL on IDCANCEL (Destroy, no question); WM_CLOSE takes the
// dialog default, which turns it into the command IDCANCEL.
//
// A dialog normally keeps the window class its template names. To give it a
// class of its own, override GetClassName (a name) and GetWindowClass (which
// starts from the system dialog class's data); the template is then made
// with that class.
#pragma once

#include <windows.h>

#include "window.h"

namespace owl {

class Dialog : public Window {
public:
    // The dialog of template `resource` in `module` (none: the program's).
    Dialog(Window* parent, ResId resource, HINSTANCE module = nullptr);
    ~Dialog() override;

    int Execute();
    bool Create() override;
    // Ends the dialog with the result: a modal dialog's loop ends (Execute
    // then destroys the window); a modeless dialog's window is destroyed.
    void Destroy(int retVal = 0) override;
    void EndDialog(int retVal) { Destroy(retVal); }
    bool IsModal() const;

    virtual bool EvInitDialog(HWND focus);
    void CmOk();
    void CmCancel();

    // Makes the dialog a child window (frames call it for their client).
    void SetChildStyle(bool on) { childStyle_ = on; }
    // Position and size in pixels, applied at the start of SetupWindow.
    void SetPlacement(int x, int y, int w, int h);

    ResId GetResource() const { return resource_; }

    void SetupWindow() override;
    bool HandleMessage(const Message& m, LRESULT& result) override;
    bool PreProcessMsg(MSG& msg) override;
    const char* GetClassName() override;
    void GetWindowClass(WNDCLASSEXA& wc) override;

private:
    LRESULT InitDialogMessage(WPARAM wParam, LPARAM lParam);
    int CreateMessage(CREATESTRUCTA& cs);
    void CloseMessage();
    bool RegisterOwnClass(const char* name);

    ResId resource_;
    bool childStyle_ = false;
    bool executing_ = false;
    bool placement_ = false;
    RECT placementRect_{};
};

// The dialog procedure of this layer's dialogs: the dialogs' messages go
// through their objects' response tables, so it leaves everything to the
// dialog default.
INT_PTR CALLBACK DefaultDialogProc(HWND, UINT, WPARAM, LPARAM);

}  // namespace owl
