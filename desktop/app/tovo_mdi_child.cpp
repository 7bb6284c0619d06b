/*
 * Keeps a child window within the space the toolbar band leaves free in the MDI client's area. The
 * constructor only prepares creation attributes; after that the window messages do the work.
 * WM_GETMINMAXINFO supplies the size limits before a size takes effect, and WM_WINDOWPOSCHANGED
 * corrects a position afterwards. The remaining handlers, and the size limits too, test the type
 * of the client window, so that a running scan and the virus list get their own treatment.
 */
#include "tovo_mdi_child.h"

#include "resource.h"
#include "scanning_dialog.h"
#include "tovo_app.h"
#include "tovo_window.h"
#include "virus_list.h"

namespace av {

namespace {

// The toolbar band above the children.
constexpr int kToolBandHeight = 50;
// A child pushed back from the bottom ends this far above it.
constexpr int kBottomGap = 25;
// Windows uses the low four bits of the WM_SYSCOMMAND code internally, so they are masked off
// before the comparison with SC_CLOSE.
constexpr UINT kSysCommandMask = 0xFFF0;

}  // namespace

TovoMDIChild::TovoMDIChild(owl::MDIClient& parent, const char* caption, owl::Window* client, int minWidth,
                           int minHeight, int icon)
    : owl::MDIChild(parent, caption, client), minWidth_(minWidth), minHeight_(minHeight), icon_(icon) {
    if (parent.GetHandle()) {
        RECT r = parent.GetClientRect();
        Attr().x = r.left;
        Attr().y = r.top;
        Attr().w = r.right - r.left;
        Attr().h = r.bottom - r.top;
    }
    ModifyStyle(WS_MAXIMIZEBOX, 0);
    SetAcceleratorTable(IDA_MAIN);
}

// The setters return the child so that calls can be chained. They only store the value: the window
// keeps its size until the next WM_GETMINMAXINFO asks for it.
TovoMDIChild& TovoMDIChild::SetMinWidth(int width) {
    if (width >= 0) minWidth_ = width;
    return *this;
}

TovoMDIChild& TovoMDIChild::SetMinHeight(int height) {
    if (height > 0) minHeight_ = height;
    return *this;
}

TovoMDIChild& TovoMDIChild::SetMaxWidth(int width) {
    if (width >= 0) maxWidth_ = width;
    return *this;
}

TovoMDIChild& TovoMDIChild::SetMaxHeight(int height) {
    if (height > 0) maxHeight_ = height;
    return *this;
}

void TovoMDIChild::SetMaximizeBox(bool on) { ModifyStyle(on ? 0 : WS_MAXIMIZEBOX, on ? WS_MAXIMIZEBOX : 0); }

void TovoMDIChild::SetupWindow() {
    owl::MDIChild::SetupWindow();
    if (icon_) SetIconResource(icon_);
    Show(SW_RESTORE);
}

// The top and left checks cut, while the right and bottom checks slide. In an 800 by 600 client
// area, a child 300 high at top 20 becomes 270 high at top 50, because its bottom edge stays at
// 320. A 400 by 300 child at (500, 400) keeps its size and goes to left 400 and top 600 - 300 - 25
// = 275.
void TovoMDIChild::EvWindowPosChanged(WINDOWPOS& pos) {
    DefaultProcessing();
    owl::MDIClient* client = GetMDIClient();
    // With both SWP_NOMOVE and SWP_NOSIZE set, only the stacking order or visibility changed, so
    // there is no position to correct.
    if (adjusting_ || !client || !client->GetHandle() || IsIconic(GetHandle()) ||
        (pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) == (SWP_NOMOVE | SWP_NOSIZE)) {
        return;
    }
    RECT r = client->GetClientRect();
    r.top += kToolBandHeight;
    const RECT now{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
    RECT n = now;
    if (n.top < r.top) n.top = r.top;
    if (n.left < r.left) n.left = r.left;
    if (n.left + pos.cx > r.right) {
        n.left = r.right - pos.cx;
        n.right = n.left + pos.cx;
    }
    if (n.top + pos.cy > r.bottom) {
        n.top = r.bottom - pos.cy - kBottomGap;
        n.bottom = n.top + pos.cy;
    }
    if (EqualRect(&n, &now)) return;
    // The move comes back here once; it is not adjusted again.
    adjusting_ = true;
    MoveWindow(n.left, n.top, n.right - n.left, n.bottom - n.top, true);
    adjusting_ = false;
}

// Setting either maximum turns off the sizes taken from the client area, so both maximums belong
// together. Without them the stored minimums are overwritten as well: an 800 by 600 client area
// gives a minimum of 800 by 550, or 400 by 550 for the virus list.
void TovoMDIChild::EvGetMinMaxInfo(MINMAXINFO& info) {
    info.ptMinTrackSize.x = minWidth_;
    info.ptMinTrackSize.y = minHeight_;
    if (maxWidth_ || maxHeight_) {
        info.ptMaxTrackSize.x = maxWidth_;
        info.ptMaxTrackSize.y = maxHeight_;
    } else if (owl::MDIClient* client = GetMDIClient(); client && client->GetHandle()) {
        RECT r = client->GetClientRect();
        info.ptMaxTrackSize.x = r.right;
        info.ptMaxTrackSize.y = r.bottom - kToolBandHeight;
        // The virus list takes the right half of the client area.
        const bool half = dynamic_cast<VirusListDialog*>(GetClientWindow()) != nullptr;
        info.ptMinTrackSize.x = half ? (r.right - r.left) / 2 : r.right - r.left;
        info.ptMinTrackSize.y = r.bottom - r.top - kToolBandHeight;
    }
    DefaultProcessing();
}

// Returning without DefaultProcessing is what keeps the window open.
void TovoMDIChild::EvSysCommand(UINT command, POINT) {
    if ((command & kSysCommandMask) == SC_CLOSE) {
        if (auto* scanning = dynamic_cast<ScanningDialog*>(GetClientWindow())) {
            scanning->StopScan();
            return;
        }
    }
    DefaultProcessing();
}

void TovoMDIChild::EvDestroy() {
    // The frame forgets the virus list as soon as its window goes.
    if (dynamic_cast<VirusListDialog*>(GetClientWindow())) {
        // This runs before DefaultProcessing, while the handle passed to the frame still names the
        // window.
        TovoApp* app = TovoApp::Current();
        if (TovoWindow* frame = app ? app->GetFrame() : nullptr) frame->VirusListClosed(GetHandle());
    }
    DefaultProcessing();
}

bool TovoMDIChild::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<WM_DESTROY, &TovoMDIChild::EvDestroy>(),
        owl::On<WM_WINDOWPOSCHANGED, &TovoMDIChild::EvWindowPosChanged>(),
        owl::On<WM_GETMINMAXINFO, &TovoMDIChild::EvGetMinMaxInfo>(),
        owl::On<WM_SYSCOMMAND, &TovoMDIChild::EvSysCommand>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::MDIChild::HandleMessage(m, result);
}

}  // namespace av
