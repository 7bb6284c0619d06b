/*
 * Asks what closing the program should mean and keeps the answer. Construct builds the window and
 * its three buttons and must succeed before the dialog is shown modally. Each activation then puts
 * the focus and the choice back on Minimize, and a button click stores its own choice before it
 * ends the dialog. The caller reads Choice afterwards, not the modal result.
 */
#include "end_form.h"

#include "job.h"

namespace av::sched {

bool TFormEnd::Construct(HWND owner) {
    vcl::FormLayout layout;
    layout.caption = kSchedulerTitle;
    layout.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    layout.exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    layout.clientWidth = 420;
    layout.clientHeight = 60;
    if (!Create(layout, owner)) return false;
    HWND min = vcl::MakeButton(Handle(), kBitBtnMin, "&Minimize program", vcl::Bounds{10, 16, 130, 28}, true);
    HWND end = vcl::MakeButton(Handle(), kBitBtnEnd, "&Terminate", vcl::Bounds{150, 16, 120, 28});
    HWND cancel = vcl::MakeButton(Handle(), kBitBtnCancel, "&Cancel", vcl::Bounds{280, 16, 120, 28});
    hints_.Create(Handle());
    hints_.Add(min, "The program will be minimized and a clock \nicon will appear in the bottom right corner");
    hints_.Add(end, "The program will terminate\nand no jobs will be activated");
    hints_.Add(cancel, "Sorry, let me back into the program");
    CenterOnScreen();
    return true;
}

void TFormEnd::FormActivate() {
    SetFocus(GetDlgItem(Handle(), kBitBtnMin));
    choice_ = kEndMinimize;
    hints_.SetActive(showHints_);
}

void TFormEnd::OnCommand(int id, int, HWND) {
    switch (id) {
    case kBitBtnMin: choice_ = kEndMinimize; break;
    case kBitBtnEnd: choice_ = kEndTerminate; break;
    case kBitBtnCancel: choice_ = kEndCancel; break;
    // An id other than the three buttons' must return here, or SetModalResult would end the
    // dialog.
    default: return;
    }
    SetModalResult(id);
}

}  // namespace av::sched
