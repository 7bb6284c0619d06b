/*
 * Builds, sizes and closes the main MDI frame and answers its menu commands. The constructor makes
 * the services, connects the engine's entry points to the notification callback and settles the
 * options, all before a window exists. SetupWindow then adds the printer and the post queue and
 * posts the message that carries on the start-up. HandleMessage tries one response table first and
 * falls back to the base class. On the way out, exiting_, destroying_ and the close-button slots
 * are set before windows are torn down, so handlers that run during the teardown can read them.
 */
#include "tovo_window.h"

#include <cstdio>

#include "about_dialog.h"
#include "av_flags.h"
#include "desk_win32.h"
#include "file_wrappers.h"
#include "frame_adapters.h"
#include "help.h"
#include "options_files.h"
#include "resource.h"
#include "start_hooks.h"
#include "tool_bar.h"
#include "tovo_app.h"
#include "tovo_mdi_client.h"
#include "zorv_about_help_dialog.h"
#include "zorv_message_box.h"
#include "zorv_process_bar.h"

namespace av {

namespace {

// The frame opens at this share of the screen's size, and cannot be made
// smaller than this share of the screen's work area.
constexpr double kScreenShare = 0.8;
// Without a taskbar, the work area is the screen less this many pixels.
constexpr int kNoTaskbarMargin = 20;
// Also bounds the messages formatted with snprintf below: longer text is cut to 511 characters and
// the terminator.
constexpr size_t kFileNameSize = 512;
constexpr int kToolBarHeight = 50;
constexpr int kCustomerHelpTop = 80;
// Windows uses the low four bits of a WM_SYSCOMMAND value itself, so they are masked off before
// comparing: 0xF063 & 0xFFF0 gives 0xF060, which is SC_CLOSE.
constexpr UINT kSysCommandMask = 0xFFF0;
constexpr UINT kCloseCommand = 61536;  // SC_CLOSE sent as a command
constexpr ULONG_PTR kMainHelpContext = 1;
constexpr UINT kMonitorShowMessage = 0x405;
constexpr char kMonitorWindowClass[] = "ZorvGuardmonWindow";
constexpr char kManualFile[] = "MANUX.HLP";
constexpr COLORREF kDialogGrey = RGB(192, 192, 192);
// A close-button slot of a window that is going away with the program.
const HWND kClosingSlot = reinterpret_cast<HWND>(static_cast<INT_PTR>(1));

}  // namespace

// Order matters here: the services come first, then the callback built from them, then the default
// options, and last the options file that may replace those defaults.
TovoWindow::TovoWindow(TovoApp& app, TovoMDIClient* client)
    : owl::DecoratedMDIFrame("", IDM_MAIN, client), app_(app) {
    files_ = std::make_unique<Win32DeskFiles>();
    strings_ = std::make_unique<ResourceDeskStrings>(app.GetInstance());
    disk_ = std::make_unique<Win32TreeDisk>();
    adapters_ = std::make_unique<Adapters>(*this);

    // Copies the bound entry points one by one into the plain function table from which the scan
    // engine is made; a new engine function needs a line here as well as a field in the table.
    const EngineBinding& e = app.Engine();
    desk::ScanEngineFunctions f;
    f.dupAvBuffer = e._DllAvDupAvBuffer;
    f.freeDupAvBuffer = e._DllAvFreeDupAvBuffer;
    f.setUIBuffer = e._DllAvSetUIBuffer;
    f.getUIBuffer = e._DllAvGetUIBuffer;
    f.resetTotals = e._DllAvResetTotals;
    f.getTotals = e._DllAvGetTotals;
    f.scanFile = e._DllAvScanFile;
    f.scanDirectoryFirst = e._DllAvScanDirectoryFirst;
    f.scanDirectoryNext = e._DllAvScanDirectoryNext;
    f.scanBoot = e._DllAvScanBoot;
    f.newDrive = e._DllAvNewDrive;
    f.getEngineVersions = e._DllAvGetEngineVersions;
    f.getVirusFlags = e._DllAvGetVirusFlags;
    f.dllGetFileName = e._DllAvDllGetFileName;
    f.dllGetVirusName = e._DllAvDllGetVirusName;
    f.dllGetPathName = e._DllAvDllGetPathName;
    f.dllGetExtraLParam = e._DllAvDllGetExtraLParam;
    scanEngine_ = MakeDesktopScanEngine(f);
    // Dereferences four of the pointers filled above, so each of those objects must already exist.
    callback_ = std::make_unique<desk::EngineCallback>(*scanEngine_, *adapters_, *adapters_, *files_, *strings_);

    // Also sets defaultOptionsFile_, which LoadStartOptions falls back on, so the two calls cannot
    // change places.
    InitOptionsDefaults();
    LoadStartOptions();
    // The first argument lists the style bits to clear, the second those to set: the frame stops
    // being a child and becomes a visible top-level window.
    ModifyStyle(WS_CHILD, WS_VISIBLE | WS_OVERLAPPEDWINDOW);
    // On a 1920 x 1080 screen this gives 1536 x 864; the cast drops any fraction.
    Attr().w = int(kScreenShare * GetSystemMetrics(SM_CXSCREEN));
    Attr().h = int(kScreenShare * GetSystemMetrics(SM_CYSCREEN));
}

TovoWindow::~TovoWindow() {
    // Every window's handlers still run (the scan windows end their scans
    // and leave the registry while the frame's members exist).
    if (GetHandle()) Destroy();
    if (owl::MDIClient* client = GetMDIClient()) delete client;  // its windows' objects with it
    // The toolbar was created with the MDI client as its parent, so its object went with the
    // client and the pointer must not be used again.
    toolBar_ = nullptr;
    progressBox_ = nullptr;
    // queue_ is declared before adapters_ and so is destroyed after it; closing it here happens
    // while the adapters it was created with still exist. It is null if SetupWindow never got that
    // far.
    if (queue_) queue_->Close();
    callback_.reset();
    origin_.reset();  // the engine goes when no scan window holds it any more
}

// Null when there is no client or it is of another class, which is why callers test the result.
TovoMDIClient* TovoWindow::Client() const { return dynamic_cast<TovoMDIClient*>(GetMDIClient()); }

desk::DeskFiles& TovoWindow::Files() { return *files_; }

const desk::DeskStrings& TovoWindow::Strings() const { return *strings_; }

std::string TovoWindow::Text(UINT id) const { return strings_->Load(uint16_t(id)); }

void TovoWindow::InitOptionsDefaults() {
    OptionsRecord& current = app_.CurrentOptions();
    // The brush is made only when none is there yet, so a second call would not leak the first
    // one.
    if (!current.backgroundBrush) current.backgroundBrush = reinterpret_cast<uintptr_t>(CreateSolidBrush(kDialogGrey));
    // 100 is what comes back when the user's profile has no iDate entry.
    const int iDate = GetProfileIntA("intl", "iDate", 100);
    SetDefaultOptions(current, app_.GetProgramDirectory(), iDate);
    char options[kFileNameSize], scanList[kFileNameSize], help[kFileNameSize];
    MakeDefaultFileNames(app_.GetProgramPath(), options, scanList, help, kFileNameSize);
    defaultOptionsFile_ = options;
    defaultScanList_ = scanList;
    helpFile_ = help;
    toolBarShown_ = false;
    printing_ = false;
    defaultOptions_ = 1;
    helpContext_ = 0;
    // Keeps the defaults as the start options, which stay in force if LoadStartOptions can open no
    // file.
    app_.StartOptions() = current;
}

// Tries the file named on the command line, then the default file. Only kCannotOpen leads to the
// second try: a named file that opens but is refused ends the search, and the default file is not
// read.
void TovoWindow::LoadStartOptions() {
    OptionsRecord& current = app_.CurrentOptions();
    // The frame has no window yet: the boxes of the load have no owner.
    OptionsLoad load = OptionsLoad::kCannotOpen;
    if (const char* name = app_.GetOptionsFileName()) load = LoadOptionsFile(name, nullptr);
    if (load == OptionsLoad::kCannotOpen) load = LoadOptionsFile(defaultOptionsFile_, nullptr);
    if (load == OptionsLoad::kCannotOpen) {
        app_.SetOptionsLoaded(false);
    } else {
        app_.SetOptionsLoaded(true);
        app_.StartOptions() = current;
    }
    // The flags start from their defaults, then take what the options say, and only then are
    // copied as the start flags; another order would leave the start flags without the loaded
    // options.
    SetDefaultAvFlags(&app_.CurrentFlags());
    OptionsToAvFlags(current, app_.CurrentFlags().words);
    CopyAvFlags(&app_.StartFlags(), &app_.CurrentFlags());
    // The name is last used in the first load above, so it can be released here.
    app_.FreeOptionsFileName();
}

void TovoWindow::SetupWindow() {
    owl::DecoratedMDIFrame::SetupWindow();
    RECT r = GetWindowRect();
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // Half of the space left over goes on each side: a 1536 x 864 frame on a 1920 x 1080 screen
    // lands at (192, 108). SWP_NOSIZE makes the two zeros after the position irrelevant.
    SetWindowPos(GetHandle(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
    printer_ = std::make_unique<owl::Printer>();
    queue_ = desk::PostQueue::Create(*adapters_);
    app_.SetBusy(true);
    // Posted rather than sent, so EvStartup runs from a message loop after this set-up has
    // returned, with the busy state already set.
    PostMessage(kStartupMessage);
}

// --- boxes ---

void TovoWindow::ShowError(const char* text) {
    const std::string caption = Text(IDS_ERROR);
    // Without a window the frame cannot own a box, so the box gets no owner.
    app_.ShowMessageBox(caption.c_str(), text, kExclamationBox, GetHandle() ? this : nullptr, false);
}

// The string resource serves as the format, so it may ask for one string at most; a null argument
// is shown as empty text.
void TovoWindow::ShowErrorId(UINT id, const char* argument) {
    const std::string format = Text(id);
    char text[kFileNameSize];
    std::snprintf(text, sizeof text, format.c_str(), argument ? argument : "");
    ShowError(text);
}

int TovoWindow::AskQuestion(const char* text) {
    const std::string caption = Text(IDS_WARNING);
    return app_.ShowMessageBox(caption.c_str(), text, kQuestionBox, GetHandle() ? this : nullptr, false);
}

// --- closing ---

int TovoWindow::SlotsInUse() const {
    int n = 0;
    // Counts each non-null slot, including those holding the closing mark: after MarkSlotsClosing
    // the result is 14, however many scan windows were open.
    for (HWND slot : closeButtons_) n += slot != nullptr;
    return n;
}

// Overwrites free and used slots alike, so none looks free any more. The former handles are lost,
// and the mark must not be used as a window handle.
void TovoWindow::MarkSlotsClosing() {
    for (HWND& slot : closeButtons_) slot = kClosingSlot;
}

void TovoWindow::CloseWindow(int retVal) {
    MarkSlotsClosing();
    // WinHelp is told to quit while the frame's handle is still valid, since it identifies the
    // window that asked for help; the base call below may end that window.
    CallWinHelp(GetHandle(), helpFile_.c_str(), HELP_QUIT, 0);
    owl::DecoratedMDIFrame::CloseWindow(retVal);
}

void TovoWindow::CmExit() {
    if (IsModalUp()) return;  // the question is answered first
    // Set before the children close, because IsExiting must already be true when their handlers
    // run.
    exiting_ = -1;
    MarkSlotsClosing();
    if (TovoMDIClient* client = Client(); client && client->GetHandle()) client->CloseChildren();
    app_.SetExitRequest();
    // Closing the children runs their handlers, so the frame's own window is checked again before
    // it is closed.
    if (GetHandle()) CloseWindow(IDCANCEL);
}

void TovoWindow::EvSysCommand(UINT command, POINT) {
    if ((command & kSysCommandMask) == SC_CLOSE) {
        CmExit();
        return;
    }
    DefaultProcessing();
}

LRESULT TovoWindow::EvCommand(UINT id, HWND control, UINT notifyCode) {
    // This path goes straight to CloseWindow: unlike CmExit, it does not test IsModalUp, close the
    // children itself or set the exit request.
    if (id == kCloseCommand) {
        MarkSlotsClosing();
        CloseWindow(IDCANCEL);
        return 0;
    }
    // Enter and Esc can arrive as these two commands; returning here keeps them from the frame's
    // command routing.
    if (id == IDOK || id == IDCANCEL) return 1;
    return owl::DecoratedMDIFrame::EvCommand(id, control, notifyCode);
}

void TovoWindow::EvDestroy() {
    // Windows sends WM_DESTROY to a parent before its children, so the flag is set and the queue
    // closed by the time the scan windows get theirs.
    destroying_ = true;
    if (queue_) queue_->Close();
    DefaultProcessing();
    // The main window's end: the message loop ends (none runs any more
    // when the application itself is going).
    if (IsMainWindow() && !app_.IsEnding()) PostQuitMessage(0);
}

// --- sizes and focus ---

void TovoWindow::EvGetMinMaxInfo(MINMAXINFO& info) {
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN) - kNoTaskbarMargin;
    if (HWND taskbar = FindWindowA("Shell_TrayWnd", nullptr)) {
        RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        RECT bar{}, free{};
        ::GetWindowRect(taskbar, &bar);
        // Takes the taskbar off the screen when it spans a whole edge. With a 40-pixel bar along
        // the bottom of a 1920 x 1080 screen, free ends at 1920 x 1040 and the minimum size is
        // 1536 x 832; with no taskbar window the height is 1060 and the minimum 848.
        SubtractRect(&free, &screen, &bar);
        width = free.right;
        height = free.bottom;
    }
    info.ptMinTrackSize.x = int(kScreenShare * width);
    info.ptMinTrackSize.y = int(kScreenShare * height);
    DefaultProcessing();
}

void TovoWindow::EvWindowPosChanged(WINDOWPOS&) {
    DefaultProcessing();
    // The default handling sends WM_SIZE and WM_MOVE, so the bar is placed only after the frame
    // has dealt with its new size.
    if (toolBar_ && toolBar_->GetHandle()) toolBar_->PlaceInFrame();
}

void TovoWindow::EvSetFocus(HWND lost) {
    owl::DecoratedMDIFrame::EvSetFocus(lost);
    // A toolbar still carrying the mark that ShowToolBar set leaves no help target; otherwise the
    // frame itself becomes the target.
    if (toolBar_ && toolBar_->TakeJustCreated()) {
        helpTarget_ = nullptr;
    } else {
        helpTarget_ = GetHandle();
    }
}

// --- toolbar ---

void TovoWindow::ShowToolBar() {
    // Does nothing when a toolbar exists already or the client has no window to hold one.
    if (toolBar_ || !Client() || !Client()->GetHandle()) return;
    auto* bar = new ToolBar(Client(), IDD_TOOLBAR, *this);
    // Created hidden, so that its enabled state is settled before the Show below.
    bar->ModifyStyle(WS_VISIBLE, 0);
    // On failure toolBar_ stays null, so a later call can try again.
    if (!bar->Create()) {
        delete bar;
        const std::string format = Text(IDS_CANNOT_CREATE_WINDOW);
        const std::string name = Text(IDS_TOOLBAR_NAME);
        char text[kFileNameSize];
        std::snprintf(text, sizeof text, format.c_str(), name.c_str());
        const std::string caption = Text(IDS_ERROR);
        app_.ShowMessageBox(caption.c_str(), text, kExclamationBox, nullptr, false);
        return;
    }
    // Must come before UpdateToolBarEnabled, which does nothing while toolBar_ is null.
    toolBar_ = bar;
    toolBarShown_ = true;
    bar->SetJustCreated();
    UpdateToolBarEnabled();
    // Shows the bar without activating it.
    bar->Show(SW_SHOWNOACTIVATE);
}

// Clearing the pointer lets ShowToolBar make a new bar and keeps the other methods off the dead
// window.
void TovoWindow::ToolBarDestroyed() {
    toolBarShown_ = false;
    toolBar_ = nullptr;
}

bool TovoWindow::IsModalUp() const {
    return app_.ModalDepth() > 0 || (GetHandle() && !::IsWindowEnabled(GetHandle()));
}

void TovoWindow::UpdateToolBarEnabled() {
    if (toolBar_ && toolBar_->GetHandle()) ::EnableWindow(toolBar_->GetHandle(), !IsModalUp());
}

LRESULT TovoWindow::EvEnable(WPARAM, LPARAM) {
    // WM_ENABLE arrives after the window's enabled state has changed, so IsModalUp reads the new
    // state and the toolbar follows the frame.
    const LRESULT result = DefaultProcessing();
    UpdateToolBarEnabled();
    return result;
}

void TovoWindow::EnableExitButton(bool enable) {
    if (toolBar_ && toolBar_->GetHandle()) {
        if (HWND exit = toolBar_->GetDlgItem(CM_EXIT)) ::EnableWindow(exit, enable);
    }
}

// --- commands ---

void TovoWindow::CmPrinterSetup() {
    // Lives until the method returns, and so covers the whole time the set-up dialog is open.
    ZorvApplication::ModalScope modal;
    if (printer_) printer_->Setup(this);
}

void TovoWindow::CmHelpIndex() { CallWinHelp(GetHandle(), helpFile_.c_str(), HELP_CONTEXT, kMainHelpContext); }

// HELP_INDEX has the same value as HELP_CONTENTS, so WinHelp opens the contents topic; CmHelpIndex
// above asks for a topic by its context number instead.
void TovoWindow::CmHelpContents() { CallWinHelp(GetHandle(), helpFile_.c_str(), HELP_INDEX, 0); }

void TovoWindow::CmHelpOnHelp() { CallWinHelp(GetHandle(), helpFile_.c_str(), HELP_HELPONHELP, 0); }

void TovoWindow::CmManual() {
    // The file name is appended with no separator, so the program directory has to end in one.
    const std::string manual = std::string(app_.GetProgramDirectory()) + kManualFile;
    CallWinHelp(GetHandle(), manual.c_str(), HELP_INDEX, 0);
}

void TovoWindow::CmMonitor() {
    // SendMessageA waits until the other window has handled the message, and the frame is held up
    // for that long. With no such window the command does nothing.
    if (HWND monitor = FindWindowA(kMonitorWindowClass, nullptr)) ::SendMessageA(monitor, kMonitorShowMessage, 0, 0);
}

void TovoWindow::CmAbout() {
    // The dialog gets the engine handle only once the engine is initialised, otherwise null.
    AboutDialog about(this, engineInitialised_ ? handle_ : nullptr);
    if (about.Execute() == 0) ShowErrorId(IDS_CANNOT_CREATE_WINDOW, Text(IDS_ABOUT).c_str());
}

void TovoWindow::CmCustomerHelp() {
    ZorvAboutHelpDialog help(this, IDD_CUSTOMER_HELP, kCustomerHelpTop);
    // The dialog runs only if its text can be opened; otherwise a message box says there is none.
    if (help.CanOpenText()) {
        if (help.Execute() == 0) ShowErrorId(IDS_CANNOT_CREATE_WINDOW, Text(IDS_CUSTOMER_HELP).c_str());
        return;
    }
    const std::string caption = Text(IDS_CUSTOMER_HELP);
    const std::string text = Text(IDS_NO_CUSTOMER_TEXT);
    app_.ShowMessageBox(caption.c_str(), text.c_str(), kExclamationBox, this, false);
}

bool TovoWindow::HandleMessage(const owl::Message& m, LRESULT& result) {
    // Each command needs its entry here to reach its method. The scan-list and monitor commands
    // have a second entry that decides whether they are enabled, and CM_HELP_CONTEXT_ONE shares
    // CmHelpIndex.
    static constexpr owl::Response table[] = {
        owl::On<WM_GETMINMAXINFO, &TovoWindow::EvGetMinMaxInfo>(),
        owl::On<WM_SYSCOMMAND, &TovoWindow::EvSysCommand>(),
        owl::On<WM_SETFOCUS, &TovoWindow::EvSetFocus>(),
        owl::On<WM_WINDOWPOSCHANGED, &TovoWindow::EvWindowPosChanged>(),
        owl::On<WM_ENABLE, &TovoWindow::EvEnable>(),
        owl::On<WM_DESTROY, &TovoWindow::EvDestroy>(),
        owl::On<kStartupMessage, &TovoWindow::EvStartup>(),
        owl::On<AV_NOTIFY_MESSAGE, &TovoWindow::EvAvNotifyMessage>(),
        owl::Command<CM_LOAD_OPTIONS, &TovoWindow::CmLoadOptions>(),
        owl::Command<CM_SAVE_OPTIONS, &TovoWindow::CmSaveOptions>(),
        owl::Command<CM_LOAD_SCAN_LIST, &TovoWindow::CmLoadScanList>(),
        owl::CommandEnable<CM_LOAD_SCAN_LIST, &TovoWindow::CeScanListCommands>(),
        owl::Command<CM_SAVE_SCAN_LIST, &TovoWindow::CmSaveScanList>(),
        owl::CommandEnable<CM_SAVE_SCAN_LIST, &TovoWindow::CeScanListCommands>(),
        owl::Command<CM_PRINTER_SETUP, &TovoWindow::CmPrinterSetup>(),
        owl::Command<CM_EXIT, &TovoWindow::CmExit>(),
        owl::Command<CM_NEW_SCAN, &TovoWindow::CmNewScan>(),
        owl::Command<CM_VIRUS_LIST, &TovoWindow::CmVirusList>(),
        owl::Command<CM_OPTIONS, &TovoWindow::CmOptions>(),
        owl::Command<CM_SCHEDULER, &TovoWindow::CmScheduler>(),
        owl::Command<CM_INTERNET, &TovoWindow::CmInternet>(),
        owl::Command<CM_UPDATES, &TovoWindow::CmUpdates>(),
        owl::Command<CM_ABOUT, &TovoWindow::CmAbout>(),
        owl::Command<CM_HELP_INDEX, &TovoWindow::CmHelpIndex>(),
        owl::Command<CM_HELP_CONTENTS, &TovoWindow::CmHelpContents>(),
        owl::Command<CM_HELP_ON_HELP, &TovoWindow::CmHelpOnHelp>(),
        owl::Command<CM_CUSTOMER_HELP, &TovoWindow::CmCustomerHelp>(),
        owl::Command<CM_MONITOR, &TovoWindow::CmMonitor>(),
        owl::CommandEnable<CM_MONITOR, &TovoWindow::CeMonitor>(),
        owl::Command<CM_MANUAL, &TovoWindow::CmManual>(),
        owl::Command<CM_HELP_CONTEXT_ONE, &TovoWindow::CmHelpIndex>(),
    };
    // The base class sees a message only when the table has not handled it.
    return owl::Dispatch(*this, table, m, result) || owl::DecoratedMDIFrame::HandleMessage(m, result);
}

}  // namespace av
