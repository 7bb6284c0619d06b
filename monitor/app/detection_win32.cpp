/*
 * Connects the portable detection handler to Windows. Both ProcessMemory methods put an address
 * through DriverMayOwnMemory before they touch it. AskUser runs AskUserDialog until a button
 * handler ends it with an answer code, which becomes Execute's result. The scan methods take the
 * engine handle from the shared Program, after RefreshEngineData has had its chance to replace it.
 */
#include "detection_win32.h"

#include <cstdint>

#include "guardmon_program.h"
#include "resource.h"
#include "text_format.h"

namespace guardmon {

namespace {

constexpr COLORREF kLightGrey = RGB(0xC0, 0xC0, 0xC0);

// True when `text` fits the static control, wrapped as the control wraps it.
bool TextFits(HWND control, const std::string& text) {
    RECT area;
    if (!control || !GetClientRect(control, &area)) return true;
    HDC dc = GetDC(control);
    if (!dc) return true;
    // A control that uses the system font answers null; a fresh device context already has that
    // font, so nothing is selected or put back.
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageA(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    RECT needed = {0, 0, area.right - area.left, 0};
    // DT_CALCRECT keeps the given width and grows the height line by line, but widens the
    // rectangle for a single word too long to break. The result therefore compares both width and
    // height.
    DrawTextA(dc, text.c_str(), int(text.size()), &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return needed.right - needed.left <= area.right - area.left && needed.bottom - needed.top <= area.bottom - area.top;
}

}  // namespace

bool DriverMayOwnMemory(uint64_t address, size_t size) {
    // The third test catches wrapping: address 0xFFFFFFFFFFFFFFFF with size 2 adds up to 1, below
    // the address. The last refuses, in a 32-bit build, a block beyond the reach of a pointer,
    // before the casts below would cut its address short.
    if (size == 0 || address == 0 || address + size < address || address + size > UINTPTR_MAX) return false;
    const uintptr_t first = uintptr_t(address), last = uintptr_t(address + size - 1);
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<LPCVOID>(first), &info, sizeof info) != sizeof info) return false;
    const uintptr_t regionEnd = uintptr_t(info.BaseAddress) + info.RegionSize - 1;
    // regionEnd is inclusive. A region of 0x1000 bytes at 0x20000 ends at 0x20FFF, so 0x20 bytes
    // at 0x20FF0, the last at 0x2100F, are refused even when the next pages belong to the same
    // allocation.
    if (info.State != MEM_COMMIT || info.Type == MEM_IMAGE || last > regionEnd) return false;
    // Only the caching modifiers are dropped. PAGE_GUARD stays in the value, so a guard page fails
    // the comparison just as read-only or executable pages do.
    const DWORD protect = info.Protect & ~DWORD(PAGE_NOCACHE | PAGE_WRITECOMBINE);
    if (protect != PAGE_READWRITE) return false;

    const uintptr_t base = uintptr_t(info.AllocationBase);
    // The whole reserved stack is one allocation: the one this local lives in.
    MEMORY_BASIC_INFORMATION stack{};
    if (VirtualQuery(&stack, &stack, sizeof stack) == sizeof stack && uintptr_t(stack.AllocationBase) == base) return false;
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (uintptr_t(heaps[i]) == base) return false;
    }
    return true;
}

bool ProcessMemory::Read(uint64_t address, void* out, size_t size) {
    // The pages can change between this check and the copy; the system call then fails instead of
    // faulting, and a short copy counts as failure too.
    if (!DriverMayOwnMemory(address, size)) return false;
    SIZE_T done = 0;
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(uintptr_t(address)), out, size, &done) &&
           done == size;
}

bool ProcessMemory::WriteByte(uint64_t address, uint8_t value) {
    if (!DriverMayOwnMemory(address, 1)) return false;
    SIZE_T done = 0;
    return WriteProcessMemory(GetCurrentProcess(), reinterpret_cast<LPVOID>(uintptr_t(address)), &value, 1, &done) &&
           done == 1;
}

AskUserDialog::AskUserDialog(const mon::DetectionRecord& record)
    : owl::Dialog(nullptr, IDD_ASK_USER), record_(record) {}

AskUserDialog::~AskUserDialog() {
    if (background_) DeleteObject(background_);
}

bool AskUserDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    // Escape and the close box go to Nothing, so the base class, called only when Dispatch returns
    // false, gets no chance to end the dialog without an answer.
    static constexpr owl::Response table[] = {
        owl::Command<IDC_BUTTON1, &AskUserDialog::CmIgnore>(), owl::Command<IDC_BUTTON2, &AskUserDialog::CmCure>(),
        owl::Command<IDC_BUTTON3, &AskUserDialog::CmDelete>(), owl::Command<IDCANCEL, &AskUserDialog::Nothing>(),
        owl::On<WM_CLOSE, &AskUserDialog::Nothing>(),          owl::OnCtlColor<&AskUserDialog::CtlColor>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::Dialog::HandleMessage(m, result);
}

// The brush is made on first use, shared by the dialog and its controls, and deleted in the
// destructor: Windows does not free a brush returned from a colour message.
HBRUSH AskUserDialog::CtlColor(HDC dc, HWND, UINT type) {
    if (!background_) background_ = CreateSolidBrush(kLightGrey);
    if (type == CTLCOLOR_STATIC || type == CTLCOLOR_BTN) {
        SetBkMode(dc, TRANSPARENT);
        SetBkColor(dc, kLightGrey);
    }
    return background_;
}

void AskUserDialog::SetupWindow() {
    owl::Dialog::SetupWindow();
    MonitorStrings strings;
    ::EnableWindow(GetDlgItem(IDC_BUTTON2), record_.IsCurable());
    std::string question;
    if (record_.IsBoot()) {
        if (const char* t = strings.Text(IDS_RESTORE_BOOT_BUTTON)) SetDlgItemText(IDC_BUTTON3, t);
        question = mon::FormatText(strings.Text(IDS_ASK_BOOT), {record_.Drive(), record_.name});
    } else {
        if (const char* t = strings.Text(IDS_DELETE_BUTTON)) SetDlgItemText(IDC_BUTTON3, t);
        // The path gives way in its middle, so that the whole question and
        // the virus name always show.
        const char* templ = strings.Text(IDS_ASK_FILE);
        // Copied because Text returns LoadMonitorString's static buffer, which the next load
        // overwrites, while the template serves every path tried below.
        const std::string ask = templ ? templ : "";
        const std::string path =
            mon::ShortenPathMiddle(record_.object, [&](const std::string& shown) {
                return TextFits(GetDlgItem(IDC_TEXT104), mon::FormatText(ask.c_str(), {shown, record_.name}));
            });
        question = mon::FormatText(ask.c_str(), {path, record_.name});
    }
    SetDlgItemText(IDC_TEXT104, question.c_str());
    const RECT r = GetWindowRect();
    const int w = r.right - r.left, h = r.bottom - r.top;
    MoveWindow((GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, false);
    SetForegroundWindow(GetHandle());
}

const char* Win32DetectionHost::Text(int id) {
    return LoadMonitorString(id);
}

void Win32DetectionHost::SoundAlarm(int alarmKind, const char* name, const char* object) {
    // The qualifier is needed: an unqualified SoundAlarm would find this method and call itself
    // without end.
    guardmon::SoundAlarm(alarmKind, name, object);
}

int Win32DetectionHost::AskUser(const mon::DetectionRecord& record) {
    AskUserDialog dialog(record);
    const int answer = dialog.Execute();
    if (answer == mon::kAnswerDelete || answer == mon::kAnswerCure || answer == mon::kAnswerIgnore) return answer;
    return mon::kAnswerNone;
}

void Win32DetectionHost::ShowTooMany() {
    const char* text = LoadMonitorString(IDS_TOO_MANY);
    if (text) ::MessageBoxA(GetActiveWindow(), text, TheProgram().title, MB_OK | MB_ICONEXCLAMATION);
}

// Gives the owner of the focused window, not that window itself; 0 when no window of this thread
// has the focus or the focused one has no owner. RestoreFocus ignores 0 and a window destroyed in
// the meantime.
uintptr_t Win32DetectionHost::FocusOwner() {
    HWND focus = GetFocus();
    return focus ? reinterpret_cast<uintptr_t>(GetWindow(focus, GW_OWNER)) : 0;
}

void Win32DetectionHost::RestoreFocus(uintptr_t window) {
    HWND w = reinterpret_cast<HWND>(window);
    if (::IsWindow(w)) ::SetFocus(w);
}

void Win32DetectionHost::SetPreCure(uint16_t action) {
    ApplyPreCure(action);
}

void Win32DetectionHost::PauseDriver() {
    av::DriverPause(driver_);
}

void Win32DetectionHost::ResumeDriver() {
    av::DriverResume(driver_);
}

// True only when the attribute was set and has been removed, which tells the caller that
// RestoreReadOnly is due.
bool Win32DetectionHost::ClearReadOnly(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    return SetFileAttributesA(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) != FALSE;
}

void Win32DetectionHost::RestoreReadOnly(const char* path) {
    // Read afresh, so that other attributes changed since ClearReadOnly are kept and a file gone
    // by now is left alone.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(path, attributes | FILE_ATTRIBUTE_READONLY);
}

uint16_t Win32DetectionHost::ScanFile(const char* path) {
    // Must come before p.handle is read, since it may terminate the old handle and store a new
    // one.
    RefreshEngineData();
    Program& p = TheProgram();
    if (!p.engine._DllAvScanFile || !p.handle) return AV_STATUS_SCAN_ERROR;
    return p.engine._DllAvScanFile(p.handle, path, AV_NO_FILE);
}

uint16_t Win32DetectionHost::ScanBoot(char drive) {
    RefreshEngineData();
    Program& p = TheProgram();
    if (!p.engine._DllAvScanBoot || !p.handle) return AV_STATUS_SCAN_ERROR;
    return p.engine._DllAvScanBoot(p.handle, drive);
}

void Win32DetectionHost::ShowResult(const std::string& text) {
    ::MessageBoxA(window_, text.c_str(), TheProgram().title, MB_OK | MB_SYSTEMMODAL);
}

void Win32DetectionHost::ShowUnscannable(const char* path) {
    // The path is UTF-8: a name with no ANSI form shows as it is.
    const std::string text = std::string("The file ") + path +
                             "\nwas written, but could not be scanned: its name has characters the scanner "
                             "cannot use, and it has no short name.\nRename it, then scan it.";
    // With length -1 the count includes the terminating null. A failed conversion gives 0, and the
    // box then shows an empty text.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], n);
    wchar_t caption[mon::kTitleMax + 1] = {};
    MultiByteToWideChar(CP_ACP, 0, TheProgram().title, -1, caption, int(mon::kTitleMax + 1));
    ::MessageBoxW(window_, wide.c_str(), caption, MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
}

void Win32DetectionHost::StatusChanged() {
    if (::IsWindow(window_)) InvalidateRect(window_, nullptr, TRUE);
}

}  // namespace guardmon
