// The scan-job hand-off to the scheduler: SchedulerDialog (template 39),
// in which the user chooses to add a scan job (a scan list and an options
// file) or only to look at the existing jobs, and the frame's Scheduler
// command (TovoWindow::CmScheduler), which leaves the request in "AV.INI"
// and wakes the scheduler (found by its window class), starting it from the
// program directory when it is not running and waiting up to about ten
// seconds for its window.
//
// The request value names the scanner, the scan list and the options file
// joined by "*" (desk::MakeScanJobRequest); paths the scheduler could not
// split back (holding "*", or too long for its reading) are refused with a
// message instead of being handed over.
#pragma once

#include <string>

#include "tovo_dialog.h"

namespace av {

class TovoWindow;

// The scheduler's main window is found by its window class.
inline constexpr const char* kSchedulerWindowClass = "ZorvSchedulerWindowClass";

// The scheduler's wake message: wParam 0, lParam 515.
inline constexpr UINT SchedulerWakeMessage = 0x590;
inline constexpr LPARAM kSchedulerWakeParameter = 515;

class SchedulerDialog : public TovoDialog {
public:
    // Results besides 7 (cancelled).
    static constexpr int kAddScanJob = 13320;
    static constexpr int kViewJobs = 13321;
    static constexpr int kCancelled = 7;

    // The two paths are read and written in place.
    SchedulerDialog(TovoWindow& frame, std::string& scanList, std::string& options);

    void SetupWindow() override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    void ChoiceChanged();
    void CmBrowseScanList();
    void CmBrowseOptions();
    void CmAccept();
    void CmCancel() { CloseWindow(kCancelled); }
    void CmHelp();
    void ShowError(UINT id, const std::string& argument = std::string());
    // The edit's text as a path: leading blanks dropped, a bare name put in
    // the program directory.
    std::string ReadPath(int edit) const;

    TovoWindow& frame_;
    std::string& scanList_;
    std::string& options_;
};

}  // namespace av
