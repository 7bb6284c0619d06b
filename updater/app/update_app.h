// UpdateApp, the updater's application object, and TUpdateFrame, its main
// window (class "zOrVUpdatesClassName", icon 1, no maximise box, no sizing
// border, sized to its client UpdateDlg).
#pragma once

#include <windows.h>

#include "owl.h"
#include "update_dlg.h"

namespace updater {

class TUpdateFrame : public owl::FrameWindow {
public:
    TUpdateFrame(const char* title, UpdateDlg* client);
    const char* GetClassName() override;
};

// Opens addresses with the system's handler for them (the browser
// launcher's last way); the program's stand-in until the launcher with its
// saved-browser choice is linked in. Only web addresses are handed over
// (IsOpenableWebAddress): a program path in "AV.INI" is never started.
class ShellUrlLauncher : public UrlLauncher {
public:
    bool Launch(const char* url, bool useSavedBrowser) override;
};

class UpdateApp : public owl::Application {
public:
    UpdateApp(const UpdaterStart& start, UrlLauncher& launcher, PortOpener& ports);

    void InitMainWindow() override;
    // 1 when the engine library could not be bound (after its box),
    // otherwise the message loop's result.
    int Run() override;

    bool EditionFlag() const { return edition_; }

private:
    UpdaterStart start_;
    UrlLauncher& launcher_;
    PortOpener& ports_;
    bool edition_ = false;
    bool engineFailed_ = false;
};

}  // namespace updater
