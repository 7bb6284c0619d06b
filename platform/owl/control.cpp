/*
 * Wraps the system's controls in typed calls, most of which send one window message and return its
 * answer unchanged, so list box errors appear as LB_ERR (-1). Messages for a control go through
 * its own response table and then to Window. Owner-draw requests pass from DrawItem to the ODA
 * hooks, and a scroll bar answers ScrollNotify by computing a new position and handing it to
 * SetPosition, which enforces the range.
 */
#include "control.h"

#include <algorithm>

namespace owl {

Control::Control(Window* parent, int controlId) : Window(parent)
{
    SetFromResource(controlId);
}

Control::Control(Window* parent, int id, const char* text, int x, int y, int w, int h, HINSTANCE module)
    : Window(parent, text, module)
{
    // These values are only recorded here; they take effect when the window is created.
    WindowAttr& a = Attr();
    a.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    a.id = id;
    a.x = x;
    a.y = y;
    a.w = w;
    a.h = h;
}

int Control::GetId() const
{
    HWND h = GetHandle();
    // Without a window the id reads as 0, whatever id was given to the constructor.
    return h ? GetDlgCtrlID(h) : 0;
}

std::string Control::GetText() const
{
    return GetCaption();
}

void Control::SetText(const char* text)
{
    SetCaption(text);
}

const char* Control::GetClassName()
{
    return "STATIC";
}

bool Control::HandleMessage(const Message& m, LRESULT& result)
{
    static constexpr Response table[] = {
        On<WM_PAINT, &Control::EvPaint>(),
    };
    return owl::Dispatch(*this, table, m, result) || Window::HandleMessage(m, result);
}

void Control::EvPaint()
{
    DefaultProcessing();
}

void Control::DrawItem(DRAWITEMSTRUCT& dis)
{
    // The action is a set of bits, so these are separate tests: ODA_FOCUS | ODA_SELECT calls
    // ODAFocus and then ODASelect.
    if (dis.itemAction & ODA_DRAWENTIRE) {
        ODADrawEntire(dis);
    }
    if (dis.itemAction & ODA_FOCUS) {
        ODAFocus(dis);
    }
    if (dis.itemAction & ODA_SELECT) {
        ODASelect(dis);
    }
}

void Control::MeasureItem(MEASUREITEMSTRUCT&)
{
}

int Control::CompareItem(COMPAREITEMSTRUCT&)
{
    // Zero means equal, so a sorted owner-drawn list needs an override to get any order.
    return 0;
}

void Control::DeleteItem(DELETEITEMSTRUCT&)
{
}

void Control::ODADrawEntire(DRAWITEMSTRUCT&)
{
}

void Control::ODAFocus(DRAWITEMSTRUCT&)
{
}

void Control::ODASelect(DRAWITEMSTRUCT&)
{
}

void Control::ScrollNotify(UINT, int)
{
}

UINT CheckBox::GetCheck() const
{
    return static_cast<UINT>(SendMessage(BM_GETCHECK));
}

void CheckBox::SetCheck(UINT state)
{
    SendMessage(BM_SETCHECK, state);
}

void Edit::LimitText(int maxChars)
{
    SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(maxChars));
}

void Edit::ReplaceSelection(const char* text)
{
    // FALSE means the user cannot undo the replacement. Null text counts as empty, which deletes
    // the selection.
    SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text ? text : ""));
}

void Edit::SetSelection(int start, int end)
{
    // A start of 0 with an end of -1 selects all the text; a start of -1 removes the selection.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
}

int Edit::GetLineCount() const
{
    return static_cast<int>(SendMessage(EM_GETLINECOUNT));
}

int ListBox::AddString(const char* text)
{
    // In a sorted list the returned index is where the item landed, not necessarily the end.
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int ListBox::InsertString(const char* text, int index)
{
    // Index -1 appends. Unlike AddString, this does not sort the item into place, even in a list
    // with LBS_SORT.
    return static_cast<int>(
        SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text ? text : "")));
}

int ListBox::AddItemData(LPARAM data)
{
    // This is the same message as AddString's. A list with LBS_HASSTRINGS would read the value as
    // a string pointer.
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, data));
}

int ListBox::DeleteString(int index)
{
    return static_cast<int>(SendMessage(LB_DELETESTRING, static_cast<WPARAM>(index)));
}

void ListBox::ClearList()
{
    SendMessage(LB_RESETCONTENT);
}

int ListBox::GetCount() const
{
    return static_cast<int>(SendMessage(LB_GETCOUNT));
}

std::string ListBox::GetString(int index) const
{
    // LB_GETTEXT takes no buffer size, so the length must be asked for first. A bad index gives an
    // empty string.
    LRESULT length = SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index));
    if (length == LB_ERR || length < 0) {
        return std::string();
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    LRESULT got = SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    // Drops the room kept for the terminator: "abc" has length 3, a buffer of 4 and a final size
    // of 3.
    text.resize(got == LB_ERR ? 0 : static_cast<size_t>(std::clamp<LRESULT>(got, 0, length)));
    return text;
}

int ListBox::GetSelIndex() const
{
    return static_cast<int>(SendMessage(LB_GETCURSEL));
}

int ListBox::SetSelIndex(int index)
{
    // Index -1 clears the selection, and the answer is then LB_ERR although nothing failed.
    return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index)));
}

LPARAM ListBox::GetItemData(int index) const
{
    return static_cast<LPARAM>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index)));
}

int ListBox::SetItemData(int index, LPARAM data)
{
    return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), data));
}

int ListBox::GetTopIndex() const
{
    return static_cast<int>(SendMessage(LB_GETTOPINDEX));
}

int ListBox::SetTopIndex(int index)
{
    return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(index)));
}

RECT ListBox::GetItemRect(int index) const
{
    // Stays an empty rectangle if the message does not fill it in.
    RECT r{};
    SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return r;
}

void ScrollBar::SetRange(int min, int max, bool redraw)
{
    if (GetHandle()) {
        SetScrollRange(GetHandle(), SB_CTL, min, max, redraw ? TRUE : FALSE);
    }
}

void ScrollBar::GetRange(int& min, int& max) const
{
    min = max = 0;
    if (GetHandle()) {
        GetScrollRange(GetHandle(), SB_CTL, &min, &max);
    }
}

int ScrollBar::GetPosition() const
{
    return GetHandle() ? GetScrollPos(GetHandle(), SB_CTL) : 0;
}

void ScrollBar::SetPosition(int position, bool redraw)
{
    if (!GetHandle()) {
        return;
    }
    int min = 0;
    int max = 0;
    GetRange(min, max);
    // `std::clamp` requires its lower bound not to exceed the upper one, so an inverted range is
    // reduced to `min`.
    SetScrollPos(GetHandle(), SB_CTL, std::clamp(position, min, std::max(min, max)), redraw ? TRUE : FALSE);
}

void ScrollBar::SetSteps(int line, int page)
{
    // The steps are used by ScrollNotify only; nothing is sent to the window.
    lineStep_ = line;
    pageStep_ = page;
}

void ScrollBar::ScrollNotify(UINT code, int thumbPos)
{
    // A scroll-bar control does not move its thumb by itself; it reports the request and expects a
    // new position. With range 0 to 100, position 95 and page step 10, SB_PAGEDOWN asks for 105
    // and SetPosition stores 100.
    int min = 0;
    int max = 0;
    GetRange(min, max);
    const int position = GetPosition();
    switch (code) {
    case SB_LINEUP:
        SetPosition(position - lineStep_);
        break;
    case SB_LINEDOWN:
        SetPosition(position + lineStep_);
        break;
    case SB_PAGEUP:
        SetPosition(position - pageStep_);
        break;
    case SB_PAGEDOWN:
        SetPosition(position + pageStep_);
        break;
    // Handling both codes makes the thumb follow the drag and stay where it is released.
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        SetPosition(thumbPos);
        break;
    case SB_TOP:
        SetPosition(min);
        break;
    case SB_BOTTOM:
        SetPosition(max);
        break;
    // Other codes, such as SB_ENDSCROLL, leave the position alone.
    default:
        break;
    }
}

}  // namespace owl
