// zorButton: a push button drawn from state bitmaps, with pointer hints.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "controls.h"
#include "zorcc.h"

namespace zorcc {

namespace {

// Draws and runs a push button whose whole state lives in one heap-allocated ButtonState, hung on
// the window at WM_NCCREATE and freed at WM_NCDESTROY. Messages enter through ButtonProc, which
// changes the flags and asks for a repaint; Draw then picks a bitmap from those flags, or paints a
// plain button when no image 0 is loaded. Mouse and space key presses share the pressed flag,
// while captured and spaceDown record which of the two began the press. A completed click reaches
// the parent as WM_COMMAND, and the pointer's coming and going as hint messages.
constexpr int kImageNormal = 0;
constexpr int kImagePressed = 1;
constexpr int kImageDisabled = 2;
constexpr int kImageHover = 3;

// The button owns the bitmaps in images and deletes them. The font is borrowed from whoever sent
// WM_SETFONT and is never deleted here.
struct ButtonState {
    HBITMAP images[ZOR_MAX_IMAGES] = {};
    int imageCount = 0;
    HFONT font = nullptr;
    bool pressed = false;    // drawn pushed in
    bool captured = false;   // the mouse button went down on it
    bool spaceDown = false;  // the space key went down on it
    bool hover = false;      // the pointer rests on it
    bool focused = false;
    bool isDefault = false;  // BS_DEFPUSHBUTTON
};

// Nulling each slot after deleting it makes a second call harmless, so LoadImages and WM_NCDESTROY
// can both call this in any state.
void FreeImages(ButtonState& s)
{
    for (HBITMAP& image : s.images) {
        if (image) {
            DeleteObject(image);
            image = nullptr;
        }
    }
    s.imageCount = 0;
}

HINSTANCE OwnerModule(HWND hwnd)
{
    HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE));
    return module ? module : GetModuleHandleA(nullptr);
}

// The module recorded on the window is searched first, then the program's own executable, so
// images can live in either. Null means that neither has the bitmap.
HBITMAP LoadImageNamed(HWND hwnd, const std::string& name)
{
    HBITMAP image = LoadBitmapA(OwnerModule(hwnd), name.c_str());
    if (!image) {
        image = LoadBitmapA(GetModuleHandleA(nullptr), name.c_str());
    }
    return image;
}

// Loads "<base>0" .. "<base>count-1"; true when image 0 exists.
bool LoadImages(HWND hwnd, ButtonState& s, const char* base, WPARAM count)
{
    // The old images go before the arguments are checked, so a refused call also leaves the button
    // without images and it is drawn plain.
    FreeImages(s);
    if (!base || count < 1 || count > ZOR_MAX_IMAGES) {
        return false;
    }
    // Reading one character past the limit is enough to tell a name that is too long, without
    // scanning the rest of it.
    const size_t length = strnlen(base, ZOR_MAX_IMAGE_NAME + 1);
    if (length == 0 || length > ZOR_MAX_IMAGE_NAME) {
        return false;
    }
    const std::string stem(base, length);
    for (WPARAM i = 0; i < count; ++i) {
        s.images[i] = LoadImageNamed(hwnd, stem + std::to_string(i));
    }
    // Only image 0 is required, because ImageForState falls back to it for any other slot that
    // stayed null.
    if (!s.images[0]) {
        FreeImages(s);
        return false;
    }
    s.imageCount = static_cast<int>(count);
    return true;
}

// A template text "name<digits>" names images; anything else is a caption.
void LoadImagesFromText(HWND hwnd, ButtonState& s, const char* text)
{
    // A window name can be a resource ordinal instead of a pointer; such a value must not be read
    // as a string.
    if (!text || IS_INTRESOURCE(text)) {
        return;
    }
    // The cut at the limit plus 4 cannot make a long text pass: with at most two digits removed,
    // the base still exceeds the limit and LoadImages refuses it.
    const size_t length = strnlen(text, ZOR_MAX_IMAGE_NAME + 4);
    size_t digits = 0;
    while (digits < length && std::isdigit(static_cast<unsigned char>(text[length - 1 - digits]))) {
        ++digits;
    }
    // "TEST3" has one digit, giving base "TEST" and count 3, so TEST0 to TEST2 are loaded. "42" is
    // all digits and "Page 100" ends in three, so both stay captions.
    if (digits == 0 || digits > 2 || digits == length) {
        return;
    }
    const int count = std::atoi(text + length - digits);
    const std::string base(text, length - digits);
    LoadImages(hwnd, s, base.c_str(), static_cast<WPARAM>(count));
}

// Supplies a caption by control id when the window text is empty. Unknown ids give an empty string
// rather than null, so the result can go straight to DrawTextA.
const char* CommonLabel(int id)
{
    switch (id) {
    case 9999:
        return "OK";
    case 9998:
        return "Cancel";
    case 9997:
        return "Help";
    case 9996:
        return "Yes";
    case 9995:
        return "No";
    case 9994:
        return "Close";
    default:
        return "";
    }
}

// Disabled wins over pressed, and pressed over hover. With two images loaded, a disabled button
// wants index 2, which is out of range, so image 0 is used. The result is null when nothing is
// loaded, which sends Draw to DrawPlain.
HBITMAP ImageForState(HWND hwnd, const ButtonState& s)
{
    int index = kImageNormal;
    if (!IsWindowEnabled(hwnd)) {
        index = kImageDisabled;
    } else if (s.pressed) {
        index = kImagePressed;
    } else if (s.hover) {
        index = kImageHover;
    }
    if (index >= s.imageCount || !s.images[index]) {
        index = kImageNormal;
    }
    return s.images[index];
}

void DrawImage(HDC dc, const RECT& client, HBITMAP image)
{
    BITMAP info{};
    GetObjectA(image, sizeof info, &info);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, image);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    // A 40x20 image in a 100x30 client is centred at (30, 5). One that is too large in either
    // direction is scaled to fill the client in both, without keeping its proportions.
    if (info.bmWidth > width || info.bmHeight > height) {
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, 0, 0, width, height, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    } else {
        BitBlt(dc, (width - info.bmWidth) / 2, (height - info.bmHeight) / 2, info.bmWidth, info.bmHeight, source, 0,
               0, SRCCOPY);
    }
    SelectObject(source, old);
    DeleteDC(source);
}

void DrawPlain(HWND hwnd, HDC dc, RECT client, const ButtonState& s)
{
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    if (s.isDefault) {
        FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        // The edge is drawn one pixel further in, so that it does not paint over the black default
        // frame. The rectangle is a by-value copy, so the caller's stays unchanged.
        InflateRect(&client, -1, -1);
    }
    DrawEdge(dc, &client, s.pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    const char* label = text[0] ? text : CommonLabel(GetDlgCtrlID(hwnd));
    RECT textRect = client;
    if (s.pressed) {
        OffsetRect(&textRect, 1, 1);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    HGDIOBJ oldFont = SelectObject(dc, FontOrDefault(s.font));
    DrawTextA(dc, label, -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
}

void Draw(HWND hwnd, const ButtonState& s, HDC dc)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    // The parent's background goes down first because a centred image may leave a margin around
    // it.
    FillRect(dc, &client, ParentBrush(hwnd, dc, WM_CTLCOLORBTN));
    if (HBITMAP image = ImageForState(hwnd, s)) {
        DrawImage(dc, client, image);
    } else {
        DrawPlain(hwnd, dc, client, s);
    }
    if (s.focused) {
        RECT focus = client;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(dc, &focus);
    }
}

void Redraw(HWND hwnd)
{
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Repaints only on a change, so a stream of mouse moves during a drag does not redraw the button
// each time.
void SetPressed(HWND hwnd, ButtonState& s, bool pressed)
{
    if (s.pressed != pressed) {
        s.pressed = pressed;
        Redraw(hwnd);
    }
}

void SendHint(HWND hwnd, bool on)
{
    HWND parent = GetParent(hwnd);
    if (parent) {
        SendMessageA(parent, ZorControlHintMessage, on ? 1 : 0, GetDlgCtrlID(hwnd));
    }
}

void PointerMoved(HWND hwnd, ButtonState& s, LPARAM lParam)
{
    if (!s.hover) {
        s.hover = true;
        // Leave tracking ends once WM_MOUSELEAVE has been delivered, so it is requested again on
        // each new arrival. The hover flag keeps later moves from repeating the request and the
        // hint.
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        Redraw(hwnd);
        SendHint(hwnd, true);
    }
    if (s.captured) {
        RECT client{};
        GetClientRect(hwnd, &client);
        // While captured, the pointer can be left of or above the button, so the coordinates are
        // signed: x = -5 arrives as 65531 and the cast to short restores it.
        const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        SetPressed(hwnd, s, PtInRect(&client, p) != 0);
    }
}

void PointerLeft(HWND hwnd, ButtonState& s)
{
    if (s.hover) {
        s.hover = false;
        Redraw(hwnd);
        SendHint(hwnd, false);
    }
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    ButtonState* s = StateOf<ButtonState>(hwnd);
    // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY find no state and get the
    // default handling. Past this check, s is null only for WM_NCCREATE.
    if (!s && msg != WM_NCCREATE) {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    LRESULT painted = 0;
    if (s && AnswerPaint(hwnd, msg, wParam, [&](HDC dc) { Draw(hwnd, *s, dc); }, &painted)) {
        return painted;
    }
    switch (msg) {
    case WM_NCCREATE: {
        auto* state = new (std::nothrow) ButtonState;
        if (!state) {
            return FALSE;
        }
        SetState(hwnd, state);
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // The low four bits hold the button type: style 0x50010001 gives 1, which is
        // BS_DEFPUSHBUTTON.
        state->isDefault = (cs->style & 0x0F) == BS_DEFPUSHBUTTON;
        LoadImagesFromText(hwnd, *state, cs->lpszName);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    case WM_NCDESTROY:
        FreeImages(*s);
        // The slot is cleared before the delete, so no later message can reach the freed state.
        SetState(hwnd, nullptr);
        delete s;
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case ZorSetImageMessage: {
        const BOOL loaded = LoadImages(hwnd, *s, reinterpret_cast<const char*>(lParam), wParam) ? TRUE : FALSE;
        // Redrawn on failure too, since LoadImages has then dropped the previous images.
        Redraw(hwnd);
        return loaded;
    }
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) {
            Redraw(hwnd);
        }
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    // The dialog manager reads this reply to find the default button, and moves the default look
    // between buttons with BM_SETSTYLE.
    case WM_GETDLGCODE:
        return DLGC_BUTTON | (s->isDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case BM_SETSTYLE:
        s->isDefault = (wParam & 0x0F) == BS_DEFPUSHBUTTON;
        if (lParam) {
            Redraw(hwnd);
        }
        return 0;
    case BM_GETSTATE:
        return (s->pressed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        SetPressed(hwnd, *s, wParam != 0);
        return 0;
    case BM_CLICK:
        if (IsWindowEnabled(hwnd)) {
            NotifyParent(hwnd, BN_CLICKED);
        }
        return 0;
    // The class has CS_DBLCLKS, so the second press of a fast pair arrives as a double click; it
    // must count as a press or that click would be lost.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetCapture(hwnd);
        s->captured = true;
        if (GetFocus() != hwnd) {
            SetFocus(hwnd);
        }
        SetPressed(hwnd, *s, true);
        return 0;
    case WM_LBUTTONUP:
        if (s->captured) {
            // The flag is saved before SetPressed clears it; it is false when the pointer was
            // dragged off the button. Clearing captured before ReleaseCapture leaves the resulting
            // WM_CAPTURECHANGED nothing to undo.
            const bool click = s->pressed;
            s->captured = false;
            SetPressed(hwnd, *s, false);
            ReleaseCapture();
            if (click) {
                NotifyParent(hwnd, BN_CLICKED);  // may destroy the button
            }
        }
        return 0;
    // Losing the capture to another window cancels the press without a click.
    case WM_CAPTURECHANGED:
        if (s->captured) {
            s->captured = false;
            SetPressed(hwnd, *s, false);
        }
        return 0;
    case WM_MOUSEMOVE:
        PointerMoved(hwnd, *s, lParam);
        return 0;
    case WM_MOUSELEAVE:
        PointerLeft(hwnd, *s);
        return 0;
    case WM_KEYDOWN:
        // Auto-repeat sends further key-downs while the key is held; spaceDown lets only the first
        // one start a press.
        if (wParam == VK_SPACE && !s->spaceDown) {
            s->spaceDown = true;
            SetPressed(hwnd, *s, true);
            return 0;
        }
        break;
    case WM_KEYUP:
        if (wParam == VK_SPACE && s->spaceDown) {
            s->spaceDown = false;
            SetPressed(hwnd, *s, false);
            // Comes last because the parent may destroy the button while handling it, and s would
            // then be gone.
            NotifyParent(hwnd, BN_CLICKED);
            return 0;
        }
        break;
    case WM_SETFOCUS:
        s->focused = true;
        Redraw(hwnd);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        s->spaceDown = false;
        // Losing the focus cancels a press made by the space key, but one held by the mouse goes
        // on until the button is released or the capture is lost.
        if (!s->captured) {
            s->pressed = false;
        }
        Redraw(hwnd);
        return 0;
    case WM_ENABLE:
        if (!wParam) {
            s->hover = false;
            s->pressed = false;
        }
        Redraw(hwnd);
        return 0;
    case WM_SETTEXT: {
        // The default procedure stores the new text first, so the repaint reads it. Text set this
        // way is not searched for image names; that happens only at creation.
        const LRESULT result = DefWindowProcA(hwnd, msg, wParam, lParam);
        Redraw(hwnd);
        return result;
    }
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace zorcc
