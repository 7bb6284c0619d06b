// FrameWindow: a top-level (or MDI child) window with a menu, an icon and
// optionally a client window that fills its client area.
//
// The client window (any window object, often a Dialog) is adopted: the frame
// owns it, creates it as a child in SetupWindow and keeps it as large as the
// client area. With shrink-to-client the frame instead takes the size that
// fits the client window as made (a dialog frame sized to its dialog).
//
// Commands (WM_COMMAND from a menu or accelerator) are offered first to the
// windows between the command target (the focus window when it is inside the
// frame, else the client window) and the frame, innermost first, then to the
// frame's own tables, then to the default. When a popup menu opens, the same
// windows' CommandEnable entries enable or grey its items; items nobody
// answers for keep their state.
#pragma once

#include <windows.h>

#include "window.h"

namespace owl {

class FrameWindow : public Window {
public:
    FrameWindow(Window* parent, const char* title, Window* client = nullptr, bool shrinkToClient = false,
                HINSTANCE module = nullptr);

    Window* GetClientWindow() const { return client_; }
    // Adopts a client window (before or after the frame is created).
    void SetClientWindow(Window* client);
    // The frame's menu (resource); before Create it is the menu the window is
    // made with.
    bool AssignMenu(ResId menu);
    // The frame's icon (resource), big and small.
    void SetIconResource(ResId icon);

    void SetupWindow() override;
    bool HandleMessage(const Message& m, LRESULT& result) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    const char* GetClassName() override;

    void EvSize(UINT sizeType, SIZE clientSize);
    void EvSetFocus(HWND lostFocus);
    void EvInitMenuPopup(HMENU popup, UINT index, bool systemMenu);

protected:
    // Places the client window for a new client-area size; the default makes
    // it fill the area.
    virtual void LayoutClient(SIZE clientSize);
    // Where command routing starts.
    virtual HWND CommandTarget() const;
    // Gives the focus to the client window when the frame gets it.
    virtual void FocusClient();
    // Offers a command (or an enable query) to the windows from the command
    // target up to, not including, the frame.
    bool RouteCommand(const Message& m, LRESULT& result);

private:
    void CreateClient();
    void ApplyIcon();

    Window* client_ = nullptr;
    bool shrinkToClient_;
    const char* menuName_ = nullptr;
    const char* iconName_ = nullptr;
};

}  // namespace owl
