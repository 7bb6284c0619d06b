/*
 * Ties C++ window objects to Win32 windows and carries messages from the system to the objects'
 * handlers. A thread hook attaches the object named by BeginBinding to the next window created,
 * storing the object in a window property and putting StdWndProc in front of the window's own
 * procedure. From then on a message runs through StdWndProc, ReceiveMessage and Dispatch, which
 * tries the message table, then owner-draw reflection to a child, then default processing. Objects
 * that delete themselves on close are queued at WM_NCDESTROY and freed by DeleteCondemnedWindows
 * once no handler is running. The binding, depth and queue state is plain globals without locks.
 */
#include "window.h"

#include <algorithm>

#include "application.h"
#include "control.h"

namespace owl {

namespace {

// The property that ties a window to its object.
constexpr const char* kObjectProperty = "owl.Window";
constexpr const char* kDefaultClassName = "OwlWindow";

// Messages whose handler threw, counted in ReceiveMessage; nothing here resets it.
long g_handlerFaults = 0;
// ReceiveMessage calls now on the stack, for all windows together. Above zero, some object's
// member function is still running, so deleting objects must wait.
int g_dispatchDepth = 0;
// Objects whose window is gone and which are waiting to be deleted. An object stands here at most
// once, and its destructor takes it off.
std::vector<Window*> g_condemned;

// The object whose window is being made, bound by the creation hook to the
// first window created while it is set.
Window* g_creating = nullptr;
HHOOK g_creationHook = nullptr;
// Bindings now open, nested ones included; the hook exists while this is above zero.
int g_creationHookUsers = 0;

// A second entry for the same object would lead to a second delete, hence the search first.
void Condemn(Window* w)
{
    if (std::find(g_condemned.begin(), g_condemned.end(), w) == g_condemned.end()) {
        g_condemned.push_back(w);
    }
}

// Called from the destructor, so that an object deleted by other means leaves no dangling pointer
// in the queue.
void Uncondemn(Window* w)
{
    g_condemned.erase(std::remove(g_condemned.begin(), g_condemned.end(), w), g_condemned.end());
}

}  // namespace

LRESULT CALLBACK StdWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);

// The input-method windows that the system makes for a thread alongside its
// first window are not the window being created.
bool IsInputMethodWindow(HWND hwnd)
{
    char name[32] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return lstrcmpiA(name, "IME") == 0 || lstrcmpiA(name, "MSCTFIME UI") == 0;
}

// HCBT_CREATEWND arrives before the new window gets its first message, so an object attached here
// also receives WM_NCCREATE and WM_CREATE.
LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && g_creating && !IsInputMethodWindow(reinterpret_cast<HWND>(wParam))) {
        Window* w = g_creating;
        // Cleared before attaching, so that further windows made during this creation, such as
        // children, are not bound to the same object.
        g_creating = nullptr;
        w->Attach(reinterpret_cast<HWND>(wParam));
    }
    // The next hook's answer is passed on, since a nonzero result for this code would stop the
    // window from being created.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK StdWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The property can be missing while this procedure is still called: Detach removes it, yet
    // code that subclassed the window later may keep calling here.
    Window* w = Window::FromHandle(hwnd);
    if (!w) {
        return ::DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    return w->ReceiveMessage(msg, wParam, lParam);
}

// The creation hook is installed while any object waits to be bound; nested
// creations (a window making children from its WM_CREATE) each name their own
// object and restore the previous one afterwards.
void Window::BeginBinding()
{
    bindingPrevious_ = g_creating;
    g_creating = this;
    binding_ = true;
    if (g_creationHookUsers++ == 0) {
        g_creationHook = SetWindowsHookExA(WH_CBT, CreationHook, nullptr, GetCurrentThreadId());
    }
}

// Must undo BeginBinding in strict reverse order. If the hook had already bound the outer object
// when the inner creation began, the saved value is null, and null is rightly restored.
void Window::EndBinding()
{
    g_creating = bindingPrevious_;
    bindingPrevious_ = nullptr;
    binding_ = false;
    if (--g_creationHookUsers == 0 && g_creationHook) {
        UnhookWindowsHookEx(g_creationHook);
        g_creationHook = nullptr;
    }
}

long HandlerFaultCount()
{
    return g_handlerFaults;
}

int DispatchDepth()
{
    return g_dispatchDepth;
}

int CondemnedWindowCount()
{
    return static_cast<int>(g_condemned.size());
}

// Does nothing while any message is being handled, so it has to be called between messages. The
// result counts queue entries taken, not objects freed: with a child and its parent queued, parent
// last, deleting the parent also frees the child and the result is 1.
int DeleteCondemnedWindows()
{
    if (g_dispatchDepth != 0) {
        return 0;
    }
    int deleted = 0;
    while (!g_condemned.empty()) {
        Window* w = g_condemned.back();
        // Removed before the delete, because the destructor edits this same list.
        g_condemned.pop_back();
        delete w;  // its destructor removes its children from the list too
        ++deleted;
    }
    return deleted;
}

// A child joins its parent's list here, and the parent's destructor deletes it from there. A null
// title becomes empty, and a null module means the program's executable.
Window::Window(Window* parent, const char* title, HINSTANCE module)
    : parent_(parent), title_(title ? title : ""), module_(module ? module : GetModuleHandleA(nullptr))
{
    if (!parent_) {
        attr_.style = WS_OVERLAPPEDWINDOW;
        attr_.x = attr_.y = attr_.w = attr_.h = CW_USEDEFAULT;
    }
    if (parent_) {
        parent_->children_.push_back(this);
    }
}

// An alias only refers to a window that something else manages: no property is set, so FromHandle
// does not lead to this object, Create refuses it, and the destructor leaves the window standing.
Window::Window(HWND existing) : hwnd_(existing), module_(GetModuleHandleA(nullptr)), autoCreate_(false), alias_(true)
{
}

// Children go first, while this object and its list are still whole.
Window::~Window()
{
    while (!children_.empty()) {
        delete children_.back();  // each child takes itself off the list
    }
    Uncondemn(this);
    if (hwnd_ && !alias_) {
        HWND h = hwnd_;
        // Detached before the window is destroyed, so that the closing messages go to the former
        // procedure and not to a half-destroyed object. Detach clears hwnd_, hence the copy.
        Detach();
        if (::IsWindow(h)) {
            ::DestroyWindow(h);
        }
    }
    SetParentObject(nullptr);
    Application* app = Application::Current();
    if (app && app->mainWindow_ == this) {
        app->mainWindow_ = nullptr;
    }
}

// Changes which object owns this one; the Win32 parent of the window is untouched. With null the
// object belongs to no parent and must be deleted by someone else.
void Window::SetParentObject(Window* parent)
{
    if (parent_) {
        auto& list = parent_->children_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    parent_ = parent;
    if (parent_) {
        parent_->children_.push_back(this);
    }
}

// Searches direct children only and returns the first match in list order, whether or not that
// child has a window yet.
Window* Window::ChildWithId(int id) const
{
    for (Window* child : children_) {
        if (child->attr_.id == id) {
            return child;
        }
    }
    return nullptr;
}

Application* Window::GetApplication() const
{
    return Application::Current();
}

bool Window::IsMainWindow() const
{
    Application* app = Application::Current();
    return app && app->GetMainWindow() == this;
}

// A bit named in both arguments ends up set. The two masks record the net request and never share
// a bit: removing 0x4 and later adding it leaves 0x4 in styleAdd_ and clears it from styleRemove_.
void Window::ModifyStyle(DWORD remove, DWORD add)
{
    styleRemove_ = (styleRemove_ | remove) & ~add;
    styleAdd_ = (styleAdd_ & ~remove) | add;
    attr_.style = (attr_.style & ~remove) | add;
    if (hwnd_) {
        LONG_PTR style = GetWindowLongPtrA(hwnd_, GWL_STYLE);
        SetWindowLongPtrA(hwnd_, GWL_STYLE, (style & ~static_cast<LONG_PTR>(remove)) | add);
    }
}

// Follows the same rules as ModifyStyle, with a separate pair of masks.
void Window::ModifyExStyle(DWORD remove, DWORD add)
{
    exStyleRemove_ = (exStyleRemove_ | remove) & ~add;
    exStyleAdd_ = (exStyleAdd_ & ~remove) | add;
    attr_.exStyle = (attr_.exStyle & ~remove) | add;
    if (hwnd_) {
        LONG_PTR style = GetWindowLongPtrA(hwnd_, GWL_EXSTYLE);
        SetWindowLongPtrA(hwnd_, GWL_EXSTYLE, (style & ~static_cast<LONG_PTR>(remove)) | add);
    }
}

// When loading fails, the table set earlier stays in use.
bool Window::SetAcceleratorTable(ResId resource)
{
    HACCEL table = ::LoadAcceleratorsA(module_, resource.Get());
    if (!table) {
        return false;
    }
    accel_ = table;  // accelerator tables from resources are freed with the module
    return true;
}

// Makes Create look up an existing control with this id in the parent's window instead of making a
// new one.
void Window::SetFromResource(int controlId)
{
    fromResource_ = true;
    attr_.id = controlId;
}

// Refuses a null handle and a window that already has an object, so one window never answers to
// two objects.
bool Window::Attach(HWND hwnd)
{
    if (!hwnd || FromHandle(hwnd)) {
        return false;
    }
    hwnd_ = hwnd;
    alias_ = false;
    // The property goes in before the procedure is replaced, because StdWndProc finds the object
    // through it.
    SetPropA(hwnd, kObjectProperty, this);
    prevProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StdWndProc)));
    return true;
}

void Window::Detach()
{
    if (!hwnd_ || alias_) {
        hwnd_ = nullptr;
        return;
    }
    // The old procedure is put back only while StdWndProc is still the current one; otherwise a
    // subclass installed later would be cut out of the chain.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd_, GWLP_WNDPROC)) == &StdWndProc && prevProc_) {
        SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prevProc_));
    }
    RemovePropA(hwnd_, kObjectProperty);
    hwnd_ = nullptr;
}

Window* Window::FromHandle(HWND hwnd)
{
    if (!hwnd) {
        return nullptr;
    }
    return static_cast<Window*>(GetPropA(hwnd, kObjectProperty));
}

const char* Window::GetClassName()
{
    return kDefaultClassName;
}

void Window::GetWindowClass(WNDCLASSEXA& wc)
{
    wc.style = CS_DBLCLKS;
    // The class does not name StdWndProc: Attach puts that in front of each window, and the
    // procedure given here becomes prevProc_, used for default processing.
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = module_;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    // Win32 takes a system colour index plus one here, as zero means no background brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
}

HMENU Window::LoadMenuResource() const
{
    return attr_.menu ? ::LoadMenuA(module_, attr_.menu) : nullptr;
}

// GetWindowClass is consulted only for a name not yet known to the module, so later windows of
// that name share the first registration.
bool Window::EnsureClassRegistered(const char* className)
{
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExA(module_, className, &existing)) {
        return true;
    }
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    GetWindowClass(wc);
    // Set after GetWindowClass, so the registered name is the one that was looked up and will be
    // created.
    wc.lpszClassName = className;
    if (!wc.lpfnWndProc) {
        wc.lpfnWndProc = ::DefWindowProcA;
    }
    if (!wc.hInstance) {
        wc.hInstance = module_;
    }
    return RegisterClassExA(&wc) != 0;
}

bool Window::CreateFromAttr(const char* title, HWND parentWindow, HMENU menuOrId, void* createParam)
{
    const char* className = GetClassName();
    if (!EnsureClassRegistered(className)) {
        return false;
    }
    return CreateBound([&] {
        return ::CreateWindowExA(attr_.exStyle, className, title, attr_.style, attr_.x, attr_.y, attr_.w, attr_.h,
                               parentWindow, menuOrId, module_, createParam);
    });
}

// Succeeds at once if the window exists. A parent object must have its window first, or creation
// fails.
bool Window::Create()
{
    if (hwnd_) {
        return true;
    }
    if (alias_) {
        return false;
    }
    HWND parentWindow = parent_ ? parent_->hwnd_ : nullptr;
    if (parent_ && !parentWindow) {
        return false;
    }
    // Without a parent there is nothing to search, and Attach turns the null handle into failure.
    if (fromResource_) {
        return Attach(parentWindow ? ::GetDlgItem(parentWindow, attr_.id) : nullptr);
    }
    const bool child = (attr_.style & WS_CHILD) != 0;
    // CreateWindowEx reads this argument as the control id for a WS_CHILD window and as a menu
    // handle for others.
    HMENU menuOrId = child ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(attr_.id)) : LoadMenuResource();
    return CreateFromAttr(title_.c_str(), parentWindow, menuOrId, nullptr);
}

void Window::CreateChildren()
{
    // A copy: a child's creation may add further children.
    std::vector<Window*> list = children_;
    for (Window* child : list) {
        // Skipping children that already have a window makes a repeated call harmless to them.
        if (child->hwnd_ || child->alias_) {
            continue;
        }
        if (child->fromResource_ || child->autoCreate_) {
            child->Create();
        }
    }
}

void Window::SetupWindow()
{
    CreateChildren();
}

// One refusal is enough to stop. Children without a window, and aliases, are not asked.
bool Window::CanClose()
{
    std::vector<Window*> list = children_;
    for (Window* child : list) {
        if (child->hwnd_ && !child->alias_ && !child->CanClose()) {
            return false;
        }
    }
    return true;
}

// The main window puts the question to the application instead of to itself.
void Window::CloseWindow(int retVal)
{
    Application* app = Application::Current();
    const bool mayClose = (IsMainWindow() && app) ? app->CanClose() : CanClose();
    if (mayClose) {
        Destroy(retVal);
    }
}

// Ends the window, not the object; ReceiveMessage queues the object afterwards if deleteOnClose_
// is set.
void Window::Destroy(int)
{
    if (hwnd_ && !alias_) {
        ::DestroyWindow(hwnd_);
    }
}

bool Window::HandleMessage(const Message& m, LRESULT& result)
{
    static constexpr Response table[] = {
        On<WM_CREATE, &Window::EvCreate>(),
        On<WM_CLOSE, &Window::EvClose>(),
        On<WM_DESTROY, &Window::EvDestroy>(),
        On<WM_PAINT, &Window::EvPaint>(),
    };
    return owl::Dispatch(*this, table, m, result);
}

// Packs the parts back into a message for the table lookup: id 401 with notification code 1 gives
// wParam 0x00010191, which Dispatch had split.
LRESULT Window::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    const Message m{WM_COMMAND, MAKEWPARAM(id, notifyCode), reinterpret_cast<LPARAM>(control)};
    LRESULT result = 0;
    if (HandleMessage(m, result)) {
        return result;
    }
    return DefWindowProc(m.msg, m.wParam, m.lParam);
}

// True means the message was turned into a command and needs no further dispatch.
bool Window::PreProcessMsg(MSG& msg)
{
    return accel_ && hwnd_ && TranslateAcceleratorA(hwnd_, accel_, &msg) != 0;
}

LRESULT Window::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A handler may have destroyed its own window, after which no handle is left to pass on.
    if (!hwnd_) {
        return 0;
    }
    if (prevProc_) {
        return CallWindowProcA(prevProc_, hwnd_, msg, wParam, lParam);
    }
    return ::DefWindowProcA(hwnd_, msg, wParam, lParam);
}

LRESULT Window::DefaultProcessing()
{
    // Set before the call, so that if default processing itself throws, ReceiveMessage does not
    // run it a second time.
    defaultDone_ = true;
    return DefWindowProc(current_.msg, current_.wParam, current_.lParam);
}

void Window::Paint(HDC, bool, const RECT&)
{
}

int Window::EvCreate(CREATESTRUCTA&)
{
    // Default processing comes first, so that the window's former procedure has done its own setup
    // before children are made. Returning -1 from WM_CREATE makes the creation fail.
    LRESULT r = DefaultProcessing();
    if (r == -1) {
        return -1;
    }
    SetupWindow();
    return 0;
}

void Window::EvClose()
{
    CloseWindow(0);
}

void Window::EvDestroy()
{
    // Posting WM_QUIT is what ends the message loop once the main window goes.
    if (IsMainWindow()) {
        PostQuitMessage(0);
    }
    DefaultProcessing();
}

void Window::EvPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    if (dc) {
        Paint(dc, ps.fErase != FALSE, ps.rcPaint);
        EndPaint(hwnd_, &ps);
    }
}

// Owner-draw messages concern a child control: its object, found by control
// id (bound or not yet bound: list boxes measure their items while the
// dialog is being made), draws, measures, compares or deletes the item.
LRESULT Window::ReflectToChild(const Message& m, bool& handled)
{
    // Reported apart from the result, because zero is a valid answer to WM_COMPAREITEM.
    handled = false;
    switch (m.msg) {
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(m.lParam);
        // Menus send this message too, and then CtlID does not name a control.
        if (dis && dis->CtlType != ODT_MENU) {
            if (auto* c = dynamic_cast<Control*>(ChildWithId(static_cast<int>(dis->CtlID)))) {
                c->DrawItem(*dis);
                handled = true;
                return TRUE;
            }
        }
        break;
    }
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(m.lParam);
        if (mis && mis->CtlType != ODT_MENU) {
            if (auto* c = dynamic_cast<Control*>(ChildWithId(static_cast<int>(mis->CtlID)))) {
                c->MeasureItem(*mis);
                handled = true;
                return TRUE;
            }
        }
        break;
    }
    case WM_COMPAREITEM: {
        auto* cis = reinterpret_cast<COMPAREITEMSTRUCT*>(m.lParam);
        if (cis) {
            if (auto* c = dynamic_cast<Control*>(ChildWithId(static_cast<int>(cis->CtlID)))) {
                handled = true;
                return c->CompareItem(*cis);
            }
        }
        break;
    }
    case WM_DELETEITEM: {
        auto* dis = reinterpret_cast<DELETEITEMSTRUCT*>(m.lParam);
        if (dis) {
            if (auto* c = dynamic_cast<Control*>(ChildWithId(static_cast<int>(dis->CtlID)))) {
                c->DeleteItem(*dis);
                handled = true;
                return TRUE;
            }
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

LRESULT Window::Dispatch(const Message& m)
{
    if (m.msg == WM_COMMAND) {
        return EvCommand(LOWORD(m.wParam), reinterpret_cast<HWND>(m.lParam), HIWORD(m.wParam));
    }
    // lParam is zero when the window's own scroll bar sent the message, and then there is no
    // control to notify.
    if ((m.msg == WM_HSCROLL || m.msg == WM_VSCROLL) && m.lParam != 0) {
        // A scroll-bar control moves itself first, so the tables below see
        // its new position.
        if (auto* c = dynamic_cast<Control*>(FromHandle(reinterpret_cast<HWND>(m.lParam)))) {
            // The cast keeps the sign of the 16-bit position: 0xFFFF is passed as -1, not 65535.
            c->ScrollNotify(LOWORD(m.wParam), static_cast<short>(HIWORD(m.wParam)));
        }
    }
    LRESULT result = 0;
    if (HandleMessage(m, result)) {
        return result;
    }
    bool reflected = false;
    result = ReflectToChild(m, reflected);
    if (reflected) {
        return result;
    }
    return DefaultProcessing();
}

LRESULT Window::ReceiveMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND self = hwnd_;
    // Handlers can cause nested messages to the same object. Dispatch holds a reference to
    // current_, so the inner call must restore it before the outer one reads on.
    const Message saved = current_;
    const bool savedDefault = defaultDone_;
    current_ = Message{msg, wParam, lParam};
    defaultDone_ = false;
    ++depth_;
    ++g_dispatchDepth;
    LRESULT result = 0;
    // An exception must not leave a window procedure and unwind through system code, so it ends
    // here.
    try {
        result = Dispatch(current_);
    } catch (...) {
        ++g_handlerFaults;
        OutputDebugStringA("owl: a message handler threw; the message got its default processing\n");
        try {
            result = defaultDone_ ? 0 : DefaultProcessing();
        } catch (...) {
            result = 0;
        }
    }
    // WM_NCDESTROY is the last message a window gets, so the object lets go after its handlers
    // have run. The handle comparison skips this if the object was detached or rebound meanwhile.
    if (msg == WM_NCDESTROY && hwnd_ == self) {
        Detach();
        Destroyed();
        // A window whose creation failed is left to its creator, who learns
        // of the failure from Create.
        if (deleteOnClose_ && !binding_) {
            // Only queued, because this function and perhaps callers further up the stack still
            // use the object.
            Condemn(this);
        }
    }
    --g_dispatchDepth;
    --depth_;
    current_ = saved;
    defaultDone_ = savedDefault;
    return result;
}

LRESULT Window::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    // Zero for a missing window looks the same as a real zero answer.
    return hwnd_ ? ::SendMessageA(hwnd_, msg, wParam, lParam) : 0;
}

bool Window::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    return hwnd_ && ::PostMessageA(hwnd_, msg, wParam, lParam) != 0;
}

void Window::Show(int command) const
{
    if (hwnd_) {
        ShowWindow(hwnd_, command);
    }
}

bool Window::IsWindow() const
{
    return hwnd_ && ::IsWindow(hwnd_);
}

void Window::SetCaption(const char* text)
{
    // Kept even without a window, as Create uses it for the initial caption.
    title_ = text ? text : "";
    if (hwnd_) {
        SetWindowTextA(hwnd_, title_.c_str());
    }
}

// The live window's text wins over title_, which may be out of date.
std::string Window::GetCaption() const
{
    if (!hwnd_) {
        return title_;
    }
    int length = GetWindowTextLengthA(hwnd_);
    // One extra byte for the terminator: a length of 5 needs 6. The string is then cut to the
    // count actually copied, since the reported length may be too large.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int got = GetWindowTextA(hwnd_, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

// Gives an all-zero rectangle when there is no window.
RECT Window::GetClientRect() const
{
    RECT r{};
    if (hwnd_) {
        ::GetClientRect(hwnd_, &r);
    }
    return r;
}

RECT Window::GetWindowRect() const
{
    RECT r{};
    if (hwnd_) {
        ::GetWindowRect(hwnd_, &r);
    }
    return r;
}

bool Window::MoveWindow(int x, int y, int w, int h, bool repaint) const
{
    return hwnd_ && ::MoveWindow(hwnd_, x, y, w, h, repaint) != 0;
}

HWND Window::GetDlgItem(int id) const
{
    return hwnd_ ? ::GetDlgItem(hwnd_, id) : nullptr;
}

void Window::SetDlgItemText(int id, const char* text) const
{
    if (hwnd_) {
        ::SetDlgItemTextA(hwnd_, id, text ? text : "");
    }
}

// A missing control and an empty one both give an empty string.
std::string Window::GetDlgItemText(int id) const
{
    HWND item = GetDlgItem(id);
    if (!item) {
        return std::string();
    }
    int length = GetWindowTextLengthA(item);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int got = GetWindowTextA(item, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

void Window::CheckDlgButton(int id, UINT state) const
{
    if (hwnd_) {
        ::CheckDlgButton(hwnd_, id, state);
    }
}

UINT Window::IsDlgButtonChecked(int id) const
{
    return hwnd_ ? ::IsDlgButtonChecked(hwnd_, id) : 0;
}

int Window::MessageBox(const char* text, const char* caption, UINT type) const
{
    // Without a window the handle is null, and the box simply has no owner.
    return ::MessageBoxA(hwnd_, text ? text : "", caption ? caption : "", type);
}

UINT_PTR Window::SetTimer(UINT_PTR id, UINT milliseconds) const
{
    // With no callback given, the timer reports through WM_TIMER, which takes the normal message
    // path.
    return hwnd_ ? ::SetTimer(hwnd_, id, milliseconds, nullptr) : 0;
}

bool Window::KillTimer(UINT_PTR id) const
{
    return hwnd_ && ::KillTimer(hwnd_, id) != 0;
}

void Window::EnableWindow(bool enable) const
{
    if (hwnd_) {
        ::EnableWindow(hwnd_, enable ? TRUE : FALSE);
    }
}

void Window::SetFocus() const
{
    if (hwnd_) {
        ::SetFocus(hwnd_);
    }
}

void Window::Invalidate(bool erase) const
{
    if (hwnd_) {
        // A null rectangle marks the whole client area; the painting follows later through
        // WM_PAINT.
        InvalidateRect(hwnd_, nullptr, erase ? TRUE : FALSE);
    }
}

}  // namespace owl
