/*
 * Runs the scans of one window, which owns a duplicated engine buffer and a target tree and serves
 * that tree as its host. CmScanNow prepares a scan and posts the first step message; EvScanStep
 * then takes steps and posts the next message. A step either asks the tree for its next target or
 * carries on the current directory walk, as buffer_.scanState says. FinishScan or Destroy ends the
 * scan. Calls out to the user interface or the engine may lead back into Destroy, so destroyed_ is
 * tested after them and Busy puts off the delete.
 */
#include "scan_window.h"

#include <cstdio>
#include <new>

#include "bytes.h"

namespace av::desk {

namespace {
constexpr uint8_t kObjectsBoot = 0x01;
constexpr uint8_t kObjectsFiles = 0x02;
constexpr AvU16 kStoppedBit = AV_STATUS_STOPPED;
constexpr uint16_t kKindNoBootScan = kKindOther;  // remote, CD-ROM, RAM disk
const char kBootSectorText[] = "c:\\Boot Sector";
}  // namespace

// ---- life --------------------------------------------------------------------

ScanWindowCore::ScanWindowCore(const ScanWindowDeps& deps, ScanWindowUi* ui)
    : deps_(deps), ui_(ui) {}

ScanWindowCore::~ScanWindowCore() { ReleaseResources(); }

// Returns 0 on success and otherwise the id of a string to show; the out pointer stays null until
// everything has been set up.
uint16_t ScanWindowCore::Create(const ScanWindowDeps& deps, ScanWindowUi* ui, ScanWindowCore** out) {
    *out = nullptr;
    auto* core = new (std::nothrow) ScanWindowCore(deps, ui);
    if (!core) return kStrNoDuplicate;
    AvBuffer* origin = deps.origin ? deps.origin->handle() : nullptr;
    if (deps.engine->DupAvBuffer(&core->duplicate_, origin) != AV_OK || !core->duplicate_) {
        // Cleared so that the destructor does not hand the engine a handle from a call that
        // failed.
        core->duplicate_ = nullptr;
        delete core;
        return kStrNoDuplicate;
    }
    if (ZorvFileInitialize(&core->tree_, kDesktopNameSize, kDesktopPathSize, 0, 0, 0, core) != kTreeOk) {
        delete core;
        return kStrNoTree;
    }
    // The links go both ways: the record knows its handle and its window, and both the engine and
    // the tree get the address of the record. It is a member of the window, so it must not outlive
    // the engine's use of it.
    core->buffer_.engineHandle = core->duplicate_;
    core->buffer_.owner = core;
    deps.engine->SetUIBuffer(core->duplicate_, &core->buffer_);
    core->tree_->SetHostRecord(&core->buffer_);
    *out = core;
    return 0;
}

// The order matters: the tree goes while its host is still whole, the engine lets go of buffer_
// before the handle is freed, and the origin that the duplicate was made from is released last.
void ScanWindowCore::ReleaseResources() {
    ZorvFileTerminate(tree_);
    tree_ = nullptr;
    if (duplicate_) {
        deps_.engine->SetUIBuffer(duplicate_, nullptr);
        deps_.engine->FreeDupAvBuffer(duplicate_);
        duplicate_ = nullptr;
    }
    deps_.origin.reset();
}

// Only the outermost call may delete the window. If Destroy is called from inside a step, its own
// Busy brings the depth from 2 to 1 and the window lives on until the step returns and the depth
// reaches 0.
ScanWindowCore::Busy::~Busy() {
    if (--core_->depth_ == 0 && core_->destroyed_) delete core_;
}

void ScanWindowCore::InitDialog(uintptr_t windowKey, uintptr_t childKey, const char* scanListName,
                                char currentDrive) {
    windowKey_ = windowKey;
    childKey_ = childKey;
    deps_.manager->RegisterScanner(this);
    // A missing name or a file that cannot be opened gives -1, and then the current drive is
    // ticked instead.
    if (LoadScanList(scanListName) < 0) tree_->SelectDrive(currentDrive);
    ApplyCurrentMasks();
    if (deps_.registry) deps_.registry->Add(childKey_, this, 1);
}

// A second call returns at once. The flag is set before anything else, so calls that come back in
// during the teardown see a destroyed window.
void ScanWindowCore::Destroy() {
    if (destroyed_) return;
    Busy busy(this);
    destroyed_ = true;
    // Whatever the engine still does for this window stops at its next
    // question; the window layer's progress dialog is gone.
    buffer_.answer = kAnswerStop;
    buffer_.progressDialog = nullptr;
    progress_ = nullptr;
    // Also changes the walk generation, so a NextScanTarget still on the call stack reports a stop
    // instead of touching the deleted walker.
    if (tree_) tree_->EndWalk();
    // This has to happen while the window is still registered, since the manager ignores other
    // windows. SetScanStopped calls back into ScanStopped, which closes the result list and lowers
    // the count of running scans.
    if (deps_.manager->IsScanRunning(this)) {
        deps_.desktop->RestoreOptionsAfterScan();
        deps_.manager->SetScanStopped(this);
        if (ui_) ui_->CloseProgressWindow();
    }
    results_.Clear(*deps_.files);
    if (deps_.registry) deps_.registry->Remove(childKey_);
    if (deps_.queue) deps_.queue->DropWindow(windowKey_);
    deps_.manager->UnregisterScanner(this);
    ui_ = nullptr;
    // Busy frees the window once no call of it is running any more.
}

// ---- scan lists and masks --------------------------------------------------------

int ScanWindowCore::LoadScanList(const char* path) {
    if (!path || !*path) return -1;
    DeskHandle file = deps_.files->OpenRead(path);
    if (file == kNoHandle) return -1;
    int rc = tree_->ReadScanList(file);
    deps_.files->Close(file);
    return rc;
}

int ScanWindowCore::SaveScanList(const char* path) {
    if (!path || !*path) return -1;
    DeskHandle file = deps_.files->CreateTruncate(path);
    if (file == kNoHandle) return -1;
    int rc = tree_->WriteScanList(file);
    deps_.files->Close(file);
    return rc;
}

void ScanWindowCore::ApplyCurrentMasks() {
    const char* inclusion = nullptr;
    const char* exclusion = nullptr;
    size_t inclusionSize = 0, exclusionSize = 0;
    // The lists come with explicit sizes, which go on to the tree unchanged.
    deps_.desktop->CurrentMaskLists(&inclusion, &inclusionSize, &exclusion, &exclusionSize);
    tree_->SetMasks(inclusion, inclusionSize, exclusion, exclusionSize);
}

// ---- the scan ----------------------------------------------------------------------

void ScanWindowCore::CmScanNow() {
    Busy busy(this);
    if (destroyed_ || running_) return;
    // Tested before anything is changed, so an empty selection leaves the options and the earlier
    // results as they were.
    if (tree_->AnySelected() == kTreeNothingSelected) {
        ui_->ShowError(kStrNoDriveSelected, std::string(), true);
        return;
    }
    results_.Clear(*deps_.files);
    ScanDesktop& desktop = *deps_.desktop;
    desktop.SaveOptionsForScan();
    if (ui_->UseDefaultOptionsChecked()) {
        desktop.SetDefaultOptionsFlag(1);
        desktop.UseStartOptions();
        // Null lists put no masks of the user's on the tree; the list is then redrawn to match.
        tree_->SetMasks(nullptr, 0, nullptr, 0);
        ui_->RefreshList();
    } else {
        desktop.SetDefaultOptionsFlag(0);
        ApplyCurrentMasks();
    }
    // Destroy sets ui_ to null, so each use of it after a call that may close the window needs
    // this test first.
    if (destroyed_) return;
    if (desktop.ApplyAvFlags(duplicate_) == -1) {
        ui_->ShowError(kStrCannotSetFlags, std::string(), false);
        if (!destroyed_) ui_->CloseSelf();
        return;
    }
    ui_->ForgetResultsWindow();
    desktop.ClearVirusFound();
    // Puts back the answer and path that an earlier scan may have left in the record.
    buffer_.answer = kAnswerGoOn;
    buffer_.path[0] = 0;
    deps_.engine->ResetTotals(duplicate_);
    desktop.SetScanStartTime(desktop.Now());

    ProgressDialog* progress = ui_->OpenProgressWindow(&buffer_);
    if (destroyed_) return;
    if (!progress) {
        ui_->ShowError(kStrCannotCreateWindow, ui_->Title(), false);
        return;
    }
    progress_ = progress;
    buffer_.progressDialog = progress;
    // The first step must ask the tree for a target, as no directory walk is open yet.
    buffer_.scanState = kScanStateNextTarget;
    deps_.engine->SetUIBuffer(duplicate_, &buffer_);
    tree_->SetHostRecord(&buffer_);
    ui_->EnterScanning();
    if (destroyed_) return;
    // Must come before the first message is posted, because EvScanStep ignores a window that is
    // not marked as running.
    deps_.manager->SetScanRunning(this);
    if (tree_->StartWalk() != kTreeOk) {
        FinishScan(false);
        return;
    }
    // Only one step is posted here; each EvScanStep posts its own successor.
    if (deps_.queue) deps_.queue->PostAndPump(windowKey_, kScanStepMessage);
}

void ScanWindowCore::EvScanStep() {
    Busy busy(this);
    // A step left over from a scan that has ended does nothing.
    if (destroyed_ || !deps_.manager->IsScanRunning(this)) return;
    // The local reference keeps the queue alive for the whole of this call.
    std::shared_ptr<PostQueue> queue = deps_.queue;
    const uint32_t sliceStart = queue ? queue->SliceStart() : 0;
    // At least one step is taken for each message, and more while the queue's time slice lasts.
    // Without a queue there is exactly one step per call.
    do {
        if (!TakeStep()) return;
    } while (queue && queue->MayStepAgain(sliceStart) && deps_.manager->IsScanRunning(this));
    if (queue) queue->PostAndPump(windowKey_, kScanStepMessage);
}

// Returns true while the scan goes on. False means that FinishScan has run or the window is
// destroyed, and the caller must not post another step.
bool ScanWindowCore::TakeStep() {
    if (buffer_.scanState == kScanStateNextTarget) {
        // Calls back into StartDrive and StartScanTarget below. For a directory they switch
        // scanState to walking, so the next step goes to the engine; for a file the state stays
        // and the next step asks the tree again.
        int rc = tree_->NextScanTarget();
        if (destroyed_) return false;
        if (rc == kTreeNothingSelected) {
            FinishScan(true);
            return false;
        }
        if (rc != kTreeOk) {  // 80 stopped, 110 finished
            FinishScan(false);
            return false;
        }
    } else {
        AvU16 status = deps_.engine->ScanDirectoryNext(duplicate_, buffer_.path);
        if (destroyed_) return false;
        if (status == kStoppedBit) {
            FinishScan(false);
            return false;
        }
        // The walk is done, or cannot go on (the depth limit, no walk
        // buffers): the next step takes the next target.
        if (status == AV_WALK_DONE || status == AV_ERR_FAILED) {
            buffer_.scanState = kScanStateNextTarget;
            deps_.engine->SetUIBuffer(duplicate_, &buffer_);
        }
    }
    return true;
}

void ScanWindowCore::FinishScan(bool nothingSelected) {
    ScanDesktop& desktop = *deps_.desktop;
    // Cleared before the progress window closes, so that StartDrive and the engine's record no
    // longer point to it.
    buffer_.progressDialog = nullptr;
    progress_ = nullptr;
    tree_->EndWalk();
    if (!destroyed_) ui_->CloseProgressWindow();
    if (!destroyed_) ui_->LeaveScanning(ui_->ScanNumber());
    if (!destroyed_) {
        if (nothingSelected) {
            ui_->ShowError(kStrNoDriveSelected, std::string(), true);
        } else {
            desktop.SetScanEndTime(desktop.Now());
            if (!ui_->OpenResultsWindow() && !destroyed_) {
                ui_->ShowError(kStrCannotCreateWindow, deps_.strings->Load(kStrScanResults), false);
            }
        }
    }
    if (destroyed_) return;  // Destroy has ended the scan
    desktop.RestoreOptionsAfterScan();
    deps_.manager->SetScanStopped(this);
    // Comes last, when the options are restored and the result list is closed.
    if (desktop.ExitAfterScan()) desktop.RequestExit();
}

// ---- manager events --------------------------------------------------------------

void ScanWindowCore::FirstScannerAdded() { deps_.desktop->SetScanListCommands(1); }
void ScanWindowCore::LastScannerRemoved() { deps_.desktop->SetScanListCommands(0); }

void ScanWindowCore::ScanStarting() {
    OpenResultList();
    deps_.desktop->SetScanListCommands(0);
}

void ScanWindowCore::ScanStopped() {
    CloseResultList();
    deps_.desktop->SetScanListCommands(1);
}

// The count is shared by the scan windows of the manager. With two scans the first takes it from 0
// to 1 and pauses the monitor, the second only makes it 2; the monitor resumes when
// CloseResultList brings it from 1 to 0.
void ScanWindowCore::OpenResultList() {
    if (deps_.manager->ScanBegins()) {
        deps_.desktop->PauseMonitor();
        deps_.desktop->SetBusy(true);
    }
    results_.Open(*deps_.files);
}

void ScanWindowCore::CloseResultList() {
    results_.Close(*deps_.files);
    if (deps_.manager->ScanEnds()) {
        deps_.desktop->ResumeMonitor();
        deps_.desktop->SetBusy(false);
    }
}

// ---- owner and tree host -----------------------------------------------------------

bool ScanWindowCore::OwnerAcceptsFile(const char* path) { return tree_ && tree_->AcceptsFile(path); }

size_t ScanWindowCore::WriteFile(intptr_t file, const uint8_t* bytes, size_t count) {
    long n = deps_.files->Write(file, bytes, count);
    // A negative error becomes 0 bytes written; cast directly to size_t it would look like a huge
    // count.
    return n < 0 ? 0 : size_t(n);
}

// Asked for 10 bytes, with reads that give 6 and then 4, this returns 10. An error counts as the
// end, and the bytes read so far are still reported.
size_t ScanWindowCore::ReadFile(intptr_t file, uint8_t* bytes, size_t count) {
    size_t got = 0;
    while (got < count) {  // a short read is the end only when nothing more comes
        long n = deps_.files->Read(file, bytes + got, count - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    return got;
}

void ScanWindowCore::GetDrives(uint8_t kinds[26]) { deps_.disk->GetDrives(kinds); }
int ScanWindowCore::FindFirst(const char* pattern, TreeSearch& search, std::string& name) {
    return deps_.disk->FindFirst(pattern, search, name);
}
int ScanWindowCore::FindNext(TreeSearch& search, std::string& name) {
    return deps_.disk->FindNext(search, name);
}
void ScanWindowCore::FindClose(TreeSearch& search) { deps_.disk->FindClose(search); }

// The walker calls this once for each drive letter in a walk, before the first target on that
// drive. NewDrive is called whether or not the boot sector was scanned, and 0 lets the walk go on.
uint16_t ScanWindowCore::StartDrive(ScanTargetTree&, char letter, uint16_t kind) {
    if (kind != kKindNoBootScan && (deps_.desktop->ObjectsToScan() & kObjectsBoot)) {
        if (buffer_.progressDialog) {
            char root[4] = {letter, ':', '\\', 0};
            buffer_.progressDialog->SetDirectoryText(root);
            buffer_.progressDialog->SetFileText(kBootSectorText);
        }
        deps_.engine->ScanBoot(duplicate_, letter);
        if (destroyed_) return kStoppedBit;
    }
    deps_.engine->NewDrive(duplicate_, kind);
    return 0;
}

int ScanWindowCore::StartScanTarget(ScanTargetTree&, const char* path, int isDirectory, int,
                                    uint16_t) {
    // The walker's path string lasts only for this call, while later steps continue the directory
    // walk from buffer_.path, so the text is copied.
    av::CopyText(buffer_.path, sizeof buffer_.path, path);
    int result = kTreeOk;
    // Without the files bit the target is passed over as done and the walk moves on.
    if (deps_.desktop->ObjectsToScan() & kObjectsFiles) {
        AvU16 status;
        if (isDirectory) {
            status = deps_.engine->ScanDirectoryFirst(duplicate_, buffer_.path);
            // The engine has only begun the directory here; this state sends the following steps
            // to ScanDirectoryNext. A single file is finished within its one call.
            buffer_.scanState = kScanStateWalking;
        } else {
            status = deps_.engine->ScanFile(duplicate_, buffer_.path, AV_NO_FILE);
        }
        if (status & kStoppedBit) result = kTreeStopped;
    }
    // The engine must not be given the record again once Destroy has run.
    if (destroyed_) return kTreeStopped;
    deps_.engine->SetUIBuffer(duplicate_, &buffer_);
    return result;
}

void ScanWindowCore::ReportDriveKind(ScanTargetTree&, int kindBit, int allTicked) {
    // The tree outlives Destroy until the destructor runs, so a late report can find ui_ already
    // null.
    if (ui_ && !destroyed_) ui_->ReportDriveKind(kindBit, allTicked);
}

}  // namespace av::desk
