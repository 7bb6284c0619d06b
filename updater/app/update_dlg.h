// UpdateDlg: the updater's main dialog (template 1200), the client of its
// frame window: the version of the installed engine and a button for each
// road (Line 900, Compuserve, Internet, Subscription, Modem Setup).
//
// Construction binds the engine library only to read its version, then
// frees it; EngineFailed() tells the application that it could not be bound
// (the program then ends with exit code 1). The two download roads run from
// the button handlers, pumping messages themselves, and end with the common
// ending: the progress window closed, and after a successful download the
// restart dialog. One road at a time: while a road runs the dialog's buttons
// are disabled and every command of the dialog, Escape and the frame's
// close are refused (the road's windows and its state would go from under
// it). Enter presses the focused button and does nothing when no button has
// the focus; Escape closes the program as the close box does.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "installation_settings.h"
#include "owl.h"
#include "road_state.h"
#include "file_system_win32.h"
#include "serial_port.h"
#include "win32_helpers.h"
#include "win32_io.h"

namespace updater {

class ScanMemTovoBarWindow;
class Line900Road;

// Opens a web address; the browser launcher stands behind it.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual bool Launch(const char* url, bool useSavedBrowser) = 0;
};

struct UpdaterStart {
    uint16_t age = 0;
    int argc = 0;
    const char* const* argv = nullptr;
    // Empty: the program's own directory (tests name another one, with its
    // trailing backslash).
    std::string programDirectory;
    // Restarts Windows; true when the system took the request. Empty: the
    // system's restart (tests give one of their own).
    std::function<bool()> restart;
    // The publisher check of downloaded programs. Empty: the key built into
    // the program (tests trust a key of their own).
    ProgramCheck verifyProgram;
    // How long a road waits for another program of the suite to finish
    // installing files before it gives up the check.
    DWORD installWaitMs = av::kInstallWaitMs;
};

class UpdateDlg : public owl::Dialog {
public:
    UpdateDlg(owl::Window* parent, const UpdaterStart& start, UrlLauncher& launcher, PortOpener& ports);
    ~UpdateDlg() override;

    bool EngineFailed() const { return engineFailed_; }
    const std::string& ErrorCaption() const { return errorCaption_; }
    const std::string& ProgramDirectory() const { return programDirectory_; }

    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;
    // Places the frame centred horizontally and 20 pixels above the vertical
    // centre of the screen (the frame calls it once it is sized to this
    // dialog).
    void PlaceFrame();

    // Dispatches every waiting message (windows stay alive during a road).
    void PumpUpdaterMessages();

    // The roads (also for tests).
    void CmLine900();
    void CmCompuserve();
    int RoadMode() const { return roadMode_; }
    // True while a road runs (its common ending included).
    bool RoadRunning() const { return roadRunning_; }
    // The progress window while a road shows it, else null (for tests).
    ScanMemTovoBarWindow* ProgressWindow() const { return progress_; }

private:
    void CmInternet();
    void CmSubscription();
    void CmModemSetup();
    void CmEnter();
    void CmEscape();
    HBRUSH CtlColor(HDC dc, HWND control, UINT type);
    // False when a road runs already; otherwise marks one as running and
    // disables the buttons.
    bool BeginRoad();
    void EndRoad(int button);
    void EnableButtons(bool enable);
    std::string Contact() const;

    void LaunchUrl(const char* url);
    bool OpenProgressWindow();
    int FindPort();
    void RunLine900Road();
    void RunServiceRoad();
    void CommonEnding();
    // Takes the suite's install mutex for a check or a package, waiting
    // with the windows alive and a status line; null when the wait ended
    // without it (timed out, or the progress window's stop request).
    std::unique_ptr<av::InstallLock> LockInstallation();
    void Box(UINT stringId, UINT icon);
    // The string with "%s" replaced by `value`, in a box.
    void FilledBox(UINT stringId, const std::string& value, UINT icon);

    UrlLauncher& launcher_;
    PortOpener& ports_;
    UpdaterStart start_;
    ProgramCheck verify_;
    std::string errorCaption_;
    std::string programDirectory_;
    std::string avIni_;
    av::UpdaterSettings settings_{};
    std::string versionText_;
    bool engineFailed_ = false;
    HBRUSH white_;

    RoadState state_;
    int roadMode_ = 0;
    bool roadRunning_ = false;
    // The engine whose release the restart dialog shows; empty when the
    // download brought none.
    std::string bootEngine_;
    std::string packagePath_ = "-";
    HFONT statusFont_ = nullptr;
    ScanMemTovoBarWindow* progress_ = nullptr;
    std::unique_ptr<commlib::ByteChannel> port_;
    // What the pay-line road works with; it outlives the road.
    std::unique_ptr<Win32IniStore> ini_;
    PumpingPauser pauser_;
    av::Win32FileSystem files_;
    std::unique_ptr<Line900Road> road_;
    // Held from the check of the road's files until they are under their
    // install names.
    std::unique_ptr<av::InstallLock> installLock_;
};

}  // namespace updater
