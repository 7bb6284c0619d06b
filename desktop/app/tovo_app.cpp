/*
 * Starts the desktop program, holds the state its windows share and takes it all down again. The
 * constructor installs updates and binds the engine before a window exists; InitMainWindow then
 * builds the frame, and IdleAction brings up the tool bar and carries out a requested exit. Many
 * of the hooks for dialogs pass on to frame_ and fall back to a neutral answer without one. For a
 * scan, the option records are saved, replaced and restored through currentOptions_ and
 * currentFlags_, which the other methods read.
 */
#include "tovo_app.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "display_message_dialog.h"
#include "downloads.h"
#include "file_system_win32.h"
#include "help.h"
#include "main_frame.h"
#include "monitor_control.h"
#include "resource.h"
#include "resource_strings.h"
#include "server_update.h"
#include "start_hooks.h"
#include "tovo_mdi_client.h"
#include "tovo_window.h"
#include "win32_helpers.h"
#include "zorv_message_box.h"

namespace av {

namespace {

constexpr const char* kApplicationName = "TOVO";
constexpr const char* kSchedulerScanList = "$$SCHD$$.SCL";
constexpr const char* kUpdateCaption = "Update";
constexpr const char* kEngineErrorCaption = "AntiVirus";
constexpr const char* kEngineErrorFormat = "Error loading %s";
constexpr const char* kEngineName = "SCANENG";
// The status bar's hint when it is cleared.
constexpr const char* kClearedHint = "  ";
// The Utilities popup's place in menu 1000.
constexpr int kUtilitiesPopup = 1;
constexpr int kFirstExtraDialog = 15023;
constexpr int kSecondExtraDialog = 15024;
constexpr ULONG_PTR kMainHelpContext = 1;

TovoApp* g_tovoApp = nullptr;

// The text of a string resource, copied (the loader's buffer is reused).
std::string ResourceText(HINSTANCE instance, UINT id) {
    // A null result becomes an empty text, because a std::string must not be built from a null
    // pointer.
    const char* text = LoadResourceString(instance, id);
    return text ? text : "";
}

}  // namespace

TovoApp::TovoApp(int argc, char* argv[]) : ZorvApplication(kApplicationName) {
    // Set before anything else, so that Current() already answers during the start steps below,
    // which put up windows of their own.
    g_tovoApp = this;
    arguments_ = ParseCommandLine(argc, argv);
    programPath_ = argc > 0 && argv && argv[0] ? argv[0] : "";

    char directory[kProgramDirectorySize];
    programDirectory_ = av::GetProgramDirectory(directory);
    // No separator is inserted here, so one of the two parts has to bring it.
    settingsFile_ = programDirectory_ + kSettingsFileName;

    RunServerUpdate();

    DeleteFileA(kSchedulerScanList);  // a missing file is no error

    frame_ = nullptr;
    exitRequest_ = false;
    busy_ = false;
    closeEnabled_ = true;
    // This object owns the client until InitMainWindow hands it to the frame; mdiClientAdopted_
    // records which of the two holds it.
    mdiClient_ = new TovoMDIClient;

    // Downloaded files are put in place before BindEngine loads the engine library.
    InstallDownloads();
    BindEngine();
}

TovoApp::~TovoApp() {
    // The frame's destructor still uses the engine binding and the records.
    // Its window goes first, with every handler of its windows running (the
    // scan windows end their scans and leave the manager).
    ending_ = true;
    if (frame_ && frame_->GetHandle()) frame_->Destroy();
    SetMainWindow(nullptr);
    frame_ = nullptr;
    // Once the frame has adopted the client, deleting it here would free it twice.
    if (!mdiClientAdopted_) delete mdiClient_;
    mdiClient_ = nullptr;
    // The brush goes after the windows, because GetBackgroundBrush hands out this same handle for
    // their painting.
    if (currentOptions_.backgroundBrush) {
        DeleteObject(reinterpret_cast<HBRUSH>(currentOptions_.backgroundBrush));
        currentOptions_.backgroundBrush = 0;
    }
    UnloadEngineLibrary(engine_);
    if (g_tovoApp == this) g_tovoApp = nullptr;
}

TovoApp* TovoApp::Current() { return g_tovoApp; }

// Does nothing visible unless the settings file configures a server update. The wait box is
// created without a modal loop, so it stays up while the installation runs in this same call.
void TovoApp::RunServerUpdate() {
    Win32FileSystem fs;
    if (!IsServerUpdateConfigured(fs, settingsFile_.c_str())) return;
    const std::string wait = ResourceText(GetInstance(), IDS_SERVER_UPDATE_WAIT);
    DisplayMessageDialog box(nullptr, wait.c_str());
    box.Create();
    const int result = InstallServerUpdate(fs, StartVerifier(), settingsFile_.c_str());
    // The wait box is taken down before a result is shown; the handle check covers a window that
    // has already gone.
    if (box.GetHandle()) box.Destroy(0);
    UINT message = 0;
    // Any result other than these two leaves message at 0 and is passed over in silence.
    if (result == kServerUpdateFailed) message = IDS_SERVER_UPDATE_FAILED;
    if (result == kServerUpdateStaged) message = IDS_SERVER_UPDATE_RESTART;
    if (message) {
        const std::string text = ResourceText(GetInstance(), message);
        MessageBoxA(nullptr, text.c_str(), kUpdateCaption, MB_OK | MB_ICONEXCLAMATION);
    }
}

void TovoApp::InstallDownloads() {
    // The installation also runs unattended; only the notices are skipped. That test needs
    // arguments_, so the command line must be parsed before this call.
    const DownloadReport report =
        InstallDownloadedFiles(StartVerifier(), programDirectory_.c_str(), DownloadSet::kDesktop);
    // An unattended run (/X) shows nothing that waits for a click.
    if (arguments_.exitAfterScan) return;
    struct Notice {
        bool due;
        UINT text;
        UINT icon;
    } const notices[] = {
        {report.dataRefused, IDS_DATA_UPDATE_REFUSED, MB_ICONEXCLAMATION},
        {report.updateWaits, IDS_UPDATE_WAITS, MB_ICONEXCLAMATION},
        // Which pair is in force: the new one, or the old one still in a
        // running program (that text says the update is in, too).
        {report.updateInstalled && !report.previousHeld, IDS_UPDATE_INSTALLED, MB_ICONINFORMATION},
        {report.previousHeld, IDS_UPDATE_PREVIOUS_HELD, MB_ICONEXCLAMATION},
    };
    // Several notices can be due and then appear one after another. If updateInstalled and
    // previousHeld are both set, only the previousHeld text of those two is shown.
    for (const Notice& n : notices) {
        if (!n.due) continue;
        const std::string text = ResourceText(GetInstance(), n.text);
        MessageBoxA(nullptr, text.c_str(), kUpdateCaption, MB_OK | n.icon);
    }
}

void TovoApp::BindEngine() {
    engineBound_ = LoadEngineLibrary(engine_);
    if (engineBound_) return;
    char text[64];
    std::snprintf(text, sizeof text, kEngineErrorFormat, kEngineName);
    MessageBoxA(nullptr, text, kEngineErrorCaption, MB_OK);
    // Releases whatever the failed load left behind. The destructor unloads engine_ again, so a
    // second call on the same binding has to stay harmless.
    UnloadEngineLibrary(engine_);
    BreakMessageLoop(kExitEngineNotBound);
}

void TovoApp::InitMainWindow() {
    TovoWindow* frame = CreateMainFrame(*this, arguments_);
    // From here on the destructor must leave the client to the frame.
    mdiClientAdopted_ = true;
    frame_ = frame;
    frame->SetIconResource(IDI_APPLICATION_ICON);
    frame->SetAcceleratorTable(IDA_MAIN);
    LoadAccelerators(IDA_MAIN);
    frame->SetStatusBar(new owl::StatusBar);
    frame->ModifyStyle(WS_MAXIMIZEBOX, 0);
    SetMainWindow(frame);
}

bool TovoApp::ProcessAppMsg(MSG& msg) {
    // Seen here before it is dispatched, so a right click in any window served by this message
    // loop opens the menu. The message still continues to the base class afterwards.
    if (msg.message == WM_RBUTTONDOWN) ShowUtilitiesMenu();
    return ZorvApplication::ProcessAppMsg(msg);
}

bool TovoApp::IdleAction(long idleCount) {
    TovoWindow* frame = frame_;
    // The tool bar comes back only when startup is done, no MDI child is left and the options
    // window is closed. Testing IsToolBarShown keeps idle passes from showing it again.
    if (frame && frame->GetHandle() && mdiClient_ && mdiClient_->ChildCount() == 0 && frame->IsStartupDone() &&
        !frame->IsOptionsWindowOpen() && !frame->IsToolBarShown()) {
        frame->ShowToolBar();
    }
    // RequestExit only sets the flag; the loop is ended here, at the next idle pass.
    if (exitRequest_) BreakMessageLoop();
    return ZorvApplication::IdleAction(idleCount);
}

// --- the dialog layer's hooks ---

void TovoApp::ClearStatusText() {
    if (!frame_) return;
    if (owl::StatusBar* bar = frame_->GetStatusBar(); bar && bar->GetHandle()) bar->SetHintText(kClearedHint);
}

void TovoApp::ModalStateChanged() {
    if (frame_) frame_->UpdateToolBarEnabled();
}

void TovoApp::GetMainClientRect(RECT& rect) {
    if (mdiClient_ && mdiClient_->GetHandle()) {
        rect = mdiClient_->GetClientRect();
        return;
    }
    ZorvApplication::GetMainClientRect(rect);
}

// Dialogs can ask before InitMainWindow has run, as the start steps show boxes of their own, so
// this and similar hooks have to work without a frame.
int TovoApp::GetVersionOffset() { return frame_ ? frame_->GetVersionOffset() : 0; }

const char* TovoApp::GetString(UINT id) { return LoadResourceString(GetInstance(), id); }

const char* TovoApp::GetStringModal(UINT id) { return LoadResourceStringModal(GetInstance(), id); }

bool TovoApp::HasPrinter() { return frame_ && frame_->GetPrinter(); }

owl::Printer* TovoApp::GetPrinter() { return frame_ ? frame_->GetPrinter() : nullptr; }

int TovoApp::ShowMessageBox(const char* caption, const char* text, int type, owl::Window* parent, bool beep) {
    return ShowZorvMessageBox(caption, text, type, parent, beep);
}

const char* TovoApp::GetAppName() {
    return frame_ ? frame_->GetProductTitle() : ZorvApplication::GetAppName();
}

uint32_t TovoApp::GetHelpContext() { return frame_ ? frame_->GetHelpContext() : 0; }

void TovoApp::SetHelpContext(uint32_t context) {
    if (frame_) frame_->SetHelpContext(context);
}

const char* TovoApp::GetHelpFile() { return frame_ ? frame_->GetHelpFile() : nullptr; }

HBRUSH TovoApp::GetBackgroundBrush() {
    // Until the frame has made the options' brush, the stock one of the same
    // light grey.
    if (currentOptions_.backgroundBrush) return reinterpret_cast<HBRUSH>(currentOptions_.backgroundBrush);
    return static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
}

HWND TovoApp::GetStatusWindow() {
    if (frame_ && frame_->GetHandle() && mdiClient_) return mdiClient_->GetHandle();
    return nullptr;
}

void TovoApp::OnHelpKey() {
    if (!frame_ || !frame_->GetHandle()) return;
    CallWinHelp(frame_->GetHandle(), frame_->GetHelpFile(), HELP_CONTEXT, kMainHelpContext);
}

// --- busy state, close commands, menus ---

void TovoApp::SetBusy(bool busy) {
    busy_ = busy;
    // closeEnabled_ holds the state last applied, so repeated calls with the same value don't
    // touch the menus again.
    if (busy && closeEnabled_) EnableCloseCommands(false);
    else if (!busy && !closeEnabled_) EnableCloseCommands(true);
}

void TovoApp::EnableCloseCommands(bool enable) {
    owl::Window* main = GetMainWindow();
    HWND window = main ? main->GetHandle() : nullptr;
    // Without a window closeEnabled_ keeps its value, so a change that could not be applied is not
    // recorded as done.
    if (!window) return;
    closeEnabled_ = enable;
    const UINT state = MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED);
    // FALSE asks for the window's own copy of the system menu, the one that may be changed.
    if (HMENU system = GetSystemMenu(window, FALSE)) EnableMenuItem(system, SC_CLOSE, state);
    if (HMENU bar = GetMenu(window)) EnableMenuItem(bar, CM_EXIT, state);
}

void TovoApp::ShowUtilitiesMenu() {
    owl::Window* main = GetMainWindow();
    HWND owner = main ? main->GetHandle() : nullptr;
    if (!owner) return;
    HMENU menu = LoadMenuA(GetInstance(), MAKEINTRESOURCEA(IDM_MAIN));
    if (!menu) return;
    POINT at{};
    GetCursorPos(&at);
    if (HMENU popup = GetSubMenu(menu, kUtilitiesPopup)) {
        // Without TPM_RETURNCMD the choice goes to owner as a WM_COMMAND message, so the menu can
        // be destroyed as soon as this call returns.
        TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
    }
    DestroyMenu(menu);
}

bool TovoApp::HasExtraDialogs() const {
    const char* dialogType = MAKEINTRESOURCEA(5);  // RT_DIALOG
    return FindResourceA(GetInstance(), MAKEINTRESOURCEA(kFirstExtraDialog), dialogType) ||
           FindResourceA(GetInstance(), MAKEINTRESOURCEA(kSecondExtraDialog), dialogType);
}

// --- shared records ---

void TovoApp::SetShortName(const char* name) {
    // lstrcpynA cuts a long name to fit and still ends it with a null; a null name is stored as an
    // empty one.
    lstrcpynA(shortName_, name ? name : "", sizeof shortName_);
}

const char* TovoApp::GetOptionsFileName() const {
    // Null means no name was given. Otherwise the pointer leads into arguments_ and holds only as
    // long as that string is unchanged.
    return arguments_.optionsFile.empty() ? nullptr : arguments_.optionsFile.c_str();
}

const char* TovoApp::GetScanListFileName() const {
    return arguments_.scanListFile.empty() ? nullptr : arguments_.scanListFile.c_str();
}

}  // namespace av

namespace av {

// --- desk::ScanDesktop ---

uint8_t TovoApp::ObjectsToScan() { return currentOptions_.objectsToScan; }

void TovoApp::CurrentMaskLists(const char** inclusion, size_t* inclusionSize, const char** exclusion,
                               size_t* exclusionSize) {
    // An empty list is reported as null with size 0. Otherwise the size is that of the whole
    // field, not the text length, and the pointer leads into currentOptions_, so replacing the
    // options changes what it shows.
    const OptionsRecord& o = currentOptions_;
    *inclusion = o.inclusionList[0] ? o.inclusionList : nullptr;
    *inclusionSize = *inclusion ? sizeof o.inclusionList : 0;
    *exclusion = o.exclusionList[0] ? o.exclusionList : nullptr;
    *exclusionSize = *exclusion ? sizeof o.exclusionList : 0;
}

void TovoApp::SaveOptionsForScan() {
    // Options and flags form a pair and are saved together. This has to come before
    // UseStartOptions, which overwrites both current records.
    savedOptions_ = currentOptions_;
    CopyAvFlags(&savedFlags_, &currentFlags_);
}

void TovoApp::UseStartOptions() {
    currentOptions_ = startOptions_;
    CopyAvFlags(&currentFlags_, &startFlags_);
}

void TovoApp::RestoreOptionsAfterScan() {
    // The count is taken out before the saved record overwrites it and put back after, so what the
    // scan found outlasts the restore. All other options return to their saved values.
    const uint32_t virusFound = currentOptions_.virusFound;
    currentOptions_ = savedOptions_;
    currentOptions_.virusFound = virusFound;
    CopyAvFlags(&currentFlags_, &savedFlags_);
}

void TovoApp::ClearVirusFound() { currentOptions_.virusFound = 0; }

void TovoApp::SetScanStartTime(const desk::ClockTime& t) {
    // ScanClock takes its fields in another order than ClockTime: 14:05:09.37 is passed as 5, 14,
    // 37, 9.
    currentOptions_.startTime = ScanClock{t.minute, t.hour, t.hundredths, t.second};
}

void TovoApp::SetScanEndTime(const desk::ClockTime& t) {
    currentOptions_.endTime = ScanClock{t.minute, t.hour, t.hundredths, t.second};
}

// The av:: prefix is needed to reach the free function, as the plain name would find this member
// instead.
int TovoApp::ApplyAvFlags(AvBuffer* handle) { return av::ApplyAvFlags(engine_, handle, &currentFlags_); }

desk::ClockTime TovoApp::Now() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Milliseconds become hundredths by integer division: 378 gives 37, and 999 gives 99, so the
    // value stays below 100.
    return desk::ClockTime{uint8_t(now.wHour), uint8_t(now.wMinute), uint8_t(now.wSecond),
                           uint8_t(now.wMilliseconds / 10)};
}

void TovoApp::SetDefaultOptionsFlag(int value) {
    if (frame_) frame_->SetDefaultOptionsFlag(value);
}

void TovoApp::SetScanListCommands(int value) {
    if (frame_) frame_->SetScanListCommands(value);
}

void TovoApp::PauseMonitor() { av::PauseMonitor(); }

void TovoApp::ResumeMonitor() { av::ResumeMonitor(); }

void TovoApp::RequestExit() {
    // Set before the window is asked to close, so that IdleAction ends the loop even when there is
    // no frame window.
    exitRequest_ = true;
    if (frame_ && frame_->GetHandle()) frame_->CloseWindow(IDCANCEL);
}

}  // namespace av
