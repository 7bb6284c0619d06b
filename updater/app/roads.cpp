// The two download roads of UpdateDlg and their common ending.
#include <cstdio>

#include "placing.h"

#include "file_system_win32.h"
#include "file_wrappers.h"
#include "line900_road.h"
#include "pay_line_receive.h"
#include "pay_line_text.h"
#include "profile.h"
#include "resource.h"
#include "road_windows.h"
#include "service_path.h"
#include "update_dlg.h"
#include "updater_text.h"
#include "win32_helpers.h"
#include "win32_io.h"

namespace updater {

namespace {

constexpr int kPreDialSize = 127;           // 126 characters
constexpr int kStatusFontHeight = -12;
constexpr int kStatusFontWeight = 700;
// WinExec returns a value above 31 on success, so anything below 32 is an error.
constexpr UINT kWinExecRunning = 32;
constexpr const char* kServiceClient = "GOCSERVE CIS:ZORVPLUS";

// Lets the process restart the system (current Windows asks for the
// shutdown privilege first); false when the system refused.
bool RestartWindows() {
    HANDLE token = nullptr;
    // Failing to raise the privilege does not end the function: the restart is tried regardless,
    // and its result is the one reported.
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES privileges = {};
        if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
            privileges.PrivilegeCount = 1;
            privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
    return ExitWindowsEx(EWX_REBOOT, 0) != FALSE;
}

}  // namespace

bool UpdateDlg::OpenProgressWindow() {
    // The font is made once and reused by later progress windows of the same road; CommonEnding
    // deletes it after the last window is gone.
    if (!statusFont_) statusFont_ = av::CreateLabelFont(kStatusFontHeight, 0, kStatusFontWeight);
    progress_ = new ScanMemTovoBarWindow(this, state_, statusFont_, GetHandle(), errorCaption_, Contact());
    if (!progress_->Create()) {
        delete progress_;
        // Other methods test progress_ to see whether there is a window, so it must not keep the
        // deleted one.
        progress_ = nullptr;
        return false;
    }
    progress_->Show(SW_SHOW);
    return true;
}

// COM1 to COM4 in turn: the first whose modem reports Data Set Ready; -1
// when none does or a stop request ends the search.
int UpdateDlg::FindPort() {
    for (int port = 0; port < commlib::SerialPort::kPortCount; ++port) {
        if (ports_.ModemReady(port)) return port;
        // Lets a click on Cancel arrive between two ports. Since -1 also means that no modem was
        // found, the caller has to ask StopRequested to tell the two apart.
        PumpUpdaterMessages();
        if (state_.StopRequested()) return -1;
    }
    return -1;
}

void UpdateDlg::CmLine900() {
    if (!BeginRoad()) return;
    // Nonzero while nothing is installed; the road sets it to 0 on success, which makes
    // CommonEnding offer the restart. CommonEnding runs after every return from the road, so the
    // early returns there leave the cleaning up to it.
    roadMode_ = 1;
    // An engine from an earlier run must not appear in this run's restart dialog.
    bootEngine_.clear();
    RunLine900Road();
    CommonEnding();
    EndRoad(IDC_LINE900);
}

void UpdateDlg::RunLine900Road() {
    state_.ResetTransfer();
    PayLineSetup setup;
    setup.loginName = PickLoginName(start_.argc, start_.argv);
    char preDial[kPreDialSize];
    GetPrivateProfileStringA("MODEM", "PreDial", "", preDial, sizeof preDial, avIni_.c_str());
    setup.preDial = preDial;
    int port = int(GetPrivateProfileIntA("MODEM", "ComPort", 0, avIni_.c_str())) - 1;
    // A stop request left from an earlier road would end the port search after its first port.
    state_.ClearStop();
    state_.charged = false;

    Line900Dialog notice(this, Contact());
    notice.Execute();
    if (!notice.GoAhead()) return;

    if (!OpenProgressWindow()) return;
    progress_->Status("Initializing modem...");

    if (port == -1) {
        port = FindPort();
        // Tested before the result, so that a cancelled search does not also show an error box.
        if (state_.StopRequested()) return;
        if (port == -1) {
            progress_->Box("Error locating port", BoxIcon::kNone);
            return;
        }
    }
    // port_ receives the opened port and is dereferenced below, so the road goes on only when the
    // result is 0.
    const int opened = ports_.Open(port, port_);
    if (opened != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Error opening port, error code = %d", opened);
        progress_->Box(text, BoxIcon::kNone);
        return;
    }

    setup.payLineNumber = settings_.payLineNumber;
    setup.redialNumber = settings_.redialNumber;
    setup.supportNumber = settings_.supportNumber;
    setup.programDirectory = programDirectory_;
    ini_ = std::make_unique<Win32IniStore>(avIni_);
    road_ = std::make_unique<Line900Road>(
        state_, *progress_, *port_, commlib::SystemClock(), pauser_, *ini_, files_, setup,
        MakePayLineReceive(*port_, commlib::SystemClock(), programDirectory_),
        [this](const std::vector<std::string>& arrived) {
            // Held until the files are under their install names, so no
            // start installs half of them meanwhile.
            installLock_ = LockInstallation();
            // No lock means the wait was cancelled or ran out, and then the files are not even
            // checked.
            if (!installLock_) return DownloadVerdict::kNotNow;
            progress_->Status("Checking the update...");
            return CheckPayLineDownloads(programDirectory_, arrived, verify_);
        });
    const bool installed = road_->Run();
    // Released whether or not the road succeeded; when the callback never ran or got no lock, this
    // does nothing.
    installLock_.reset();
    if (installed) {
        roadMode_ = 0;
        if (road_->EngineReceived()) bootEngine_ = programDirectory_ + "SCANENG._DW";
    }
}

std::unique_ptr<av::InstallLock> UpdateDlg::LockInstallation() {
    bool told = false;
    auto lock = std::make_unique<av::InstallLock>(start_.installWaitMs, [this, &told] {
        // The status is set once per wait, though the callback may be called many times.
        if (!told && progress_) progress_->Status("Waiting for another program of the suite to finish installing...");
        told = true;
        PumpUpdaterMessages();
        // The progress window's Cancel (or Terminate) ends the wait.
        return !state_.StopRequested();
    });
    // Null covers both a cancelled wait and one that ran out; callers use StopRequested to tell
    // which.
    if (!lock->Held()) return nullptr;
    // Whatever a placing that a crash stopped left is put right first.
    av::FinishInterruptedPlacing(files_, programDirectory_.c_str());
    return lock;
}

void UpdateDlg::CmCompuserve() {
    if (!BeginRoad()) return;
    roadMode_ = 2;
    bootEngine_.clear();
    RunServiceRoad();
    CommonEnding();
    EndRoad(IDC_COMPUSERVE);
}

void UpdateDlg::RunServiceRoad() {
    if (WinExec(kServiceClient, SW_SHOW) < kWinExecRunning) {
        Box(IDS_NO_CLIENT, 0);
        return;
    }
    // "-" marks a path not looked up yet. Once replaced, the lookup is skipped, and the dialog
    // starts from the path the user last confirmed.
    if (packagePath_ == "-") {
        av::Win32Profile cserve("CSERVE.INI");
        // Declared outside the callback because the callback returns a bare pointer to it, which
        // must stay valid until ServicePackagePath has finished.
        std::unique_ptr<av::Win32Profile> wincim;
        packagePath_ = ServicePackagePath(cserve, [&wincim](const std::string& path) -> av::ProfileReader* {
            wincim = std::make_unique<av::Win32Profile>(path.c_str());
            return wincim.get();
        });
    }
    // A bad or held package, or a busy installation, brings the dialog back for another try. The
    // loop ends after an install, when the user does not confirm a download, on a cancelled wait,
    // or when the progress window cannot be opened.
    while (roadMode_ != 0) {
        CompuserveDialog dialog(this, packagePath_);
        dialog.Execute();
        if (!dialog.Done()) return;
        if (!OpenProgressWindow()) return;
        PackageResult unpacked;
        state_.ClearStop();
        std::unique_ptr<av::InstallLock> lock = LockInstallation();
        if (!lock) {
            // Cancelled while waiting: the road ends, the package stays
            // where it is.
            const bool cancelled = state_.StopRequested();
            if (!cancelled) Box(IDS_PACKAGE_INSTALL_BUSY, MB_ICONEXCLAMATION);
            delete progress_;
            progress_ = nullptr;
            if (cancelled) return;
            continue;
        }
        progress_->Status("Locating the downloaded file");
        HANDLE file = av::OpenFileRead(packagePath_.c_str());
        // When the file cannot be opened, unpacked keeps its default value and the branches below
        // still decide on it.
        if (file != INVALID_HANDLE_VALUE) {
            Win32PackageInput input(file);
            Win32PackageTarget target(programDirectory_, verify_);
            unpacked = UnpackPackage(input, target, *progress_);
            av::CloseFileHandle(file);
        }
        // Given up before the boxes below, so other programs do not have to wait until the user
        // has answered them.
        lock.reset();
        if (unpacked.installed) {
            // Files were replaced: the restart is offered even when a step
            // after them failed, which the user is told first.
            roadMode_ = 0;
            if (unpacked.engineReplaced) bootEngine_ = programDirectory_ + "SCANENG.DLL";
            if (!unpacked.failedStep.empty()) FilledBox(IDS_PACKAGE_STEP_FAILED, unpacked.failedStep, MB_ICONEXCLAMATION);
        } else if (!unpacked.heldFile.empty()) {
            FilledBox(IDS_PACKAGE_FILE_HELD, unpacked.heldFile, MB_ICONEXCLAMATION);
        } else {
            FilledBox(IDS_BAD_PACKAGE, Contact(), 0);
        }
        // Each round opens its own progress window, so this one goes before the path is asked for
        // again.
        delete progress_;
        progress_ = nullptr;
    }
}

void UpdateDlg::CommonEnding() {
    if (progress_) {
        progress_->Status("Terminating communications...");
        PumpUpdaterMessages();
    }
    // Hanging up needs the modem, which belongs to the road. The road was built on the port and
    // the progress window, so it is destroyed before either of them.
    if (road_) road_->Modem().HangUp();
    road_.reset();
    port_.reset();
    if (progress_) {
        // The terminate question was created by the progress window and is closed before that
        // window is deleted.
        progress_->CloseTerminateDialog();
        delete progress_;
        progress_ = nullptr;
    }
    // Only now is no window left that draws with this font.
    if (statusFont_) {
        DeleteObject(statusFont_);
        statusFont_ = nullptr;
    }
    if (roadMode_ == 0) {
        TBootDialog boot(this, bootEngine_, settings_.versionOffset, verify_);
        if (boot.Execute() == IDC_BOOT_BOOT) {
            // A restart function supplied at the start replaces the real one. A refusal is shown
            // to the user, and the update stays installed.
            const bool restarting = start_.restart ? start_.restart() : RestartWindows();
            if (!restarting) Box(IDS_RESTART_FAILED, MB_ICONEXCLAMATION);
        }
    }
    // The service road does not clear this itself; left set, it would make Cancel ask about a paid
    // call there.
    state_.charged = false;
}

void UpdateDlg::CmModemSetup() {
    // The roads pump messages, so this button can be pressed while one is running; the settings
    // are then left alone.
    if (roadRunning_) return;
    ModemSetupDialog dialog(this, avIni_);
    dialog.Execute();
}

}  // namespace updater
