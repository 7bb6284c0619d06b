/*
 * Hosts an optional client window inside a frame and routes menu commands through the windows
 * between the focus and the frame. The client is prepared when it is adopted and created in
 * SetupWindow, or at once if the frame already has a window. Commands and the enable queries for
 * an opening popup share RouteCommand, which stops at the first window that handles the message.
 */
#include "frame.h"

#include "dialog.h"

namespace owl {

FrameWindow::FrameWindow(Window* parent, const char* title, Window* client, bool shrinkToClient, HINSTANCE module)
    : Window(parent, title, module), shrinkToClient_(shrinkToClient)
{
    // Keeps the frame's own painting from drawing over the client window.
    ModifyStyle(0, WS_CLIPCHILDREN);
    if (client) {
        SetClientWindow(client);
    }
}

void FrameWindow::SetClientWindow(Window* client)
{
    client_ = client;
    if (!client_) {
        return;
    }
    client_->SetParentObject(this);
    client_->SetAutoCreate(false);  // made by CreateClient, after the other children
    if (auto* dialog = dynamic_cast<Dialog*>(client_)) {
        dialog->SetChildStyle(true);
    } else {
        // WS_CHILD and WS_POPUP exclude each other, so the top-level styles are removed in the
        // same step.
        client_->ModifyStyle(WS_POPUP | WS_CAPTION | WS_THICKFRAME, WS_CHILD | WS_VISIBLE);
    }
    if (GetHandle()) {
        CreateClient();
    }
}

bool FrameWindow::AssignMenu(ResId menu)
{
    menuName_ = menu.Get();
    Attr().menu = menuName_;
    if (!GetHandle()) {
        return true;
    }
    // The new menu is loaded before the old one is touched, so a failed load leaves the window's
    // menu as it was.
    HMENU loaded = ::LoadMenuA(GetModule(), menuName_);
    if (!loaded) {
        return false;
    }
    HMENU old = GetMenu(GetHandle());
    SetMenu(GetHandle(), loaded);
    // SetMenu does not free the menu it replaces, and once detached it no longer goes away with
    // the window.
    if (old) {
        DestroyMenu(old);
    }
    return true;
}

void FrameWindow::SetIconResource(ResId icon)
{
    // Only the pointer is kept, and ApplyIcon uses it again in SetupWindow, so a name given as a
    // string has to live until then.
    iconName_ = icon.Get();
    ApplyIcon();
}

void FrameWindow::ApplyIcon()
{
    if (!GetHandle() || !iconName_) {
        return;
    }
    HICON icon = ::LoadIconA(GetModule(), iconName_);
    if (icon) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
}

const char* FrameWindow::GetClassName()
{
    return "OwlFrameWindow";
}

void FrameWindow::CreateClient()
{
    // A client that already has a window is left alone, so repeated calls are harmless.
    if (!client_ || client_->GetHandle() || !client_->Create()) {
        return;
    }
    if (shrinkToClient_) {
        RECT want = client_->GetWindowRect();
        // The client's outer size becomes the wanted client area, which is then grown by borders,
        // caption and menu. If 300 x 200 grows to left -8, top -31, right 308, bottom 208, the
        // frame is made 316 x 239.
        RECT frame{0, 0, want.right - want.left, want.bottom - want.top};
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(GetHandle(), GWL_STYLE));
        const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrA(GetHandle(), GWL_EXSTYLE));
        AdjustWindowRectEx(&frame, style, GetMenu(GetHandle()) != nullptr, exStyle);
        SetWindowPos(GetHandle(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT area = GetClientRect();
    LayoutClient(SIZE{area.right - area.left, area.bottom - area.top});
}

void FrameWindow::SetupWindow()
{
    Window::SetupWindow();
    ApplyIcon();
    CreateClient();
}

void FrameWindow::LayoutClient(SIZE clientSize)
{
    if (client_ && client_->GetHandle()) {
        client_->MoveWindow(0, 0, clientSize.cx, clientSize.cy, true);
    }
}

void FrameWindow::EvSize(UINT sizeType, SIZE clientSize)
{
    // A minimized window reports an empty client area, which would shrink the client to nothing.
    if (sizeType != SIZE_MINIMIZED) {
        LayoutClient(clientSize);
    }
    DefaultProcessing();
}

void FrameWindow::EvSetFocus(HWND)
{
    // Default handling runs first, so that the focus given to the client afterwards is the last
    // change.
    DefaultProcessing();
    FocusClient();
}

void FrameWindow::FocusClient()
{
    if (client_ && client_->GetHandle() && ::IsWindowVisible(client_->GetHandle())) {
        ::SetFocus(client_->GetHandle());
    }
}

HWND FrameWindow::CommandTarget() const
{
    HWND focus = GetFocus();
    // IsChild is false for the frame itself, so focus on the frame falls through to the client
    // window.
    if (focus && IsChild(GetHandle(), focus)) {
        return focus;
    }
    return client_ ? client_->GetHandle() : nullptr;
}

bool FrameWindow::RouteCommand(const Message& m, LRESULT& result)
{
    // Handles without a window object are passed over and the climb goes on from their parent. It
    // ends at a window without WS_CHILD, because GetParent would return that window's owner
    // instead.
    for (HWND h = CommandTarget(); h && h != GetHandle();) {
        if (Window* w = Window::FromHandle(h)) {
            if (w->HandleMessage(m, result)) {
                return true;
            }
        }
        if ((GetWindowLongPtrA(h, GWL_STYLE) & WS_CHILD) == 0) {
            break;
        }
        h = GetParent(h);
    }
    return false;
}

LRESULT FrameWindow::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // A null control means a menu or accelerator; notifications from controls skip the routing.
    if (!control) {
        const Message m{WM_COMMAND, MAKEWPARAM(id, notifyCode), 0};
        LRESULT result = 0;
        if (RouteCommand(m, result)) {
            return result;
        }
    }
    return Window::EvCommand(id, control, notifyCode);
}

void FrameWindow::EvInitMenuPopup(HMENU popup, UINT, bool systemMenu)
{
    if (!systemMenu && popup) {
        const int count = GetMenuItemCount(popup);
        for (int i = 0; i < count; ++i) {
            const UINT id = GetMenuItemID(popup, i);
            if (id == 0 || id == static_cast<UINT>(-1)) {
                continue;  // separator or submenu
            }
            const Message query{kQueryCommandEnable, id, 0};
            LRESULT enabled = 0;
            // The return value says whether anyone answered, and enabled holds the answer.
            // RouteCommand stops short of the frame, so the frame is asked separately and last.
            if (RouteCommand(query, enabled) || HandleMessage(query, enabled)) {
                EnableMenuItem(popup, static_cast<UINT>(i), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
            }
        }
    }
    DefaultProcessing();
}

bool FrameWindow::HandleMessage(const Message& m, LRESULT& result)
{
    static constexpr Response table[] = {
        On<WM_SIZE, &FrameWindow::EvSize>(),
        On<WM_SETFOCUS, &FrameWindow::EvSetFocus>(),
        On<WM_INITMENUPOPUP, &FrameWindow::EvInitMenuPopup>(),
    };
    return owl::Dispatch(*this, table, m, result) || Window::HandleMessage(m, result);
}

}  // namespace owl
