/*
 * Paints the target list and turns mouse and keyboard input into requests to the Scanner. Painting
 * looks up each line by item index through Scanner::Line, so nothing of the tree is stored here.
 * ODADrawEntire also records where it put each check box, and InCheckArea uses that record, so a
 * click can hit a check box only after its item has been drawn. Ticks and cursor moves are not
 * carried out here: the Scanner changes the tree and refreshes the list, which leads back to
 * painting. The bitmaps and the font are loaded once and kept until the destructor.
 */
#include "scanner_list_box.h"

#include "resource.h"
#include "scanner.h"
#include "target_tree.h"

namespace av {

namespace {

constexpr int kItemHeight = 18;
constexpr int kItemWidth = 50;
// Each level shifts the check box, icon and name by 12 pixels. At depth 2 they start at 54, 66 and
// 96 instead of 30, 42 and 72.
constexpr int kLevelIndent = 12;
constexpr int kConnectorX = 30;
constexpr int kIconX = 42;
constexpr int kNameX = 72;
constexpr int kArrowX = 5;
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 17;
constexpr int kIconWidth = 31;
constexpr int kIconHeight = 17;
constexpr int kFontHeight = 16;
constexpr int kFontWeight = 700;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// In the order of the Image enum, which indexes the loaded bitmaps; a new image must go in the
// same place in both.
constexpr int kImageIds[] = {IDB_DRIVE_REMOVABLE, IDB_DRIVE_FIXED,      IDB_DRIVE_OTHER,     IDB_ARROW_CLOSED,
                             IDB_ARROW_EXPANDED,  IDB_ARROW_BLANK,      IDB_CONNECTOR_LINE,  IDB_CONNECTOR_TEE,
                             IDB_CONNECTOR_CORNER, IDB_CHECK_EMPTY,     IDB_CHECK_PARTIAL,   IDB_CHECK_TICKED,
                             IDB_FILE,            IDB_DIRECTORY_CLOSED, IDB_DIRECTORY_EXPANDED};

}  // namespace

ScannerListBox::ScannerListBox(owl::Window* parent, int id, Scanner& scanner)
    : owl::ListBox(parent, id), scanner_(scanner) {
    HINSTANCE module = GetModule();
    // A bitmap that fails to load leaves a null entry, which Blit skips, so the item is drawn
    // without that picture.
    for (int i = 0; i < kImageCount; ++i) images_[i] = LoadBitmapA(module, MAKEINTRESOURCEA(kImageIds[i]));
    font_ = CreateFontA(kFontHeight, 0, 0, 0, kFontWeight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
}

ScannerListBox::~ScannerListBox() {
    for (HBITMAP& image : images_) {
        if (image) DeleteObject(image);
        image = nullptr;
    }
    if (font_) DeleteObject(font_);
}

// Tests x only; EvLButtonDown checks the row itself. The right edge is excluded, so a box drawn at
// 54 takes 54 to 63. An item not drawn yet has the empty range 0 to 0 and matches nothing.
bool ScannerListBox::InCheckArea(int index, POINT point) const {
    if (index < 0 || index >= int(sizeof checkLeft_ / sizeof checkLeft_[0])) return false;
    return point.x >= checkLeft_[index] && point.x < checkRight_[index];
}

void ScannerListBox::MeasureItem(MEASUREITEMSTRUCT& mis) {
    mis.itemHeight = kItemHeight;
    mis.itemWidth = kItemWidth;
}

void ScannerListBox::Blit(HDC dc, Image image, int x, int y, int w, int h) {
    if (!images_[image]) return;
    HDC memory = CreateCompatibleDC(dc);
    // The previous bitmap is put back before the memory DC is deleted, because a bitmap can be
    // selected into only one DC at a time and cannot be deleted while selected.
    HGDIOBJ old = SelectObject(memory, images_[image]);
    BitBlt(dc, x, y, w, h, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

// Shared by the full paint and the focus frame, so that the frame fits the coloured area behind
// the name.
RECT ScannerListBox::NameArea(const DRAWITEMSTRUCT& dis) const {
    const desk::VisibleLine& line = scanner_.Line(int(dis.itemID));
    RECT r = dis.rcItem;
    r.left += kNameX + kLevelIndent * line.depth;
    return r;
}

void ScannerListBox::ODADrawEntire(DRAWITEMSTRUCT& dis) {
    const int index = int(dis.itemID);
    // Windows passes an itemID of -1 when an empty list gets the focus; there is no line to draw
    // then.
    if (index < 0) return;
    const desk::VisibleLine& line = scanner_.Line(index);
    HDC dc = dis.hDC;
    const RECT& item = dis.rcItem;
    const int L = item.left, T = item.top;
    const int depth = line.depth;
    const uint16_t kind = line.flags & desk::kNodeKindMask;
    const bool expanded = (line.flags & desk::kNodeExpanded) != 0;

    // Everything left of the name on white.
    RECT left = item;
    left.right = L + kNameX + kLevelIndent * depth;
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(dc, &left, white);

    // A file cannot be opened, so its arrow is blank; the other kinds show whether they are
    // expanded.
    Blit(dc, kind == desk::kKindFile ? kArrowBlank : (expanded ? kArrowExpanded : kArrowClosed), L + kArrowX, T,
         kCellWidth, kCellHeight);
    for (int j = 0; j < depth && j < int(sizeof line.connectors); ++j) {
        const uint8_t c = line.connectors[j];
        if (c < 1 || c > 3) continue;
        // Codes 1, 2 and 3 select the line, tee and corner, which must stay adjacent in the enum:
        // code 2 gives kConnectorLine + 1, the tee. Other codes leave the column white.
        Blit(dc, Image(kConnectorLine + c - 1), L + kConnectorX + kLevelIndent * j, T - 1, kCellWidth, kCellHeight);
    }
    const int checkX = L + kConnectorX + kLevelIndent * depth;
    Image check = kCheckEmpty;
    // A full tick takes precedence if both flags are set.
    if (line.flags & desk::kNodeSelected) {
        check = kCheckTicked;
    } else if (line.flags & desk::kNodePartial) {
        check = kCheckPartial;
    }
    Blit(dc, check, checkX, T - 1, kCellWidth, kCellHeight);
    if (index < int(sizeof checkLeft_ / sizeof checkLeft_[0])) {
        // The position depends on the line's depth, and the line behind an item changes as the
        // tree scrolls, so the range is recorded anew at each paint.
        checkLeft_[index] = checkX;
        checkRight_[index] = checkX + kCellWidth;
    }
    Image icon = kFile;
    switch (kind) {
        case desk::kKindRemovable: icon = kDriveRemovable; break;
        case desk::kKindFixed: icon = kDriveFixed; break;
        case desk::kKindOther: icon = kDriveOther; break;
        case desk::kKindDirectory: icon = expanded ? kDirectoryExpanded : kDirectoryClosed; break;
        default: icon = kFile; break;
    }
    Blit(dc, icon, L + kIconX + kLevelIndent * depth, T, kIconWidth, kIconHeight);

    const bool ticked = (line.flags & desk::kNodeSelected) != 0;
    RECT name = NameArea(dis);
    HBRUSH fill = CreateSolidBrush(ticked ? kBlue : kWhite);
    FillRect(dc, &name, fill);
    DeleteObject(fill);
    HGDIOBJ oldFont = font_ ? SelectObject(dc, font_) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ticked ? kWhite : kBlack);
    RECT text{name.left, name.top + 1, name.right, name.bottom - 1};
    // DT_NOPREFIX keeps an ampersand in a file name from being taken as an underline mark.
    DrawTextA(dc, line.name, -1, &text, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    if (oldFont) SelectObject(dc, oldFont);
    // Drawn last, since the fill above has wiped out any earlier frame.
    if (dis.itemState & ODS_FOCUS) ODAFocus(dis);
}

void ScannerListBox::ODAFocus(DRAWITEMSTRUCT& dis) {
    RECT r = NameArea(dis);
    InflateRect(&r, -1, -1);
    // DrawFocusRect works by XOR: a second call on the same rectangle removes the frame. The same
    // code therefore serves both gaining and losing the focus.
    DrawFocusRect(dis.hDC, &r);
}

// The colours follow the tick and not the list selection, so a selection change needs no painting
// of its own.
void ScannerListBox::ODASelect(DRAWITEMSTRUCT& dis) { ODADrawEntire(dis); }

void ScannerListBox::EvLButtonDown(UINT, POINT point) {
    // The list's own handling comes first, so that GetSelIndex already gives the clicked item.
    DefaultProcessing();
    const int selected = GetSelIndex();
    if (selected < 0 || !InCheckArea(selected, point)) return;
    const RECT r = GetItemRect(selected);
    // A click in the blank space below the last item leaves the old selection in place; without
    // this test it would tick that item.
    if (point.y < r.top || point.y >= r.bottom) return;
    scanner_.ClickCheck(selected);
}

// The cursor keys do not reach the list's default handling, which would move the selection within
// the present items only. The tree moves its cursor instead and can scroll its window of lines.
void ScannerListBox::EvKeyDown(UINT key, UINT, UINT) {
    switch (key) {
        case VK_SPACE: scanner_.ClickCheck(GetSelIndex()); break;
        case VK_UP: scanner_.MoveCursor(&desk::ScanTargetTree::CursorUp); break;
        case VK_DOWN: scanner_.MoveCursor(&desk::ScanTargetTree::CursorDown); break;
        case VK_PRIOR: scanner_.MoveCursor(&desk::ScanTargetTree::PageUp); break;
        case VK_NEXT: scanner_.MoveCursor(&desk::ScanTargetTree::PageDown); break;
        case VK_HOME: scanner_.MoveCursor(&desk::ScanTargetTree::GotoFirst); break;
        case VK_END: scanner_.MoveCursor(&desk::ScanTargetTree::GotoLast); break;
        case VK_LEFT:
        case VK_RIGHT:
            if (HWND dialog = scanner_.GetHandle()) {
                // The last argument asks for the previous control, so Left goes back in tab order
                // and Right goes forward.
                if (HWND next = GetNextDlgTabItem(dialog, GetHandle(), key == VK_LEFT)) ::SetFocus(next);
            }
            break;
        default: DefaultProcessing(); break;
    }
}

void ScannerListBox::EvChar(UINT key, UINT, UINT) {
    // Starts above the space character, because EvKeyDown has already used Space for ticking.
    // Control characters such as Enter go to the default handling.
    if (key >= 33 && key <= 127) {
        scanner_.FindLetter(char(key));
        return;
    }
    DefaultProcessing();
}

bool ScannerListBox::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<WM_LBUTTONDOWN, &ScannerListBox::EvLButtonDown>(),
        owl::On<WM_KEYDOWN, &ScannerListBox::EvKeyDown>(),
        owl::On<WM_CHAR, &ScannerListBox::EvChar>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::ListBox::HandleMessage(m, result);
}

}  // namespace av
