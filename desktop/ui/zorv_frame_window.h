// ZorvFrameWindow: a frame-window base with a background colour of its own
// and a switch that keeps it from being made smaller than the screen. No
// window of the desktop is made from it; it completes the dialog layer.
#pragma once

#include <windows.h>

#include "owl.h"

namespace av {

// The colour new frame windows start with (light grey); the program may
// change it before making them.
extern COLORREF g_defaultFrameColor;

class ZorvFrameWindow : public owl::FrameWindow {
public:
    ZorvFrameWindow(owl::Window* parent, const char* title, owl::Window* client = nullptr, bool shrinkToClient = false,
                    HINSTANCE module = nullptr);
    ~ZorvFrameWindow() override;

    void SetBackgroundColor(COLORREF color) { color_ = color; }
    COLORREF GetBackgroundColor() const { return color_; }
    // Off at construction.
    void SetPaintBackground(bool on) { paintBackground_ = on; }
    // On at construction. Off: the window cannot be made smaller than the
    // screen.
    void SetScreenLimit(bool on) { screenLimit_ = on; }

    // With painting on, makes the stored colour the background colour of
    // `dc` and returns true; otherwise leaves `dc` alone and returns false.
    virtual bool ApplyBackgroundColor(HDC dc);

    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    void EvGetMinMaxInfo(MINMAXINFO& info);

private:
    COLORREF color_;
    bool paintBackground_ = false;
    bool screenLimit_ = true;
};

}  // namespace av
