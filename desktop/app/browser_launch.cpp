#include "browser_launch.h"

#include <vector>

#include "resource.h"
#include "system_calls.h"
#include "tovo_app.h"

namespace av {

namespace {

constexpr size_t kPathSize = 512;
constexpr DWORD kRegistryValueSize = 512;
constexpr int kCentreDy = 25;
constexpr char kBrowserSection[] = "AvBrowsers";
constexpr char kBrowserKey[] = "BrowserName32";
constexpr char kInternetObjectKey[] = "CLSID\\{FBF23B42-E3F0-101B-8488-00AA003E56F8}\\Shell\\Open\\Command";
constexpr char kHttpKey[] = "SOFTWARE\\Classes\\http\\Shell\\Open\\Command";

std::string RegistryDefault(HKEY root, const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
    std::vector<char> value(kRegistryValueSize + 1, 0);
    DWORD type = 0, size = kRegistryValueSize;
    const LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::string();
    value[kRegistryValueSize] = 0;
    return value.data();
}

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
    std::vector<char> text(size_ > 0 ? size_ : 1, 0);
    ::GetDlgItemTextA(GetHandle(), IDC_BROWSER_PATH, text.data(), int(text.size()));
    result_ = text.data();
    CloseWindow(1);
}

void BrowserDialog::CmBrowse() {
    owl::FileDialogSpec spec;
    spec.filter = "Programs (*.EXE)|*.exe|All Files (*.*)|*.*|";
    spec.defaultExtension = "EXE";
    spec.flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    std::string chosen;
    if (owl::AskOpenFileName(GetHandle(), spec, chosen)) SetDlgItemText(IDC_BROWSER_PATH, chosen.c_str());
}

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
    SetDlgItemText(IDC_INPUT_TEXT, text_.c_str());
    ::SendDlgItemMessageA(GetHandle(), IDC_INPUT_TEXT, EM_LIMITTEXT, size_ > 1 ? size_ - 1 : 1, 0);
    return result;
}

void InputDialog::CmOk() {
    std::vector<char> text(size_ > 0 ? size_ : 1, 0);
    ::GetDlgItemTextA(GetHandle(), IDC_INPUT_TEXT, text.data(), int(text.size()));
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
    : owner_(owner), settingsFile_(std::move(settingsFile)), directory_(std::move(directory)) {}

std::string Win32BrowserHost::ReadSavedBrowser() {
    std::vector<char> value(kPathSize, 0);
    GetPrivateProfileStringA(kBrowserSection, kBrowserKey, InternetUrl::kNoSavedBrowser, value.data(),
                             DWORD(value.size()), settingsFile_.c_str());
    return value.data();
}

void Win32BrowserHost::WriteSavedBrowser(const std::string& path) {
    WritePrivateProfileStringA(kBrowserSection, kBrowserKey, path.c_str(), settingsFile_.c_str());
}

bool Win32BrowserHost::ProgramExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32BrowserHost::StartProgram(const std::string& path, const std::string& commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    PROCESS_INFORMATION process{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    if (!CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::string Win32BrowserHost::InternetObjectOpenCommand() { return RegistryDefault(HKEY_CLASSES_ROOT, kInternetObjectKey); }
std::string Win32BrowserHost::HttpOpenCommand() { return RegistryDefault(HKEY_LOCAL_MACHINE, kHttpKey); }

long Win32BrowserHost::ShellOpen(const std::string& url) {
    HWND owner = owner_ ? owner_->GetHandle() : nullptr;
    return long(reinterpret_cast<INT_PTR>(
        CallShellExecute(owner, nullptr, url.c_str(), nullptr, directory_.c_str(), SW_SHOWNORMAL)));
}

std::string Win32BrowserHost::AskBrowserPath() {
    std::string path;
    BrowserDialog dialog(nullptr, path, kPathSize);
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
