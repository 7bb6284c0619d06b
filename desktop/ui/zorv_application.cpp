/*
 * Holds the program-wide application object of the dialog layer and gives its virtual methods
 * neutral defaults for a program to override. The constructor registers the object and installs a
 * keyboard hook for its thread; the static filter finds the object through g_zorvApp and turns F1
 * into OnHelpKey or, with Ctrl, OnContextHelpKey. ModalScope objects keep the count of open modal
 * windows on the same object.
 */
#include "zorv_application.h"

#include "zorcc.h"

namespace av {

namespace {

// The help command every dialog of the layer answers.
constexpr WPARAM kHelpCommand = 9997;
// Bits of a keyboard hook's key data.
constexpr LPARAM kPreviousKeyDown = LPARAM{1} << 30;
constexpr LPARAM kKeyReleased = LPARAM{1} << 31;

ZorvApplication* g_zorvApp = nullptr;

}  // namespace

ZorvApplication::ZorvApplication(const char* name, HINSTANCE instance, int cmdShow)
    : owl::Application(name, instance, cmdShow)
{
    // Set before the hook goes in, because the static filter can reach the object only through
    // this pointer.
    g_zorvApp = this;
    InstallHook();
    _ZorLoadDLL();
}

ZorvApplication::~ZorvApplication()
{
    RemoveHook();
    // If another application object has registered since, it stays the current one.
    if (g_zorvApp == this) {
        g_zorvApp = nullptr;
    }
}

ZorvApplication* ZorvApplication::Current()
{
    return g_zorvApp;
}

ZorvApplication::ModalScope::ModalScope() : app_(g_zorvApp)
{
    if (app_) {
        // Nested scopes add up, so the depth returns to 0 only when the outermost one ends.
        // ModalStateChanged runs after each change and sees the new depth.
        ++app_->modalDepth_;
        app_->ModalStateChanged();
    }
}

ZorvApplication::ModalScope::~ModalScope()
{
    // The application may have gone while the modal window ran.
    if (app_ && app_ == g_zorvApp) {
        --app_->modalDepth_;
        app_->ModalStateChanged();
    }
}

void ZorvApplication::ModalStateChanged() {}

void ZorvApplication::InstallHook()
{
    if (hookInstalled_) {
        return;
    }
    hook_ = SetWindowsHookExA(WH_KEYBOARD, &ZorvApplication::KeyboardFilterH, GetInstance(), GetCurrentThreadId());
    // A failed install leaves the flag false, so RemoveHook does nothing and a later InstallHook
    // tries again.
    hookInstalled_ = hook_ != nullptr;
}

void ZorvApplication::RemoveHook()
{
    if (hookInstalled_) {
        UnhookWindowsHookEx(hook_);
        hook_ = nullptr;
        hookInstalled_ = false;
    }
}

LRESULT CALLBACK ZorvApplication::KeyboardFilterH(int code, WPARAM key, LPARAM keyData)
{
    ZorvApplication* app = g_zorvApp;
    // Windows requires negative codes to be passed on untouched. Keys other than F1 also go
    // straight to the next hook.
    if (code < 0 || !app || !app->hookInstalled_ || key != VK_F1) {
        return CallNextHookEx(app ? app->hook_ : nullptr, code, key, keyData);
    }
    // Help runs once per press: the release, the auto-repeats and a look at
    // the queue without removing the key (HC_NOREMOVE) pass by.
    const bool freshPress = code == HC_ACTION && (keyData & (kPreviousKeyDown | kKeyReleased)) == 0;
    if (!freshPress) {
        // Zero lets the key continue to its window; a nonzero result would swallow it.
        return 0;
    }
    BYTE keyState[256] = {};
    if (!GetKeyboardState(keyState)) {
        return 0;
    }
    // The high bit of a key's state byte means it is down, the low bit only that it is toggled,
    // hence the 0x80 mask in IsCtrlKeyDown.
    if (app->IsCtrlKeyDown(keyState)) {
        app->OnContextHelpKey();
    } else {
        app->OnHelpKey();
    }
    return 0;
}

// Centres a window over the main window, shifted down by dy, and keeps its size. Without a usable
// main window the rectangle from GetMainClientRect serves instead.
void ZorvApplication::CenterWindow(HWND window, int dy)
{
    if (!window || !::IsWindow(window)) {
        return;
    }
    RECT reference{};
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    owl::Window* main = GetMainWindow();
    if (main && main->GetHandle() && GetWindowPlacement(main->GetHandle(), &placement)) {
        // The restored position, which stays meaningful while the main window is minimised or
        // maximised.
        reference = placement.rcNormalPosition;
    } else {
        GetMainClientRect(reference);
    }
    RECT current{};
    ::GetWindowRect(window, &current);
    const int width = current.right - current.left;
    const int height = current.bottom - current.top;
    const int referenceWidth = reference.right - reference.left;
    const int referenceHeight = reference.bottom - reference.top;
    int x = reference.left;
    int y = reference.top + dy;
    // A 400 by 300 window over an 800 by 600 reference at (100, 50) with dy 20 lands at (300,
    // 220). If it is larger in either direction, it starts at the reference's top-left corner plus
    // dy, so its left and top edges do not fall outside the reference.
    if (referenceWidth >= width && referenceHeight >= height) {
        x = reference.left + (referenceWidth - width) / 2;
        y = reference.top + (referenceHeight - height) / 2 + dy;
    }
    ::MoveWindow(window, x, y, width, height, TRUE);
}

void ZorvApplication::ClearStatusText()
{
}

// Prefers a frame's client window over the frame itself, and falls back to the whole screen when
// there is no main window or its rectangle cannot be read.
void ZorvApplication::GetMainClientRect(RECT& rect)
{
    owl::Window* main = GetMainWindow();
    HWND target = nullptr;
    if (main && main->GetHandle()) {
        target = main->GetHandle();
        if (auto* frame = dynamic_cast<owl::FrameWindow*>(main)) {
            owl::Window* client = frame->GetClientWindow();
            if (client && client->GetHandle()) {
                target = client->GetHandle();
            }
        }
    }
    if (target && ::GetClientRect(target, &rect)) {
        return;
    }
    rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

int ZorvApplication::GetVersionOffset()
{
    return 0;
}

const char* ZorvApplication::GetString(UINT)
{
    return nullptr;
}

const char* ZorvApplication::GetStringModal(UINT)
{
    return nullptr;
}

bool ZorvApplication::HasPrinter()
{
    return false;
}

owl::Printer* ZorvApplication::GetPrinter()
{
    return nullptr;
}

int ZorvApplication::ShowMessageBox(const char*, const char*, int, owl::Window*, bool)
{
    return 0;
}

const char* ZorvApplication::GetAppName()
{
    return "ZorvApplication";
}

uint32_t ZorvApplication::GetHelpContext()
{
    return 0;
}

const char* ZorvApplication::GetHelpFile()
{
    return nullptr;
}

HBRUSH ZorvApplication::GetBackgroundBrush()
{
    return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

HWND ZorvApplication::GetStatusWindow()
{
    return nullptr;
}

void ZorvApplication::SetHelpContext(uint32_t)
{
}

bool ZorvApplication::IsCtrlKeyDown(const BYTE keyState[256])
{
    return (keyState[VK_CONTROL] & 0x80) != 0;
}

void ZorvApplication::OnHelpKey()
{
}

void ZorvApplication::OnContextHelpKey()
{
    // Sent rather than posted, so the active window has handled the command before the keyboard
    // filter returns. With no active window on this thread, the key does nothing.
    if (HWND active = GetActiveWindow()) {
        ::SendMessageA(active, WM_COMMAND, kHelpCommand, 0);
    }
}

}  // namespace av
