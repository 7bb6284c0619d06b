/*
 * Runs the program's top-level windows and their message loops. Form::Create ties a window to its
 * object through the window's user data, WindowProc finds the object there, and Handle offers the
 * message to Dispatch before the specific handlers. The main loop, the modal loops and
 * ProcessMessages all pass messages through Application::DispatchOne, which asks KeyboardForm
 * whose dialog keys apply. That answer comes from a stack of modal forms shared by all forms.
 */
#include "form.h"

#include <set>
#include <vector>

namespace vcl {

namespace {

constexpr const char* kFormClass = "VclForm";

// Modal forms can nest; the last entry is the innermost one, and ShowModal pushes and pops in step
// with its loops.
std::vector<Form*>& ModalStack() {
    static std::vector<Form*> stack;
    return stack;
}

bool RegisterFormClass(const std::string& name, HICON icon) {
    static std::set<std::string> registered;
    if (registered.count(name)) return true;
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;  // replaced per window in WM_NCCREATE
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = icon;
    wc.lpszClassName = name.c_str();
    // A class that already exists counts as success. As each name is registered once, the icon of
    // its first use stays with the class.
    if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    registered.insert(name);
    return true;
}

}  // namespace

Form::~Form() {
    if (window_) {
        // By now the derived part of the object is gone, so the window is cut loose first;
        // otherwise WM_DESTROY would come back into the handlers of a half-destroyed form.
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
        DestroyWindow(window_);
    }
}

bool Form::Create(const FormLayout& layout, HWND owner) {
    const std::string className = layout.className.empty() ? std::string(kFormClass) : layout.className;
    // The shared class gets no icon, so that one form's icon does not become that of all;
    // WM_SETICON below sets it per window.
    if (window_ || !RegisterFormClass(className, layout.className.empty() ? nullptr : layout.icon)) return false;
    RECT r = {0, 0, layout.clientWidth, layout.clientHeight};
    // The layout gives the client size, and this grows it by frame, caption and menu. Left and top
    // turn negative, so the width is right minus left: -3 to 303 makes 306.
    AdjustWindowRectEx(&r, layout.style, layout.menu != nullptr, layout.exStyle);
    HWND w = CreateWindowExA(layout.exStyle, className.c_str(), layout.caption.c_str(), layout.style, CW_USEDEFAULT,
                             CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, owner, layout.menu,
                             GetModuleHandleA(nullptr), nullptr);
    if (!w) return false;
    window_ = w;
    // The pointer must be in place before the procedure is swapped, as WindowProc looks it up on
    // each message. Messages sent during CreateWindowExA, such as WM_CREATE, have already gone to
    // DefWindowProcA and never reach Dispatch.
    SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc));
    if (layout.icon) {
        SendMessageA(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(layout.icon));
        SendMessageA(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(layout.icon));
    }
    return true;
}

void Form::CenterOnScreen() {
    RECT r;
    GetWindowRect(window_, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    // A 400 by 300 window on a 1024 by 768 screen lands at 312, 234. One larger than the screen is
    // held at 0 so that its caption stays reachable.
    SetWindowPos(window_, nullptr, x < 0 ? 0 : x, y < 0 ? 0 : y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::SetCaption(const std::string& caption) { SetWindowTextA(window_, caption.c_str()); }

void Form::Close() { SendMessageA(window_, WM_CLOSE, 0, 0); }

Form* Form::KeyboardForm() {
    if (!ModalStack().empty()) return ModalStack().back();
    return Application::Instance().MainForm();
}

int Form::ShowModal(HWND owner) {
    if (!window_ || modal_) return kModalCancel;
    modalResult_ = kModalNone;
    modal_ = true;
    // An owner that was already disabled, perhaps by another modal form, must stay so afterwards;
    // only what is disabled here is enabled again.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    ModalStack().push_back(this);
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    MSG msg;
    while (modalResult_ == kModalNone && IsWindow(window_)) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // GetMessageA has removed WM_QUIT, so it is posted again for the loop outside; a
            // result set earlier is kept.
            PostQuitMessage(int(msg.wParam));
            if (modalResult_ == kModalNone) modalResult_ = kModalCancel;
            break;
        }
        Application::Instance().DispatchOne(msg);
    }
    ModalStack().pop_back();
    // The owner is enabled before the form is hidden, because Windows would otherwise pass
    // activation to some other window, possibly another program's.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    if (IsWindow(window_)) ShowWindow(window_, SW_HIDE);
    if (owner) SetActiveWindow(owner);
    modal_ = false;
    return modalResult_;
}

LRESULT CALLBACK Form::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!form) return DefWindowProcA(window, message, wParam, lParam);
    try {
        // A C++ exception must not unwind through the system code that called this procedure.
        return form->Handle(message, wParam, lParam);
    } catch (...) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT Form::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (Dispatch(message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_NOTIFY: return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_CLOSE:
        // WM_CLOSE never reaches DefWindowProcA, which would destroy the window. A modal form only
        // gets a result, which ends the loop in ShowModal; any other form is hidden and can be
        // shown again. A result set by FormCloseQuery itself is kept.
        if (FormCloseQuery()) {
            if (modal_) {
                if (modalResult_ == kModalNone) modalResult_ = kModalCancel;
            } else {
                ShowWindow(window_, SW_HIDE);
            }
        }
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !activated_) {
            // Set before the call, so that a window opened and closed inside FormActivate does not
            // trigger it a second time.
            activated_ = true;
            FormActivate();
        }
        break;
    case WM_ACTIVATEAPP:
        if (wParam) AppActivate();
        break;
    case WM_DESTROY: OnDestroy(); break;
    default: break;
    }
    return DefWindowProcA(window_, message, wParam, lParam);
}

Application& Application::Instance() {
    static Application application;
    return application;
}

void Application::Minimize() {
    if (main_ && main_->Handle()) ShowWindow(main_->Handle(), SW_MINIMIZE);
    if (OnMinimize) OnMinimize();
}

void Application::Restore() {
    if (main_ && main_->Handle()) {
        ShowWindow(main_->Handle(), SW_RESTORE);
        SetForegroundWindow(main_->Handle());
    }
    if (OnRestore) OnRestore();
}

void Application::DispatchOne(MSG& msg) {
    Form* keys = Form::KeyboardForm();
    // Accelerators come first, since IsDialogMessageA could consume their keys, and they are off
    // while a modal form is up so that main-form commands cannot run behind it.
    if (accelerators_ && main_ && main_->Handle() && (!keys || !keys->IsModal()) &&
        TranslateAcceleratorA(main_->Handle(), accelerators_, &msg))
        return;
    // IsDialogMessageA dispatches what it accepts, so going on would deliver the message twice.
    if (keys && keys->Handle() && IsDialogMessageA(keys->Handle(), &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

int Application::Run() {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchOne(msg);
    return int(msg.wParam);
}

void Application::ProcessMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Removing WM_QUIT here would hide it from Run or a modal loop; posting it again lets that
        // loop end too.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int(msg.wParam));
            return;
        }
        DispatchOne(msg);
    }
}

void Application::Terminate() { PostQuitMessage(0); }

}  // namespace vcl
