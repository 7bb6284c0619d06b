// MDI: a frame window holding an MDI client, whose MDI children are frame
// windows that may hold a client window of their own (often a modeless
// dialog), and the decorated MDI frame with a status bar.
//
//   auto* client = new owl::MDIClient;
//   auto* frame = new owl::DecoratedMDIFrame("Title", 1000, client);
//   frame->SetStatusBar(new owl::StatusBar);
//   ...
//   auto* child = new owl::MDIChild(*client, "Scanner", new ScanDialog(nullptr, 14));
//   child->Create();
//
// The frame's menu names the MDI window menu by holding one of the commands
// below in one of its popups; the children are listed there. The MDI client
// answers these commands. MDI children are deleted when they are closed
// (delete-on-close), after the stack has unwound.
#pragma once

#include <windows.h>

#include "control.h"
#include "frame.h"

namespace owl {

// Commands the MDI client answers.
inline constexpr UINT CmCascadeChildren = 24361;
inline constexpr UINT CmTileChildren = 24362;
inline constexpr UINT CmTileChildrenHoriz = 24363;
inline constexpr UINT CmArrangeIcons = 24364;
inline constexpr UINT CmCloseChildren = 24365;
// Command ids of the window menu's list of children start here.
inline constexpr UINT kFirstMDIChildId = 0xFF00;

class MDIChild;

// The status bar of a decorated frame: one text part (the hint text).
class StatusBar : public Control {
public:
    explicit StatusBar(Window* parent = nullptr);
    bool Create() override;
    const char* GetClassName() override;
    void SetText(const char* text);
    std::string GetText() const;
    // The hint text shown for a control or a command: the status text.
    void SetHintText(const char* text) { SetText(text); }
    int GetHeight() const;
};

class MDIClient : public Control {
public:
    explicit MDIClient(HINSTANCE module = nullptr);

    bool Create() override;
    const char* GetClassName() override;

    // Asks every MDI child's CanClose; when all agree, destroys them all and
    // returns true; otherwise closes none and returns false.
    virtual bool CloseChildren();
    MDIChild* GetActiveMDIChild() const;
    // The MDI children that exist as windows.
    std::vector<MDIChild*> GetMDIChildren() const;
    void ArrangeIcons();
    void CascadeChildren();
    void TileChildren(bool horizontal = false);

    bool HandleMessage(const Message& m, LRESULT& result) override;

private:
    void CmArrange() { ArrangeIcons(); }
    void CmCascade() { CascadeChildren(); }
    void CmTile() { TileChildren(false); }
    void CmTileHoriz() { TileChildren(true); }
    void CmClose() { CloseChildren(); }
};

class MDIFrame : public FrameWindow {
public:
    // A top-level MDI frame with the menu resource and the (adopted) client.
    MDIFrame(const char* title, ResId menu, MDIClient* client, HINSTANCE module = nullptr);

    MDIClient* GetMDIClient() const { return mdiClient_; }

    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool PreProcessMsg(MSG& msg) override;
    const char* GetClassName() override;

protected:
    // The default frame procedure sizes the MDI client itself.
    void LayoutClient(SIZE clientSize) override;
    HWND CommandTarget() const override;
    // The default frame procedure gives the focus to the active child.
    void FocusClient() override;

private:
    MDIClient* mdiClient_;
};

// An MDI frame with a status bar at its bottom; the MDI client takes the rest
// of the client area.
class DecoratedMDIFrame : public MDIFrame {
public:
    using MDIFrame::MDIFrame;

    // Adopts the status bar (created with the frame, or at once when the
    // frame exists).
    void SetStatusBar(StatusBar* bar);
    StatusBar* GetStatusBar() const { return statusBar_; }
    void SetStatusText(const char* text);

    void SetupWindow() override;
    bool HandleMessage(const Message& m, LRESULT& result) override;
    void EvSize(UINT sizeType, SIZE clientSize);

protected:
    void LayoutClient(SIZE clientSize) override;

private:
    StatusBar* statusBar_ = nullptr;
};

class MDIChild : public FrameWindow {
public:
    MDIChild(MDIClient& parent, const char* title, Window* client = nullptr, HINSTANCE module = nullptr);
    ~MDIChild() override;

    MDIClient* GetMDIClient() const;
    // Made through WM_MDICREATE to the MDI client.
    bool Create() override;
    // Destroyed through WM_MDIDESTROY.
    void Destroy(int retVal = 0) override;

    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    const char* GetClassName() override;
};

}  // namespace owl
