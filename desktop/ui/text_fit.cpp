/*
 * Measures a static control's text in the control's own font, enlarges the control to hold it, and
 * shifts the rest of the dialog to make room. FitStaticText applies the size NeededTextSize
 * computes and returns the growth, which suits GrowDialog's dy and dx.
 */
#include "text_fit.h"

#include <string>
#include <vector>

namespace av {

namespace {

std::string TextOf(HWND control) {
    const int length = ::GetWindowTextLengthA(control);
    // One extra byte holds the terminator, so an empty text still gives a valid buffer.
    std::vector<char> text(size_t(length > 0 ? length : 0) + 1, 0);
    ::GetWindowTextA(control, text.data(), int(text.size()));
    return text.data();
}

// The child's window rectangle in its parent's client coordinates, the form MoveWindow and
// SetWindowPos expect for a child.
RECT ChildRect(HWND child) {
    RECT r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

SIZE NeededTextSize(HWND control, int maxWidth, bool* wraps) {
    RECT client;
    ::GetClientRect(control, &client);
    SIZE size{client.right, client.bottom};
    if (wraps) *wraps = false;
    const std::string text = TextOf(control);
    HDC dc = ::GetDC(control);
    if (!dc) return size;
    // A fresh DC carries the system font, so without this the measurements would not match what
    // the control draws.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0)));
    const UINT flags = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
    const bool lineByLine = (::GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_LEFTNOWORDWRAP;
    // The width that shows each line whole (a line-by-line control), or the
    // longest word whole (a control that breaks lines at blanks).
    int wanted = 0;
    if (lineByLine) {
        RECT one{0, 0, 0, 0};
        ::DrawTextA(dc, text.c_str(), -1, &one, flags);
        wanted = one.right;
    } else {
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t start = text.find_first_not_of(" \t\r\n", pos);
            if (start == std::string::npos) break;
            size_t end = text.find_first_of(" \t\r\n", start);
            if (end == std::string::npos) end = text.size();
            // Words are measured one at a time because the widest one sets the least width at
            // which no word has to be split.
            RECT word{0, 0, 0, 0};
            ::DrawTextA(dc, text.c_str() + start, int(end - start), &word, flags | DT_SINGLELINE);
            if (word.right > wanted) wanted = word.right;
            pos = end;
        }
    }
    const bool breaksWords = wanted > maxWidth;
    // With a client width of 100 and maxWidth 300, a longest word of 180 gives 180 and one of 400
    // gives 300. A control already 350 wide stays at 350, as the size never shrinks.
    if (wanted > size.cx) size.cx = breaksWords ? (maxWidth > size.cx ? maxWidth : size.cx) : wanted;
    RECT lines{0, 0, size.cx, 0};
    UINT wrapFlags = flags;
    if (!lineByLine || breaksWords) wrapFlags |= DT_WORDBREAK;
    // DT_EDITCONTROL lets DrawText break inside a word, so the height counts the extra lines this
    // makes.
    if (breaksWords) wrapFlags |= DT_EDITCONTROL;
    ::DrawTextA(dc, text.c_str(), -1, &lines, wrapFlags);
    if (lines.bottom > size.cy) size.cy = lines.bottom;
    if (wraps) *wraps = breaksWords;
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return size;
}

SIZE FitStaticText(HWND control, int maxWidth) {
    RECT client;
    ::GetClientRect(control, &client);
    bool wraps = false;
    const SIZE needed = NeededTextSize(control, maxWidth, &wraps);
    // A difference of client sizes; added to the window size below, it leaves the border as thick
    // as it was.
    SIZE grown{needed.cx - client.right, needed.cy - client.bottom};
    if (grown.cx == 0 && grown.cy == 0) return grown;
    if (wraps) {
        LONG style = ::GetWindowLongA(control, GWL_STYLE);
        // The type bits are one value rather than separate flags, so they are cleared before
        // SS_LEFT is set.
        style = (style & ~LONG(SS_TYPEMASK)) | SS_LEFT | SS_EDITCONTROL;
        ::SetWindowLongA(control, GWL_STYLE, style);
    }
    const RECT r = ChildRect(control);
    ::MoveWindow(control, r.left, r.top, r.right - r.left + grown.cx, r.bottom - r.top + grown.cy, TRUE);
    return grown;
}

void GrowDialog(HWND dialog, int belowY, int dy, int rightOfX, int dx) {
    if (dx == 0 && dy == 0) return;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const RECT r = ChildRect(child);
        const int x = r.left >= rightOfX ? r.left + dx : r.left;
        const int y = r.top >= belowY ? r.top + dy : r.top;
        // Keeping the Z order matters to the loop too, which walks the children in that order.
        if (x != r.left || y != r.top) {
            ::SetWindowPos(child, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    RECT w;
    ::GetWindowRect(dialog, &w);
    ::SetWindowPos(dialog, nullptr, 0, 0, w.right - w.left + dx, w.bottom - w.top + dy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace av
