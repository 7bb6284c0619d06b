// The frame's links to other programs: the Internet command (a browser on
// the address of "AV.INI") and the Updates command (FETCHUPD.EXE).
#include <cstdio>
#include <vector>

#include "browser_launch.h"
#include "resource.h"
#include "system_calls.h"
#include "tovo_app.h"
#include "tovo_window.h"
#include "zorv_message_box.h"

namespace av {

namespace {

constexpr DWORD kUrlSize = 200;  // 199 characters
constexpr char kInternetSection[] = "INTERNET";
constexpr char kUrlKey[] = "DEFAULT URL";
constexpr char kUpdaterProgram[] = "FETCHUPD.EXE";
constexpr char kUpdaterParameter[] = "0";
constexpr INT_PTR kShellSuccessAbove = 31;
constexpr size_t kMessageSize = 1024;

}  // namespace

void TovoWindow::CmInternet() {
    std::vector<char> url(kUrlSize, 0);
    GetPrivateProfileStringA(kInternetSection, kUrlKey, "", url.data(), kUrlSize, app_.GetSettingsFile());
    if (!url[0]) {
        ShowErrorId(IDS_NO_WEB_ADDRESS);
        return;
    }
    // The address goes to the shell, which would start a program or open a
    // document as readily as a web page: only web addresses are taken.
    if (!IsWebAddress(url.data())) {
        ShowErrorId(IDS_BAD_WEB_ADDRESS);
        return;
    }
    Win32BrowserHost host(this, app_.GetSettingsFile(), app_.GetProgramDirectory());
    InternetUrl launcher(host, url.data(), true);
    if (launcher.Launch()) return;
    launcher.SetUseSavedBrowser(false);
    launcher.ClearStatus();
    launcher.Launch();  // asks for a browser; a failure shows nothing
}

void TovoWindow::CmUpdates() {
    const std::string path = std::string(app_.GetProgramDirectory()) + kUpdaterProgram;
    char text[kMessageSize];
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::snprintf(text, sizeof text, "<%s> not found", path.c_str());
        ShowError(text);
        return;
    }
    const INT_PTR result = reinterpret_cast<INT_PTR>(
        CallShellExecute(nullptr, nullptr, path.c_str(), kUpdaterParameter, nullptr, SW_SHOWNORMAL));
    if (result <= kShellSuccessAbove) ShowErrorId(IDS_CANNOT_START_PROGRAM, path.c_str());
}

}  // namespace av
