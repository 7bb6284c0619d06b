// ZorvDialog: the dialog base of the desktop scanner.
//
// Every dialog of the desktop gets from it:
//  - one background brush: the dialog, its buttons and static texts (with a
//    transparent text background) are painted with the application's
//    GetBackgroundBrush (the dialog's own brush when the application is not a
//    ZorvApplication); edit controls, list boxes and scroll bars keep the
//    system colours;
//  - placement: SetupWindow centres the dialog over the main window
//    (ZorvApplication::CenterWindow, dy 0);
//  - help: command 9997 (the help button, Ctrl+F1) opens WinHelp (through
//    CallWinHelp, help.h) on the dialog's own help context, else the
//    application's; nothing when the context is 0 or there is no help file;
//  - status hints: ControlHintMessage (0x503, wParam non-zero while the
//    pointer rests on the control, lParam its control id) is passed as
//    StatusHintMessage (0x502) to the application's status window, when hint
//    forwarding is on (TovoDialog switches it on); a hint still shown when
//    the dialog's window goes is cleared then;
//  - Execute runs the dialog as one of the application's modal windows
//    (ZorvApplication::ModalDepth);
//  - a cannot-close mode, in which Esc (IDCANCEL) and the close box
//    (SC_CLOSE) do nothing;
//  - CloseWindow clears the application's status text first;
//  - a dialog font it owns (deleted with the dialog) and two work texts of
//    512 characters (message text, caption text) for derived dialogs.
// The dialog registers a window class of its own (the dialog class with
// CS_HREDRAW | CS_VREDRAW), so resizing repaints it whole.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "owl.h"

namespace av {

class ZorvApplication;

// Sent by the control library's controls to their dialog: wParam non-zero
// while the pointer rests on the control, 0 when it leaves; lParam the
// control id.
inline constexpr UINT ControlHintMessage = 0x503;
// Sent to the status window with the hint's wParam and lParam; the id is
// also the string resource of the hint text.
inline constexpr UINT StatusHintMessage = 0x502;
// The help command of every dialog (help buttons, Ctrl+F1).
inline constexpr UINT kHelpCommandId = 9997;
// Size of each work text, terminator included.
inline constexpr int kWorkTextSize = 512;

class ZorvDialog : public owl::Dialog {
public:
    ZorvDialog(owl::Window* parent, owl::ResId resource, HINSTANCE module = nullptr);
    ~ZorvDialog() override;

    // Runs the dialog modally (owl::Dialog::Execute) as one of the
    // application's modal windows (ZorvApplication::ModalScope).
    int Execute();
    void CloseWindow(int retVal = 0) override;
    void SetupWindow() override;
    const char* GetClassName() override;
    void GetWindowClass(WNDCLASSEXA& wc) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    // IDCANCEL is swallowed in cannot-close mode; everything else takes the
    // normal command handling (the response tables).
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;

    // The brush for a WM_CTLCOLOR* message (type CTLCOLOR_MSGBOX ..
    // CTLCOLOR_STATIC); see the file comment.
    virtual HBRUSH CtlColorBrush(HDC dc, HWND control, UINT type);
    // Fallbacks used when the application is not a ZorvApplication.
    virtual HBRUSH GetDialogBrush();              // the background brush field
    virtual HWND GetDialogStatusWindow();         // the parent window
    virtual uint32_t GetDialogHelpContext();      // the default help context
    virtual const char* GetDialogHelpFile();      // the help file, or none

    void SetBackgroundBrush(HBRUSH brush) { brush_ = brush; }
    void SetDefaultHelpContext(uint32_t context) { defaultHelpContext_ = context; }
    // A null text is ignored.
    void SetHelpFile(const char* file);
    void SetForwardStatusHints(bool on) { forwardHints_ = on; }
    void SetCannotClose(bool on) { cannotClose_ = on; }
    bool IsCannotClose() const { return cannotClose_; }

    // The application as a ZorvApplication, or none.
    ZorvApplication* GetZorvApp() const;

    // Clears the status hint this dialog set, if it still shows: for a
    // dialog that goes out of sight with the pointer still on its control.
    void ClearHint();

    // The dialog's own help context (0: none; TovoDialog sets it).
    uint32_t GetOwnHelpContext() const { return helpContext_; }

    // Handlers of the table; derived handlers may chain to them.
    void EvDialogHelp();
    LRESULT EvControlHint(WPARAM wParam, LPARAM lParam);
    void EvSysCommand(UINT command, POINT point);
    // The dialog layer's size handling (the default processing).
    void EvSize(UINT sizeType, SIZE clientSize);

protected:
    // A status hint this dialog set is cleared when its window goes (the
    // pointer never left the control that set it).
    void Destroyed() override;
    // Keeps `font` as the dialog font (deleting an earlier one).
    void SetDialogFont(HFONT font);
    HFONT GetDialogFont() const { return dialogFont_; }
    void SetOwnHelpContext(uint32_t context) { helpContext_ = context; }
    // The two work texts (kWorkTextSize characters each).
    char* MessageText() { return messageText_; }
    char* CaptionText() { return captionText_; }

private:
    HFONT dialogFont_ = nullptr;
    uint32_t helpContext_ = 0;
    uint32_t defaultHelpContext_ = 0;
    std::string helpFile_;
    bool hasHelpFile_ = false;
    char messageText_[kWorkTextSize] = {};
    char captionText_[kWorkTextSize] = {};
    HBRUSH brush_;
    bool forwardHints_ = false;
    bool hintShown_ = false;  // the last hint forwarded showed a text
    bool cannotClose_ = false;
};

}  // namespace av
