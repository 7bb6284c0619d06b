// The boxes of the monitor's start: the memory-scan progress box
// (TProcessBar), the virus-in-memory question (TVirusFoundInMem), the wait
// box (DisplayMessageDialog) and the close question (TCloseDialog).
#pragma once

#include <windows.h>

#include "dialog.h"
#include "scaneng.h"

namespace guardmon {

// Light grey stock brush, transparent texts; centred horizontally, 20 pixels
// above the vertical centre of the screen.
class StartupDialog : public owl::Dialog {
public:
    StartupDialog(owl::Window* parent, int resource) : owl::Dialog(parent, resource) {}
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    void SetupWindow() override;
};

// Places a window centred horizontally, 20 pixels above the vertical centre
// of the screen.
void PlaceAboveCentre(HWND window);

// TProcessBar: dialog 13000, "Scanning Memory" in bold and the bar 13001.
class ProcessBarDialog : public StartupDialog {
public:
    explicit ProcessBarDialog(owl::Window* parent);
    ~ProcessBarDialog() override;
    void SetupWindow() override;
    // The bar's position in percent.
    void SetPosition(unsigned percent);

private:
    HFONT font_ = nullptr;
};

// TVirusFoundInMem: dialog 31, owned by the main window; result 0 (Ignore,
// leave) or 1 (Cure, repair).
class VirusInMemoryDialog : public StartupDialog {
public:
    VirusInMemoryDialog(owl::Window* parent, const char* virusName, AvU16 virusFlags);
    ~VirusInMemoryDialog() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    void SetupWindow() override;

private:
    void CmIgnore() { Destroy(0); }
    void CmCure() { Destroy(1); }
    std::string name_;
    AvU16 flags_;
    HFONT font_ = nullptr;
};

// DisplayMessageDialog: modeless dialog 13003 whose text 13004 becomes the
// given text.
class WaitBox : public StartupDialog {
public:
    WaitBox(owl::Window* parent, const char* text);
    void SetupWindow() override;

private:
    std::string text_;
};

// TCloseDialog: dialog 3; "Shutdown" (101) sets the close-confirmed flag.
class CloseDialog : public owl::Dialog {
public:
    explicit CloseDialog(owl::Window* parent) : owl::Dialog(parent, 3) {}
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    void CmShutdown();
    void CmCancelButton() { Destroy(IDCANCEL); }
};

}  // namespace guardmon
