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
    // Refused while a road runs: the road's windows and state live in the
    // client.
    bool CanClose() override;

private:
    UpdateDlg* client_;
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
