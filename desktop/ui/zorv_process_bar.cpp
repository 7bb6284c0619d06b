#include "zorv_process_bar.h"

#include "common_calls.h"
#include "resource.h"
#include "zorcc.h"
#include "zorv_application.h"

namespace av {

namespace {

// The title font: 30 high, 15 wide, bold.
constexpr int kTitleFontHeight = 30;
constexpr int kTitleFontWidth = 15;
constexpr int kTitleFontWeight = 700;

}  // namespace

ZorvProcessBar::ZorvProcessBar(owl::Window* parent, uint32_t* answer, HINSTANCE module)
    : ZorvProcessBar(parent, IDD_PROCESS_BAR, answer, module)
{
}

ZorvProcessBar::ZorvProcessBar(owl::Window* parent, owl::ResId resource, uint32_t* answer, HINSTANCE module)
    : ZorvDialog(parent, resource, module), answer_(answer)
{
}

ZorvProcessBar::~ZorvProcessBar() = default;

bool ZorvProcessBar::EvInitDialog(HWND focus)
{
    const bool result = ZorvDialog::EvInitDialog(focus);
    if (ZorvApplication* app = GetZorvApp()) {
        app->CenterWindow(GetHandle(), 0);
    }
    HFONT font = CreateLabelFont(kTitleFontHeight, kTitleFontWidth, kTitleFontWeight);
    SetDialogFont(font);
    if (font) {
        ::SendDlgItemMessageA(GetHandle(), IDC_PROCESS_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    return result;
}

void ZorvProcessBar::Cancel()
{
    if (answer_) {
        *answer_ = kCancelAnswer;
    }
}

LRESULT ZorvProcessBar::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    if (id == IDOK || id == IDCANCEL) {
        Cancel();
        return 0;
    }
    return ZorvDialog::EvCommand(id, control, notifyCode);
}

bool ZorvProcessBar::HandleMessage(const owl::Message& m, LRESULT& result)
{
    static constexpr owl::Response table[] = {
        owl::Command<IDC_CANCEL_BUTTON, &ZorvProcessBar::Cancel>(),
    };
    return owl::Dispatch(*this, table, m, result) || ZorvDialog::HandleMessage(m, result);
}

void ZorvProcessBar::SetText(const char* text)
{
    if (text && GetHandle()) {
        SetDlgItemText(IDC_PROCESS_TITLE, text);
    }
}

void ZorvProcessBar::SetPercent(int percent)
{
    if (GetHandle()) {
        const int position = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
        ::SendDlgItemMessageA(GetHandle(), IDC_PROCESS_BAR, ZorSetBarPosMessage, static_cast<WPARAM>(position), 0);
    }
}

ZorvProcessBarWithCancel::ZorvProcessBarWithCancel(owl::Window* parent, uint32_t* answer, HINSTANCE module)
    : ZorvProcessBar(parent, IDD_PROCESS_BAR_CANCEL, answer, module)
{
}

ZorvProcessBarWithCancel::~ZorvProcessBarWithCancel() = default;

}  // namespace av
