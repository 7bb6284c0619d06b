// FETCHUPD's web buttons: addresses go through the browser launcher
// (desktop/common internet_url.h), with the system side shared with the
// desktop and this program's browser dialog (template 1900). Only web
// addresses are handed over (av::IsWebAddress): a program path in "AV.INI"
// is never started.
#pragma once

#include <string>

#include "browser_system_win32.h"
#include "dialog.h"
#include "update_dlg.h"

namespace updater {

// "Couldn't find Internet Browser to start!": a browser program typed or
// browsed for. Only OK gives a path; Enter, Esc and Cancel give none.
class BrowserDialog : public owl::Dialog {
public:
    BrowserDialog(owl::Window* parent, std::string& result);
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;

private:
    void CmOk();
    void CmCancel() { EndDialog(kNoPath); }
    void CmBrowse();
    static constexpr int kNoPath = 7;
    std::string& result_;
};

class BrowserHost : public av::Win32BrowserSystem {
public:
    using av::Win32BrowserSystem::Win32BrowserSystem;
    std::string AskBrowserPath() override;
    // The buttons always have an address: none is asked for.
    std::string AskUrl() override { return std::string(); }
};

class BrowserUrlLauncher : public UrlLauncher {
public:
    // `programDirectory` (with its trailing backslash): where "AV.INI" keeps
    // the remembered browser; empty for the program's own directory.
    explicit BrowserUrlLauncher(std::string programDirectory = std::string());
    bool Launch(const char* url, bool useSavedBrowser) override;

private:
    std::string programDirectory_;
};

}  // namespace updater
