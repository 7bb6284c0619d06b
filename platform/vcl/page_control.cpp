/*
 * Puts a tab control and a set of panels on a form, as siblings, and keeps one panel visible.
 * Create makes the tabs first, because the panel area is computed from them. Page changes come
 * either from SetActivePage or from the tab control's notifications, which the form must hand to
 * HandleNotify; both end in ShowOnly.
 */
#include "page_control.h"

#include <commctrl.h>

namespace vcl {

namespace {

constexpr const char* kPageClass = "VclPage";

// A page panel passes what its controls report to the form.
LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_DRAWITEM:
        // Sent, not posted, so the form's answer returns to the control and the pointers in lParam
        // stay valid during the call.
        return SendMessageA(GetAncestor(window, GA_ROOT), message, wParam, lParam);
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool RegisterPageClass() {
    static bool registered = false;
    // Registering the same class twice fails, so success is remembered; after a failure the next
    // Create tries again.
    if (registered) return true;
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PageProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kPageClass;
    registered = RegisterClassExA(&wc) != 0;
    return registered;
}

}  // namespace

bool PageControl::Create(HWND form, int id, Bounds b, const std::vector<const char*>& captions) {
    if (!RegisterPageClass()) return false;
    tabs_ = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, b.x, b.y, b.w,
                            b.h, form, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr),
                            nullptr);
    if (!tabs_) return false;
    SendMessageA(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    for (size_t i = 0; i < captions.size(); ++i) {
        TCITEMA item = {};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(captions[i]);
        SendMessageA(tabs_, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
    RECT r = {b.x, b.y, b.x + b.w, b.y + b.h};
    // With FALSE the message turns the control's outer rectangle into the area below the tabs. It
    // stays in form coordinates, which suits panels that are children of the form.
    SendMessageA(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    for (size_t i = 0; i < captions.size(); ++i) {
        HWND page = CreateWindowExA(WS_EX_CONTROLPARENT, kPageClass, "", WS_CHILD | WS_CLIPSIBLINGS, r.left, r.top,
                                    r.right - r.left, r.bottom - r.top, form, nullptr, GetModuleHandleA(nullptr),
                                    nullptr);
        if (!page) return false;
        // The panel overlaps its sibling, the tab control, and must lie above it to be seen and
        // clicked.
        SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        pages_.push_back(page);
    }
    ShowOnly(0);
    return true;
}

int PageControl::ActivePage() const { return int(SendMessageA(tabs_, TCM_GETCURSEL, 0, 0)); }

void PageControl::SetActivePage(int index) {
    if (index < 0 || index >= PageCount()) return;
    // TCM_SETCURSEL sends no change notifications, so the panels have to be switched here.
    SendMessageA(tabs_, TCM_SETCURSEL, WPARAM(index), 0);
    ShowOnly(index);
}

void PageControl::SetCaption(int index, const char* caption) {
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(caption);
    SendMessageA(tabs_, TCM_SETITEMA, WPARAM(index), reinterpret_cast<LPARAM>(&item));
}

void PageControl::ShowOnly(int index) {
    for (int i = 0; i < PageCount(); ++i) ShowWindow(pages_[size_t(i)], i == index ? SW_SHOW : SW_HIDE);
}

bool PageControl::HandleNotify(NMHDR* header, LRESULT& result) {
    if (!header || header->hwndFrom != tabs_) return false;
    result = 0;
    if (header->code == UINT(TCN_SELCHANGING)) {
        // The answer is inverted: TRUE tells the tab control to stay on its page. Without a
        // handler the change is allowed.
        result = OnChanging && !OnChanging() ? TRUE : FALSE;
        return true;
    }
    if (header->code == UINT(TCN_SELCHANGE)) {
        ShowOnly(ActivePage());
        if (OnChange) OnChange();
        return true;
    }
    return false;
}

}  // namespace vcl
