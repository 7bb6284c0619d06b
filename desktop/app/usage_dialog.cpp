#include "usage_dialog.h"

#include "command_line.h"
#include "resource.h"
#include "text_fit.h"

namespace av {

UsageDialog::UsageDialog(owl::Window* parent, const char* programPath)
    : owl::Dialog(parent, IDD_USAGE), baseName_(ProgramBaseName(programPath)) {}

void UsageDialog::SetupWindow() {
    owl::Dialog::SetupWindow();
    ReplaceInText(IDC_USAGE_SYNTAX);
    ReplaceInText(IDC_USAGE_EXAMPLE);
    FitLines();
    RECT r = GetWindowRect();
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    SetWindowPos(GetHandle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

void UsageDialog::ReplaceInText(int controlId) {
    // GetDlgItemText reads the whole text, however long.
    const std::string text = GetDlgItemText(controlId);
    const std::string replaced = ReplaceProgramWord(text, baseName_);
    if (replaced != text) SetDlgItemText(controlId, replaced.c_str());
}

void UsageDialog::FitLines() {
    // A long base name makes the two lines longer than the template's: the
    // dialog grows to show them whole (up to the screen's width, beyond which
    // a line wraps and the dialog grows down instead). What stands below or
    // right of a grown line moves with it.
    const RECT frame = GetWindowRect();
    const RECT client = GetClientRect();
    const int border = (frame.right - frame.left) - client.right;
    for (int id : {IDC_USAGE_SYNTAX, IDC_USAGE_EXAMPLE}) {
        HWND line = GetDlgItem(id);
        if (!line) continue;
        RECT r;
        ::GetWindowRect(line, &r);
        ::MapWindowPoints(nullptr, GetHandle(), reinterpret_cast<POINT*>(&r), 2);
        const int room = GetSystemMetrics(SM_CXSCREEN) - border - 2 * r.left;
        const SIZE grown = FitStaticText(line, room);
        const RECT now = GetClientRect();
        // The dialog widens only as far as the line needs beyond its margin.
        const int widen = r.right + grown.cx + r.left - now.right;
        // The OK button (right half) keeps its place at the right edge.
        GrowDialog(GetHandle(), r.bottom, grown.cy, now.right / 2, widen > 0 ? widen : 0);
    }
}

bool UsageDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_OK_BUTTON, &UsageDialog::CmOkButton>(),
        owl::OnCtlColor<&UsageDialog::CtlColor>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
}

void UsageDialog::CmOkButton() { EndDialog(IDCANCEL); }

HBRUSH UsageDialog::CtlColor(HDC dc, HWND, UINT) {
    SetBkMode(dc, TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
}

}  // namespace av
