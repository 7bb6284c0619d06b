// TovoWindow: scandesk's main frame, an MDI frame of the window class
// "ZorvScannerWindowClass" with menu 1000, the MDI client and a status bar.
//
// This is the program's minimal frame: it is made with an empty caption,
// greys Exit and Close (SetBusy) until its start-up message has been
// handled, then takes the product title of AV.INI followed by string 16000
// as its caption and enables them again. It holds no toolbar, no options
// window, no printer and no engine handle. Closing it ends the program.
//
// What TovoApp asks of its frame (a fuller frame keeps these members):
//   GetHelpFile, GetHelpContext, SetHelpContext, GetPrinter,
//   GetProductTitle, GetVersionOffset, IsStartupDone, IsOptionsWindowOpen,
//   IsToolBarShown, ShowToolBar, and DecoratedMDIFrame's GetStatusBar.
#pragma once

#include <cstdint>
#include <string>

#include "owl.h"

namespace av {

class TovoApp;
class TovoMDIClient;

// Posted once by the frame to itself when its window is set up; its handler
// runs the start-up that needs a window.
inline constexpr UINT kStartupMessage = 0x97;
// The frame's window class; other programs find the desktop by it.
inline constexpr const char* kTovoWindowClass = "ZorvScannerWindowClass";

class TovoWindow : public owl::DecoratedMDIFrame {
public:
    // No parent, an empty caption, menu resource 1000, the MDI client (which
    // the frame adopts). Visible overlapped window, 80 % of the screen.
    TovoWindow(TovoApp& app, TovoMDIClient* client);

    TovoApp& App() const { return app_; }

    const char* GetClassName() override { return kTovoWindowClass; }
    // The base, the frame centred on the screen, SetBusy(1), then the
    // start-up message posted.
    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

    // --- what TovoApp uses ---
    // The help file: the program's base name followed by ".HLP".
    const char* GetHelpFile() const { return helpFile_.c_str(); }
    uint32_t GetHelpContext() const { return helpContext_; }
    void SetHelpContext(uint32_t context) { helpContext_ = context; }
    // The printer object, or none (this frame has none).
    owl::Printer* GetPrinter() const { return nullptr; }
    // The product title as the caption shows it; empty before the start-up.
    const char* GetProductTitle() const { return productTitle_.c_str(); }
    int GetVersionOffset() const { return versionOffset_; }
    bool IsStartupDone() const { return startupDone_; }
    bool IsOptionsWindowOpen() const { return false; }
    bool IsToolBarShown() const { return false; }
    void ShowToolBar() {}

private:
    LRESULT EvStartup(WPARAM, LPARAM);

    TovoApp& app_;
    std::string helpFile_;
    uint32_t helpContext_ = 0;
    std::string productTitle_;
    int versionOffset_ = 0;
    bool startupDone_ = false;
};

}  // namespace av
