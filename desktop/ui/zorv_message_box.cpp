#include "zorv_message_box.h"

#include <cstdio>

#include "resource.h"
#include "text_fit.h"
#include "zorcc.h"
#include "zorv_application.h"

namespace av {

namespace {

void CopyWorkText(char* target, const char* text)
{
    std::snprintf(target, kWorkTextSize, "%s", text ? text : "");
}

}  // namespace

ZorvMessageBox::ZorvMessageBox(owl::Window* parent, owl::ResId resource, const char* imageName, int imageCount,
                               int imageControl, const char* caption, const char* text, int textControl,
                               HINSTANCE module)
    : ZorvDialog(parent, resource, module),
      imageName_(imageName ? imageName : ""),
      imageCount_(imageCount),
      imageControl_(imageControl),
      textControl_(textControl)
{
    CopyWorkText(CaptionText(), caption);
    CopyWorkText(MessageText(), text);
    if (ZorvApplication* app = GetZorvApp()) {
        SetDefaultHelpContext(app->GetHelpContext());
        SetHelpFile(app->GetHelpFile());
        SetBackgroundBrush(app->GetBackgroundBrush());
    }
    SetCannotClose(true);
}

ZorvMessageBox::~ZorvMessageBox() = default;

bool ZorvMessageBox::EvInitDialog(HWND focus)
{
    if (CaptionText()[0]) {
        SetCaption(CaptionText());
    }
    if (MessageText()[0] && textControl_) {
        SetDlgItemText(textControl_, MessageText());
        FitText();
    }
    if (!imageName_.empty()) {
        ::SendDlgItemMessageA(GetHandle(), imageControl_, ZorSetImageMessage, static_cast<WPARAM>(imageCount_),
                              reinterpret_cast<LPARAM>(imageName_.c_str()));
    }
    return ZorvDialog::EvInitDialog(focus);
}

void ZorvMessageBox::FitText()
{
    // A long text (a message with a path, a list of names) shows whole: the
    // text grows as wide as its longest word (up to two thirds of the
    // screen) and as high as its lines, the box with it; the buttons keep
    // their place below the text, centred as before.
    HWND text = GetDlgItem(textControl_);
    if (!text) {
        return;
    }
    RECT before;
    ::GetWindowRect(text, &before);
    const SIZE grown = FitStaticText(text, GetSystemMetrics(SM_CXSCREEN) * 2 / 3);
    if (grown.cx == 0 && grown.cy == 0) {
        return;
    }
    for (HWND child = ::GetWindow(GetHandle(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        ::GetWindowRect(child, &r);
        if (child == text || r.top < before.bottom) {
            continue;  // the text and what stands beside it
        }
        POINT at{r.left, r.top};
        ::ScreenToClient(GetHandle(), &at);
        ::SetWindowPos(child, nullptr, at.x + grown.cx / 2, at.y + grown.cy, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const RECT box = GetWindowRect();
    ::SetWindowPos(GetHandle(), nullptr, 0, 0, box.right - box.left + grown.cx, box.bottom - box.top + grown.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT ZorvMessageBox::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // Enter comes as IDOK when the focused control does not take it itself:
    // the focused button of the box answers; otherwise the box ends with 1.
    if (id == IDOK && !control) {
        HWND focus = ::GetFocus();
        const int focused = focus && ::GetParent(focus) == GetHandle() && ::IsWindowEnabled(focus)
                                ? ::GetDlgCtrlID(focus)
                                : 0;
        switch (focused) {
        case IDC_YES_BUTTON:
            CmYesButton();
            return 0;
        case IDC_NO_BUTTON:
            CmNoButton();
            return 0;
        default:
            CmOkButton();
            return 0;
        }
    }
    return ZorvDialog::EvCommand(id, control, notifyCode);
}

bool ZorvMessageBox::HandleMessage(const owl::Message& m, LRESULT& result)
{
    static constexpr owl::Response table[] = {
        owl::Command<IDC_OK_BUTTON, &ZorvMessageBox::CmOkButton>(),
        owl::Command<IDC_YES_BUTTON, &ZorvMessageBox::CmYesButton>(),
        owl::Command<IDC_NO_BUTTON, &ZorvMessageBox::CmNoButton>(),
    };
    return owl::Dispatch(*this, table, m, result) || ZorvDialog::HandleMessage(m, result);
}

int ShowZorvMessageBox(const char* caption, const char* text, int type, owl::Window* parent, bool beep,
                       HINSTANCE module)
{
    if (beep) {
        MessageBeep(0xFFFFFFFF);
    }
    if (type != kExclamationBox && type != kQuestionBox) {
        return 0;
    }
    const bool question = type == kQuestionBox;
    ZorvMessageBox box(parent, question ? IDD_MESSAGE_QUESTION : IDD_MESSAGE_EXCLAMATION,
                       question ? "QUESTION" : "EXCLAMATION", 1, IDC_MESSAGE_IMAGE, caption, text, IDC_MESSAGE_TEXT,
                       module);
    return box.Execute();
}

namespace {

// The caption is copied: GetString's text lasts only until its next call.
int ShowWithCaption(ZorvApplication& app, UINT captionString, const char* text, int type, owl::Window* parent,
                    bool beep)
{
    char caption[kWorkTextSize];
    CopyWorkText(caption, app.GetString(captionString));
    return app.ShowMessageBox(caption, text, type, parent, beep);
}

}  // namespace

int ShowErrorBox(ZorvApplication& app, owl::Window* parent, const char* text, bool beep)
{
    return ShowWithCaption(app, kErrorCaptionString, text, kExclamationBox, parent, beep);
}

int AskWarningQuestion(ZorvApplication& app, owl::Window* parent, const char* text, bool beep)
{
    return ShowWithCaption(app, kWarningCaptionString, text, kQuestionBox, parent, beep);
}

}  // namespace av
