/*
 * Runs the program's main window and its message loops. Run creates and shows the window, then
 * MessageLoop alternates between pumping queued messages, idle steps and sleeping; BeginModal runs
 * the same cycle nested inside a message handler. The loops share quit_, breakLoop_ and the modal_
 * stack, which PumpWaitingMessages and the End and Break calls set and each loop tests on its next
 * turn. Each message passes through ProcessAppMsg before it is translated and dispatched.
 */
#include "application.h"

#include <algorithm>

namespace owl {

namespace {

Application* g_application = nullptr;

}  // namespace

Application::Application(const char* name, HINSTANCE instance, int cmdShow)
    : name_(name ? name : ""), instance_(instance ? instance : GetModuleHandleA(nullptr)), cmdShow_(cmdShow)
{
    // The newest Application becomes the current one; the destructor clears the pointer only if it
    // is still its own.
    g_application = this;
}

Application::~Application()
{
    Window* main = mainWindow_;
    // Cleared before the delete, so code that runs while the window is destroyed finds no main
    // window instead of a dying one.
    mainWindow_ = nullptr;
    delete main;
    DeleteCondemnedWindows();
    if (g_application == this) {
        g_application = nullptr;
    }
}

Application* Application::Current()
{
    return g_application;
}

void Application::SetMainWindow(Window* window)
{
    if (mainWindow_ && mainWindow_ != window) {
        Window* old = mainWindow_;
        mainWindow_ = nullptr;
        delete old;
    }
    mainWindow_ = window;
}

void Application::InitMainWindow()
{
}

int Application::Run()
{
    if (!mainWindow_) {
        InitMainWindow();
    }
    if (mainWindow_) {
        if (!mainWindow_->GetHandle() && !mainWindow_->Create()) {
            return -1;
        }
        mainWindow_->Show(cmdShow_);
        UpdateWindow(mainWindow_->GetHandle());
    }
    return MessageLoop();
}

bool Application::CanClose()
{
    return !mainWindow_ || mainWindow_->CanClose();
}

bool Application::LoadAccelerators(ResId resource)
{
    HACCEL table = ::LoadAcceleratorsA(instance_, resource.Get());
    if (!table) {
        // A failed load leaves the earlier table in force.
        return false;
    }
    accel_ = table;
    return true;
}

void Application::AddModelessDialog(HWND dialog)
{
    if (dialog && std::find(modelessDialogs_.begin(), modelessDialogs_.end(), dialog) == modelessDialogs_.end()) {
        modelessDialogs_.push_back(dialog);
    }
}

void Application::RemoveModelessDialog(HWND dialog)
{
    modelessDialogs_.erase(std::remove(modelessDialogs_.begin(), modelessDialogs_.end(), dialog),
                           modelessDialogs_.end());
}

bool Application::ProcessAppMsg(MSG& msg)
{
    // The windows of this layer around the target, innermost first; the walk
    // stops at the top-level window (owners are not parents here).
    for (HWND h = msg.hwnd; h;) {
        if (Window* w = Window::FromHandle(h)) {
            if (w->PreProcessMsg(msg)) {
                return true;
            }
        }
        // PreProcessMsg may have destroyed the window, so the handle is tested again before its
        // parent is asked for.
        if (!::IsWindow(h) || (GetWindowLongPtrA(h, GWL_STYLE) & WS_CHILD) == 0) {
            break;
        }
        h = GetParent(h);
    }
    // A copy, because IsDialogMessageA can run handlers that add or remove dialogs during the
    // loop; IsWindow then passes over those already gone.
    const std::vector<HWND> dialogs = modelessDialogs_;
    for (HWND dialog : dialogs) {
        if (::IsWindow(dialog) && (dialog == msg.hwnd || IsChild(dialog, msg.hwnd)) && IsDialogMessageA(dialog, &msg)) {
            return true;
        }
    }
    if (accel_ && mainWindow_) {
        HWND main = mainWindow_->GetHandle();
        // Accelerators rest while the main window is disabled, as it commonly is under a modal
        // window.
        if (main && IsWindowEnabled(main) && TranslateAcceleratorA(main, accel_, &msg)) {
            return true;
        }
    }
    return false;
}

bool Application::IdleAction(long)
{
    return false;
}

void Application::BreakMessageLoop(int result)
{
    // Only MessageLoop acts on this. Modal loops ignore it, so a break asked for inside one waits
    // until they have all returned.
    breakLoop_ = true;
    breakResult_ = result;
}

bool Application::InnermostModalEnded() const
{
    return !modal_.empty() && modal_.back()->ended;
}

void Application::WaitForMessages() const
{
    // Returns when input is queued, seen by an earlier peek or not.
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

namespace {

// The hooks are the program's code run from the loops; an exception from one
// must not unwind a modal loop out of the window procedure it runs in.
bool SafeProcessAppMsg(Application& app, MSG& msg)
{
    try {
        return app.ProcessAppMsg(msg);
    } catch (...) {
        OutputDebugStringA("owl: ProcessAppMsg threw\n");
        return false;
    }
}

bool SafeIdleAction(Application& app, long idleCount)
{
    try {
        return app.IdleAction(idleCount);
    } catch (...) {
        OutputDebugStringA("owl: IdleAction threw\n");
        return false;
    }
}

}  // namespace

bool Application::PumpWaitingMessages()
{
    if (quit_) {
        return false;
    }
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // WM_QUIT is taken off the queue once, so the flag stays set to end every nested modal
            // loop in turn; MessageLoop clears it last and returns the exit code.
            quit_ = true;
            exitCode_ = static_cast<int>(msg.wParam);
            return false;
        }
        if (!SafeProcessAppMsg(*this, msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        DeleteCondemnedWindows();
        // Let an ended modal loop, or the main loop asked to break, see it.
        if (InnermostModalEnded() || (breakLoop_ && modal_.empty())) {
            break;
        }
    }
    return true;
}

int Application::MessageLoop()
{
    long idleCount = 0;
    for (;;) {
        if (breakLoop_) {
            breakLoop_ = false;
            return breakResult_;
        }
        if (quit_) {
            quit_ = false;
            return exitCode_;
        }
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            idleCount = 0;
            PumpWaitingMessages();
            continue;
        }
        DeleteCondemnedWindows();
        // The count rises 0, 1, 2 while the idle step returns true. Once it returns false, the
        // loop sleeps and counting restarts at 0.
        if (SafeIdleAction(*this, idleCount++) || breakLoop_ || quit_) {
            continue;  // more idle work, or the idle step asked to end
        }
        idleCount = 0;
        WaitForMessages();
    }
}

int Application::BeginModal(Window& window)
{
    // The frame lives on this call's stack and modal_ holds its address, so it must be removed
    // before returning. IDCANCEL is the result when the program quits or the window's handle goes
    // without EndModal.
    ModalFrame frame{&window, false, IDCANCEL};
    modal_.push_back(&frame);
    long idleCount = 0;
    while (!frame.ended && !quit_ && window.GetHandle()) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            idleCount = 0;
            PumpWaitingMessages();
            continue;
        }
        DeleteCondemnedWindows();
        if (SafeIdleAction(*this, idleCount++) || frame.ended || quit_) {
            continue;
        }
        idleCount = 0;
        WaitForMessages();
    }
    modal_.erase(std::find(modal_.begin(), modal_.end(), &frame));
    return frame.ended ? frame.result : IDCANCEL;
}

void Application::EndModal(Window& window, int result)
{
    for (auto it = modal_.rbegin(); it != modal_.rend(); ++it) {
        // The search runs from the innermost frame and skips ended ones, so if a window is modal
        // twice, two calls end both runs. An outer frame can be marked too, but its loop returns
        // only after those nested in it.
        if ((*it)->window == &window && !(*it)->ended) {
            (*it)->ended = true;
            (*it)->result = result;
            return;
        }
    }
}

bool Application::IsModal(const Window& window) const
{
    for (const ModalFrame* frame : modal_) {
        if (frame->window == &window && !frame->ended) {
            return true;
        }
    }
    return false;
}

}  // namespace owl
