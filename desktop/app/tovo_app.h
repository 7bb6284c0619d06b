// TovoApp: scandesk's application object.
//
// Construction runs everything that must happen before the main window
// exists, in this order:
//   1. the ZorvApplication base with the name "TOVO" (keyboard hook, control
//      library);
//   2. the command line (core/command_line.h), the program path being
//      argv[0];
//   3. the program directory (with its trailing backslash) and the settings
//      file "<directory>AV.INI";
//   4. the server update, when AV.INI configures one: the wait box with
//      string 12114 while it runs, then an owner-less box captioned "Update"
//      (exclamation icon) with string 12116 when it failed or 12115 when
//      Windows must be restarted;
//   5. "$$SCHD$$.SCL" in the current directory is deleted;
//   6.-8. the shared records: options, option words, the MDI client;
//   9. the downloaded "._DW" files of the program directory are put in place
//      (VIRSIG._DW, DOSSCAN._DW, SCANENG._DW; libraries only when their
//      signature checks, see start_hooks.h);
//  10. SCANENG.DLL is bound: all 58 operations in the fixed order. When that
//      fails an owner-less box captioned "AntiVirus" says "Error loading
//      SCANENG", the library is released, and the message loop is told to
//      end at once: Run still makes the main window, then returns
//      kExitEngineNotBound.
// InitMainWindow then makes the frame (CreateMainFrame, main_frame.h), whose
// start-up message does the rest of the start.
//
// During the run TovoApp owns the records the desktop shares (three options
// records, three sets of option words, the engine binding, the MDI client
// until the frame adopts it), answers the dialog layer's hooks with the
// desktop's values, opens the Utilities menu on every right-button press,
// shows the toolbar when no window is left open, and ends the message loop
// at the idle step after an exit was requested.
//
// The frame window is reached through GetFrame(); other parts of the desktop
// reach the application through the frame or through Current(). One
// user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "av_flags.h"
#include "command_line.h"
#include "engine_binder.h"
#include "options_record.h"
#include "scan_registry.h"
#include "scan_window.h"
#include "zorv_application.h"

namespace av {

class TovoMDIClient;
class TovoWindow;

// The program's exit code when SCANENG.DLL could not be bound.
inline constexpr int kExitEngineNotBound = 1;

class TovoApp : public ZorvApplication, public desk::ScanDesktop {
public:
    // Runs the start sequence above. argv[0] is the program's full path.
    TovoApp(int argc, char* argv[]);
    // Deletes the frame first (its destructor still uses the engine binding
    // and the records), then releases the engine, the options' brush and the
    // records.
    ~TovoApp() override;

    // The one TovoApp, or none.
    static TovoApp* Current();

    // --- owl::Application ---
    // Makes the frame (CreateMainFrame) with the MDI client, gives it icon 1
    // and accelerator table 1001 (also loaded as the application's), a status
    // bar at its bottom, removes its maximize box and makes it the main
    // window.
    void InitMainWindow() override;
    // WM_RBUTTONDOWN, whatever window it is for: the Utilities menu first;
    // then the base processing, so the press is still delivered.
    bool ProcessAppMsg(MSG& msg) override;
    // Shows the toolbar when the frame's window exists, no MDI child is open,
    // the start-up has finished, the options window is not open and the
    // toolbar is not shown; ends the message loop when an exit was requested;
    // then the base.
    bool IdleAction(long idleCount) override;

    // --- the dialog layer's hooks (zorv_application.h), the desktop's values ---
    void ClearStatusText() override;               // status bar hint "  " while the frame exists
    void ModalStateChanged() override;             // the frame's toolbar follows it
    void GetMainClientRect(RECT& rect) override;   // the MDI client's client rectangle
    int GetVersionOffset() override;               // product setting, kept by the frame
    const char* GetString(UINT id) override;       // LoadResourceString
    const char* GetStringModal(UINT id) override;  // LoadResourceStringModal
    bool HasPrinter() override;                    // the frame's printer object exists
    owl::Printer* GetPrinter() override;
    int ShowMessageBox(const char* caption, const char* text, int type, owl::Window* parent, bool beep) override;
    const char* GetAppName() override;             // the product title of the frame's caption
    uint32_t GetHelpContext() override;            // the frame's
    void SetHelpContext(uint32_t context) override;
    const char* GetHelpFile() override;            // the frame's
    HBRUSH GetBackgroundBrush() override;          // the current options' light grey brush
    HWND GetStatusWindow() override;               // the MDI client while the frame's window exists
    void OnHelpKey() override;                     // WinHelp, HELP_CONTEXT 1, on the frame

    // --- busy state, close commands, menus ---
    // SetBusy (below) records the busy flag: busy greys Exit (10012) and
    // the system menu's Close while they are enabled; not busy enables them
    // again.
    bool IsBusy() const { return busy_; }
    // Sets the close-enabled flag and the two menu items; nothing while the
    // main window has no window.
    void EnableCloseCommands(bool enable);
    bool AreCloseCommandsEnabled() const { return closeEnabled_; }
    // The "&Utilities" popup of menu 1000 at the cursor, owned by the main
    // window (its commands go there); nothing without a main window.
    void ShowUtilitiesMenu();
    // Whether dialog resource 15023 or 15024 exists in the program (the
    // shipped resources hold neither).
    bool HasExtraDialogs() const;

    // --- what the frame and the windows share ---
    TovoWindow* GetFrame() const { return frame_; }
    // The MDI client; after InitMainWindow the frame owns it.
    TovoMDIClient* GetMDIClient() const { return mdiClient_; }
    EngineBinding& Engine() { return engine_; }
    // True once all 58 operations are bound; the frame must not start the
    // engine otherwise.
    bool IsEngineBound() const { return engineBound_; }

    OptionsRecord& CurrentOptions() { return currentOptions_; }
    OptionsRecord& StartOptions() { return startOptions_; }
    OptionsRecord& SavedOptions() { return savedOptions_; }
    AvFlags& CurrentFlags() { return currentFlags_; }
    AvFlags& StartFlags() { return startFlags_; }
    AvFlags& SavedFlags() { return savedFlags_; }

    // The product's short name (at most 8 characters; the frame sets it at
    // start-up).
    const char* GetShortName() const { return shortName_; }
    void SetShortName(const char* name);
    bool IsOptionsLoaded() const { return optionsLoaded_; }
    void SetOptionsLoaded(bool loaded) { optionsLoaded_ = loaded; }

    // The program's full path, its directory (with the trailing backslash)
    // and "<directory>AV.INI".
    const char* GetProgramPath() const { return programPath_.c_str(); }
    const char* GetProgramDirectory() const { return programDirectory_.c_str(); }
    const char* GetSettingsFile() const { return settingsFile_.c_str(); }

    // The command line as read at start.
    const CommandLine& Arguments() const { return arguments_; }
    // The register of scan windows and the count of running scans.
    desk::ScanManager& Manager() { return manager_; }

    // The -O options file, or none; the frame frees it once read.
    const char* GetOptionsFileName() const;
    void FreeOptionsFileName() { arguments_.optionsFile.clear(); }
    // The scan-list file of the command line, or none.
    const char* GetScanListFileName() const;
    bool IsStartScanSwitch() const { return arguments_.startScan; }
    bool IsExitAfterScanSwitch() const { return arguments_.exitAfterScan; }

    // Exit and the close box set it; the next idle step ends the message
    // loop.
    void SetExitRequest() { exitRequest_ = true; }
    bool IsExitRequested() const { return exitRequest_; }
    // True while the application object is being destroyed (after its
    // message loop): the frame's end then asks no loop to quit.
    bool IsEnding() const { return ending_; }

    // --- desk::ScanDesktop: what the scan windows share ---
    uint8_t ObjectsToScan() override;
    void CurrentMaskLists(const char** inclusion, size_t* inclusionSize, const char** exclusion,
                          size_t* exclusionSize) override;
    void SaveOptionsForScan() override;
    void UseStartOptions() override;
    void RestoreOptionsAfterScan() override;
    void ClearVirusFound() override;
    void SetScanStartTime(const desk::ClockTime& time) override;
    void SetScanEndTime(const desk::ClockTime& time) override;
    int ApplyAvFlags(AvBuffer* handle) override;  // the current option words
    desk::ClockTime Now() override;
    void SetDefaultOptionsFlag(int value) override;  // the frame's flags
    void SetScanListCommands(int value) override;
    void PauseMonitor() override;
    void ResumeMonitor() override;
    void SetBusy(bool busy) override;
    bool ExitAfterScan() override { return arguments_.exitAfterScan; }
    // The end of a /X scan: the exit request, then the frame's CloseWindow
    // with IDCANCEL.
    void RequestExit() override;

private:
    void RunServerUpdate();
    // Puts downloaded files in place; a refused data download is reported
    // in a box, except in an unattended run.
    void InstallDownloads();
    void BindEngine();

    TovoMDIClient* mdiClient_ = nullptr;
    bool mdiClientAdopted_ = false;  // the frame owns it
    OptionsRecord currentOptions_{};
    OptionsRecord startOptions_{};
    OptionsRecord savedOptions_{};
    AvFlags currentFlags_{};
    AvFlags startFlags_{};
    AvFlags savedFlags_{};
    char shortName_[9] = {};
    bool optionsLoaded_ = false;
    std::string programPath_;
    std::string programDirectory_;
    std::string settingsFile_;
    bool exitRequest_ = false;
    bool ending_ = false;
    desk::ScanManager manager_;
    CommandLine arguments_;
    bool busy_ = false;
    bool closeEnabled_ = true;
    TovoWindow* frame_ = nullptr;
    EngineBinding engine_{};
    bool engineBound_ = false;
};

}  // namespace av
