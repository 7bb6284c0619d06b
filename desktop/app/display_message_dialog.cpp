/*
 * Shows a caller's text in a small dialog and places the box by the size of the primary screen,
 * not by its parent.
 */
#include "display_message_dialog.h"

#include "resource.h"

namespace av {

namespace {

// The box sits this much above the screen's vertical centre.
constexpr int kAboveCentre = 20;

}  // namespace

DisplayMessageDialog::DisplayMessageDialog(owl::Window* parent, const char* text)
    : owl::Dialog(parent, IDD_DISPLAY_MESSAGE), text_(text) {}

void DisplayMessageDialog::SetupWindow() {
    owl::Dialog::SetupWindow();
    SetDlgItemText(IDC_WAIT_TEXT, text_ ? text_ : "");
    RECT r = GetWindowRect();
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    // A box 100 high on a screen 768 high gets y = 334 - 20 = 314.
    const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2 - kAboveCentre;
    // SWP_NOSIZE makes the two zeros for width and height count for nothing.
    SetWindowPos(GetHandle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

}  // namespace av
