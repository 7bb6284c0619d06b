// The scan machine of a scan window (the logic of TovoScanner/Scanner): its
// engine duplicate, UIBuffer, target tree and result list; Scan Now; the scan
// steps posted through the frame's PostQueue; the end of a scan; and the
// window's destruction.
//
// A scan does not run in one engine call. Scan Now posts a ScanStepMessage
// through PostAndPump; each step (EvScanStep) takes the next target from the
// tree's walker (state 160: StartDrive scans the boot sector when the
// objects byte asks for it and counts the drive; StartScanTarget scans a file
// or starts the engine's step walk of a directory) or runs one step of the
// directory walk (state 161, _DllAvScanDirectoryNext), then posts the next
// step. The steps of several scan windows thus alternate through the queue;
// a scan running alone takes further steps at once for a short slice before
// it posts (PostQueue::MayStepAgain).
//
// The window layer supplies ScanWindowUi (its dialog, progress and results
// windows), the program supplies ScanDesktop (options, monitor, busy state,
// frame flags, exit) and TreeDisk (drives and directory search). The engine
// callback reaches this window through its UIBuffer (owner, results, masks).
//
// Re-entrance: every step may run nested message loops (the engine's
// dialogs, message boxes), in which this window, the frame or the whole
// program may be closed. Destroy() does at once everything that other
// objects can see (the scan is stopped and ended, the window leaves the
// registry, the manager and the post queue, the engine is told to stop) and
// frees the window's own resources (tree, UIBuffer, engine duplicate) only
// when the outermost of its running calls has returned; a running call
// checks after every call out and returns without touching the window layer
// again. The frame's engine handle is held through EngineOrigin, so it is
// unloaded only after the last duplicate was freed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "desk_files.h"
#include "desk_strings.h"
#include "post_queue.h"
#include "report_file.h"
#include "result_list.h"
#include "scan_engine.h"
#include "scan_registry.h"
#include "target_tree.h"
#include "ui_buffer.h"

namespace av::desk {

// The frame's engine handle, shared by the scan windows that hold
// duplicates of it. `release` (unload the data, terminate the handle, unload
// the engine library, in this order) runs when the last holder lets go.
class EngineOrigin {
public:
    EngineOrigin(AvBuffer* handle, std::function<void()> release)
        : handle_(handle), release_(std::move(release)) {}
    ~EngineOrigin() {
        if (release_) release_();
    }
    EngineOrigin(const EngineOrigin&) = delete;
    EngineOrigin& operator=(const EngineOrigin&) = delete;
    AvBuffer* handle() const { return handle_; }

private:
    AvBuffer* handle_;
    std::function<void()> release_;
};

// Drives and directory search for the scan-target tree (FindFirstFile with
// hidden, system and directory entries; GetLogicalDrives and GetDriveType).
class TreeDisk {
public:
    virtual ~TreeDisk() = default;
    virtual void GetDrives(uint8_t kinds[26]) = 0;  // see TreeHost::GetDrives
    virtual int FindFirst(const char* pattern, TreeSearch& search, std::string& name) = 0;
    virtual int FindNext(TreeSearch& search, std::string& name) = 0;
    virtual void FindClose(TreeSearch& search) = 0;
};

// Program-wide state the scan windows share. Implemented by the
// application object, which outlives the frame and every scan window.
class ScanDesktop {
public:
    virtual ~ScanDesktop() = default;
    // The current options.
    virtual uint8_t ObjectsToScan() = 0;  // options byte 516: bit 0 boot sectors, bit 1 files
    // The current options' inclusion (byte 5342) and exclusion (byte 3294)
    // lists with their field sizes; null where the list's first byte is 0.
    virtual void CurrentMaskLists(const char** inclusion, size_t* inclusionSize,
                                  const char** exclusion, size_t* exclusionSize) = 0;
    // Saved options and option words := the current ones (one copy for the
    // whole program).
    virtual void SaveOptionsForScan() = 0;
    // Current options and option words := the start options ("Use default
    // options").
    virtual void UseStartOptions() = 0;
    // Current := saved, keeping the in-memory virus-found flag.
    virtual void RestoreOptionsAfterScan() = 0;
    virtual void ClearVirusFound() = 0;
    virtual void SetScanStartTime(const ClockTime& time) = 0;
    virtual void SetScanEndTime(const ClockTime& time) = 0;
    // ApplyAvFlags with the current option words; -1 when the engine
    // refuses them.
    virtual int ApplyAvFlags(AvBuffer* handle) = 0;
    virtual ClockTime Now() = 0;
    // The frame's default-options flag and scan-list-commands flag.
    virtual void SetDefaultOptionsFlag(int value) = 0;
    virtual void SetScanListCommands(int value) = 0;
    virtual void PauseMonitor() = 0;
    virtual void ResumeMonitor() = 0;
    virtual void SetBusy(bool busy) = 0;
    // The exit-after-scan switch (/X); RequestExit sets the exit request and
    // closes the frame (CloseWindow with IDCANCEL).
    virtual bool ExitAfterScan() = 0;
    virtual void RequestExit() = 0;
};

// The scan window's own windows, as the window layer makes them.
class ScanWindowUi {
public:
    virtual ~ScanWindowUi() = default;
    // An error box owned by the scan window (caption 11001, type 150); the
    // message is string `id`, formatted with `argument` when it has a %s.
    virtual void ShowError(uint16_t id, const std::string& argument, bool beep) = 0;
    virtual void CloseSelf() = 0;  // CloseWindow(IDCANCEL) on the scan window
    virtual bool UseDefaultOptionsChecked() = 0;  // box 13220
    // RefreshList (partial) and list selection := the cursor line.
    virtual void RefreshList() = 0;
    virtual std::string Title() = 0;
    virtual int ScanNumber() = 0;  // the window's number (slot + 1)
    // Boxes 13210, 13211, 13212 for kind bits 1, 2, 4.
    virtual void ReportDriveKind(int kindBit, int allTicked) = 0;
    // Makes the ScanningDialog (template 22, with this UIBuffer) and its
    // progress window in the MDI client (caption 11085, icon 112), sized to
    // the dialog and centred; null when it cannot (the core shows 12001).
    virtual ProgressDialog* OpenProgressWindow(UIBuffer* ui) = 0;
    // Hides the scan window's MDI child, disables its controls, caption
    // 11087; the focus goes to the progress window.
    virtual void EnterScanning() = 0;
    // Closes and deletes the progress window (nothing when there is none).
    virtual void CloseProgressWindow() = 0;
    // Enables the controls, caption "Scanner %d" with the number, shows the
    // MDI child again and gives it the focus.
    virtual void LeaveScanning(int scanNumber) = 0;
    // Makes the results window (ResultsDialog in an MDI child captioned
    // "Scan Results of <...>", placed over the scan window); false when it
    // cannot (the core shows 12001 with "Scan Results").
    virtual bool OpenResultsWindow() = 0;
    // The scan window forgets its results window (which stays open).
    virtual void ForgetResultsWindow() = 0;
};

struct ScanWindowDeps {
    ScanEngine* engine = nullptr;
    std::shared_ptr<EngineOrigin> origin;
    DeskFiles* files = nullptr;
    const DeskStrings* strings = nullptr;
    ScanDesktop* desktop = nullptr;
    ScanManager* manager = nullptr;
    std::shared_ptr<PostQueue> queue;
    ScanWindowRegistry* registry = nullptr;
    TreeDisk* disk = nullptr;
};

// Results of Create that the window shows before it closes itself.
constexpr uint16_t kStrNoDuplicate = 12009;  // "Cannot allocate memory - AvLoadData / AvDupAvBuffer."
constexpr uint16_t kStrNoTree = 1000;        // "Cannot allocate memory - ZorvFileInitialize."

class ScanWindowCore : public TreeHost, public ScanOwner {
public:
    // Duplicates the frame's engine handle, creates the target tree (name and
    // path size 256) and the UIBuffer (owner this window, engine handle the
    // duplicate) and registers the UIBuffer with the engine. 0 (*out holds
    // the window), or the message to show: 12009 when the duplicate cannot
    // be made, 1000 when the tree cannot (then nothing is kept).
    static uint16_t Create(const ScanWindowDeps& deps, ScanWindowUi* ui, ScanWindowCore** out);

    // EvInitDialog: registers with the manager, reads the scan-list file
    // (`scanListName`; when it cannot be opened the drive `currentDrive`
    // is ticked instead), sets the masks of the current options and adds
    // the window to the frame's registry under `childKey` (flag 1).
    // `windowKey` is the window that receives the scan steps.
    void InitDialog(uintptr_t windowKey, uintptr_t childKey, const char* scanListName,
                    char currentDrive);

    // Button 13203.
    void CmScanNow();
    // ScanStepMessage.
    void EvScanStep();
    // WM_DESTROY and the end of the window: see the header comment. The
    // window layer must not use the core after this call.
    void Destroy();

    // Scan lists of the window (Load and Save Scanner list, the default
    // list): the tree's result, or -1 when the file cannot be opened or
    // created (message 12019).
    int LoadScanList(const char* path);
    int SaveScanList(const char* path);
    // The masks of the current options (Load Options, the end of "Use
    // default options").
    void ApplyCurrentMasks();

    ScanTargetTree& Tree() { return *tree_; }
    ScanResults& Results() { return results_; }
    UIBuffer& Buffer() { return buffer_; }
    AvBuffer* Duplicate() const { return duplicate_; }
    ScanWindowUi* Ui() const { return ui_; }
    bool Destroyed() const { return destroyed_; }

    // Called by the ScanManager.
    void FirstScannerAdded();
    void LastScannerRemoved();
    void ScanStarting();
    void ScanStopped();
    bool RunningFlag() const { return running_; }
    void SetRunningFlag(bool running) { running_ = running; }

    // ScanOwner.
    bool OwnerAcceptsFile(const char* path) override;
    ScanResults& OwnerResults() override { return results_; }

    // TreeHost.
    size_t WriteFile(intptr_t file, const uint8_t* bytes, size_t count) override;
    size_t ReadFile(intptr_t file, uint8_t* bytes, size_t count) override;
    void GetDrives(uint8_t kinds[26]) override;
    int FindFirst(const char* pattern, TreeSearch& search, std::string& name) override;
    int FindNext(TreeSearch& search, std::string& name) override;
    void FindClose(TreeSearch& search) override;
    uint16_t StartDrive(ScanTargetTree& tree, char letter, uint16_t kind) override;
    int StartScanTarget(ScanTargetTree& tree, const char* path, int isDirectory, int zero,
                        uint16_t kind) override;
    void ReportDriveKind(ScanTargetTree& tree, int kindBit, int allTicked) override;

private:
    // Counts the calls of this window under way; the last one to return
    // frees a destroyed window.
    class Busy {
    public:
        explicit Busy(ScanWindowCore* core) : core_(core) { ++core_->depth_; }
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        ScanWindowCore* core_;
    };

    ScanWindowCore(const ScanWindowDeps& deps, ScanWindowUi* ui);
    ~ScanWindowCore() override;
    // One step of EvScanStep; false when the scan ended or the window went.
    bool TakeStep();
    void FinishScan(bool nothingSelected);
    void OpenResultList();
    void CloseResultList();
    void ReleaseResources();

    ScanWindowDeps deps_;
    ScanWindowUi* ui_;
    ScanTargetTree* tree_ = nullptr;
    AvBuffer* duplicate_ = nullptr;
    UIBuffer buffer_;
    ScanResults results_;
    ProgressDialog* progress_ = nullptr;
    uintptr_t windowKey_ = 0;
    uintptr_t childKey_ = 0;
    bool running_ = false;
    bool destroyed_ = false;
    int depth_ = 0;
};

}  // namespace av::desk
