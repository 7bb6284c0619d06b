// zorImprint (an etched, labelled frame) and zorBar (a percentage bar).
#include <new>

#include "controls.h"
#include "zorcc.h"

namespace zorcc {

namespace {

// Draws two display-only controls: an etched frame with a label in its top edge, and a bar filled
// in proportion to a position from 0 to 100. Each keeps a small heap state on its window from
// WM_NCCREATE to WM_NCDESTROY, and handles messages without state by default. Both let the mouse
// through by answering HTTRANSPARENT and report themselves to the dialog as static. The frame must
// take care not to paint over the controls inside it, so it cuts them out of its drawing area
// before the first fill.
constexpr int kLabelIndent = 8;
constexpr int kLabelPadding = 2;
constexpr WPARAM kBarMaximum = 100;

// --- zorImprint --------------------------------------------------------------

struct ImprintState {
    // Borrowed from the sender of WM_SETFONT; null selects the system's GUI font when drawing.
    HFONT font = nullptr;
};

// Keeps the frame's painting off the sibling controls it surrounds. A
// sibling that contains the whole frame (an outer frame around a group
// frame) surrounds it rather than lies on it, and is not excluded.
void ExcludeSiblings(HWND hwnd, HDC dc)
{
    HWND parent = GetParent(hwnd);
    if (!parent) {
        return;
    }
    RECT own{};
    GetWindowRect(hwnd, &own);
    for (HWND sibling = GetWindow(parent, GW_CHILD); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        // A hidden sibling is not cut out, because the frame's background has to fill the place
        // where it would be.
        if (sibling == hwnd || !IsWindowVisible(sibling)) {
            continue;
        }
        RECT other{};
        RECT overlap{};
        GetWindowRect(sibling, &other);
        // For a frame at (10,10)-(110,60), a button at (20,20)-(80,40) overlaps in its own
        // rectangle and is cut out. An outer frame at (0,0)-(200,200) overlaps in exactly the
        // frame itself, and cutting that out would leave nothing to draw.
        if (IntersectRect(&overlap, &own, &other) && !EqualRect(&overlap, &own)) {
            // Window rectangles are in screen coordinates but the clipping works in client
            // coordinates. The RECT is converted as two points.
            MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&overlap), 2);
            ExcludeClipRect(dc, overlap.left, overlap.top, overlap.right, overlap.bottom);
        }
    }
}

void DrawImprint(HWND hwnd, const ImprintState& s, HDC dc)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    // Must come before any drawing, since clipping affects only what is painted afterwards.
    ExcludeSiblings(hwnd, dc);
    HBRUSH background = ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &client, background);

    HGDIOBJ oldFont = SelectObject(dc, FontOrDefault(s.font));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    RECT frame = client;
    // Lowers the top edge by half the text height so that the line runs through the middle of the
    // label: with text 16 high it starts at 8.
    frame.top += tm.tmHeight / 2;
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);

    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    if (text[0]) {
        RECT label{client.left + kLabelIndent, client.top, client.right - kLabelIndent, client.top + tm.tmHeight};
        // This call draws nothing; it shrinks the rectangle to the size of the text.
        DrawTextA(dc, text, -1, &label, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        InflateRect(&label, kLabelPadding, 0);
        // Wipes out the etched line behind the label, with a little room on both sides: text from
        // 8 to 48 clears 6 to 50. The rectangle is then shrunk back so the text starts at its
        // indent.
        FillRect(dc, &label, background);
        InflateRect(&label, -kLabelPadding, 0);
        SetBkMode(dc, TRANSPARENT);
        if (!IsWindowEnabled(hwnd)) {
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        }
        DrawTextA(dc, text, -1, &label, DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
}

// --- zorBar -------------------------------------------------------------------

struct BarState {
    WPARAM position = 0;
};

void DrawBar(HWND hwnd, const BarState& s, HDC dc)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC));
    // BF_ADJUST shrinks client to the area inside the edge, so the filling below is measured
    // without the border and does not cover it.
    DrawEdge(dc, &client, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    RECT done = client;
    // Multiplying before dividing keeps the fraction: a width of 150 at position 33 gives 4950 /
    // 100 = 49. Dividing first would give 0 for any position below 100.
    done.right = client.left + static_cast<LONG>((client.right - client.left) * static_cast<LONG>(s.position) /
                                                 static_cast<LONG>(kBarMaximum));
    FillRect(dc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
}

}  // namespace

LRESULT CALLBACK ImprintProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    ImprintState* s = StateOf<ImprintState>(hwnd);
    if (!s && msg != WM_NCCREATE) {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    LRESULT painted = 0;
    if (s && AnswerPaint(hwnd, msg, wParam, [&](HDC dc) { DrawImprint(hwnd, *s, dc); }, &painted)) {
        return painted;
    }
    switch (msg) {
    case WM_NCCREATE: {
        auto* state = new (std::nothrow) ImprintState;
        if (!state) {
            // Returning FALSE here makes the window's creation fail.
            return FALSE;
        }
        SetState(hwnd, state);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    case WM_NCDESTROY:
        // Clearing the slot first sends any later message down the path without state.
        SetState(hwnd, nullptr);
        delete s;
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_NCHITTEST:
        return HTTRANSPARENT;  // clicks go to what lies beneath
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) {
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_ENABLE:
    case WM_SETTEXT: {
        // The default handling stores the new text before the repaint reads it.
        const LRESULT result = DefWindowProcA(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return result;
    }
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Takes positions through messages and repaints only when the stored value changes. It keeps no
// font or caption, so those messages go to the default handling.
LRESULT CALLBACK BarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    BarState* s = StateOf<BarState>(hwnd);
    if (!s && msg != WM_NCCREATE) {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    LRESULT painted = 0;
    if (s && AnswerPaint(hwnd, msg, wParam, [&](HDC dc) { DrawBar(hwnd, *s, dc); }, &painted)) {
        return painted;
    }
    switch (msg) {
    case WM_NCCREATE: {
        auto* state = new (std::nothrow) BarState;
        if (!state) {
            return FALSE;
        }
        SetState(hwnd, state);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    case WM_NCDESTROY:
        SetState(hwnd, nullptr);
        delete s;
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case ZorSetBarPosMessage: {
        // The old position is the reply: at 40, a request for 150 stores 100 and returns 40. The
        // sign is tested first because -5 as an unsigned WPARAM is huge and would otherwise be cut
        // to 100.
        const WPARAM previous = s->position;
        // A negative value (as a signed number) counts as 0, one above the
        // maximum as the maximum.
        const WPARAM position =
            static_cast<INT_PTR>(wParam) < 0 ? 0 : (wParam > kBarMaximum ? kBarMaximum : wParam);
        if (position != previous) {
            s->position = position;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return static_cast<LRESULT>(previous);
    }
    case ZorGetBarPosMessage:
        return static_cast<LRESULT>(s->position);
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace zorcc
