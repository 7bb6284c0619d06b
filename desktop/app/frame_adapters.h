// The frame's side of the scan cores' interfaces: the engine callback's
// user interface (the start-up progress box, the virus-found dialogs, the
// toolbar's Exit button) and options, and the message loop of the post
// queue. Private to the frame's files.
#pragma once

#include "engine_callback.h"
#include "post_queue.h"
#include "tovo_window.h"

namespace av {

class TovoWindow::Adapters : public desk::NotifyUi, public desk::CallbackOptions, public desk::MessageLoop {
public:
    explicit Adapters(TovoWindow& frame) : frame_(frame) {}

    // desk::NotifyUi
    bool HasProgressBox() override;
    void SetProgressBar(uint32_t percent) override;
    bool PumpFrame() override;
    bool PumpProgressBox() override;
    void PumpDuringScan() override;
    void SetExitEnabled(bool enabled) override;
    bool RunVirusDialog(desk::VirusDialog dialog, const desk::VirusDialogTexts& texts,
                        desk::UIBuffer* ui) override;
    void Beep() override;
    bool StartupDone() override;

    // desk::CallbackOptions (the current options)
    uint8_t Samples() override;
    std::string SamplesDirectory() override;
    uint8_t Alarm() override;
    void SetVirusFound() override;
    uint16_t TakeBootSampleNumber() override;

    // desk::MessageLoop
    void PumpWaitingMessages() override;
    bool WindowExists(uintptr_t window) override;
    void PostStep(uintptr_t window, uint32_t message) override;
    void PumpMessages() override;
    uint32_t Milliseconds() override;

private:
    TovoWindow& frame_;
    bool scanPumped_ = false;
    DWORD lastScanPump_ = 0;
};

}  // namespace av
