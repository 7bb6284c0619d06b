/*
 * Turns a web address into a started browser and asks the user for a browser program when the
 * launcher wants one. Launch builds a BrowserHost and an InternetUrl that live for that one call.
 * The host's AskBrowserPath runs the modal dialog, which writes into a string local to that
 * function, and the dialog's exit code decides whether the string is used.
 */
#include "browser_launcher.h"

#include <vector>

#include "filedialog.h"
#include "resource.h"
#include "win32_helpers.h"

namespace updater {

BrowserDialog::BrowserDialog(owl::Window* parent, std::string& result)
    : owl::Dialog(parent, IDD_BROWSER), result_(result) {
    result_.clear();
}

void BrowserDialog::CmOk() {
    // Zero-filled, so a read that fails leaves an empty string; a longer path is cut to fit with
    // its terminator.
    std::vector<char> text(av::Win32BrowserSystem::kPathSize, 0);
    ::GetDlgItemTextA(GetHandle(), IDC_BROWSER_PATH, text.data(), int(text.size()));
    result_ = text.data();
    EndDialog(IDC_OK);
}

void BrowserDialog::CmBrowse() {
    std::string chosen;
    // Cancelling the file dialog leaves the text already typed in place.
    if (owl::AskProgramFileName(GetHandle(), chosen)) SetDlgItemText(IDC_BROWSER_PATH, chosen.c_str());
}

LRESULT BrowserDialog::EvCommand(UINT id, HWND control, UINT notifyCode) {
    // Enter and Esc close without a path: only the OK button gives one.
    if ((id == IDOK || id == IDCANCEL) && !control) {
        EndDialog(kNoPath);
        return 0;
    }
    return owl::Dialog::EvCommand(id, control, notifyCode);
}

bool BrowserDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_OK, &BrowserDialog::CmOk>(),
        owl::Command<IDC_CANCEL, &BrowserDialog::CmCancel>(),
        owl::Command<IDC_BROWSER_BROWSE, &BrowserDialog::CmBrowse>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
}

std::string BrowserHost::AskBrowserPath() {
    std::string path;
    BrowserDialog dialog(nullptr, path);
    // A dialog closed with kNoPath gives an empty path.
    if (dialog.Execute() != IDC_OK) return std::string();
    return path;
}

BrowserUrlLauncher::BrowserUrlLauncher(std::string programDirectory) : programDirectory_(std::move(programDirectory)) {}

bool BrowserUrlLauncher::Launch(const char* url, bool useSavedBrowser) {
    if (!url || !av::IsWebAddress(url)) return false;
    std::string directory = programDirectory_;
    if (directory.empty()) {
        char own[av::kProgramDirectorySize];
        directory = av::GetProgramDirectory(own);
    }
    // The name is appended without a separator, so the directory must end with a backslash.
    BrowserHost host(directory + "AV.INI", directory);
    av::InternetUrl launcher(host, url, useSavedBrowser);
    return launcher.Launch() == 1;
}

}  // namespace updater
