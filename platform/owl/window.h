// Window: a C++ object bound to one Win32 window, with a response table.
//
// Life of a window object:
//  - Constructed with its parent object (or none). A parent owns its child
//    objects: deleting the parent deletes them.
//  - Create() makes the Win32 window. The object is bound to it before the
//    first message arrives, so every message, WM_NCCREATE included, passes
//    through the response tables.
//  - SetupWindow() runs once the window exists (on WM_CREATE; for dialogs on
//    WM_INITDIALOG). The base version creates the child windows, so code after
//    the base call in an override sees them. Children made from a dialog
//    template's controls (see Control) are bound to their controls here.
//  - Closing: WM_CLOSE calls CloseWindow, which asks CanClose (by default every
//    child's CanClose) and, when all agree, calls Destroy. Destroy ends the
//    Win32 window (a modal dialog: ends its modal loop).
//  - After WM_NCDESTROY the object is unbound. A window marked delete-on-close
//    is then deleted (unless it was destroyed while Create was making it: the
//    creator, told by Create's false, deletes it), but only once no window
//    procedure is running any more
//    (the stack has unwound to the application's message loop); until then it
//    waits on a pending-delete list. This makes it safe for a window to be
//    destroyed from inside its own handler or inside a nested message pump.
//  - Deleting an object whose window still exists destroys the window, after
//    unbinding it (so the derived class's WM_DESTROY handling does not run):
//    close or destroy a window first when its destruction handlers matter.
//    Never delete an object from inside one of its own handlers.
//
// Dispatch: WM_COMMAND goes to the virtual EvCommand, which searches the
// response tables for Command and Notify entries; every other message goes to
// HandleMessage (see response_table.h). Whatever no table takes gets
// DefaultProcessing. No exception leaves a window procedure: an exception
// thrown by a handler is caught at the window procedure, counted
// (HandlerFaultCount) and the message ends with its default processing.
//
// One user-interface thread: window objects are not thread-safe.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "response_table.h"

namespace owl {

class Application;

// A resource identified by number or by name.
class ResId {
public:
    ResId(int id) : name_(MAKEINTRESOURCEA(id)) {}
    ResId(const char* name) : name_(name) {}
    const char* Get() const { return name_; }
    bool IsNumber() const { return IS_INTRESOURCE(name_); }

private:
    const char* name_;
};

// How the window is made. Changed before Create; afterwards use the window's
// own calls (MoveWindow, ModifyStyle ...).
struct WindowAttr {
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int id = 0;                      // control id of a child window
    const char* menu = nullptr;      // menu resource of a top-level window
};

class Window {
public:
    // A window object with the given parent object (none for a top-level
    // window). The title is copied. `module` holds the window's resources;
    // none means the program's module.
    explicit Window(Window* parent, const char* title = nullptr, HINSTANCE module = nullptr);
    // An alias of an existing window that this layer did not make: it can be
    // used as a parent or owner, but its messages are not handled.
    explicit Window(HWND existing);
    virtual ~Window();

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Makes the Win32 window; true when it exists afterwards. A child window
    // needs its parent's window to exist.
    virtual bool Create();

    HWND GetHandle() const { return hwnd_; }
    Window* GetParentObject() const { return parent_; }
    const std::vector<Window*>& Children() const { return children_; }
    // The child object with the given control id, bound or not; none when
    // there is no such child.
    Window* ChildWithId(int id) const;
    Application* GetApplication() const;
    HINSTANCE GetModule() const { return module_; }
    bool IsMainWindow() const;

    WindowAttr& Attr() { return attr_; }
    // Removes then adds style bits; before Create they change the style the
    // window is made with (for dialogs: the template's style).
    void ModifyStyle(DWORD remove, DWORD add);
    void ModifyExStyle(DWORD remove, DWORD add);
    // A window marked so is deleted after its Win32 window is destroyed.
    void SetDeleteOnClose(bool on) { deleteOnClose_ = on; }
    bool GetDeleteOnClose() const { return deleteOnClose_; }
    // Whether the parent's SetupWindow creates this child (default: yes;
    // dialogs and MDI children: no).
    void SetAutoCreate(bool on) { autoCreate_ = on; }
    // Moves the object under another parent object (the window stays where it
    // is). Frame windows use it to adopt their client window.
    void SetParentObject(Window* parent);

    // Accelerator table of this window, translated for it while the keyboard
    // focus is inside it. False when the resource does not exist.
    bool SetAcceleratorTable(ResId resource);
    HACCEL GetAcceleratorTable() const { return accel_; }

    // Life-cycle hooks (see the file comment).
    virtual void SetupWindow();
    virtual bool CanClose();
    virtual void CloseWindow(int retVal = 0);
    virtual void Destroy(int retVal = 0);

    // The response-table lookup: derived classes put their table first and
    // chain to the base class (response_table.h).
    virtual bool HandleMessage(const Message& m, LRESULT& result);
    // WM_COMMAND: the tables' Command and Notify entries, then the default.
    virtual LRESULT EvCommand(UINT id, HWND control, UINT notifyCode);
    // Called by the application's loop for each message aimed at this window
    // or a window inside it, innermost first; true eats the message. The
    // base translates the window's accelerators.
    virtual bool PreProcessMsg(MSG& msg);

    // Default processing of a message: the window's previous procedure
    // (DefWindowProc, a control's class procedure, the dialog default).
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Default processing of the message being handled.
    LRESULT DefaultProcessing();
    const Message& CurrentMessage() const { return current_; }

    // Window class: a class this layer registers for the window (once per
    // module). Override both to give a window class of its own.
    virtual const char* GetClassName();
    virtual void GetWindowClass(WNDCLASSEXA& wc);

    // WM_PAINT of windows that draw themselves: `rect` is the area to paint.
    virtual void Paint(HDC dc, bool erase, const RECT& rect);

    // Handlers of the base table; derived handlers call them to chain.
    int EvCreate(CREATESTRUCTA& cs);
    void EvClose();
    void EvDestroy();
    void EvPaint();

    // Thin wrappers of the Win32 calls on this window.
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void Show(int command) const;
    bool IsWindow() const;
    void SetCaption(const char* text);
    std::string GetCaption() const;
    RECT GetClientRect() const;
    RECT GetWindowRect() const;
    bool MoveWindow(int x, int y, int w, int h, bool repaint = true) const;
    HWND GetDlgItem(int id) const;
    void SetDlgItemText(int id, const char* text) const;
    std::string GetDlgItemText(int id) const;
    void CheckDlgButton(int id, UINT state) const;
    UINT IsDlgButtonChecked(int id) const;
    int MessageBox(const char* text, const char* caption, UINT type) const;
    UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds) const;
    bool KillTimer(UINT_PTR id) const;
    void EnableWindow(bool enable) const;
    void SetFocus() const;
    void Invalidate(bool erase = true) const;

    // The object bound to a window; none for windows of other code.
    static Window* FromHandle(HWND hwnd);

protected:
    // Binds the object to an existing window and takes over its messages.
    bool Attach(HWND hwnd);
    // Undoes Attach (WM_NCDESTROY does it on its own).
    void Detach();
    // Called when the window has been destroyed and the object unbound.
    virtual void Destroyed() {}
    // Creates the child objects' windows (SetupWindow calls it).
    void CreateChildren();
    // Whether this child is made from a dialog template's control.
    bool IsFromResource() const { return fromResource_; }
    void SetFromResource(int controlId);
    // Makes a window of GetClassName with the attributes; the module's class
    // is registered first when needed.
    bool CreateFromAttr(const char* title, HWND parentWindow, HMENU menuOrId, void* createParam);
    HMENU LoadMenuResource() const;
    // Registers GetClassName's class (GetWindowClass gives its data) in the
    // window's module unless a class of that name is known there already.
    bool EnsureClassRegistered(const char* className);
    // Binds this object to the first window that `make` creates (any Win32
    // call that makes windows, such as CreateDialogParam); true when `make`
    // returned that window.
    template <class Make>
    bool CreateBound(Make make)
    {
        BeginBinding();
        HWND made = make();
        EndBinding();
        return made != nullptr && made == hwnd_;
    }
    // Hands a message to the object as its window procedure would; for
    // windows bound late, from a dialog procedure.
    LRESULT Receive(UINT msg, WPARAM wParam, LPARAM lParam) { return ReceiveMessage(msg, wParam, lParam); }
    const std::string& Title() const { return title_; }
    DWORD StyleRemoved() const { return styleRemove_; }
    DWORD StyleAdded() const { return styleAdd_; }
    DWORD ExStyleRemoved() const { return exStyleRemove_; }
    DWORD ExStyleAdded() const { return exStyleAdd_; }

private:
    friend LRESULT CALLBACK StdWndProc(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT CALLBACK CreationHook(int, WPARAM, LPARAM);
    friend class Application;

    LRESULT ReceiveMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void BeginBinding();
    void EndBinding();
    LRESULT Dispatch(const Message& m);
    LRESULT ReflectToChild(const Message& m, bool& handled);

    HWND hwnd_ = nullptr;
    WNDPROC prevProc_ = nullptr;
    Window* parent_ = nullptr;
    std::vector<Window*> children_;
    std::string title_;
    HINSTANCE module_ = nullptr;
    WindowAttr attr_;
    DWORD styleRemove_ = 0;
    DWORD styleAdd_ = 0;
    DWORD exStyleRemove_ = 0;
    DWORD exStyleAdd_ = 0;
    HACCEL accel_ = nullptr;
    bool deleteOnClose_ = false;
    bool autoCreate_ = true;
    bool alias_ = false;
    bool fromResource_ = false;
    int depth_ = 0;                // window procedures of this object on the stack
    Message current_{};
    bool defaultDone_ = false;     // DefaultProcessing ran for current_
    Window* bindingPrevious_ = nullptr;
    bool binding_ = false;         // inside Create's window-making call
};

// Number of exceptions caught at window procedures since the program started.
long HandlerFaultCount();
// Number of window procedures of this layer on the stack right now.
int DispatchDepth();
// Deletes the windows waiting on the pending-delete list, when no window
// procedure is running (DispatchDepth() == 0); otherwise does nothing. The
// application's loops call it; returns how many were deleted.
int DeleteCondemnedWindows();
// Number of windows waiting on the pending-delete list.
int CondemnedWindowCount();

}  // namespace owl
