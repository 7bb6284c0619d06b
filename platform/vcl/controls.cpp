/*
 * Wraps the Win32 calls that make and drive a form's child controls. The makers each choose a
 * window class and style bits and leave creation, font and id to one shared helper; the functions
 * after them read or change a control through its handle alone, so they keep no state. Hints does
 * hold state: a single tool-tip window in which controls are registered, so its Create must
 * succeed before Add or Set has an effect.
 */
#include "controls.h"

#include <commctrl.h>

namespace vcl {

namespace {

// A stock object belongs to the system, so all controls can share it and nothing has to delete it.
HFONT DialogFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// For a child window the menu parameter of CreateWindowExA carries the control id, hence the cast
// of `id`. Without WM_SETFONT the control would draw in the old system font.
HWND Make(DWORD exStyle, const char* cls, const char* text, DWORD style, HWND parent, int id, Bounds b) {
    HWND w = CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, b.x, b.y, b.w, b.h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    if (w) SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont()), FALSE);
    return w;
}

}  // namespace

HWND MakeLabel(HWND parent, const char* caption, Bounds b) { return Make(0, "STATIC", caption, SS_LEFT, parent, -1, b); }

HWND MakeButton(HWND parent, int id, const char* caption, Bounds b, bool isDefault) {
    return Make(0, "BUTTON", caption, WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), parent, id, b);
}

HWND MakeCheckBox(HWND parent, int id, const char* caption, Bounds b) {
    return Make(0, "BUTTON", caption, WS_TABSTOP | BS_AUTOCHECKBOX, parent, id, b);
}

HWND MakeRadioButton(HWND parent, int id, const char* caption, Bounds b, bool firstOfGroup) {
    // WS_GROUP on the first button alone makes the run behind it one group: a click clears the
    // others, and the arrow keys move only within it. The group lasts until the next control that
    // has WS_GROUP.
    return Make(0, "BUTTON", caption, WS_TABSTOP | BS_AUTORADIOBUTTON | (firstOfGroup ? WS_GROUP : 0), parent, id, b);
}

HWND MakeGroupBox(HWND parent, const char* caption, Bounds b) {
    return Make(0, "BUTTON", caption, BS_GROUPBOX, parent, -1, b);
}

HWND MakeEdit(HWND parent, int id, Bounds b, size_t limit, bool readOnlyMultiLine) {
    DWORD style = WS_TABSTOP | WS_BORDER;
    style |= readOnlyMultiLine ? ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL
                               : ES_AUTOHSCROLL;
    HWND w = Make(WS_EX_CLIENTEDGE, "EDIT", "", style, parent, id, b);
    // A limit of 0 sends nothing and so keeps the edit control's built-in limit.
    if (w && limit) SendMessageA(w, EM_SETLIMITTEXT, limit, 0);
    return w;
}

// Without CBS_SORT the entries stay in the order of `items`, so ComboIndex gives a position in
// that vector. The height in `b` includes the dropped-down list.
HWND MakeComboList(HWND parent, int id, Bounds b, const std::vector<const char*>& items) {
    HWND w = Make(0, "COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, parent, id, b);
    if (w)
        for (const char* item : items) SendMessageA(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    return w;
}

HWND MakeUpDown(HWND parent, int id, HWND buddy, int min, int max) {
    RECT r;
    GetWindowRect(buddy, &r);
    // GetWindowRect gives screen coordinates; mapping two points converts both corners of the
    // rectangle to the parent's client area. A buddy mapped to right 120, top 40, bottom 61 gets
    // arrows at x 120, y 40, 16 wide and 21 high. The buddy supplies only this position and is
    // never attached to the arrows.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    HWND w = Make(0, UPDOWN_CLASSA, "", UDS_ARROWKEYS, parent, id, Bounds{r.right, r.top, 16, r.bottom - r.top});
    if (w) SendMessageA(w, UDM_SETRANGE32, WPARAM(min), LPARAM(max));
    return w;
}

std::string GetText(HWND control) {
    int n = GetWindowTextLengthA(control);
    if (n <= 0) return std::string();
    // The extra character is room for the NUL that GetWindowTextA writes; the resize then drops
    // it. For "abc" the buffer holds 4 characters and the result 3.
    std::string text(size_t(n) + 1, '\0');
    int got = GetWindowTextA(control, &text[0], n + 1);
    text.resize(size_t(got > 0 ? got : 0));
    return text;
}

void SetText(HWND control, const std::string& text) { SetWindowTextA(control, text.c_str()); }

bool IsChecked(HWND control) { return SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Setting the state by message sends the parent no click notification, and it does not clear the
// other radio buttons of a group.
void SetChecked(HWND control, bool checked) {
    SendMessageA(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Gives CB_ERR (-1) when nothing is selected; passing -1 to SetComboIndex clears the selection.
int ComboIndex(HWND combo) { return int(SendMessageA(combo, CB_GETCURSEL, 0, 0)); }

void SetComboIndex(HWND combo, int index) { SendMessageA(combo, CB_SETCURSEL, WPARAM(index), 0); }

void SetVisible(HWND control, bool visible) { ShowWindow(control, visible ? SW_SHOW : SW_HIDE); }

void SetEnabled(HWND control, bool enabled) { EnableWindow(control, enabled ? TRUE : FALSE); }

void MoveControl(HWND control, int x, int y) {
    SetWindowPos(control, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Hints::~Hints() {
    if (tips_) DestroyWindow(tips_);
}

bool Hints::Create(HWND owner) {
    owner_ = owner;
    tips_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, GetModuleHandleA(nullptr),
                            nullptr);
    if (tips_) SendMessageA(tips_, TTM_SETMAXTIPWIDTH, 0, 400);  // lets "\n" break lines
    return tips_ != nullptr;
}

void Hints::Add(HWND control, const char* text) {
    if (!tips_ || !control) return;
    TOOLINFOA ti = {};
    ti.cbSize = sizeof ti;
    // With TTF_IDISHWND the tool is the control's whole window, and TTF_SUBCLASS lets the tip
    // window watch its mouse messages itself, so no message loop has to relay them.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = owner_;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    ti.lpszText = const_cast<char*>(text);
    SendMessageA(tips_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

void Hints::Set(HWND control, const char* text) {
    if (!tips_ || !control) return;
    TOOLINFOA ti = {};
    ti.cbSize = sizeof ti;
    // Owner and control handle together identify the tool, so both must match what Add registered.
    ti.hwnd = owner_;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    ti.lpszText = const_cast<char*>(text);
    SendMessageA(tips_, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
}

void Hints::SetActive(bool active) {
    active_ = active;
    if (tips_) SendMessageA(tips_, TTM_ACTIVATE, active ? TRUE : FALSE, 0);
}

}  // namespace vcl
