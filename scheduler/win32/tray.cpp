// TPagesDlg: the notification-area icon, minimising and restoring, the
// wake message and the pick-up of a scan job handed over by the desktop
// scanner.
#include <windows.h>

#include <shellapi.h>

#include "pages_dlg.h"
#include "platform_code.h"
#include "scan_request.h"

namespace av::sched {

namespace {

constexpr UINT kTrayIconId = 0;
constexpr int kMenuItemHeight = 17;

}  // namespace

void TPagesDlg::NotifyEventIcon() {
    minimised_ = true;
    if (!PlatformHasTray(system_.platformCode) || trayShown_) return;
    ShowWindow(Handle(), SW_HIDE);
    NOTIFYICONDATAA data = {};
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = Handle();
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kSchedulerWakeMessage;
    data.hIcon = icon_;
    lstrcpynA(data.szTip, kSchedulerTitle, sizeof data.szTip);
    Shell_NotifyIconA(NIM_ADD, &data);
    trayShown_ = true;
}

void TPagesDlg::RemoveTrayIcon() {
    if (!PlatformHasTray(system_.platformCode) || !trayShown_) return;
    NOTIFYICONDATAA data = {};
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = Handle();
    data.uID = kTrayIconId;
    data.uFlags = NIF_ICON;
    Shell_NotifyIconA(NIM_DELETE, &data);
    trayShown_ = false;
}

void TPagesDlg::RestoreFromTray() {
    minimised_ = false;
    vcl::Application::Instance().Restore();
    RemoveTrayIcon();
    ShowWindow(Handle(), SW_SHOWNORMAL);
}

void TPagesDlg::MiniMaximizeClick() {
    if (minimised_)
        RestoreFromTray();
    else
        MinimiseApplication();
}

void TPagesDlg::EvSchedulerWake(LPARAM lParam) {
    if (lParam == kWakeMenu) {
        popupMenu_.ReplaceItem(0, {minimised_ ? "&Maximize" : "&Minimize", kPopupMinimize});
        int y = GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYICON) -
                kMenuItemHeight * int(popupMenu_.Items().size());
        popupMenu_.Show(Handle(), GetSystemMetrics(SM_CXSCREEN), y);
        return;
    }
    if (lParam != kWakeRestore) return;
    if (handedOverMarker_) EnableScanJobLock(false);
    RestoreFromTray();
    PickUpScanJob();
}

void TPagesDlg::PickUpScanJob() {
    const std::string request = ReadScanJobRequest(*system_.profiles, avIni_.c_str());
    if (request.empty()) return;
    newJob_ = true;
    jobs_->SetCurrent(-1);
    ShowGroupSpeed(false);
    mainPage_.SetActivePage(kEditPage);
    HandOver result = FillHandedOverJob(request, handedOver_);
    if (result == HandOver::kTooLong) ShowError(kScanJobTooLong);
    if (result == HandOver::kBadName) ShowError(kScanJobBadName);
    SetEditorMode(kProgramJob);
    ShowJobInEditor(handedOver_);
    SetFocus(Control(kEditDesc));
    EnableScanJobLock(true);
    DeleteScanJobRequest(*system_.profiles, avIni_.c_str());
}

}  // namespace av::sched
