#include "usage_dialog.h"

#include "command_line.h"
#include "resource.h"

namespace av {

UsageDialog::UsageDialog(owl::Window* parent, const char* programPath)
    : owl::Dialog(parent, IDD_USAGE), baseName_(ProgramBaseName(programPath)) {}

void UsageDialog::SetupWindow() {
    owl::Dialog::SetupWindow();
    ReplaceInText(IDC_USAGE_SYNTAX);
    ReplaceInText(IDC_USAGE_EXAMPLE);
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
