#include "guardmon_window.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "about_dialog.h"
#include "application.h"
#include "guardmon_program.h"
#include "platform_code.h"
#include "product_name.h"
#include "resource.h"
#include "server_update_win32.h"
#include "startup_dialogs.h"
#include "status_lines.h"
#include "text_format.h"
#include "win32_helpers.h"

namespace guardmon {

namespace {

// Posted to itself at the end of the set-up: the driver start runs once
// the window exists.
constexpr UINT kDriverStartMessage = WM_APP + 1;
// Posted by the wait on the driver's process when it has ended.
constexpr UINT kDriverGoneMessage = WM_APP + 2;
// The driver program of the installation, started from guardmon's folder
// when no driver answers, and how long its pipe is waited for.
constexpr const char* kDriverProgram = "guarddrv.exe";
constexpr unsigned kDriverStartWaitMs = 5000;
constexpr UINT kAvNotifyMessage = AV_NOTIFY_MESSAGE;
constexpr UINT kTrayIconId = 0;
constexpr UINT kSoundTimer = 1;
constexpr int kLines = 11;          // the client height in status-line heights
constexpr int kMinWidthChars = 30;  // minimum tracking size, system-font characters
constexpr int kMinHeightChars = 13;
constexpr double kStartWidthChars = 37.5;
constexpr double kStartHeightChars = 19.5;
constexpr int kButtonRow = 9;      // the buttons' row, in line heights
constexpr int kPathLine = 2;       // the status line with the last object
constexpr int kMarginDivisor = 8;  // margins: LOGPIXELSX / 8
constexpr COLORREF kTextOn = RGB(0, 0, 0);
constexpr COLORREF kTextOff = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kPanelFill = RGB(0xC0, 0xC0, 0xC0);
constexpr UINT kDriverFormatMax = 1;
constexpr const char* kUpdaterName = "FETCHUPD.EXE";

void DrawSunkenPanel(HDC dc, const RECT& r) {
    HBRUSH fill = CreateSolidBrush(kPanelFill);
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    MoveToEx(dc, r.right - 1, r.top, nullptr);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left - 1, r.bottom - 1);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(fill);
}

SIZE SystemFontCell() {
    SIZE cell = {8, 16};
    HDC dc = GetDC(nullptr);
    if (!dc) return cell;
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRICA tm;
    if (GetTextMetricsA(dc, &tm)) cell = {tm.tmMaxCharWidth, tm.tmHeight};
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return cell;
}

// The screen less the taskbar (the whole screen when the system cannot say).
RECT WorkArea() {
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

}  // namespace

GuardmonWindow::GuardmonWindow(const char* title) : owl::FrameWindow(nullptr, title) {
    const SIZE cell = SystemFontCell();
    // Sized by the system font, but never beyond the work area (a 1024 x 768
    // screen with large fonts), and centred in it.
    const RECT work = WorkArea();
    const int workW = work.right - work.left, workH = work.bottom - work.top;
    int w = int(kStartWidthChars * cell.cx), h = int(kStartHeightChars * cell.cy);
    if (w > workW) w = workW;
    if (h > workH) h = workH;
    // Made at its centred place and not yet minimised: the application's
    // first show (SW_SHOWMINNOACTIVE) minimises it into the tray at once.
    // A window made minimised never had its normal place: Wine keeps its
    // icon's rectangle off the screen (-32000, -32000) as the place a
    // restore returns to, and its X11 driver makes the window there and
    // does not move a minimised window, so a restore from the tray drew it
    // nowhere.
    Attr().style = WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX;
    Attr().x = work.left + (workW - w) / 2;
    Attr().y = work.top + (workH - h) / 2;
    Attr().w = w;
    Attr().h = h;
    AssignMenu(IDM_WINDOW_MENU);
}

GuardmonWindow::~GuardmonWindow() {
    ReleaseDriver();
    if (background_) DeleteObject(background_);
    if (backgroundBitmap_) DeleteObject(backgroundBitmap_);
}

const char* GuardmonWindow::GetClassName() {
    return kWindowClass;
}

void GuardmonWindow::GetWindowClass(WNDCLASSEXA& wc) {
    owl::FrameWindow::GetWindowClass(wc);
    wc.hIcon = LoadIconA(Instance(), "AAA");
    backgroundBitmap_ = LoadBitmapA(Instance(), "HATCHGRAYBMP");
    if (backgroundBitmap_) background_ = CreatePatternBrush(backgroundBitmap_);
    wc.hbrBackground = background_ ? background_ : HBRUSH(GetStockObject(LTGRAY_BRUSH));
}

bool GuardmonWindow::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<WM_SIZE, &GuardmonWindow::EvSize>(),
        owl::On<WM_GETMINMAXINFO, &GuardmonWindow::EvGetMinMaxInfo>(),
        owl::On<WM_QUERYENDSESSION, &GuardmonWindow::EvQueryEndSession>(),
        owl::On<WM_ENDSESSION, &GuardmonWindow::EvEndSession>(),
        owl::On<WM_TIMER, &GuardmonWindow::EvTimer>(),
        owl::On<kCloseMessage, &GuardmonWindow::EvCloseMessage>(),
        owl::On<kDriverDetectionMessage, &GuardmonWindow::EvDriverDetection>(),
        owl::On<kAvNotifyMessage, &GuardmonWindow::EvAvNotify>(),
        owl::On<kTrayMessage, &GuardmonWindow::EvTray>(),
        owl::On<kDriverStartMessage, &GuardmonWindow::EvDriverStart>(),
        owl::On<kDriverGoneMessage, &GuardmonWindow::EvDriverGone>(),
        owl::Command<CM_ABOUT, &GuardmonWindow::CmAbout>(),
        owl::Command<CM_CUSTOMER_HELP, &GuardmonWindow::CmCustomerHelp>(),
        owl::Command<CM_UPDATES, &GuardmonWindow::CmUpdates>(),
        owl::Command<CM_SWITCH_BUTTON, &GuardmonWindow::CmSwitchButton>(),
        owl::Command<CM_SWITCH_TRAY, &GuardmonWindow::CmSwitchTray>(),
        owl::Command<CM_PROPERTIES, &GuardmonWindow::CmProperties>(),
        owl::Command<CM_RESTORE, &GuardmonWindow::CmRestore>(),
        owl::Command<CM_TERMINATE, &GuardmonWindow::CmTerminate>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::FrameWindow::HandleMessage(m, result);
}

void GuardmonWindow::SetupWindow() {
    owl::FrameWindow::SetupWindow();
    HDC dc = GetDC(GetHandle());
    if (dc) {
        margin_ = GetDeviceCaps(dc, LOGPIXELSX) / kMarginDivisor;
        ReleaseDC(GetHandle(), dc);
    }
    const RECT client = GetClientRect();
    lineHeight_ = (client.bottom - client.top) / kLines;
    popupMenu_ = LoadMenuA(Instance(), MAKEINTRESOURCEA(IDM_TRAY_MENU));
    MakeButtons();
    setUp_ = true;

    config_.Load(TheProgram().productName);
    host_ = std::make_unique<Win32DetectionHost>(GetHandle(), driver_);
    handler_ = std::make_unique<mon::DetectionHandler>(*host_);

    // Without its progress box the memory scan does not run, and the rest
    // of the set-up is left out with it.
    if (ScanMemoryAtStart()) RunServerUpdate();

    // The creation step: the title, and the focus back to the window that
    // was active when the program started.
    SetCaption(TheProgram().title);
    if (::IsWindow(TheProgram().activeAtStart)) SetForegroundWindow(TheProgram().activeAtStart);
    PostMessage(kDriverStartMessage);
}

void GuardmonWindow::MakeButtons() {
    MonitorStrings strings;
    struct Made {
        HWND* button;
        int text;
    } buttons[] = {{&disableButton_, IDS_DISABLE_BUTTON}, {&enableButton_, IDS_ENABLE_BUTTON}};
    HDC dc = GetDC(GetHandle());
    HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    for (const Made& b : buttons) {
        const char* text = strings.Text(b.text);
        SIZE size = {0, 0};
        if (dc && text) {
            HGDIOBJ old = SelectObject(dc, font);
            GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
            SelectObject(dc, old);
        }
        *b.button = CreateWindowA("BUTTON", text ? text : "", WS_CHILD | BS_PUSHBUTTON, 0, 0, size.cx + 4 * margin_,
                                  size.cy + 4 * margin_, GetHandle(),
                                  reinterpret_cast<HMENU>(UINT_PTR(CM_SWITCH_BUTTON)), Instance(), nullptr);
        if (*b.button) ::SendMessageA(*b.button, WM_SETFONT, WPARAM(font), FALSE);
    }
    if (dc) ReleaseDC(GetHandle(), dc);
}

void GuardmonWindow::PlaceButtons() {
    const RECT client = GetClientRect();
    for (HWND b : {disableButton_, enableButton_}) {
        if (!b) continue;
        RECT r;
        ::GetWindowRect(b, &r);
        const int w = r.right - r.left, h = r.bottom - r.top;
        // In its row, but never below the window's bottom edge.
        int y = kButtonRow * lineHeight_;
        if (y + h > client.bottom) y = std::max(0, int(client.bottom) - h);
        SetWindowPos(b, nullptr, (client.right - w) / 2, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (disableButton_) ::ShowWindow(disableButton_, disabled_ ? SW_HIDE : SW_SHOW);
    if (enableButton_) ::ShowWindow(enableButton_, disabled_ ? SW_SHOW : SW_HIDE);
}

bool GuardmonWindow::ScanMemoryAtStart() {
    Program& p = TheProgram();
    progress_ = new ProcessBarDialog(this);
    if (!progress_->Create()) {
        delete progress_;
        progress_ = nullptr;
        return false;
    }
    progress_->Show(SW_SHOW);
    const std::string dir = DataDirectory();
    p.engine._DllAvDllSetWindowHandle(p.handle, AvWindow(GetHandle()), dir.c_str());
    ApplyPreCure(AV_ACTION_ASK);
    p.engine._DllAvDllEnableDisableMessages(p.handle, 1);
    scanningMemory_ = true;
    p.engine._DllAvScanMemory(p.handle);
    scanningMemory_ = false;
    ApplyPreCure(AV_ACTION_LEAVE);
    progress_->Destroy();
    delete progress_;
    progress_ = nullptr;
    p.engine._DllAvDllSetWindowHandle(p.handle, AvWindow(0), dir.c_str());
    return true;
}

void GuardmonWindow::RunServerUpdate() {
    if (!av::IsServerUpdateConfigured()) return;
    WaitBox* box = nullptr;
    if (const char* text = LoadMonitorString(IDS_UPDATE_WAIT)) {
        box = new WaitBox(this, text);
        if (box->Create()) box->Show(SW_SHOW);
    }
    const int result = av::InstallServerUpdate();
    if (box) {
        if (box->GetHandle()) box->Destroy();
        delete box;
    }
    // Its box comes after the driver start.
    TheProgram().serverUpdateResult = result;
}

LRESULT GuardmonWindow::EvDriverStart(WPARAM, LPARAM) {
    const bool connected = ConnectDriver() != 0;
    ShowStartNotices();
    if (!connected) DriverFailed();
    return 0;
}

void GuardmonWindow::ShowStartNotices() {
    Program& p = TheProgram();
    struct Notice {
        bool due;
        int text;
        const char* caption;
        UINT icon = MB_ICONEXCLAMATION;
    } const notices[] = {
        {p.dataUpdateRefused, IDS_DATA_UPDATE_REFUSED, "Update"},
        {p.dataTrialBlocked, IDS_DATA_TRIAL_BLOCKED, "Update"},
        {p.updateWaits, IDS_UPDATE_WAITS, "Update"},
        // Which pair is in force: the new one, or the old one still in a
        // running program (that text says the update is in, too).
        {p.updateInstalled && !p.previousHeld, IDS_UPDATE_INSTALLED, "Update", MB_ICONINFORMATION},
        {p.previousHeld, IDS_UPDATE_PREVIOUS_HELD, "Update"},
        {p.serverUpdateResult == -1, IDS_UPDATE_FAILED, "Update"},
        {p.serverUpdateResult == 1, IDS_UPDATE_RESTART, "update"},
    };
    p.dataUpdateRefused = p.dataTrialBlocked = p.updateWaits = p.previousHeld = p.updateInstalled = false;
    p.serverUpdateResult = 2;
    for (const Notice& n : notices) {
        if (!n.due) continue;
        if (const char* t = LoadMonitorString(n.text)) {
            const std::string text = t;  // the string buffer is shared
            ::MessageBoxA(nullptr, text.c_str(), n.caption, MB_OK | n.icon);
        }
    }
}

namespace {

// Starts the driver program of guardmon's folder; false when there is none.
bool StartDriverProgram() {
    std::string path = TheProgram().directory;
    path += kDriverProgram;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    std::string cmd = "\"" + path + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(path.c_str(), &cmd[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        TheProgram().directory, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return av::WaitForMonitorStandin(kDriverStartWaitMs);
}

void CALLBACK DriverProcessEnded(PVOID window, BOOLEAN) {
    // Only a message: the window's thread may be in a modal box.
    PostMessageA(static_cast<HWND>(window), kDriverGoneMessage, 0, 0);
}

}  // namespace

void GuardmonWindow::WatchDriverProcess() {
    StopWatchingDriverProcess();
    if (!driver_.standin) return;
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(static_cast<HANDLE>(driver_.handle), &pid) || !pid) return;
    driverProcess_ = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!driverProcess_) return;
    if (!RegisterWaitForSingleObject(&driverWait_, driverProcess_, DriverProcessEnded, GetHandle(), INFINITE,
                                     WT_EXECUTEONLYONCE)) {
        driverWait_ = nullptr;
        CloseHandle(driverProcess_);
        driverProcess_ = nullptr;
    }
}

void GuardmonWindow::StopWatchingDriverProcess() {
    if (driverWait_) UnregisterWait(driverWait_);
    driverWait_ = nullptr;
    if (driverProcess_) CloseHandle(driverProcess_);
    driverProcess_ = nullptr;
}

LRESULT GuardmonWindow::EvDriverGone(WPARAM, LPARAM) {
    if (!driverWait_) return 0;  // released meanwhile
    StopWatchingDriverProcess();
    // The driver died: its registration, options and pauses died with it.
    av::CloseMonitorDriver(driver_);
    if (!ConnectDriver()) DriverFailed();
    return 0;
}

int GuardmonWindow::ConnectDriver() {
    av::DriverVersionBlock versions;
    uint32_t status = 0;
    if (!av::OpenMonitorDriver(driver_) && StartDriverProgram()) av::OpenMonitorDriver(driver_);
    if (av::IsMonitorDriverOpen(driver_)) status = av::DriverGetVersions(driver_, versions);
    if (status != av::kDriverStatusOk) return 0;
    if (versions.format > kDriverFormatMax) {
        badDriverVersion_ = true;
        return 0;
    }
    if (av::DriverRegister(driver_, reinterpret_cast<uintptr_t>(GetHandle())) != av::kDriverStatusOk) return 0;
    SendDriverOptions(driver_, config_.config);
    // The user's switch is one pause of the driver's count.
    if (disabled_) av::DriverPause(driver_);
    WatchDriverProcess();
    return 1;
}

void GuardmonWindow::DriverFailed() {
    const int text = badDriverVersion_ ? IDS_BAD_DRIVER : IDS_NO_DRIVER;
    if (const char* t = LoadMonitorString(text)) ::MessageBoxA(GetHandle(), t, kApplicationName, MB_OK);
    // Not a shutdown of Windows: no diskette question. The program lets go
    // of the driver itself and closes without asking.
    TheProgram().forcedClose = true;
    ReleaseDriver();
    CloseWindow();
}

void GuardmonWindow::ReleaseDriver() {
    StopWatchingDriverProcess();
    if (!av::IsMonitorDriverOpen(driver_)) return;
    // The switch's pause is given back: the driver's count is shared with
    // the desktop and outlives this registration.
    if (disabled_) av::DriverResume(driver_);
    av::DriverRelease(driver_);
    av::CloseMonitorDriver(driver_);
}

void GuardmonWindow::EvSize(UINT sizeType, SIZE clientSize) {
    SetCaption(TheProgram().title);
    if (sizeType == SIZE_RESTORED) {
        ::ShowWindow(GetHandle(), SW_SHOWNORMAL);
        SetForegroundWindow(GetHandle());
        RemoveTrayIcon();
    } else if (sizeType == SIZE_MINIMIZED) {
        AddTrayIcon();
        // Without an icon in the notification area the minimised window
        // stays on the taskbar, the one way back to it.
        if (tray_.cbSize != 0) ::ShowWindow(GetHandle(), SW_HIDE);
    }
    if (sizeType != SIZE_MINIMIZED) lineHeight_ = clientSize.cy / kLines;
    PlaceButtons();
    Invalidate();
}

void GuardmonWindow::EvGetMinMaxInfo(MINMAXINFO& info) {
    const SIZE cell = SystemFontCell();
    const RECT work = WorkArea();
    info.ptMinTrackSize.x = std::min<LONG>(kMinWidthChars * cell.cx, work.right - work.left);
    info.ptMinTrackSize.y = std::min<LONG>(kMinHeightChars * cell.cy, work.bottom - work.top);
}

bool GuardmonWindow::EvQueryEndSession() {
    Program& p = TheProgram();
    if (config_.config.checkFloppy == 1) {
        const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
        bool diskette = false;
        for (const char* drive : {"A:\\", "B:\\"}) {
            DWORD a, b, c, d;
            if (GetDriveTypeA(drive) == DRIVE_REMOVABLE && GetDiskFreeSpaceA(drive, &a, &b, &c, &d)) {
                diskette = true;
                break;
            }
        }
        SetErrorMode(oldMode);
        if (diskette) {
            const std::string text = mon::FormatText(LoadMonitorString(IDS_DISKETTE), {p.productName});
            if (!text.empty())
                ::MessageBoxA(GetHandle(), text.c_str(), p.title, MB_OK | MB_SYSTEMMODAL | MB_ICONEXCLAMATION);
        }
    }
    p.forcedClose = true;
    ReleaseDriver();
    return true;
}

void GuardmonWindow::EvEndSession(bool ending) {
    if (ending) return;
    // The shutdown was cancelled: the monitor goes on as before, registered
    // again with the user's choice of on or off, and closing asks again.
    // Only a query before it released the driver; without one the
    // registration and the switch's pause still hold, and a second pause
    // would outlast the switch.
    TheProgram().forcedClose = false;
    if (av::IsMonitorDriverOpen(driver_)) return;
    if (!ConnectDriver()) DriverFailed();
}

void GuardmonWindow::EvTimer(UINT id) {
    if (id != kSoundTimer) return;
    KillTimer(kSoundTimer);
    SoundArm();
}

LRESULT GuardmonWindow::EvCloseMessage(WPARAM, LPARAM) {
    TheProgram().forcedClose = true;
    CloseWindow();
    return 0;
}

LRESULT GuardmonWindow::EvDriverDetection(WPARAM, LPARAM block) {
    ProcessMemory memory;
    mon::DetectionRecord record;
    uint8_t flags = 0;
    const uint64_t address = uint64_t(uintptr_t(block));
    const mon::BlockCopy copy = mon::ReadDetectionBlock(memory, address, unsigned(sizeof(void*)), record, &flags);
    if (copy != mon::BlockCopy::kCopied) return 0;
    const uint32_t mode = config_.config.howToHandle;
    // The same event while its prompt or result box is open: not taken, so
    // the driver brings it again once that handling is over.
    const bool busy = handler_ && handler_->BusyWith(record, mode);
    mon::MarkDetectionBlock(memory, address, busy ? av::kDetectionBusy : av::kDetectionTaken);
    if (!busy && handler_) handler_->Handle(record, mode, (flags & av::kDetectionAgain) != 0);
    return 0;
}

LRESULT GuardmonWindow::EvAvNotify(WPARAM code, LPARAM handle) {
    Program& p = TheProgram();
    AvBuffer* buffer = reinterpret_cast<AvBuffer*>(handle);
    if (!scanningMemory_ || buffer != p.handle) return 0;
    const AvUPtr value = p.engine._DllAvDllGetExtraLParam(buffer);
    if (code == AvNotifyMemoryProgress) {
        if (progress_) {
            progress_->SetPosition(unsigned(value));
            if (owl::Application* app = GetApplication()) app->PumpWaitingMessages();
        }
        return 0;
    }
    if (code == AvNotifyAskAction) {
        VirusInMemoryDialog dialog(this, p.engine._DllAvDllGetVirusName(buffer), p.engine._DllAvGetVirusFlags(buffer));
        return dialog.Execute() == 1 ? AV_ACTION_REPAIR : AV_ACTION_LEAVE;
    }
    return 0;
}

LRESULT GuardmonWindow::EvTray(WPARAM, LPARAM mouseMessage) {
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        RemoveTrayIcon();
        ::ShowWindow(GetHandle(), SW_SHOWNORMAL);
        SetForegroundWindow(GetHandle());
        return 1;
    }
    if (mouseMessage == WM_RBUTTONUP) {
        if (!popupMenu_) return 1;
        const char* text = LoadMonitorString(disabled_ ? IDS_TRAY_ENABLE : IDS_TRAY_DISABLE);
        if (text) ModifyMenuA(popupMenu_, CM_SWITCH_TRAY, MF_BYCOMMAND | MF_STRING, CM_SWITCH_TRAY, text);
        POINT at;
        GetCursorPos(&at);
        SetForegroundWindow(GetHandle());
        TrackPopupMenu(GetSubMenu(popupMenu_, 0), TPM_RIGHTBUTTON, at.x, at.y, 0, GetHandle(), nullptr);
        PostMessage(WM_USER);
        return 1;
    }
    return 0;
}

void GuardmonWindow::ToggleMonitoring() {
    if (disabled_) {
        disabled_ = false;
        av::DriverResume(driver_);
        SoundArm();
    } else {
        disabled_ = true;
        av::DriverPause(driver_);
        SoundDisarm();
    }
    PlaceButtons();
    HWND shown = disabled_ ? enableButton_ : disableButton_;
    if (shown) ::SetFocus(shown);
    Invalidate();
}

void GuardmonWindow::AddTrayIcon() {
    if (!mon::PlatformHasTray(av::GetWindowsPlatform())) return;
    const char* status = LoadMonitorString(disabled_ ? IDS_TIP_DISABLED : IDS_TIP_ENABLED);
    const std::string tip = mon::BuildTrayTip(TheProgram().title, status ? status : "");
    NOTIFYICONDATAA data = {};
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = GetHandle();
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = LoadIconA(Instance(), disabled_ ? "NoTaskIcon" : "TaskIcon");
    mon::CopyText(data.szTip, sizeof data.szTip, tip.c_str());
    if (Shell_NotifyIconA(NIM_ADD, &data)) tray_ = data;
}

void GuardmonWindow::RemoveTrayIcon() {
    if (tray_.cbSize == 0) return;
    Shell_NotifyIconA(NIM_DELETE, &tray_);
    tray_.cbSize = 0;
}

void GuardmonWindow::Paint(HDC dc, bool, const RECT&) {
    if (!setUp_) return;
    if (skipNextPaint_) {
        skipNextPaint_ = false;
        return;
    }
    if (!handler_) return;
    MonitorStrings strings;
    const mon::StatusLines lines = mon::FormatStatusLines(strings, *handler_);
    const RECT client = GetClientRect();
    const int h = lineHeight_, m = margin_;
    SetTextColor(dc, disabled_ ? kTextOff : kTextOn);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    for (int i = 0; i < 4; ++i) {
        const RECT panel = {m, (2 * i + 1) * h, client.right - m, (2 * i + 2) * h};
        DrawSunkenPanel(dc, panel);
        RECT text = {2 * m, panel.top, client.right - 2 * m, panel.bottom};
        // A path too long for its line keeps its file name.
        const UINT ellipsis = i == kPathLine ? DT_PATH_ELLIPSIS : DT_END_ELLIPSIS;
        DrawTextA(dc, lines.line[i].c_str(), int(lines.line[i].size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | ellipsis);
    }
    SelectObject(dc, oldFont);
    // The focus goes to the window itself, unless another window of the
    // program (a prompt) is the active one.
    if (GetActiveWindow() == GetHandle()) ::SetFocus(GetHandle());
}

bool GuardmonWindow::CanClose() {
    Program& p = TheProgram();
    bool close = GetProfileIntA("AV", "TarvineClose", 0) == 1 || p.forcedClose;
    if (!close) {
        CloseDialog dialog(this);
        dialog.Execute();
        close = p.closeConfirmed;
    }
    if (!close) return false;
    RemoveTrayIcon();
    if (popupMenu_) DestroyMenu(popupMenu_);
    popupMenu_ = nullptr;
    p.started = true;
    ReleaseDriver();
    return true;
}

void GuardmonWindow::CmAbout() {
    RunAboutBox(this, driver_);
}

void GuardmonWindow::CmCustomerHelp() {
    RunCustomerHelp(this, kMainWindowHelpTop);
}

void GuardmonWindow::CmUpdates() {
    const std::string path = std::string(TheProgram().directory) + kUpdaterName;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const std::string text = "<" + path + "> not found";
        ::MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (IsWindowVisible(GetHandle())) skipNextPaint_ = true;
    // The program is named apart from its command line, so a directory with
    // blanks cannot make the system run another program.
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, TheProgram().directory, &si,
                       &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

void GuardmonWindow::CmSwitchButton() {
    ToggleMonitoring();
}

void GuardmonWindow::CmSwitchTray() {
    ToggleMonitoring();
    RemoveTrayIcon();
    AddTrayIcon();
    // The icon could not come back: the hidden window shows on the taskbar.
    if (tray_.cbSize == 0 && !::IsWindowVisible(GetHandle())) ::ShowWindow(GetHandle(), SW_SHOWMINNOACTIVE);
}

void GuardmonWindow::CmProperties() {
    RunPropertySheet(this, driver_, config_);
}

void GuardmonWindow::CmRestore() {
    RemoveTrayIcon();
    ::ShowWindow(GetHandle(), SW_RESTORE);
    SetForegroundWindow(GetHandle());
}

void GuardmonWindow::CmTerminate() {
    CloseWindow();
}

}  // namespace guardmon
