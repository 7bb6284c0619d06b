// zorCheckBox and zorRadio: self-checking check boxes and radio buttons.
#include <new>

#include "controls.h"
#include "zorcc.h"

namespace zorcc {

namespace {

// Implements check boxes and radio buttons with one window procedure, CheckProc, told apart by a
// flag fixed at creation. Input messages set pressed, and a press completed by mouse or space key,
// or a BM_CLICK, ends in Click, which changes the check state and notifies the parent. BM_SETCHECK
// goes to SetCheck alone, so setting the state from code notifies nobody and leaves the rest of
// the group as it is. Draw rebuilds the whole control from CheckState on each paint.
constexpr int kBoxSize = 13;
constexpr int kBoxGap = 4;
// Longest walk through a radio button's group.
constexpr int kMaxGroupSize = 256;

// One per window, created at WM_NCCREATE and deleted at WM_NCDESTROY. The font is borrowed and not
// deleted here.
struct CheckState {
    bool radio = false;
    UINT check = BST_UNCHECKED;
    HFONT font = nullptr;
    bool pressed = false;
    bool captured = false;
    bool spaceDown = false;
    bool focused = false;
};

// Asks the window itself instead of comparing class names, so it recognises any control that
// answers with DLGC_RADIOBUTTON, as CheckProc does for its radio buttons.
bool IsRadio(HWND hwnd)
{
    return (SendMessageA(hwnd, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
}

void SetCheck(HWND hwnd, CheckState& s, UINT check)
{
    // A radio button knows two states, so BST_INDETERMINATE (2) becomes unchecked. A check box
    // keeps 0 to 2, and a larger value such as 5 becomes checked.
    const UINT limited = s.radio ? (check == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED)
                                 : (check > BST_INDETERMINATE ? BST_CHECKED : check);
    if (s.check != limited) {
        s.check = limited;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

// Unchecks the other radio buttons of the group.
void UncheckGroup(HWND hwnd)
{
    HWND parent = GetParent(hwnd);
    if (!parent) {
        return;
    }
    // The search wraps round within the group, so the walk normally ends on coming back to hwnd.
    // The step limit ends it if that never happens.
    HWND other = GetNextDlgGroupItem(parent, hwnd, FALSE);
    for (int i = 0; other && other != hwnd && i < kMaxGroupSize; ++i) {
        if (IsRadio(other)) {
            // BM_SETCHECK does not notify or touch the group, so the buttons cannot set each other
            // off in turn.
            SendMessageA(other, BM_SETCHECK, BST_UNCHECKED, 0);
        }
        other = GetNextDlgGroupItem(parent, other, FALSE);
    }
}

// A click: a check box toggles, a radio button checks itself and unchecks
// its group; then the parent hears of it.
void Click(HWND hwnd, CheckState& s)
{
    if (s.radio) {
        // Clicking a radio button that is already checked changes nothing, but the parent is still
        // notified below.
        if (s.check != BST_CHECKED) {
            SetCheck(hwnd, s, BST_CHECKED);
            UncheckGroup(hwnd);
        }
    } else {
        // An indeterminate box becomes checked on the first click and then alternates between
        // unchecked and checked.
        SetCheck(hwnd, s, s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    }
    NotifyParent(hwnd, BN_CLICKED);  // may destroy the control
}

void Draw(HWND hwnd, const CheckState& s, HDC dc)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    // The parent's colour handler also sets the text colour and mode.
    FillRect(dc, &client, ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC));

    // Centres the box vertically: a client 23 high puts it at 5 to 18.
    const int top = (client.bottom - client.top - kBoxSize) / 2;
    RECT box{client.left, top, client.left + kBoxSize, top + kBoxSize};
    UINT state = s.radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    if (s.check == BST_CHECKED) {
        state |= DFCS_CHECKED;
    }
    if (s.pressed) {
        state |= DFCS_PUSHED;
    }
    if (!IsWindowEnabled(hwnd)) {
        state |= DFCS_INACTIVE;
    }
    DrawFrameControl(dc, &box, DFC_BUTTON, state);

    char text[512] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    RECT textRect{box.right + kBoxGap, client.top, client.right, client.bottom};
    HGDIOBJ oldFont = SelectObject(dc, FontOrDefault(s.font));
    // This has to follow the ParentBrush call, whose handler in the parent may set a text colour
    // of its own.
    if (!IsWindowEnabled(hwnd)) {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    }
    // DT_CALCRECT rewrites the rectangle it is given, so a copy is measured and textRect keeps the
    // full width for drawing.
    RECT measured = textRect;
    DrawTextA(dc, text, -1, &measured, DT_SINGLELINE | DT_VCENTER | DT_CALCRECT);
    DrawTextA(dc, text, -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (s.focused && text[0]) {
        const int height = measured.bottom - measured.top;
        // The focus frame sits one pixel outside the centred text: with a client 20 high and text
        // 13 high it runs from 2 to 17. Without text there is nothing to frame.
        RECT focus{textRect.left - 1, (client.bottom - height) / 2 - 1, measured.right + 1,
                   (client.bottom + height) / 2 + 1};
        DrawFocusRect(dc, &focus);
    }
    SelectObject(dc, oldFont);
}

// The radio argument matters only at WM_NCCREATE, where it is stored; after that the stored flag
// decides.
LRESULT CheckProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool radio)
{
    CheckState* s = StateOf<CheckState>(hwnd);
    if (!s && msg != WM_NCCREATE) {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    LRESULT painted = 0;
    if (s && AnswerPaint(hwnd, msg, wParam, [&](HDC dc) { Draw(hwnd, *s, dc); }, &painted)) {
        return painted;
    }
    switch (msg) {
    case WM_NCCREATE: {
        auto* state = new (std::nothrow) CheckState;
        if (!state) {
            return FALSE;
        }
        state->radio = radio;
        SetState(hwnd, state);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    case WM_NCDESTROY:
        SetState(hwnd, nullptr);
        delete s;
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case BM_GETCHECK:
        return s->check;
    case BM_SETCHECK:
        SetCheck(hwnd, *s, static_cast<UINT>(wParam));
        return 0;
    case BM_GETSTATE:
        // The check value fills the low two bits and the flags lie above it, so a checked control
        // with the focus returns 1 | 8 = 9.
        return s->check | (s->pressed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_CLICK:
        if (IsWindowEnabled(hwnd)) {
            Click(hwnd, *s);
        }
        return 0;
    case WM_GETDLGCODE:
        // IsRadio depends on this reply to find the other buttons of a group.
        return DLGC_BUTTON | (s->radio ? DLGC_RADIOBUTTON : 0);
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) {
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetCapture(hwnd);
        s->captured = true;
        s->pressed = true;
        if (GetFocus() != hwnd) {
            SetFocus(hwnd);
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (s->captured) {
            RECT client{};
            GetClientRect(hwnd, &client);
            const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            const bool inside = PtInRect(&client, p) != 0;
            // Dragging off the control lifts it and dragging back presses it again, so the state
            // at release decides whether it was a click.
            if (inside != s->pressed) {
                s->pressed = inside;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->captured) {
            // Saved before the flags are cleared. Both are reset before ReleaseCapture, so the
            // WM_CAPTURECHANGED it causes does nothing, and Click comes last because it may
            // destroy the control.
            const bool click = s->pressed;
            s->captured = false;
            s->pressed = false;
            ReleaseCapture();
            InvalidateRect(hwnd, nullptr, FALSE);
            if (click) {
                Click(hwnd, *s);
            }
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (s->captured) {
            s->captured = false;
            s->pressed = false;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_KEYDOWN:
        // Key-downs repeated while space is held fall through to the default handling.
        if (wParam == VK_SPACE && !s->spaceDown) {
            s->spaceDown = true;
            s->pressed = true;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        break;
    case WM_KEYUP:
        // The key must also have gone down here; a loss of focus in between clears spaceDown and
        // with it the click.
        if (wParam == VK_SPACE && s->spaceDown) {
            s->spaceDown = false;
            s->pressed = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            Click(hwnd, *s);
            return 0;
        }
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = msg == WM_SETFOCUS;
        if (!s->focused) {
            s->spaceDown = false;
            // A press held by the mouse survives the loss of focus, one held by the space key does
            // not.
            s->pressed = s->captured && s->pressed;
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_ENABLE:
    case WM_SETTEXT: {
        // The default handling runs first so that the repaint sees the new text.
        const LRESULT result = DefWindowProcA(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return result;
    }
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK CheckBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return CheckProc(hwnd, msg, wParam, lParam, false);
}

LRESULT CALLBACK RadioProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return CheckProc(hwnd, msg, wParam, lParam, true);
}

}  // namespace zorcc
