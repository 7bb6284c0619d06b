/*
 * Implements the windows of an MDI application: the frame, the MDI client, its children and a
 * status bar below the client. Children are created and destroyed by messages to the MDI client,
 * and frame and children pass messages on to the MDI default procedures instead of the ordinary
 * one. Creation runs from the outside in: the client needs the frame's window and menu, and a
 * child needs the client's window. In the decorated frame, resizing and adding a status bar both
 * end in LayoutClient, which divides the area between bar and client.
 */
#include "mdi.h"

#include <commctrl.h>

namespace owl {

namespace {

// The frame menu's popup that holds an MDI window command: the window menu.
HMENU FindWindowMenu(HMENU bar)
{
    if (!bar) {
        return nullptr;
    }
    const int popups = GetMenuItemCount(bar);
    for (int i = 0; i < popups; ++i) {
        HMENU popup = GetSubMenu(bar, i);
        // A plain command placed directly on the menu bar has no popup.
        if (!popup) {
            continue;
        }
        const int items = GetMenuItemCount(popup);
        for (int j = 0; j < items; ++j) {
            const UINT id = GetMenuItemID(popup, j);
            // The test relies on the five command ids being consecutive, 24361 to 24365. A submenu
            // entry gives the id 0xFFFFFFFF and falls outside, so nested popups are not searched.
            if (id >= CmCascadeChildren && id <= CmCloseChildren) {
                return popup;
            }
        }
    }
    return nullptr;
}

}  // namespace

// --- StatusBar -------------------------------------------------------------

StatusBar::StatusBar(Window* parent) : Control(parent, 0, nullptr, 0, 0, 0, 0)
{
    Attr().style = WS_CHILD | WS_VISIBLE | CCS_BOTTOM;
}

const char* StatusBar::GetClassName()
{
    return STATUSCLASSNAMEA;
}

bool StatusBar::Create()
{
    // Registers the status bar's window class, which has to exist before the window is created.
    INITCOMMONCONTROLSEX init{sizeof init, ICC_BAR_CLASSES};
    InitCommonControlsEx(&init);
    return Control::Create();
}

void StatusBar::SetText(const char* text)
{
    SendMessage(SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

std::string StatusBar::GetText() const
{
    if (!GetHandle()) {
        return std::string();
    }
    const LRESULT info = SendMessage(SB_GETTEXTLENGTHA, 0);
    // The low word is the text length; the high word holds the drawing style and must not be
    // counted. The buffer has one extra place for the terminator, dropped again by the resize.
    const size_t length = LOWORD(info);
    std::string text(length + 1, '\0');
    SendMessage(SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return text;
}

int StatusBar::GetHeight() const
{
    RECT r = GetWindowRect();
    return r.bottom - r.top;
}

// --- MDIClient -------------------------------------------------------------

MDIClient::MDIClient(HINSTANCE module) : Control(nullptr, 0, nullptr, 0, 0, 0, 0, module)
{
    // MDIS_ALLCHILDSTYLES lets children be made with any combination of styles; without it the
    // client restricts what WM_MDICREATE accepts.
    Attr().style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VSCROLL | WS_HSCROLL |
                   MDIS_ALLCHILDSTYLES;
    Attr().exStyle = WS_EX_CLIENTEDGE;
}

const char* MDIClient::GetClassName()
{
    return "MDICLIENT";
}

bool MDIClient::Create()
{
    if (GetHandle()) {
        return true;
    }
    Window* frame = GetParentObject();
    HWND frameWindow = frame ? frame->GetHandle() : nullptr;
    // Fails without a frame window, since an MDI client can exist only as its child.
    if (!frameWindow) {
        return false;
    }
    CLIENTCREATESTRUCT ccs{};
    // The frame's menu has to be attached by now, because it is searched just this once. With no
    // matching popup the handle is null and no menu lists the children.
    ccs.hWindowMenu = FindWindowMenu(GetMenu(frameWindow));
    // Children are numbered upwards from here, so the third one gets 0xFF02.
    ccs.idFirstChild = kFirstMDIChildId;
    return CreateFromAttr(nullptr, frameWindow, nullptr, &ccs);
}

std::vector<MDIChild*> MDIClient::GetMDIChildren() const
{
    std::vector<MDIChild*> list;
    for (Window* w : Children()) {
        if (auto* child = dynamic_cast<MDIChild*>(w); child && child->GetHandle()) {
            list.push_back(child);
        }
    }
    return list;
}

bool MDIClient::CloseChildren()
{
    // Works on a copied list, so windows going away in the second pass do not disturb the loop.
    // All children are asked before the first is destroyed.
    const std::vector<MDIChild*> list = GetMDIChildren();
    for (MDIChild* child : list) {
        if (!child->CanClose()) {
            return false;
        }
    }
    for (MDIChild* child : list) {
        child->Destroy(0);
    }
    return true;
}

MDIChild* MDIClient::GetActiveMDIChild() const
{
    HWND active = reinterpret_cast<HWND>(SendMessage(WM_MDIGETACTIVE));
    // The cast gives null when the active window's object is not an MDIChild.
    return dynamic_cast<MDIChild*>(Window::FromHandle(active));
}

void MDIClient::ArrangeIcons()
{
    SendMessage(WM_MDIICONARRANGE);
}

void MDIClient::CascadeChildren()
{
    SendMessage(WM_MDICASCADE);
}

void MDIClient::TileChildren(bool horizontal)
{
    SendMessage(WM_MDITILE, horizontal ? MDITILE_HORIZONTAL : MDITILE_VERTICAL);
}

// Menu commands arrive through the frame's RouteCommand, which passes the MDI client while
// climbing from the focus or the active child to the frame.
bool MDIClient::HandleMessage(const Message& m, LRESULT& result)
{
    static constexpr Response table[] = {
        Command<CmArrangeIcons, &MDIClient::CmArrange>(),
        Command<CmCascadeChildren, &MDIClient::CmCascade>(),
        Command<CmTileChildren, &MDIClient::CmTile>(),
        Command<CmTileChildrenHoriz, &MDIClient::CmTileHoriz>(),
        Command<CmCloseChildren, &MDIClient::CmClose>(),
    };
    return owl::Dispatch(*this, table, m, result) || Control::HandleMessage(m, result);
}

// --- MDIFrame --------------------------------------------------------------

MDIFrame::MDIFrame(const char* title, ResId menu, MDIClient* client, HINSTANCE module)
    : FrameWindow(nullptr, title, client, false, module), mdiClient_(client)
{
    // Runs before the window exists, so the name is only stored for creation; the menu is then in
    // place when MDIClient::Create looks for the window menu.
    AssignMenu(menu);
}

const char* MDIFrame::GetClassName()
{
    return "OwlMDIFrame";
}

LRESULT MDIFrame::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!GetHandle()) {
        return 0;
    }
    HWND client = mdiClient_ ? mdiClient_->GetHandle() : nullptr;
    // DefFrameProc needs the client's handle because it also activates the child picked from the
    // window menu's list and resizes the client. The handle is null until the client has been
    // created.
    return DefFrameProcA(GetHandle(), client, msg, wParam, lParam);
}

bool MDIFrame::PreProcessMsg(MSG& msg)
{
    // Tried before the base so that MDI keys such as Ctrl+F4 and Ctrl+F6 act on the active child.
    if (mdiClient_ && mdiClient_->GetHandle() && TranslateMDISysAccel(mdiClient_->GetHandle(), &msg)) {
        return true;
    }
    return FrameWindow::PreProcessMsg(msg);
}

void MDIFrame::LayoutClient(SIZE)
{
}

void MDIFrame::FocusClient()
{
}

// Prefers the focus window, then the active child, then the MDI client. Starting at the child lets
// it answer before the client, which the climb reaches next.
HWND MDIFrame::CommandTarget() const
{
    HWND focus = GetFocus();
    if (focus && IsChild(GetHandle(), focus)) {
        return focus;
    }
    if (mdiClient_) {
        if (MDIChild* active = mdiClient_->GetActiveMDIChild()) {
            return active->GetHandle();
        }
        return mdiClient_->GetHandle();
    }
    return nullptr;
}

// --- DecoratedMDIFrame -----------------------------------------------------

void DecoratedMDIFrame::SetStatusBar(StatusBar* bar)
{
    statusBar_ = bar;
    if (!bar) {
        return;
    }
    bar->SetParentObject(this);
    // Before the frame has a window, only the parent is set. On a live frame the bar is created
    // here and the layout is redone to make room for it.
    if (GetHandle()) {
        bar->Create();
        RECT area = GetClientRect();
        LayoutClient(SIZE{area.right - area.left, area.bottom - area.top});
    }
}

void DecoratedMDIFrame::SetStatusText(const char* text)
{
    if (statusBar_) {
        statusBar_->SetText(text);
    }
}

void DecoratedMDIFrame::SetupWindow()
{
    // Layout waits for the base call, which creates the MDI client, because LayoutClient skips
    // anything without a window.
    MDIFrame::SetupWindow();
    RECT area = GetClientRect();
    LayoutClient(SIZE{area.right - area.left, area.bottom - area.top});
}

void DecoratedMDIFrame::LayoutClient(SIZE clientSize)
{
    int barHeight = 0;
    if (statusBar_ && statusBar_->GetHandle()) {
        // The bar places itself along the bottom of its parent on WM_SIZE, so this has to come
        // before its height is read.
        statusBar_->SendMessage(WM_SIZE, 0, MAKELPARAM(clientSize.cx, clientSize.cy));
        barHeight = statusBar_->GetHeight();
    }
    MDIClient* client = GetMDIClient();
    if (client && client->GetHandle()) {
        // A 600-pixel area with a 22-pixel bar leaves 578 for the client; an area of 10 gives 0
        // rather than a negative height.
        client->MoveWindow(0, 0, clientSize.cx, clientSize.cy > barHeight ? clientSize.cy - barHeight : 0, true);
    }
}

void DecoratedMDIFrame::EvSize(UINT sizeType, SIZE clientSize)
{
    // Not passed on: the default frame procedure would give the MDI client
    // the whole client area, status bar's place included.
    if (sizeType != SIZE_MINIMIZED) {
        LayoutClient(clientSize);
    }
}

// The own table is tried first, so WM_SIZE goes to this class's EvSize and not to the one in
// FrameWindow, which calls DefaultProcessing.
bool DecoratedMDIFrame::HandleMessage(const Message& m, LRESULT& result)
{
    static constexpr Response table[] = {
        On<WM_SIZE, &DecoratedMDIFrame::EvSize>(),
    };
    return owl::Dispatch(*this, table, m, result) || MDIFrame::HandleMessage(m, result);
}

// --- MDIChild --------------------------------------------------------------

MDIChild::MDIChild(MDIClient& parent, const char* title, Window* client, HINSTANCE module)
    : FrameWindow(&parent, title, client, false, module)
{
    WindowAttr& a = Attr();
    a.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    // Lets the MDI client choose position and size for the new child.
    a.x = a.y = a.w = a.h = CW_USEDEFAULT;
    // The child is made by an explicit Create call, which works only once the MDI client has a
    // window.
    SetAutoCreate(false);
    SetDeleteOnClose(true);
}

MDIChild::~MDIChild()
{
    // The handle is saved before Detach because WM_MDIDESTROY still needs it. Detaching comes
    // first since the parts of any derived class are already gone when the message is sent.
    HWND self = GetHandle();
    MDIClient* client = GetMDIClient();
    if (self && client && client->GetHandle()) {
        Detach();
        ::SendMessageA(client->GetHandle(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(self), 0);
    }
}

MDIClient* MDIChild::GetMDIClient() const
{
    return dynamic_cast<MDIClient*>(GetParentObject());
}

const char* MDIChild::GetClassName()
{
    return "OwlMDIChild";
}

bool MDIChild::Create()
{
    if (GetHandle()) {
        return true;
    }
    MDIClient* client = GetMDIClient();
    // WM_MDICREATE is sent to the client's window, so creation fails until that window exists.
    if (!client || !client->GetHandle()) {
        return false;
    }
    const char* className = GetClassName();
    if (!EnsureClassRegistered(className)) {
        return false;
    }
    const WindowAttr& a = Attr();
    // Can live on the stack because SendMessage returns only after the client has handled the
    // creation.
    MDICREATESTRUCTA mcs{};
    mcs.szClass = className;
    mcs.szTitle = Title().c_str();
    mcs.hOwner = GetModule();
    mcs.x = a.x;
    mcs.y = a.y;
    mcs.cx = a.w;
    mcs.cy = a.h;
    mcs.style = a.style;
    return CreateBound([&] {
        return reinterpret_cast<HWND>(
            ::SendMessageA(client->GetHandle(), WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    });
}

// Goes through the MDI client, which also updates its window menu and activates another child; a
// direct DestroyWindow is not meant for MDI children. The return value argument is not used.
void MDIChild::Destroy(int)
{
    MDIClient* client = GetMDIClient();
    if (GetHandle() && client && client->GetHandle()) {
        ::SendMessageA(client->GetHandle(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(GetHandle()), 0);
    }
}

LRESULT MDIChild::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!GetHandle()) {
        return 0;
    }
    // MDI children need this procedure for maximizing, activation and menu keys, which involve the
    // frame and the MDI client.
    return DefMDIChildProcA(GetHandle(), msg, wParam, lParam);
}

}  // namespace owl
