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

// Centres a control across the client area: its left margin as it stands
// becomes the margin on both sides (stretch), or its width is kept and it
// moves (a button).
void CentreAcross(HWND box, int id, bool stretch)
{
    HWND control = ::GetDlgItem(box, id);
    RECT client{};
    RECT place{};
    if (!control || !::GetClientRect(box, &client) || !::GetWindowRect(control, &place)) {
        return;
    }
    ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&place), 2);
    const int clientWidth = client.right - client.left;
    int width = place.right - place.left;
    if (stretch) {
        width = clientWidth - 2 * place.left;
    }
    if (width <= 0) {
        return;
    }
    ::SetWindowPos(control, nullptr, (clientWidth - width) / 2, place.top, width, place.bottom - place.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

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
    // The owner may give the box another size than its template's (the
    // start-up boxes are 360 by 230 pixels): the title and the bar keep equal
    // margins on both sides and the cancel button stays in the middle.
    CentreAcross(GetHandle(), IDC_PROCESS_TITLE, true);
    CentreAcross(GetHandle(), IDC_PROCESS_BAR, true);
    CentreAcross(GetHandle(), IDC_CANCEL_BUTTON, false);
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
