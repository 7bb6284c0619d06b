// ScanningDialog: the progress dialog of a running scan (template 22),
// shown inside its own MDI child ("Scanner - Scanning"): the directory, the
// file and the last virus found, an activity indicator, and Stop.
//
// Stop (13302), Enter and Esc write 0xFFFF (stop) into the scan's UIBuffer
// answer word; the engine then ends the current step with its stopped
// status and the scan ends with its results. Enter and Esc also remove the
// dialog at once (the scan window closes its MDI child when the scan ends);
// the text operations then change nothing.
//
// ScanProgress is what the scan cores hold: it reaches the dialog only
// through its window, so it stays safe to call whatever happened to the
// dialog in a nested message loop. It keeps the texts' pace
// (desk::ProgressPacer): the directory, the file and the activity indicator
// change at most ten times a second; the last virus found shows at once.
#pragma once

#include <string>

#include "progress_pacer.h"
#include "ui_buffer.h"
#include "zorv_dialog.h"

namespace av {

class ScanningDialog : public ZorvDialog {
public:
    // Template 22; `ui` is the scan's record (it outlives the dialog).
    ScanningDialog(owl::Window* parent, owl::ResId resource, desk::UIBuffer* ui);

    bool EvInitDialog(HWND focus) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    // A deep path (longer than 43 characters with two more levels after its
    // first) shows as its first level, "..." and its last part; one trailing
    // backslash is dropped; an empty path changes nothing.
    void SetDirectoryText(const char* path);
    // Shows the part after the last backslash.
    void SetFileText(const char* path);
    void SetLastVirusText(const char* text);
    // "Working..." and a blank on alternate calls (one flag for every
    // scanning dialog; the first call shows the text).
    void ToggleActivityText();
    void StopScan();

private:
    desk::UIBuffer* ui_;
    std::string activity_;
};

// The directory text of SetDirectoryText for a path.
std::string ShortDirectoryText(const char* path);

// The ProgressDialog of the scan cores over a ScanningDialog's window.
class ScanProgress : public desk::ProgressDialog, private desk::ProgressTexts {
public:
    void Attach(HWND dialog) {
        dialog_ = dialog;
        pacer_ = desk::ProgressPacer();
    }
    void Detach() { dialog_ = nullptr; }
    // The dialog while its window exists, else none.
    ScanningDialog* Dialog() const;

    void SetDirectoryText(const char* path) override;
    void SetFileText(const char* path) override;
    void SetLastVirusText(const char* text) override;
    void ToggleActivityText() override;
    void Refresh() override;
    void ShowHeldTexts() override;

private:
    void ShowDirectory(const std::string& path) override;
    void ShowFile(const std::string& path) override;
    void ToggleActivity() override;

    HWND dialog_ = nullptr;
    desk::ProgressPacer pacer_;
};

}  // namespace av
