/*
 * Shows how a running scan is getting on and carries the user's stop request back to it. The scan
 * calls ScanProgress, which passes the directory, file and activity updates with the current tick
 * count to its pacer; the pacer calls back into ShowDirectory, ShowFile and ToggleActivity. Those
 * look up the dialog from its window handle each time and do without it once it is gone. The last
 * virus text skips the pacer. In the other direction, StopScan just writes an answer into the
 * UIBuffer shared with the scan.
 */
#include "scanning_dialog.h"

#include <cstring>

#include "resource.h"
#include "zorv_application.h"

namespace av {

namespace {

// Paths longer than this show shortened.
constexpr size_t kLongDirectory = 43;
// The first backslash that may start the shortening lies after the drive.
constexpr size_t kFirstLevelStart = 3;

// One activity flag for every scanning dialog.
bool g_activityShown = false;

// Returns a pointer into the given path, not a copy. A path that ends in a backslash gives an
// empty text.
const char* LastPart(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

}  // namespace

// Keeps the drive, the first level and the last part:
// "C:\Programs\Tools\Archive\Old\Backup\Documents\Letters" has 54 characters and becomes
// "C:\Programs\...\Letters".
std::string ShortDirectoryText(const char* path) {
    std::string copy = path ? path : "";
    if (!copy.empty() && copy.back() == '\\') copy.pop_back();
    // Measures the path as given, so a trailing backslash still counts: 43 characters plus a
    // backslash are shortened.
    if (std::strlen(path ? path : "") > kLongDirectory) {
        const size_t first = copy.find('\\', kFirstLevelStart);
        const size_t last = copy.rfind('\\');
        // With fewer than two backslashes after the drive there is nothing to leave out in
        // between, and the path stays whole however long it is.
        if (first != std::string::npos && last != std::string::npos && last > first) {
            return copy.substr(0, first + 1) + "..." + copy.substr(last);
        }
    }
    return copy;
}

ScanningDialog::ScanningDialog(owl::Window* parent, owl::ResId resource, desk::UIBuffer* ui)
    : ZorvDialog(parent, resource), ui_(ui) {}

bool ScanningDialog::EvInitDialog(HWND focus) {
    const bool result = ZorvDialog::EvInitDialog(focus);
    ZorvApplication* app = GetZorvApp();
    if (app) SetCaption(app->GetAppName());
    const char* none = app ? app->GetString(IDS_NONE) : nullptr;
    SetDlgItemText(IDC_LAST_VIRUS, none ? none : "");
    SetDlgItemText(IDC_ACTIVITY, " ");
    const char* working = app ? app->GetString(IDS_WORKING) : nullptr;
    // Kept as a copy, so that ToggleActivityText need not ask the application for the string at
    // each change.
    activity_ = working ? working : "";
    return result;
}

void ScanningDialog::StopScan() {
    if (ui_) ui_->answer = desk::kAnswerStop;
}

LRESULT ScanningDialog::EvCommand(UINT id, HWND control, UINT notifyCode) {
    if (id == IDOK || id == IDCANCEL) StopScan();
    return ZorvDialog::EvCommand(id, control, notifyCode);
}

bool ScanningDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_STOP, &ScanningDialog::StopScan>(),
    };
    return owl::Dispatch(*this, table, m, result) || ZorvDialog::HandleMessage(m, result);
}

void ScanningDialog::SetDirectoryText(const char* path) {
    if (!path || !path[0] || !GetHandle()) return;
    SetDlgItemText(IDC_SCAN_DIRECTORY, ShortDirectoryText(path).c_str());
}

void ScanningDialog::SetFileText(const char* path) {
    if (path && GetHandle()) SetDlgItemText(IDC_SCAN_FILE, LastPart(path));
}

void ScanningDialog::SetLastVirusText(const char* text) {
    if (text && GetHandle()) SetDlgItemText(IDC_LAST_VIRUS, text);
}

void ScanningDialog::ToggleActivityText() {
    // The flag flips even without a window, so the alternation goes on whether or not the text can
    // be shown.
    g_activityShown = !g_activityShown;
    if (GetHandle()) SetDlgItemText(IDC_ACTIVITY, g_activityShown ? activity_.c_str() : " ");
}

ScanningDialog* ScanProgress::Dialog() const {
    // The window may have been destroyed since Attach, so the handle is tested at each use. The
    // cast also gives null if the handle now belongs to another kind of window.
    if (!dialog_ || !IsWindow(dialog_)) return nullptr;
    return dynamic_cast<ScanningDialog*>(owl::Window::FromHandle(dialog_));
}

void ScanProgress::SetDirectoryText(const char* path) { pacer_.Directory(path, GetTickCount(), *this); }

void ScanProgress::SetFileText(const char* path) { pacer_.File(path, GetTickCount(), *this); }

void ScanProgress::SetLastVirusText(const char* text) {
    if (ScanningDialog* d = Dialog()) d->SetLastVirusText(text);
}

void ScanProgress::ToggleActivityText() { pacer_.Activity(GetTickCount(), *this); }

void ScanProgress::Refresh() { pacer_.Tick(GetTickCount(), *this); }

void ScanProgress::ShowHeldTexts() { pacer_.Flush(GetTickCount(), *this); }

void ScanProgress::ShowDirectory(const std::string& path) {
    if (ScanningDialog* d = Dialog()) d->SetDirectoryText(path.c_str());
}

void ScanProgress::ShowFile(const std::string& path) {
    if (ScanningDialog* d = Dialog()) d->SetFileText(path.c_str());
}

void ScanProgress::ToggleActivity() {
    if (ScanningDialog* d = Dialog()) {
        d->ToggleActivityText();
    } else {
        // Keeps the shared flag alternating when there is no dialog to do it.
        g_activityShown = !g_activityShown;
    }
}

}  // namespace av
