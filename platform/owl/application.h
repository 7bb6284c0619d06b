// Application: the program's one application object and its message loop.
//
// A program derives from Application, overrides InitMainWindow to make its
// main window (SetMainWindow) and calls Run, which creates and shows the main
// window and runs the message loop until WM_QUIT arrives (the main window's
// destruction posts it) or the break flag is set.
//
// Hooks of the loop:
//  - ProcessAppMsg(msg) is called for every message taken from the queue,
//    before it is dispatched, by every loop of this layer (the main loop,
//    modal dialogs' loops, PumpWaitingMessages). Returning true eats the
//    message. The base offers the message to the windows of this layer that
//    contain its target window, innermost first (their accelerator tables and
//    dialog navigation: PreProcessMsg), then to the registered modeless
//    dialogs of other code (IsDialogMessage), then translates the
//    application's accelerator table for the main window while that window
//    is enabled.
//  - IdleAction(idleCount) is called while the queue is empty; idleCount is 0
//    on the first call after messages were handled and grows by one with each
//    further call. Returning true asks for another call before the loop waits.
//  - BreakMessageLoop() sets the break flag: the main loop ends at its next
//    turn (returning the break result) and clears the flag. Modal loops do
//    not end on it.
//
// Nested loops: PumpWaitingMessages dispatches what is queued and returns, so
// long work inside a handler can keep the windows alive; modal dialogs run
// BeginModal. Both may be nested to any depth. WM_QUIT seen by any loop is
// remembered: nested loops return at once and the main loop ends with its
// exit code. Window objects condemned while a handler is on the stack are
// deleted by the loops once the stack has unwound (window.h).
//
// Exactly one application object exists at a time (Current()).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "window.h"

namespace owl {

class Application {
public:
    // `name` is the application's name; `instance` the program's module (none:
    // the process's own); `cmdShow` how Run shows the main window.
    explicit Application(const char* name = nullptr, HINSTANCE instance = nullptr, int cmdShow = SW_SHOWNORMAL);
    virtual ~Application();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application object, or none.
    static Application* Current();

    // Makes the main window (InitMainWindow unless one is set), creates and
    // shows it, and runs the message loop; the loop's result is returned.
    // When the main window cannot be created the result is -1.
    virtual int Run();
    // Makes the main window object and hands it to SetMainWindow. The base
    // does nothing.
    virtual void InitMainWindow();
    virtual bool ProcessAppMsg(MSG& msg);
    virtual bool IdleAction(long idleCount);
    // Whether the program may end: the main window's CanClose.
    virtual bool CanClose();

    // The message loop: see the file comment. Returns WM_QUIT's exit code, or
    // the break result when the break flag ended it.
    int MessageLoop();
    // Dispatches every waiting message and returns; false when WM_QUIT was
    // taken (the loops then end), true otherwise.
    bool PumpWaitingMessages();
    void BreakMessageLoop(int result = 0);
    bool IsBreakRequested() const { return breakLoop_; }
    // WM_QUIT was taken and not yet consumed by the main loop.
    bool QuitReceived() const { return quit_; }
    int ExitCode() const { return exitCode_; }

    // Runs a modal loop for the window until EndModal names it (the result
    // given there is returned), its window is destroyed (IDCANCEL) or WM_QUIT
    // arrives (IDCANCEL).
    int BeginModal(Window& window);
    void EndModal(Window& window, int result);
    bool IsModal(const Window& window) const;

    // The main window object; the application owns it and deletes it at the
    // end (or when another one is set).
    Window* GetMainWindow() const { return mainWindow_; }
    void SetMainWindow(Window* window);

    HINSTANCE GetInstance() const { return instance_; }
    const char* GetName() const { return name_.c_str(); }
    int GetCmdShow() const { return cmdShow_; }

    // The application's accelerator table (translated for the main window).
    bool LoadAccelerators(ResId resource);
    void SetAccelerators(HACCEL table) { accel_ = table; }
    HACCEL GetAccelerators() const { return accel_; }

    // Modeless dialogs made by other code, which then get IsDialogMessage.
    void AddModelessDialog(HWND dialog);
    void RemoveModelessDialog(HWND dialog);

private:
    friend class Window;

    struct ModalFrame {
        Window* window;
        bool ended;
        int result;
    };

    bool InnermostModalEnded() const;
    void WaitForMessages() const;

    std::string name_;
    HINSTANCE instance_;
    int cmdShow_;
    Window* mainWindow_ = nullptr;
    HACCEL accel_ = nullptr;
    bool breakLoop_ = false;
    int breakResult_ = 0;
    bool quit_ = false;
    int exitCode_ = 0;
    std::vector<ModalFrame*> modal_;
    std::vector<HWND> modelessDialogs_;
};

}  // namespace owl
