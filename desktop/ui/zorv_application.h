// ZorvApplication: the application base of the desktop scanner.
//
// It adds to owl::Application the operations that the dialog layer asks the
// application for (placement, status text, strings, message boxes, help,
// the dialog brush, the printer), each a virtual with a neutral default; the
// desktop's application (TovoApp) gives the desktop's answers. It also owns
// the F1 keyboard hook: F1 calls OnHelpKey, Ctrl+F1 OnContextHelpKey, whose
// default sends command 9997 (help) to the active window.
//
// Exactly one ZorvApplication exists at a time; Current() names it (the
// keyboard hook reaches the application through it). Construction installs
// the hook on the current thread and calls the control library's
// _ZorLoadDLL; destruction removes the hook. One user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "owl.h"

namespace av {

class ZorvApplication : public owl::Application {
public:
    explicit ZorvApplication(const char* name, HINSTANCE instance = nullptr, int cmdShow = SW_SHOWNORMAL);
    ~ZorvApplication() override;

    // The one ZorvApplication, or none.
    static ZorvApplication* Current();

    // Moves `window` (keeping its size) to the centre of the main window's
    // restored rectangle (GetWindowPlacement; GetMainClientRect when that
    // fails), `dy` pixels lower; a window larger than the rectangle in either
    // direction goes to the rectangle's top-left corner (plus dy).
    virtual void CenterWindow(HWND window, int dy);
    // Empties the status bar's hint; the default does nothing.
    virtual void ClearStatusText();
    // The client rectangle of the main window's client window; else of the
    // main window; else (0, 0, screen width, screen height).
    virtual void GetMainClientRect(RECT& rect);
    // Subtracted from shown version numbers; default 0.
    virtual int GetVersionOffset();
    // String resource `id`, or none (the default). The text stays valid
    // until the next call; callers that keep it copy it.
    virtual const char* GetString(UINT id);
    // The same through the system-modal failure box; default none.
    virtual const char* GetStringModal(UINT id);
    // Whether a printer object exists; default false.
    virtual bool HasPrinter();
    // The printer object, or none (the default).
    virtual owl::Printer* GetPrinter();
    // The desktop's message box: type 150 an exclamation box with OK, 151 a
    // question with Yes and No, owned by `parent` (none: no owner), beeping
    // first when `beep` is set. Returns 1 (OK), 6 (Yes), 7 (No), or 0 when
    // nothing was shown. The default shows nothing and returns 0.
    virtual int ShowMessageBox(const char* caption, const char* text, int type, owl::Window* parent, bool beep);
    // The application's name as shown; default "ZorvApplication".
    virtual const char* GetAppName();
    // The current help context (0: none); default 0.
    virtual uint32_t GetHelpContext();
    // The help file, or none (the default).
    virtual const char* GetHelpFile();
    // The brush of the dialogs' background; default the stock WHITE_BRUSH.
    virtual HBRUSH GetBackgroundBrush();
    // The window that shows control hints (StatusHintMessage), or none (the
    // default).
    virtual HWND GetStatusWindow();
    // Sets the current help context; the default does nothing.
    virtual void SetHelpContext(uint32_t context);
    // Whether the keyboard state (256 bytes, as GetKeyboardState gives it)
    // has Ctrl down: the high bit of the VK_CONTROL byte.
    virtual bool IsCtrlKeyDown(const BYTE keyState[256]);
    // F1; the default does nothing.
    virtual void OnHelpKey();
    // Ctrl+F1: sends WM_COMMAND 9997 (wParam 9997, lParam 0) to the active
    // window.
    virtual void OnContextHelpKey();

    // The keyboard hook (a thread hook of WH_KEYBOARD). F1 pressed (not an
    // auto-repeat, not a release, not a look without removal) calls
    // OnContextHelpKey when IsCtrlKeyDown says so, else OnHelpKey; every F1
    // message then goes on to its window without the next hook being
    // called. Other keys and negative codes go to the next hook.
    static LRESULT CALLBACK KeyboardFilterH(int code, WPARAM key, LPARAM keyData);

    bool IsHookInstalled() const { return hookInstalled_; }

    // Modal windows of the program (the dialog layer's modal dialogs and
    // message boxes, the file and print dialogs run by the desktop): while
    // one is up, windows that stay enabled beside it (the toolbar, a popup
    // the modal window's owner does not disable) take no commands, and Exit
    // does nothing. A ModalScope counts one for its lifetime.
    class ModalScope {
    public:
        ModalScope();
        ~ModalScope();
        ModalScope(const ModalScope&) = delete;
        ModalScope& operator=(const ModalScope&) = delete;

    private:
        ZorvApplication* app_;
    };
    // How many modal windows are up.
    int ModalDepth() const { return modalDepth_; }
    // Called whenever a modal window comes or goes; the default does nothing.
    virtual void ModalStateChanged();

private:
    void InstallHook();
    void RemoveHook();

    HHOOK hook_ = nullptr;
    bool hookInstalled_ = false;
    int modalDepth_ = 0;
};

}  // namespace av
