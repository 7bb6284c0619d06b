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

}  // namespace

BOOL TPagesDlg::NotifyIcon(DWORD message, NOTIFYICONDATAA* data) {
    return system_.notifyIcon ? system_.notifyIcon(message, data) : Shell_NotifyIconA(message, data);
}

// The window leaves the taskbar only when its icon is in the tray: without
// one it could be found again only by starting the program once more.
void TPagesDlg::NotifyEventIcon() {
    minimised_ = true;
    if (!PlatformHasTray(system_.platformCode) || trayShown_) return;
    NOTIFYICONDATAA data = {};
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = Handle();
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kSchedulerWakeMessage;
    data.hIcon = icon_;
    lstrcpynA(data.szTip, kSchedulerTitle, sizeof data.szTip);
    if (!NotifyIcon(NIM_ADD, &data)) return;
    trayShown_ = true;
    ShowWindow(Handle(), SW_HIDE);
}

void TPagesDlg::RemoveTrayIcon() {
    if (!PlatformHasTray(system_.platformCode) || !trayShown_) return;
    NOTIFYICONDATAA data = {};
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = Handle();
    data.uID = kTrayIconId;
    data.uFlags = NIF_ICON;
    NotifyIcon(NIM_DELETE, &data);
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
        // The menu opens at the icon, where the mouse was pressed: above it
        // and to its left, as the notification area's menus do.
        popupMenu_.ReplaceItem(0, {minimised_ ? "&Maximize" : "&Minimize", kPopupMinimize});
        POINT at = {};
        GetCursorPos(&at);
        popupMenu_.Show(Handle(), at.x, at.y, true);
        return;
    }
    if (lParam != kWakeRestore) return;
    // The scheduler is still starting: the request stays in "AV.INI" and
    // is taken up when the start-up is made.
    if (startUp_ != StartUp::kDone) {
        wakeWaiting_ = true;
        return;
    }
    // An ending scheduler leaves the request in "AV.INI" for its next start.
    if (ended_) return;
    // A question or dialog of the scheduler is open: its answer may still
    // change the page or the editor (or end the scheduler). The request
    // waits until the last of them has closed.
    if (wakeHolds_ > 0) {
        wakeHeld_ = true;
        return;
    }
    // A pick-up already waits; it takes the newest request then.
    if (pickUpPosted_) return;
    // Typing not saved yet is not overwritten without a question, and the
    // question is asked once the wake has returned: the desktop scanner
    // sends it and waits meanwhile.
    if (HasUnsavedChanges() && !ReadScanJobRequest(*system_.profiles, avIni_.c_str()).empty()) {
        RestoreFromTray();
        pickUpPosted_ = PostMessageA(Handle(), kPickUpMessage, 0, 0) != FALSE;
        return;
    }
    if (handedOverMarker_) EnableScanJobLock(false);
    RestoreFromTray();
    PickUpScanJob();
}

bool TPagesDlg::HasUnsavedChanges() const {
    switch (mainPage_.ActivePage()) {
    case kEditPage: return JobsDiffer(ReadJobFromEditor(), editorFilled_);
    case kOptionsPage: return OptionsDiffer(ControlsToOptions(), options_);
    default: return false;
    }
}

// Yes saves the page (a failed save keeps the typing and the request), No
// drops the typing, Cancel keeps it and leaves the request in "AV.INI" for
// the next wake.
void TPagesDlg::PickUpAfterAsking() {
    pickUpPosted_ = false;
    if (ended_ || ReadScanJobRequest(*system_.profiles, avIni_.c_str()).empty()) return;
    if (HasUnsavedChanges()) {
        const bool onEditPage = mainPage_.ActivePage() == kEditPage;
        // A hand-off coming while this question is open waits for it too.
        WakeHold hold(*this);
        const int answer = system_.prompts->AskYesNoCancel("Save last changes ?");
        if (answer == kAnswerYes) {
            if (!(onEditPage ? SaveEditedJob() : SaveOptions())) return;
        } else if (answer != kAnswerNo) {
            return;
        }
    }
    if (handedOverMarker_) EnableScanJobLock(false);
    PickUpScanJob();
}

TPagesDlg::WakeHold::~WakeHold() {
    if (--window_.wakeHolds_ > 0 || !window_.wakeHeld_) return;
    // Taken up once the handler that opened the window has finished (a page
    // change, say, is made after its question has closed).
    window_.wakeHeld_ = false;
    if (!PostMessageA(window_.Handle(), kHeldWakeMessage, 0, 0)) window_.wakeHeld_ = true;
}

void TPagesDlg::TakeUpHeldWake() {
    if (ended_) return;
    if (wakeHolds_ > 0) {
        wakeHeld_ = true;
        return;
    }
    // The request may have been taken meanwhile (by the pick-up whose own
    // question was open): then the window only comes back.
    if (ReadScanJobRequest(*system_.profiles, avIni_.c_str()).empty()) {
        if (minimised_) RestoreFromTray();
        return;
    }
    EvSchedulerWake(kWakeRestore);
}

void TPagesDlg::PickUpScanJob() {
    const std::string request = ReadScanJobRequest(*system_.profiles, avIni_.c_str());
    if (request.empty()) return;
    newJob_ = true;
    jobs_->SetCurrent(-1);
    ShowGroupSpeed(false);
    mainPage_.SetActivePage(kEditPage);
    // The job is offered for the moment it is handed over: a start in the
    // past (the scheduler may have run for days) would make a one-time job
    // saved without a look never run.
    const JobRecord now = MakeDefaultJob(system_.clock->Now());
    handedOver_.startYear = now.startYear;
    handedOver_.startMonth = now.startMonth;
    handedOver_.startDay = now.startDay;
    handedOver_.startHour = now.startHour;
    handedOver_.startMinute = now.startMinute;
    handedOver_.seconds = now.seconds;
    handedOver_.hundredths = now.hundredths;
    HandOver result = FillHandedOverJob(request, handedOver_);
    if (result == HandOver::kTooLong) ShowError(kScanJobTooLong);
    if (result == HandOver::kBadName) ShowError(kScanJobBadName);
    SetEditorMode(kProgramJob);
    ShowJobInEditor(handedOver_);
    SetFocus(Control(kEditDesc));
    EnableScanJobLock(true);
    NoteEditorFilled();
    DeleteScanJobRequest(*system_.profiles, avIni_.c_str());
}

}  // namespace av::sched
