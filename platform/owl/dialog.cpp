/*
 * Creates dialogs from template resources and runs them modally or modeless. Create loads the
 * template, works out the class and styles wanted, and edits a copy in memory only if something
 * differs. Execute wraps Create and the application's modal loop between disabling and enabling
 * the owner. Destroy only ends the loop of a modal dialog, and Execute then removes the window; a
 * modeless one is destroyed directly. Set-up runs on WM_INITDIALOG, when the template's controls
 * exist.
 */
#include "dialog.h"

#include <span>

#include "application.h"
#include "dialog_template.h"

namespace owl {

namespace {

// Styles of a dialog template that a child window cannot have.
constexpr DWORD kPopupStyles = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                               WS_MAXIMIZEBOX | DS_MODALFRAME | DS_CENTER | DS_SYSMODAL;
// DS_CONTROL lets the user tab between the child dialog's controls and those of its parent.
constexpr DWORD kChildStyles = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL;
constexpr DWORD kPopupExStyles = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_TOPMOST | WS_EX_APPWINDOW;
// The system dialog class.
const char* const kSystemDialogClass = MAKEINTRESOURCEA(0x8002);

}  // namespace

INT_PTR CALLBACK DefaultDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

Dialog::Dialog(Window* parent, ResId resource, HINSTANCE module) : Window(parent, nullptr, module), resource_(resource)
{
    SetAutoCreate(false);
}

Dialog::~Dialog() = default;

bool Dialog::IsModal() const
{
    Application* app = Application::Current();
    return app && app->IsModal(*this);
}

void Dialog::SetPlacement(int x, int y, int w, int h)
{
    placement_ = true;
    // Stored as corners: 10, 20, 300, 200 becomes right 310 and bottom 220. SetupWindow subtracts
    // to get the size back.
    placementRect_ = RECT{x, y, x + w, y + h};
}

const char* Dialog::GetClassName()
{
    // Null makes Create keep the class named in the template.
    return nullptr;
}

void Dialog::GetWindowClass(WNDCLASSEXA& wc)
{
    WNDCLASSEXA system{};
    system.cbSize = sizeof system;
    // Starting from the system class keeps its window procedure, without which the window would
    // not behave as a dialog.
    if (GetClassInfoExA(nullptr, kSystemDialogClass, &system)) {
        wc = system;
    }
    wc.cbSize = sizeof wc;
    wc.hInstance = GetModule();
    // The dialog manager keeps its own data in these extra bytes, so a class may have more of them
    // but not fewer.
    if (wc.cbWndExtra < DLGWINDOWEXTRA) {
        wc.cbWndExtra = DLGWINDOWEXTRA;
    }
}

bool Dialog::RegisterOwnClass(const char* name)
{
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    // A second dialog of the same class reuses the registration, since registering the name again
    // would fail.
    if (GetClassInfoExA(GetModule(), name, &existing)) {
        return true;
    }
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    GetWindowClass(wc);
    // Set after GetWindowClass, so an override cannot change the name or module that the lookup
    // above relies on.
    wc.lpszClassName = name;
    wc.hInstance = GetModule();
    return RegisterClassExA(&wc) != 0;
}

bool Dialog::Create()
{
    if (GetHandle()) {
        return true;
    }
    Window* parent = GetParentObject();
    HWND owner = parent ? parent->GetHandle() : nullptr;
    // A parent object without a window cannot own the dialog, so creation fails instead of making
    // an ownerless one.
    if (parent && !owner) {
        return false;
    }
    HRSRC found = FindResourceA(GetModule(), resource_.Get(), MAKEINTRESOURCEA(5));  // RT_DIALOG
    HGLOBAL loaded = found ? LoadResource(GetModule(), found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = found ? SizeofResource(GetModule(), found) : 0;
    if (!data || size == 0) {
        return false;
    }
    std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), size);
    std::optional<DialogTemplateInfo> info = ReadDialogTemplate(bytes);
    if (!info) {
        return false;
    }

    DialogTemplateEdit edit;
    if (const char* own = GetClassName()) {
        if (!RegisterOwnClass(own)) {
            return false;
        }
        edit.className = own;
    }
    DWORD style = info->style;
    DWORD exStyle = info->exStyle;
    // The child conversion comes first so that the object's own style changes below can override
    // it. A bit both removed and added ends up set.
    if (childStyle_) {
        style = (style & ~kPopupStyles) | kChildStyles;
        exStyle = (exStyle & ~kPopupExStyles) | WS_EX_CONTROLPARENT;
    }
    style = (style & ~StyleRemoved()) | StyleAdded();
    exStyle = (exStyle & ~ExStyleRemoved()) | ExStyleAdded();
    // Only real differences are recorded; an untouched template can then be created straight from
    // the resource.
    if (style != info->style) {
        edit.style = style;
    }
    if (exStyle != info->exStyle) {
        edit.exStyle = exStyle;
    }

    if (!edit.className && !edit.style && !edit.exStyle) {
        return CreateBound(
            [&] { return CreateDialogParamA(GetModule(), resource_.Get(), owner, DefaultDialogProc, 0); });
    }
    std::vector<uint8_t> edited = EditDialogTemplate(bytes, edit);
    if (edited.empty()) {
        return false;
    }
    // The edited bytes need to last only through this call, as the system reads the template while
    // it creates the dialog.
    return CreateBound([&] {
        return CreateDialogIndirectParamA(GetModule(), reinterpret_cast<const DLGTEMPLATE*>(edited.data()), owner,
                                          DefaultDialogProc, 0);
    });
}

int Dialog::Execute()
{
    Application* app = Application::Current();
    // `executing_` also refuses a nested Execute made before the window exists.
    if (!app || GetHandle() || executing_) {
        return 0;
    }
    // The owner (the top-level window of the parent) is disabled before the
    // dialog is made, so it is already disabled while the dialog sets up and
    // takes the focus.
    Window* parent = GetParentObject();
    // The parent may itself be a child window, and disabling that alone would leave the rest of
    // its top-level window usable.
    HWND owner = parent && parent->GetHandle() ? GetAncestor(parent->GetHandle(), GA_ROOT) : nullptr;
    // An owner that is already disabled, for example by an outer modal dialog, is left so and is
    // not enabled afterwards.
    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (disableOwner) {
        ::EnableWindow(owner, FALSE);
    }
    executing_ = true;
    int result = 0;
    if (Create()) {
        HWND self = GetHandle();
        // A template without WS_VISIBLE creates a hidden dialog, which would block the owner
        // unseen.
        if (!IsWindowVisible(self)) {
            ShowWindow(self, SW_SHOW);
        }
        result = app->BeginModal(*this);
    }
    // The owner is enabled again before the dialog goes, so the activation
    // returns to it.
    if (disableOwner && ::IsWindow(owner)) {
        ::EnableWindow(owner, TRUE);
    }
    // The window may already be gone, because its destruction also ends the modal loop.
    if (GetHandle()) {
        ::DestroyWindow(GetHandle());
    }
    executing_ = false;
    return result;
}

void Dialog::Destroy(int retVal)
{
    Application* app = Application::Current();
    // The window is kept here so that Execute can enable the owner before destroying it.
    if (app && app->IsModal(*this)) {
        app->EndModal(*this, retVal);
        return;
    }
    Window::Destroy(retVal);
}

bool Dialog::EvInitDialog(HWND)
{
    SetupWindow();
    return true;
}

void Dialog::SetupWindow()
{
    // Placed before the base set-up, so the control objects are bound with the dialog already at
    // its final size.
    if (placement_ && GetHandle()) {
        SetWindowPos(GetHandle(), nullptr, placementRect_.left, placementRect_.top,
                     placementRect_.right - placementRect_.left, placementRect_.bottom - placementRect_.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Window::SetupWindow();
}

void Dialog::CmOk()
{
    CloseWindow(IDOK);
}

void Dialog::CmCancel()
{
    Destroy(IDCANCEL);
}

LRESULT Dialog::InitDialogMessage(WPARAM wParam, LPARAM)
{
    return EvInitDialog(reinterpret_cast<HWND>(wParam)) ? TRUE : FALSE;
}

int Dialog::CreateMessage(CREATESTRUCTA&)
{
    // The controls do not exist yet: set-up waits for WM_INITDIALOG.
    return static_cast<int>(DefaultProcessing());
}

void Dialog::CloseMessage()
{
    DefaultProcessing();
}

bool Dialog::HandleMessage(const Message& m, LRESULT& result)
{
    static constexpr Response table[] = {
        On<WM_INITDIALOG, &Dialog::InitDialogMessage>(),
        On<WM_CREATE, &Dialog::CreateMessage>(),
        On<WM_CLOSE, &Dialog::CloseMessage>(),
        Command<IDOK, &Dialog::CmOk>(),
        Command<IDCANCEL, &Dialog::CmCancel>(),
    };
    // This table comes first, so its entries for WM_CREATE and WM_CLOSE take precedence over any
    // handling in Window.
    return owl::Dispatch(*this, table, m, result) || Window::HandleMessage(m, result);
}

bool Dialog::PreProcessMsg(MSG& msg)
{
    // The base gets the message first, since IsDialogMessage would consume keys that the
    // accelerator table needs. When IsDialogMessage returns nonzero it has already processed the
    // message, so true keeps the loop from dispatching it again.
    if (Window::PreProcessMsg(msg)) {
        return true;
    }
    return GetHandle() && IsDialogMessageA(GetHandle(), &msg) != 0;
}

}  // namespace owl
