/*
 * Lays out a band of buttons and passes their commands on to frame_, which does the real work.
 * HandleMessage routes messages through a table before the base class sees them; PlaceInFrame
 * moves the window, and a resulting size change reaches EvSize, which arranges the buttons. Help
 * is the one command decided here, and it uses up the help target that the frame holds.
 */
#include "tool_bar.h"

#include "help.h"
#include "resource.h"
#include "tovo_window.h"

namespace av {

namespace {

constexpr int kBandHeight = 50;
constexpr int kButtonWidth = 63;
constexpr int kButtonHeight = 39;
constexpr int kButtonTop = 5;
// Measured from left edge to left edge: a 63 pixel button and a 5 pixel gap.
constexpr int kButtonStep = 68;
constexpr UINT kSysCommandMask = 0xFFF0;
constexpr ULONG_PTR kMainHelpContext = 1;
constexpr ULONG_PTR kSchedulerHelpContext = 34;
constexpr char kSchedulerTitle[] = "Scheduler";


}  // namespace

ToolBar::ToolBar(owl::Window* parent, owl::ResId resource, TovoWindow& frame)
    : TovoDialog(parent, resource), frame_(frame) {
    ModifyStyle(WS_SYSMENU, 0);
}

void ToolBar::SetupWindow() {
    TovoDialog::SetupWindow();
    PlaceInFrame();
}

void ToolBar::PlaceInFrame() {
    if (!GetHandle() || !frame_.GetHandle()) return;
    RECT area = frame_.GetClientRect();
    POINT origin{0, 0};
    // A popup is positioned in screen coordinates, so the client area's corner has to be converted
    // first.
    ClientToScreen(frame_.GetHandle(), &origin);
    MoveWindow(origin.x, origin.y, area.right - area.left, kBandHeight, true);
}

bool ToolBar::TakeJustCreated() {
    // Reading uses the flag up: a second call returns false until SetJustCreated is called again.
    const bool was = justCreated_;
    justCreated_ = false;
    return was;
}

void ToolBar::EvSize(UINT sizeType, SIZE clientSize) {
    ModifyStyle(0, WS_CLIPCHILDREN);
    RECT r = GetClientRect();
    auto place = [this](int id, int x, int y, int w, int h) {
        if (HWND control = GetDlgItem(id)) ::MoveWindow(control, x, y, w, h, TRUE);
    };
    place(IDC_TOOLBAR_FRAME, r.left + 1, r.top, r.right - 1, kBandHeight);
    const int x = r.left + 5;
    const int y = r.top + kButtonTop;
    place(CM_NEW_SCAN, x, y, kButtonWidth, kButtonHeight);
    place(CM_VIRUS_LIST, x + kButtonStep, y, kButtonWidth, kButtonHeight);
    place(CM_INTERNET, x + 2 * kButtonStep, y, kButtonWidth, kButtonHeight);
    const int schedulerX = x + 3 * kButtonStep;
    place(CM_SCHEDULER, schedulerX, y, kButtonWidth, kButtonHeight);
    // Halfway between Scheduler and Help, by their left edges. In a client area 640 wide,
    // Scheduler is at 209 and Help at 504, so Options lands at (209 + 504) / 2 = 356.
    place(CM_OPTIONS, (schedulerX + r.right - 2 * kButtonStep) / 2, y, kButtonWidth, kButtonHeight);
    place(CM_EXIT, r.right - kButtonStep, y, kButtonWidth, kButtonHeight);
    place(IDC_HELP_BUTTON, r.right - 2 * kButtonStep, y, kButtonWidth, kButtonHeight);
    ZorvDialog::EvSize(sizeType, clientSize);
    Invalidate(true);
}

LRESULT ToolBar::EvCommand(UINT id, HWND control, UINT notifyCode) {
    // Dialog keyboard handling turns Enter into IDOK and Esc into IDCANCEL; returning here keeps
    // both from any base class handler.
    if (id == IDOK || id == IDCANCEL) return 0;
    if (frame_.IsModalUp()) return 0;  // nothing acts behind a modal window
    return TovoDialog::EvCommand(id, control, notifyCode);
}

void ToolBar::CmNewScan() { frame_.CmNewScan(); }
void ToolBar::CmOptions() { frame_.CmOptions(); }
void ToolBar::CmVirusList() { frame_.CmVirusList(); }
void ToolBar::CmInternet() { frame_.CmInternet(); }
void ToolBar::CmScheduler() { frame_.CmScheduler(); }

void ToolBar::CmExit() { frame_.CmExit(); }

void ToolBar::CmHelp() {
    if (HWND target = frame_.GetHelpTarget()) {
        ::SendMessageA(target, WM_COMMAND, IDC_HELP_BUTTON, 0);
    } else {
        // The scheduler is recognised by its window title alone, so kSchedulerTitle has to match
        // that title exactly.
        const ULONG_PTR context = FindWindowA(nullptr, kSchedulerTitle) ? kSchedulerHelpContext : kMainHelpContext;
        CallWinHelp(GetHandle(), frame_.GetHelpFile(), HELP_CONTEXT, context);
    }
    frame_.SetHelpTarget(nullptr);
}

void ToolBar::EvSysCommand(UINT command, POINT point) {
    // Windows uses the low four bits itself: 0xF063 masks to 0xF060, SC_CLOSE. The unmasked
    // command is what gets passed on.
    const UINT code = command & kSysCommandMask;
    if (code == SC_CLOSE) {
        frame_.EvSysCommand(command, point);
    } else if (code == SC_KEYMENU) {
        frame_.SetFocus();
        ::SendMessageA(frame_.GetHandle(), WM_SYSCOMMAND, command, MAKELPARAM(point.x, point.y));
    } else {
        ZorvDialog::EvSysCommand(command, point);
    }
}

void ToolBar::EvRButtonDown(UINT, POINT) { DefaultProcessing(); }

void ToolBar::EvDestroy() {
    // The frame is told while the band's window handle is still valid.
    frame_.ToolBarDestroyed();
    DefaultProcessing();
}

bool ToolBar::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<WM_SIZE, &ToolBar::EvSize>(),
        owl::On<WM_SYSCOMMAND, &ToolBar::EvSysCommand>(),
        owl::On<WM_RBUTTONDOWN, &ToolBar::EvRButtonDown>(),
        owl::On<WM_DESTROY, &ToolBar::EvDestroy>(),
        owl::Command<CM_NEW_SCAN, &ToolBar::CmNewScan>(),
        owl::Command<CM_EXIT, &ToolBar::CmExit>(),
        owl::Command<IDC_CLOSE_BUTTON, &ToolBar::CmExit>(),
        owl::Command<IDC_HELP_BUTTON, &ToolBar::CmHelp>(),
        owl::Command<CM_VIRUS_LIST, &ToolBar::CmVirusList>(),
        owl::Command<CM_INTERNET, &ToolBar::CmInternet>(),
        owl::Command<CM_SCHEDULER, &ToolBar::CmScheduler>(),
        owl::Command<CM_OPTIONS, &ToolBar::CmOptions>(),
    };
    return owl::Dispatch(*this, table, m, result) || TovoDialog::HandleMessage(m, result);
}

}  // namespace av
