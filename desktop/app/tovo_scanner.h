// TovoScanner: the scan machinery of a scan window, over the scan core
// (desktop/core scan_window.h), which does the logic: Scan Now, the scan
// steps posted through the frame's post queue, the end of a scan and the
// window's end. This class is the core's window side (desk::ScanWindowUi):
// error boxes, the progress window ("Scanner - Scanning", a ScanningDialog
// in its own MDI child), hiding and showing the scan window, and the
// results window.
//
// The core is made in the constructor (an engine duplicate, the target
// tree, the UIBuffer); when that fails CreateError names the message and the
// window must not be created. WM_DESTROY hands the core its Destroy (the
// scan is stopped and ended, the result list deleted, the window leaves the
// registry, the manager and the post queue); the core frees itself once its
// running calls have returned, and this object never uses it again.
//
// Windows are kept by their handles and looked up when used, so a window
// closed in a nested message loop is never touched.
#pragma once

#include <cstdint>
#include <string>

#include "scan_window.h"
#include "scanning_dialog.h"
#include "tovo_dialog.h"

namespace av {

class TovoWindow;

// The window message of a scan step.
inline constexpr UINT kScanStepMessage = desk::kScanStepMessage;

class TovoScanner : public TovoDialog, public desk::ScanWindowUi {
public:
    TovoScanner(owl::Window* parent, owl::ResId resource, uint32_t helpContext, TovoWindow& frame);
    ~TovoScanner() override;

    // 0, or the message to show instead of making the window (12009: no
    // engine duplicate; 1000: no target tree).
    uint16_t CreateError() const { return createError_; }
    // The core while the window lives; none after its destruction.
    desk::ScanWindowCore* Core() const { return core_; }

    virtual int GetScanNumber() { return 0; }
    virtual void EnableControls(bool enable) = 0;
    // The MDI child that holds this window, or none.
    owl::MDIChild* OwnChild() const;
    TovoWindow& Frame() const { return frame_; }

    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    // --- desk::ScanWindowUi ---
    void ShowError(uint16_t id, const std::string& argument, bool beep) override;
    void CloseSelf() override;
    bool UseDefaultOptionsChecked() override;
    std::string Title() override;
    int ScanNumber() override { return GetScanNumber(); }
    void ReportDriveKind(int kindBit, int allTicked) override;
    desk::ProgressDialog* OpenProgressWindow(desk::UIBuffer* ui) override;
    void EnterScanning() override;
    void CloseProgressWindow() override;
    void LeaveScanning(int scanNumber) override;
    bool OpenResultsWindow() override;
    void ForgetResultsWindow() override { resultsWindow_ = nullptr; }

protected:
    // The progress window while it exists.
    HWND ProgressWindow() const;
    // Hands the core its Destroy once (WM_DESTROY or the destructor).
    void EndCore();
    void EvScanStepMessage();
    void EvDestroy();
    void CmCloseButton();
    // Closes the MDI child of this window.
    void CloseOwnChild(int retVal);

    TovoWindow& frame_;
    desk::ScanWindowCore* core_ = nullptr;
    uint16_t createError_ = 0;
    ScanProgress progress_;
    HWND progressWindow_ = nullptr;
    HWND resultsWindow_ = nullptr;
};

}  // namespace av
