/*
 * Wraps a Win32 list view and drives it with window messages. Create has to succeed first, since
 * the other methods work on the window it stores in list_. Columns come before row contents,
 * because SetRow fills as many cells as columns_ counts. Texts, images and selection live in the
 * control itself, so methods such as Cell and SelectedIndex ask it afresh on each call.
 */
#include "list_view.h"

#include <commctrl.h>

namespace vcl {

namespace {

// Characters of a cell that Cell reads back.
constexpr int kCellMax = 1024;

}  // namespace

bool ListView::Create(HWND parent, int id, Bounds b) {
    list_ = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                                LVS_NOSORTHEADER,
                            b.x, b.y, b.w, b.h, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            GetModuleHandleA(nullptr), nullptr);
    if (!list_) return false;
    SendMessageA(list_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT);
    return true;
}

// The list is created without LVS_SHAREIMAGELISTS, so the control destroys this image list along
// with itself and the caller must not.
void ListView::SetSmallImages(HIMAGELIST images) { ListView_SetImageList(list_, images, LVSIL_SMALL); }

// Measures the caption in the list's current font, which is why Create sets the font first. A
// caption 90 pixels wide needs 106 with the padding: a width of 50 becomes 106, while 120 stays
// 120.
int ListView::FittingWidth(const char* caption, int width) const {
    const int text = int(SendMessageA(list_, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(caption)));
    return text + kHeaderPadding > width ? text + kHeaderPadding : width;
}

void ListView::AddColumn(const char* caption, int width) {
    LVCOLUMNA c = {};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.pszText = const_cast<char*>(caption);
    c.cx = FittingWidth(caption, width);
    // columns_ is both the insert position and the subitem number, so a new column goes last and
    // its number matches the one SetCell takes.
    c.iSubItem = columns_;
    SendMessageA(list_, LVM_INSERTCOLUMNA, WPARAM(columns_), reinterpret_cast<LPARAM>(&c));
    ++columns_;
}

void ListView::SetColumn(int index, const char* caption, int width) {
    LVCOLUMNA c = {};
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    c.pszText = const_cast<char*>(caption);
    c.cx = FittingWidth(caption, width);
    SendMessageA(list_, LVM_SETCOLUMNA, WPARAM(index), reinterpret_cast<LPARAM>(&c));
}

int ListView::ColumnWidth(int index) const { return int(SendMessageA(list_, LVM_GETCOLUMNWIDTH, WPARAM(index), 0)); }

int ListView::RowCount() const { return int(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0)); }

int ListView::AddRow() {
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    // The row count is the index just past the last row. The zeroed item gives the new row image 0
    // until SetRow sets another.
    item.iItem = RowCount();
    item.pszText = const_cast<char*>("");
    return int(SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

void ListView::SetCell(int index, int column, const std::string& text) {
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list_, LVM_SETITEMTEXTA, WPARAM(index), reinterpret_cast<LPARAM>(&item));
}

void ListView::SetRow(int index, const std::vector<std::string>& texts, int image) {
    if (index < 0 || index >= RowCount()) return;
    // Runs over the columns, not the texts: with three columns and two texts the third cell is
    // blanked, and a fourth text would be ignored.
    for (int column = 0; column < columns_; ++column)
        SetCell(index, column, column < int(texts.size()) ? texts[size_t(column)] : std::string());
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    item.iImage = image;
    SendMessageA(list_, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    ListView_RedrawItems(list_, index, index);
}

// Longer texts come back cut to 1023 characters, as the buffer also holds the terminator. It
// starts zeroed, so a cell that cannot be read gives an empty string.
std::string ListView::Cell(int index, int column) const {
    char text[kCellMax] = {};
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = kCellMax;
    SendMessageA(list_, LVM_GETITEMTEXTA, WPARAM(index), reinterpret_cast<LPARAM>(&item));
    text[kCellMax - 1] = '\0';
    return text;
}

int ListView::Image(int index) const {
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    SendMessageA(list_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

void ListView::DeleteRow(int index) {
    if (index >= 0) SendMessageA(list_, LVM_DELETEITEM, WPARAM(index), 0);
}

void ListView::Clear() { SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0); }

int ListView::SelectedIndex() const {
    // Starting from -1 includes row 0 in the search. The focused row counts only when no row is
    // selected.
    int i = int(SendMessageA(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
    if (i < 0) i = int(SendMessageA(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
    return i;
}

void ListView::SelectRow(int index) {
    SetFocus(list_);
    ListView_SetItemState(list_, index, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    ListView_EnsureVisible(list_, index, FALSE);
}

}  // namespace vcl
