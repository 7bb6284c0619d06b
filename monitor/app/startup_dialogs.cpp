/*
 * Shows the small boxes the monitor opens at start and on closing. StartupDialog gives its
 * descendants their background and screen position; their SetupWindow overrides run its version
 * first and then fill their own controls through the window handle. Button commands go through
 * static response tables, and a message no entry takes falls through to the base class. A font
 * made during setup belongs to the dialog object and is deleted in its destructor.
 */
#include "startup_dialogs.h"

#include "guardmon_program.h"
#include "resource.h"
#include "win32_helpers.h"
#include "zorcc.h"

namespace guardmon {

namespace {

constexpr int kAboveCentre = 20;
constexpr unsigned kFullBar = 100;
// Flag bits of _DllAvGetVirusFlags that rule out a cure.
constexpr AvU16 kFlagDestructive = 0x0001;
constexpr AvU16 kFlagNoRemoval = 0x0002;

}  // namespace

// Only the position changes; size and stacking order stay. A 400 by 200 window on a 1024 by 768
// screen lands at x = 312, y = 284 - 20 = 264.
void PlaceAboveCentre(HWND window) {
    RECT r;
    if (!GetWindowRect(window, &r)) return;
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - h) / 2 - kAboveCentre, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

bool StartupDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    if (m.msg == WM_CTLCOLORDLG || m.msg == WM_CTLCOLORSTATIC || m.msg == WM_CTLCOLORBTN) {
        SetBkMode(reinterpret_cast<HDC>(m.wParam), TRANSPARENT);
        // The brush handle itself is the message's result. A stock brush belongs to the system, so
        // no destructor frees it.
        result = reinterpret_cast<LRESULT>(GetStockObject(LTGRAY_BRUSH));
        return true;
    }
    return owl::Dialog::HandleMessage(m, result);
}

void StartupDialog::SetupWindow() {
    owl::Dialog::SetupWindow();
    PlaceAboveCentre(GetHandle());
}

ProcessBarDialog::ProcessBarDialog(owl::Window* parent) : StartupDialog(parent, IDD_PROCESS_BAR) {}

ProcessBarDialog::~ProcessBarDialog() {
    av::DeleteGdiObject(font_);
}

void ProcessBarDialog::SetupWindow() {
    StartupDialog::SetupWindow();
    font_ = av::CreateLabelFont(30, 15, FW_BOLD);
    // WM_SETFONT does not hand over ownership: the control keeps using font_, which must outlive
    // it. Without a font the control keeps its current one.
    if (font_) SendDlgItemMessageA(GetHandle(), IDC_SCANNING_TEXT, WM_SETFONT, WPARAM(font_), TRUE);
}

void ProcessBarDialog::SetPosition(unsigned percent) {
    // The parameter is unsigned, so a negative argument also ends up as a full bar.
    if (percent > kFullBar) percent = kFullBar;
    SendDlgItemMessageA(GetHandle(), IDC_PROGRESS_BAR, ZorSetBarPosMessage, percent, 0);
}

VirusInMemoryDialog::VirusInMemoryDialog(owl::Window* parent, const char* virusName, AvU16 virusFlags)
    : StartupDialog(parent, IDD_VIRUS_IN_MEMORY), name_(virusName ? virusName : ""), flags_(virusFlags) {}

VirusInMemoryDialog::~VirusInMemoryDialog() {
    av::DeleteGdiObject(font_);
}

bool VirusInMemoryDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_BUTTON1, &VirusInMemoryDialog::CmIgnore>(),
        owl::Command<IDC_BUTTON2, &VirusInMemoryDialog::CmCure>(),
        owl::Command<IDCANCEL, &VirusInMemoryDialog::CmIgnore>(),
    };
    return owl::Dispatch(*this, table, m, result) || StartupDialog::HandleMessage(m, result);
}

void VirusInMemoryDialog::SetupWindow() {
    StartupDialog::SetupWindow();
    font_ = av::CreateLabelFont(12, 11, FW_BOLD);
    if (font_) SendDlgItemMessageA(GetHandle(), IDC_TEXT105, WM_SETFONT, WPARAM(font_), TRUE);
    SetDlgItemText(IDC_TEXT104, name_.c_str());
    int status = IDS_CUREABLE;
    // Destructive wins when both bits are set: flags 0x0003 show IDS_DESTRUCTIVE.
    if (flags_ & kFlagDestructive)
        status = IDS_DESTRUCTIVE;
    else if (flags_ & kFlagNoRemoval)
        status = IDS_NO_REMOVE;
    if (const char* t = LoadMonitorString(status)) SetDlgItemText(IDC_TEXT106, t);
    // Either bit disables the Cure button, leaving Ignore as the choice.
    if (flags_ & (kFlagDestructive | kFlagNoRemoval)) ::EnableWindow(GetDlgItem(IDC_BUTTON2), FALSE);
}

WaitBox::WaitBox(owl::Window* parent, const char* text)
    : StartupDialog(parent, IDD_WAIT_BOX), text_(text ? text : "") {}

void WaitBox::SetupWindow() {
    StartupDialog::SetupWindow();
    SetDlgItemText(IDC_WAIT_TEXT, text_.c_str());
}

bool CloseDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_BUTTON1, &CloseDialog::CmShutdown>(),
        owl::Command<IDC_BUTTON2, &CloseDialog::CmCancelButton>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
}

void CloseDialog::CmShutdown() {
    // Set before Destroy, so code that runs once the box is gone already finds the flag.
    TheProgram().closeConfirmed = true;
    Destroy(IDOK);
}

}  // namespace guardmon
