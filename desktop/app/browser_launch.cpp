/*
 * Runs the browser launcher's two questions as modal dialogs and passes the address to open to the
 * shell. Each dialog writes its answer into a string it holds by reference, so the caller's string
 * must outlive the dialog; the Ask methods declare it first for that reason. They then run Execute
 * and turn any return code other than the accepting one into an empty string.
 */
#include "browser_launch.h"

#include <vector>

#include "resource.h"
#include "system_calls.h"
#include "tovo_app.h"

namespace av {

namespace {

constexpr size_t kPathSize = Win32BrowserSystem::kPathSize;
constexpr int kCentreDy = 25;

}  // namespace

// ---------------------------------------------------------------- browser dialog

BrowserDialog::BrowserDialog(owl::Window* parent, std::string& result, size_t size)
    : TovoDialog(parent, IDD_BROWSER), result_(result), size_(size) {
    result_.clear();
}

void BrowserDialog::SetupWindow() {
    TovoDialog::SetupWindow();
    if (ZorvApplication* app = GetZorvApp()) app->CenterWindow(GetHandle(), kCentreDy);
}

void BrowserDialog::CmOk() {
    // The size counts the ending zero, so a size of 260 takes at most 259 characters. A size of 0
    // still gets one byte, and the zero fill leaves an empty text if the call copies nothing.
    std::vector<char> text(size_ > 0 ? size_ : 1, 0);
    ::GetDlgItemTextA(GetHandle(), IDC_BROWSER_PATH, text.data(), int(text.size()));
    result_ = text.data();
    CloseWindow(1);
}

void BrowserDialog::CmBrowse() {
    std::string chosen;
    if (owl::AskProgramFileName(GetHandle(), chosen)) SetDlgItemText(IDC_BROWSER_PATH, chosen.c_str());
}

// A button's command carries the button's window in `control`; a null one marks IDOK or IDCANCEL
// arriving without a button. These are answered here and not passed on, so the base class can't
// close the dialog with another code.
LRESULT BrowserDialog::EvCommand(UINT id, HWND control, UINT notifyCode) {
    // Enter and Esc close without a path: only the OK button gives one.
    if ((id == IDOK || id == IDCANCEL) && !control) {
        CloseWindow(kBoxNoResult);
        return 0;
    }
    return TovoDialog::EvCommand(id, control, notifyCode);
}

bool BrowserDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_OK_BUTTON, &BrowserDialog::CmOk>(),
        owl::Command<IDC_CANCEL_BUTTON, &BrowserDialog::CmCancel>(),
        owl::Command<IDC_BROWSE_BROWSER, &BrowserDialog::CmBrowse>(),
    };
    return owl::Dispatch(*this, table, m, result) || TovoDialog::HandleMessage(m, result);
}

// ---------------------------------------------------------------- input dialog

InputDialog::InputDialog(owl::Window* parent, const std::string& caption, const std::string& prompt,
                         std::string& text, size_t size)
    : owl::Dialog(parent, IDD_INPUT), caption_(caption), prompt_(prompt), text_(text), size_(size) {}

bool InputDialog::EvInitDialog(HWND focus) {
    const bool result = owl::Dialog::EvInitDialog(focus);
    SetCaption(caption_.c_str());
    SetDlgItemText(IDC_INPUT_PROMPT, prompt_.c_str());
    // The caller's string is also the starting text. The limit set next leaves room for the ending
    // zero; sizes 0 and 1 use 1, because a limit of 0 would mean the control's maximum.
    SetDlgItemText(IDC_INPUT_TEXT, text_.c_str());
    ::SendDlgItemMessageA(GetHandle(), IDC_INPUT_TEXT, EM_LIMITTEXT, size_ > 1 ? size_ - 1 : 1, 0);
    return result;
}

void InputDialog::CmOk() {
    std::vector<char> text(size_ > 0 ? size_ : 1, 0);
    ::GetDlgItemTextA(GetHandle(), IDC_INPUT_TEXT, text.data(), int(text.size()));
    // The text is copied before Destroy, since the edit field goes away with the window.
    text_ = text.data();
    Destroy(IDOK);
}

bool InputDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDOK, &InputDialog::CmOk>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
}

// ---------------------------------------------------------------- host

Win32BrowserHost::Win32BrowserHost(owl::Window* owner, std::string settingsFile, std::string directory)
    : Win32BrowserSystem(std::move(settingsFile), std::move(directory)), owner_(owner) {}

long Win32BrowserHost::ShellOpen(const std::string& url) {
    HWND owner = owner_ ? owner_->GetHandle() : nullptr;
    // ShellExecute gives a number in the form of a handle; values above 32 mean success.
    return long(reinterpret_cast<INT_PTR>(
        CallShellExecute(owner, nullptr, url.c_str(), nullptr, Directory().c_str(), SW_SHOWNORMAL)));
}

std::string Win32BrowserHost::AskBrowserPath() {
    std::string path;
    BrowserDialog dialog(nullptr, path, kPathSize);
    // CmOk closes with 1, the other ways out with 7.
    if (dialog.Execute() != 1) return std::string();
    return path;
}

std::string Win32BrowserHost::AskUrl() {
    TovoApp* app = TovoApp::Current();
    if (!app) return std::string();
    std::string text;
    InputDialog dialog(owner_, app->GetString(IDS_URL_CAPTION), app->GetString(IDS_URL_PROMPT), text, kPathSize);
    if (dialog.Execute() != IDOK) return std::string();
    return text;
}

}  // namespace av
