// The frame's answers to the engine's notifications and its message-loop
// helpers: the adapters between the scan cores and the frame's windows.
#include <windows.h>

#include "frame_adapters.h"
#include "scanning_dialog.h"
#include "start_hooks.h"
#include "tovo_app.h"
#include "virus_found_dialogs.h"
#include "zorv_process_bar.h"

namespace av {

LRESULT TovoWindow::EvAvNotifyMessage(WPARAM code, LPARAM handle) {
    return LRESULT(EvAvNotify(uint16_t(code), reinterpret_cast<AvBuffer*>(handle)));
}

uint32_t TovoWindow::EvAvNotify(uint16_t code, AvBuffer* handle) {
    ObserveNotification(code, handle);
    if (!callback_) return desk::kReplyNone;
    return callback_->Notify(code, handle);
}

void TovoWindow::PumpMessages(HWND window) {
    owl::Application* app = GetApplication();
    if (!app || !::IsWindow(window)) return;
    // Everything waiting now, the application's own processing included; a
    // quit taken here is kept for the main loop.
    app->PumpWaitingMessages();
}

// --- desk::NotifyUi ---

bool TovoWindow::Adapters::HasProgressBox() {
    return frame_.progressBox_ && frame_.progressBox_->GetHandle();
}

void TovoWindow::Adapters::SetProgressBar(uint32_t percent) {
    if (HasProgressBox()) frame_.progressBox_->SetPercent(int(percent > 100 ? 100 : percent));
}

bool TovoWindow::Adapters::PumpFrame() {
    HWND frame = frame_.GetHandle();
    frame_.PumpMessages(frame);
    return frame_.Alive();
}

bool TovoWindow::Adapters::PumpProgressBox() {
    if (!HasProgressBox()) return false;
    HWND box = frame_.progressBox_->GetHandle();
    frame_.PumpMessages(box);
    return ::IsWindow(box) != FALSE;
}

// The engine polls up to thousands of times a second while it emulates;
// every 50 ms is often enough for a click to feel answered at once.
constexpr DWORD kScanPumpIntervalMs = 50;

void TovoWindow::Adapters::PumpDuringScan() {
    const DWORD now = GetTickCount();
    if (scanPumped_ && now - lastScanPump_ < kScanPumpIntervalMs) return;
    scanPumped_ = true;
    lastScanPump_ = now;
    frame_.PumpMessages(frame_.GetHandle());
}

void TovoWindow::Adapters::SetExitEnabled(bool enabled) { frame_.EnableExitButton(enabled); }

bool TovoWindow::Adapters::RunVirusDialog(desk::VirusDialog dialog, const desk::VirusDialogTexts& texts,
                                          desk::UIBuffer* ui) {
    // The memory questions belong to the frame; the others to the scan's
    // progress dialog while it exists.
    owl::Window* owner = &frame_;
    const bool memory = dialog == desk::VirusDialog::kInMemory || dialog == desk::VirusDialog::kErrorInMemory;
    if (!memory && ui && ui->progressDialog) {
        if (auto* progress = dynamic_cast<ScanProgress*>(ui->progressDialog)) {
            if (ScanningDialog* scanning = progress->Dialog()) owner = scanning;
        }
    }
    if (!owner->GetHandle()) return false;
    return RunVirusFoundDialog(owner, dialog, texts, ui, frame_.handle_);
}

void TovoWindow::Adapters::Beep() { MessageBeep(0xFFFFFFFF); }

bool TovoWindow::Adapters::StartupDone() { return frame_.startupDone_; }

// --- desk::CallbackOptions ---

uint8_t TovoWindow::Adapters::Samples() { return frame_.app_.CurrentOptions().samples; }

std::string TovoWindow::Adapters::SamplesDirectory() {
    const OptionsRecord& o = frame_.app_.CurrentOptions();
    return std::string(o.samplesDirectory, strnlen(o.samplesDirectory, sizeof o.samplesDirectory));
}

uint8_t TovoWindow::Adapters::Alarm() { return frame_.app_.CurrentOptions().alarm; }

void TovoWindow::Adapters::SetVirusFound() { frame_.app_.CurrentOptions().virusFound = 1; }

uint16_t TovoWindow::Adapters::TakeBootSampleNumber() { return frame_.app_.CurrentOptions().bootSampleCount++; }

// --- desk::MessageLoop ---

void TovoWindow::Adapters::PumpWaitingMessages() {
    if (owl::Application* app = frame_.GetApplication()) app->PumpWaitingMessages();
}

bool TovoWindow::Adapters::WindowExists(uintptr_t window) {
    return ::IsWindow(reinterpret_cast<HWND>(window)) != FALSE;
}

void TovoWindow::Adapters::PostStep(uintptr_t window, uint32_t message) {
    ::PostMessageA(reinterpret_cast<HWND>(window), message, 0, 0);
}

void TovoWindow::Adapters::PumpMessages() { frame_.PumpMessages(frame_.GetHandle()); }

uint32_t TovoWindow::Adapters::Milliseconds() { return GetTickCount(); }

}  // namespace av
