// ZorvProcessBar: the desktop's progress box, made modeless while long work
// runs (loading the data, the integrity check, the memory scan).
//
//   ZorvProcessBarWithCancel box(mdiClient, &uiBuffer.answer);
//   box.Create();
//   box.SetCaption(title);
//   box.SetText(text);
//   ... box.SetPercent(n) while the work runs and messages are pumped ...
//   box.CloseWindow();
//
// The box shows a title text (control 11026, in a large bold font) and a
// progress bar (control 13001). Its cancel button (9998, in the template of
// ZorvProcessBarWithCancel), Enter and Esc write 0x8000 (stop) into the
// answer word the owner gave, which the engine callback hands to the engine;
// the box itself stays until its owner closes it. Without an answer word
// they do nothing.
#pragma once

#include <windows.h>

#include <cstdint>

#include "zorv_dialog.h"

namespace av {

// The answer that stops the engine's work.
inline constexpr uint32_t kCancelAnswer = 0x8000;

class ZorvProcessBar : public ZorvDialog {
public:
    // On dialog template 21. `answer` is the answer word of the work's
    // UIBuffer, or none; it must outlive the box.
    ZorvProcessBar(owl::Window* parent, uint32_t* answer, HINSTANCE module = nullptr);
    // On the given template.
    ZorvProcessBar(owl::Window* parent, owl::ResId resource, uint32_t* answer, HINSTANCE module = nullptr);
    ~ZorvProcessBar() override;

    bool EvInitDialog(HWND focus) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    // The title text (control 11026); a null text is ignored.
    void SetText(const char* text);
    // Moves the bar (control 13001) to `percent` (0..100).
    void SetPercent(int percent);

    uint32_t* GetAnswerWord() const { return answer_; }

private:
    void Cancel();

    uint32_t* answer_;
};

// The progress box with a cancel button (dialog template 25).
class ZorvProcessBarWithCancel : public ZorvProcessBar {
public:
    ZorvProcessBarWithCancel(owl::Window* parent, uint32_t* answer, HINSTANCE module = nullptr);
    ~ZorvProcessBarWithCancel() override;
};

}  // namespace av
