// Form: one top-level window of the program, with the events the
// scheduler's forms use, and the application object around them.
//
// A form object makes its window with Create and destroys it in its
// destructor. Messages reach the form's virtual handlers: Dispatch sees
// every message first (return true when it handled one); then WM_COMMAND
// goes to OnCommand, WM_NOTIFY to OnNotify, WM_TIMER to OnTimer, WM_CLOSE
// to FormCloseQuery (the window closes only when it agrees; a modal form
// then ends with ModalResult kModalCancel unless one was set), the form's
// first activation to FormActivate, and the application's activation (the
// user switching back to the program) to AppActivate. Child controls may
// sit on page panels (see page_control.h): their commands and notifications
// come to the form all the same.
//
// No exception may leave a handler: the window procedure catches any and
// ends the message with default processing.
//
// One user-interface thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace vcl {

inline constexpr int kModalNone = 0;
inline constexpr int kModalCancel = 2;  // IDCANCEL

struct FormLayout {
    std::string caption;
    // The window class; forms share a class of the library's own unless a
    // form names one (so that other programs can find it by its class).
    std::string className;
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    DWORD exStyle = WS_EX_CONTROLPARENT;
    int clientWidth = 300;
    int clientHeight = 200;
    HICON icon = nullptr;
    HMENU menu = nullptr;
};

class Form {
public:
    Form() = default;
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Makes the window (hidden); false when it cannot be made.
    bool Create(const FormLayout& layout, HWND owner = nullptr);
    HWND Handle() const { return window_; }

    void CenterOnScreen();
    void SetCaption(const std::string& caption);
    // As the close box: WM_CLOSE, which asks FormCloseQuery.
    void Close();

    // Shows the form modally above `owner` (disabled meanwhile) and runs
    // the message loop until ModalResult is set or the form is closed; the
    // form is hidden afterwards. A quit message ends the loop too and is
    // posted again for the outer loop.
    int ShowModal(HWND owner);
    void SetModalResult(int result) { modalResult_ = result; }
    int ModalResult() const { return modalResult_; }
    bool IsModal() const { return modal_; }

    // The form whose dialog keys (Tab, Enter, Esc) the message loop
    // handles: the active modal form, else the main form.
    static Form* KeyboardForm();

protected:
    virtual bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) { return false; }
    virtual void OnCommand(int id, int code, HWND control) {}
    virtual LRESULT OnNotify(NMHDR* header) { return 0; }
    virtual void OnTimer(UINT_PTR id) {}
    virtual bool FormCloseQuery() { return true; }
    virtual void FormActivate() {}
    virtual void AppActivate() {}
    virtual void OnDestroy() {}

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    int modalResult_ = kModalNone;
    bool modal_ = false;
    bool activated_ = false;
};

// The application: its title, the main form, minimising and restoring, and
// the message loop.
class Application {
public:
    static Application& Instance();

    void SetTitle(const std::string& title) { title_ = title; }
    const std::string& Title() const { return title_; }
    void SetMainForm(Form* form) { main_ = form; }
    Form* MainForm() const { return main_; }
    // Keys the loop translates for the main form (none by default).
    void SetAccelerators(HACCEL table) { accelerators_ = table; }

    // Minimise: the main form is minimised, then OnMinimize runs. Restore:
    // the main form is restored and brought forward, then OnRestore runs.
    void Minimize();
    void Restore();
    std::function<void()> OnMinimize;
    std::function<void()> OnRestore;
    std::function<void()> OnActivate;

    // The message loop, until WM_QUIT; returns its exit code.
    int Run();
    // Handles the messages waiting now (for long work and for tests).
    void ProcessMessages();
    // Posts the quit message.
    void Terminate();

    // One message of a loop: accelerators and dialog keys, then dispatch.
    void DispatchOne(MSG& msg);

private:
    std::string title_;
    Form* main_ = nullptr;
    HACCEL accelerators_ = nullptr;
};

}  // namespace vcl
