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
    // Once the frame has its size: placed as the client asks.
    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    // Refused while a road runs: the road's windows and state live in the
    // client.
    bool CanClose() override;

private:
    // The control that had the focus when the frame lost the activation
    // gets it back (a dialog of its own would; the client is a child).
    void EvActivate(UINT state, bool minimized, HWND other);

    UpdateDlg* client_;
    HWND lastFocus_ = nullptr;
};

// One FETCHUPD at a time in an installation (two would share the pay
// line's file names, the trial directory and the modem): a named mutex per
// program directory, held while the program runs.
class SingleCopy {
public:
    // `programDirectory` with its trailing backslash.
    explicit SingleCopy(const std::string& programDirectory);
    ~SingleCopy();
    SingleCopy(const SingleCopy&) = delete;
    SingleCopy& operator=(const SingleCopy&) = delete;
    // False when a copy runs from that directory already, however either
    // start spelt it (short or long names, another drive letter for it).
    bool First() const { return first_; }
    // Brings the main window of the copy that runs from the directory to
    // the front (restored when it is minimised).
    void ShowRunningCopy() const;

private:
    // The program folder's identity (FolderIdentity in update_app.cpp).
    std::string identity_;
    HANDLE mutex_ = nullptr;
    bool first_ = true;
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
