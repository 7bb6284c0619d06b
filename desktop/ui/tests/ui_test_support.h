// Shared pieces of the dialog layer's tests: the one application object
// (a ZorvApplication whose answers each test sets), a hook that answers
// modal boxes, a recorder of WinHelp calls, and a frame with a status bar.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "owl.h"
#include "zorv_application.h"

namespace ui_test {

// The test program's application. Its answers are fields the tests set;
// ShowMessageBox is the desktop's (ShowZorvMessageBox), GetString loads
// the program's string resources.
class TestApp : public av::ZorvApplication {
public:
    TestApp() : av::ZorvApplication("TOVO") {}

    uint32_t helpContext = 0;
    std::string helpFile;
    bool hasHelpFile = false;
    HWND statusWindow = nullptr;
    int helpKeys = 0;
    int contextHelpKeys = 0;
    bool countContextHelpOnly = false;  // true: OnContextHelpKey only counts
    int clearedStatus = 0;
    HBRUSH brush = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));

    uint32_t GetHelpContext() override { return helpContext; }
    void SetHelpContext(uint32_t context) override { helpContext = context; }
    const char* GetHelpFile() override { return hasHelpFile ? helpFile.c_str() : nullptr; }
    HWND GetStatusWindow() override { return statusWindow; }
    HBRUSH GetBackgroundBrush() override { return brush; }
    void ClearStatusText() override { ++clearedStatus; }
    void OnHelpKey() override { ++helpKeys; }
    void OnContextHelpKey() override
    {
        ++contextHelpKeys;
        if (!countContextHelpOnly) {
            av::ZorvApplication::OnContextHelpKey();
        }
    }
    const char* GetString(UINT id) override;
    int ShowMessageBox(const char* caption, const char* text, int type, owl::Window* parent, bool beep) override;

    // Puts the test answers back to their defaults.
    void Reset();

private:
    char text_[512] = {};
};

// The application, made on first use and kept for the whole test program.
TestApp& App();

// While it lives, every window activated (a modal box) is answered by
// `answer`, called with the activated window.
class ActivationAnswer {
public:
    explicit ActivationAnswer(std::function<void(HWND)> answer);
    ~ActivationAnswer();
    ActivationAnswer(const ActivationAnswer&) = delete;
    ActivationAnswer& operator=(const ActivationAnswer&) = delete;

private:
    HHOOK hook_;
};

// While it lives, WinHelp calls are recorded instead of made.
struct HelpCall {
    HWND window;
    std::string file;
    UINT command;
    ULONG_PTR data;
};
class HelpRecorder {
public:
    HelpRecorder();
    ~HelpRecorder();
    HelpRecorder(const HelpRecorder&) = delete;
    HelpRecorder& operator=(const HelpRecorder&) = delete;
    const std::vector<HelpCall>& Calls() const;
};

// Dispatches what is queued and deletes condemned windows.
void Settle();

// The text of string resource `id` of the test program ("" when missing).
std::string LoadText(UINT id);

}  // namespace ui_test
