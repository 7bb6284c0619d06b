/*
 * Runs the scan window as a view of a scan-target tree: the tree holds the cursor, the ticks and
 * the open branches, and the list and scroll bar are brought into line with it. A cursor move,
 * tick or expansion changes the tree first and then goes through RefreshList, which copies the
 * tree's visible lines into lines_ and updates the list items. ScannerListBox paints from those
 * records through Line, so item i must stay record i. The constructor claims a close-button slot
 * in the frame, EvSize puts the real button there, and ReleaseSlot gives it up. Without a core
 * Tree returns null, and the handlers that need it do nothing.
 */
#include "scanner.h"

#include <cstring>

#include "resource.h"
#include "scanner_list_box.h"
#include "tovo_app.h"
#include "tovo_window.h"

namespace av {

namespace {

constexpr uint32_t kScannerHelpContext = 10;
// Must equal kItemHeight in scanner_list_box.cpp: the list is measured and painted with that one,
// while this one sets the item height and rounds the list to whole lines.
constexpr int kItemHeight = 18;
constexpr UINT kCloseCommand = 61536;  // SC_CLOSE sent as a command
// A slot taken by a window whose close button does not exist yet.
const HWND kReservedSlot = reinterpret_cast<HWND>(static_cast<INT_PTR>(2));

// Layout of the window (pixels).
constexpr int kListLeft = 2;
// The list starts 2 pixels in and is 222 narrower than the window, so its right edge falls at R -
// 220, where the scroll bar begins.
constexpr int kListRightMargin = 222;
constexpr int kScrollFromRight = 220;
constexpr int kScrollWidth = 16;
constexpr int kButtonWidth = 63;
constexpr int kButtonHeight = 39;
constexpr int kButtonsFromBottom = 44;
constexpr int kDrivesFrameFromRight = 182;
constexpr int kBoxesFromRight = 177;

// What EnableControls switches on and off; a control left out of this table keeps its state during
// a scan.
constexpr int kControls[] = {IDC_DRIVES_FRAME,      IDC_SCAN_NOW,          IDC_CLOSE_BUTTON,
                             IDC_TARGET_LIST,       IDC_TARGET_SCROLL,     IDC_SELECT_FLOPPIES,
                             IDC_SELECT_HARD_DRIVES, IDC_SELECT_NETWORK_DRIVES, IDC_SAVE_DEFAULT_LIST,
                             IDC_USE_DEFAULT_OPTIONS};

// The letter of the current directory's drive ('C' when it has none).
char CurrentDriveLetter() {
    char directory[MAX_PATH] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof directory, directory);
    // GetCurrentDirectoryA returns 0 on failure and the needed size when the buffer is too small,
    // so both bounds are tested before the text is read. A network path has a backslash as its
    // second character and gives 'C'.
    if (n >= 2 && n < sizeof directory && directory[1] == ':') {
        const char c = directory[0];
        if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') return c;
    }
    return 'C';
}

}  // namespace

Scanner::Scanner(owl::Window* parent, TovoWindow& frame)
    : TovoScanner(parent, IDD_SCANNER, kScannerHelpContext, frame),
      list_(new ScannerListBox(this, IDC_TARGET_LIST, *this)),
      scroll_(new owl::ScrollBar(this, IDC_TARGET_SCROLL)) {
    // Every window already open shows its close button; this one takes the
    // first free slot (slot 0 when there is none).
    slot_ = -1;
    // The pass does two jobs: it finds the first empty slot and shows the buttons of the windows
    // already open, since a lone window has its button hidden. A reserved slot is not null, so it
    // counts as taken, but it fails IsWindow and is not shown.
    for (int i = 0; i < kCloseButtonSlots; ++i) {
        HWND& slot = frame_.Slot(i);
        if (slot) {
            if (::IsWindow(slot)) ::ShowWindow(slot, SW_SHOW);
        } else if (slot_ < 0) {
            slot_ = i;
        }
    }
    if (slot_ < 0) slot_ = 0;
    frame_.Slot(slot_) = kReservedSlot;
    slotHeld_ = true;
}

Scanner::~Scanner() {
    EndCore();
    ReleaseSlot();
}

// Runs from Destroyed and again from the destructor. slotHeld_ makes the second call do nothing;
// without it, a late destructor could clear a slot that a newer scan window has claimed meanwhile.
void Scanner::ReleaseSlot() {
    if (!slotHeld_) return;
    slotHeld_ = false;
    frame_.Slot(slot_) = nullptr;
    // When exactly one slot remains in use, that window becomes the last one and its close button
    // is hidden.
    if (frame_.SlotsInUse() != 1) return;
    for (int i = 0; i < kCloseButtonSlots; ++i) {
        HWND slot = frame_.Slot(i);
        if (slot && ::IsWindow(slot)) ::ShowWindow(slot, SW_HIDE);
    }
}

desk::ScanTargetTree* Scanner::Tree() const { return core_ ? &core_->Tree() : nullptr; }

const desk::VisibleLine& Scanner::Line(int index) const {
    // An index outside the current lines gets a shared empty record with flags 0, so a paint
    // request that comes while the list is being rebuilt does not read a stale line.
    static const desk::VisibleLine kNone{};
    if (index < 0 || index >= lineCount_) return kNone;
    return lines_[index];
}

bool Scanner::EvInitDialog(HWND focus) {
    const bool result = TovoScanner::EvInitDialog(focus);
    // Windows sends WM_MEASUREITEM for an owner-drawn list before WM_INITDIALOG, so the height is
    // set explicitly here. CountWindowLines later divides by it.
    if (list_->GetHandle()) list_->SendMessage(LB_SETITEMHEIGHT, 0, kItemHeight);
    owl::MDIChild* own = OwnChild();
    if (core_ && own) {
        const char* scanList = frame_.App().GetScanListFileName();
        if (!scanList) scanList = frame_.DefaultScanListName().c_str();
        core_->InitDialog(reinterpret_cast<uintptr_t>(GetHandle()), reinterpret_cast<uintptr_t>(own->GetHandle()),
                          scanList, CurrentDriveLetter());
    }
    CheckDlgButton(IDC_USE_DEFAULT_OPTIONS, frame_.GetDefaultOptionsFlag() ? BST_CHECKED : BST_UNCHECKED);
    const int kinds = core_ ? core_->Tree().GetDriveKinds() : 0;
    // A box is usable only if the tree reports a drive of its kind.
    if (HWND box = GetDlgItem(IDC_SELECT_FLOPPIES)) ::EnableWindow(box, (kinds & desk::kDriveBitRemovable) != 0);
    if (HWND box = GetDlgItem(IDC_SELECT_HARD_DRIVES)) ::EnableWindow(box, (kinds & desk::kDriveBitFixed) != 0);
    if (HWND box = GetDlgItem(IDC_SELECT_NETWORK_DRIVES)) ::EnableWindow(box, (kinds & desk::kDriveBitOther) != 0);
    return result;
}

void Scanner::EnableControls(bool enable) {
    if (!GetHandle()) return;
    for (int id : kControls) {
        if (HWND control = GetDlgItem(id)) ::EnableWindow(control, enable);
    }
    if (!enable) return;
    // The loop above has just enabled the three drive-kind boxes along with the rest, so they are
    // set again here from the drives present. This must stay after the loop.
    const int kinds = core_ ? core_->Tree().GetDriveKinds() : 0;
    if (HWND box = GetDlgItem(IDC_SELECT_FLOPPIES)) ::EnableWindow(box, (kinds & desk::kDriveBitRemovable) != 0);
    if (HWND box = GetDlgItem(IDC_SELECT_HARD_DRIVES)) ::EnableWindow(box, (kinds & desk::kDriveBitFixed) != 0);
    if (HWND box = GetDlgItem(IDC_SELECT_NETWORK_DRIVES)) ::EnableWindow(box, (kinds & desk::kDriveBitOther) != 0);
}

// --- the list ---

int Scanner::CountWindowLines() {
    // A result of 0 means the count is unknown, and EvSize then leaves the tree's window size
    // alone. A list 290 pixels high with 18-pixel items gives 16 lines; the cap keeps the count
    // within the line arrays.
    if (!list_->GetHandle()) return 0;
    const LRESULT height = list_->SendMessage(LB_GETITEMHEIGHT, 0);
    if (height <= 0 || height == LB_ERR) return 0;
    const RECT r = list_->GetWindowRect();
    const int lines = int((r.bottom - r.top) / height);
    return lines > kMaxListLines ? kMaxListLines : lines;
}

void Scanner::RefreshList(bool full) {
    desk::ScanTargetTree* tree = Tree();
    if (!tree || !list_->GetHandle()) return;
    // One record more than the window's lines, because a record with flags 0 marks the end. The
    // check that follows keeps GetVisibleLines within the 51 entries of lines_.
    const size_t records = size_t(tree->GetWindowLines()) + 1;
    if (records > size_t(kMaxListLines) + 1) return;
    auto count = [this]() {
        int n = 0;
        while (n < kMaxListLines && lines_[n].flags != 0) ++n;
        return n;
    };
    if (full) {
        tree->GetVisibleLines(lines_, records);
        lineCount_ = count();
        list_->ClearList();
        // The item data is a pointer into lines_, not a copy. The array stays in place as long as
        // the window object, so items kept by a later partial refresh still point to valid
        // records.
        for (int i = 0; i < lineCount_; ++i) list_->AddItemData(reinterpret_cast<LPARAM>(lines_[i].name));
    } else {
        for (int i = 0; i <= kMaxListLines; ++i) {
            previous_[i].flags = 0;
            previous_[i].name[0] = 0;
        }
        const int old = lineCount_;
        // The old lines are saved before GetVisibleLines overwrites them, as the comparison below
        // needs both sets. Entries past the old end were blanked above, so they do not match a
        // named new line.
        for (int i = 0; i < old; ++i) {
            previous_[i].flags = lines_[i].flags;
            std::memcpy(previous_[i].name, lines_[i].name, sizeof previous_[i].name);
        }
        for (int i = 0; i <= kMaxListLines; ++i) lines_[i].flags = 0;
        tree->GetVisibleLines(lines_, records);
        lineCount_ = count();
        int k = 0;
        while (k < lineCount_ && std::strcmp(lines_[k].name, previous_[k].name) == 0 &&
               (lines_[k].flags & desk::kNodeSelected) == (previous_[k].flags & desk::kNodeSelected)) {
            ++k;
        }
        // Deletes from the bottom up, so that the indexes still to be deleted do not shift.
        for (int i = old - 1; i >= k; --i) list_->DeleteString(i);
        for (int i = k; i < lineCount_; ++i) list_->AddItemData(reinterpret_cast<LPARAM>(lines_[i].name));
        // Lines whose other flags changed (opened, partial) are drawn anew.
        list_->Invalidate(false);
    }
    const uint32_t visible = tree->GetVisibleCount();
    // The scroll bar covers all visible tree lines, not just those in the window: 40 lines give
    // the range 0 to 39. Its position is the cursor's index, which SbThumbPosition hands back to
    // GotoIndex.
    scroll_->SetRange(0, visible > 0 ? int(visible - 1) : 0);
    scroll_->SetPosition(int(tree->GetCursorIndex()));
}

void Scanner::RefreshList() {
    RefreshList(false);
    SelectCursorLine();
}

void Scanner::SelectCursorLine() {
    if (desk::ScanTargetTree* tree = Tree(); tree && list_->GetHandle()) list_->SetSelIndex(tree->GetCursorLine());
}

// Common path of the arrow keys and the scroll bar. The caller passes the tree method to run, and
// the refresh then moves the list selection to the new cursor line.
void Scanner::MoveCursor(int (desk::ScanTargetTree::*move)()) {
    desk::ScanTargetTree* tree = Tree();
    if (!tree) return;
    (tree->*move)();
    RefreshList();
}

void Scanner::SbThumbPosition() {
    if (desk::ScanTargetTree* tree = Tree()) {
        tree->GotoIndex(uint32_t(scroll_->GetPosition()));
        RefreshList();
    }
}

// The one handler that goes from list to tree: a selection made by the list itself becomes the
// tree's cursor, so later commands act on the line the user sees selected.
void Scanner::LbSelChange() {
    desk::ScanTargetTree* tree = Tree();
    const int selected = list_->GetSelIndex();
    if (tree && selected >= 0) tree->SetCursorLine(uint16_t(selected));
}

void Scanner::ClickCheck(int item) {
    desk::ScanTargetTree* tree = Tree();
    if (!tree || item < 0) return;
    // ToggleSelection takes no line, so the cursor must be on the clicked item first. A negative
    // item, as when nothing is selected, was turned away above.
    tree->SetCursorLine(uint16_t(item));
    tree->ToggleSelection();
    RefreshList(false);
    tree->SetCursorLine(uint16_t(item));
    SelectCursorLine();
}

void Scanner::FindLetter(char letter) {
    desk::ScanTargetTree* tree = Tree();
    if (tree && tree->FindByLetter(letter)) RefreshList();
}

void Scanner::OpenOrClose() {
    desk::ScanTargetTree* tree = Tree();
    if (!tree || !list_->GetHandle()) return;
    POINT at{};
    // LBN_DBLCLK carries no position, so the mouse is asked for it. A double click in the check
    // box column must not also open or close the line, because its clicks are already used for
    // ticking.
    GetCursorPos(&at);
    ScreenToClient(list_->GetHandle(), &at);
    if (list_->InCheckArea(list_->GetSelIndex(), at)) return;
    tree->ToggleExpansion();
    RefreshList();
}

int Scanner::EvCharToItem(UINT, HWND, UINT) {
    DefaultProcessing();
    return list_->GetSelIndex();
}

// --- layout ---

void Scanner::EvSize(UINT sizeType, SIZE clientSize) {
    if (!list_->GetHandle()) return;
    const RECT c = GetClientRect();
    const int L = c.left, T = c.top, R = c.right, B = c.bottom;
    auto place = [this](int id, int x, int y, int w, int h) {
        if (HWND control = GetDlgItem(id)) ::MoveWindow(control, x, y, w, h, TRUE);
    };
    // Rounds the height down to whole items and adds 2 pixels: a client height of 300 gives 288 +
    // 2 = 290, so no item is cut off at the bottom.
    const int height = (B - T) - ((B - T) % kItemHeight) + 2;
    place(IDC_TARGET_LIST, L + kListLeft, T, (R - L) - kListRightMargin, height);
    place(IDC_TARGET_SCROLL, R - kScrollFromRight, T, kScrollWidth, height);
    const int y = B - kButtonsFromBottom;
    // The three buttons stand 65 pixels apart, 63 for the button and 2 for the gap. In a window
    // 600 wide they start at 402, 467 and 532, to the right of the scroll bar, which ends at 396.
    place(IDC_CLOSE_BUTTON, R - 68, y, kButtonWidth, kButtonHeight);
    place(IDC_SAVE_DEFAULT_LIST, R - 133, y, kButtonWidth, kButtonHeight);
    place(IDC_SCAN_NOW, R - 198, y, kButtonWidth, kButtonHeight);
    if (HWND close = GetDlgItem(IDC_CLOSE_BUTTON)) {
        // Replaces the reserved marker with the real button, so that other scan windows can show
        // or hide it. The count of slots in use stays the same.
        frame_.Slot(slot_) = close;
        ::ShowWindow(close, frame_.SlotsInUse() > 1 ? SW_SHOW : SW_HIDE);
    }
    place(IDC_DRIVES_FRAME, R - kDrivesFrameFromRight, T + 2, 180, 90);
    place(IDC_SELECT_FLOPPIES, R - kBoxesFromRight, T + 22, 170, 14);
    place(IDC_SELECT_HARD_DRIVES, R - kBoxesFromRight, T + 44, 170, 14);
    place(IDC_SELECT_NETWORK_DRIVES, R - kBoxesFromRight, T + 66, 170, 14);
    place(IDC_USE_DEFAULT_OPTIONS, R - kBoxesFromRight, T + 100, 175, 14);
    if (desk::ScanTargetTree* tree = Tree()) {
        const int lines = CountWindowLines();
        // Must come before RefreshList, which takes its number of records from the tree's window
        // size.
        if (lines > 0) tree->SetWindowLines(uint16_t(lines));
        RefreshList(true);
        SelectCursorLine();
    }
    ZorvDialog::EvSize(sizeType, clientSize);
    Invalidate(true);
}

// --- commands ---

void Scanner::CmScanNow() {
    if (core_) core_->CmScanNow();
}

void Scanner::CmSaveDefaultList() {
    // A negative result from SaveScanList means failure, and the user is told.
    if (core_ && core_->SaveScanList(frame_.DefaultScanListName().c_str()) < 0) {
        ShowError(IDS_CANNOT_OPEN_FILE, std::string(), false);
    }
}

void Scanner::SelectKind(int box, uint16_t kind) {
    desk::ScanTargetTree* tree = Tree();
    if (!tree) return;
    // The box has already changed when BN_CLICKED arrives, so its present state is what the tree
    // gets for that drive kind.
    tree->SelectDrivesOfKind(kind, IsDlgButtonChecked(box) == BST_CHECKED);
    RefreshList();
}

LRESULT Scanner::EvCommand(UINT id, HWND control, UINT notifyCode) {
    // Enter arrives as IDOK wherever the focus is. It opens or closes a line only when the list
    // has the focus, and returning here keeps the base class from treating it as the dialog's OK.
    if (id == IDOK) {
        if (list_->GetHandle() && ::GetFocus() == list_->GetHandle()) OpenOrClose();
        return 0;
    }
    if (id == IDCANCEL || id == kCloseCommand) {
        CloseOwnChild(0);
        return 0;
    }
    return TovoScanner::EvCommand(id, control, notifyCode);
}

bool Scanner::CanClose() {
    // The progress window is closed before the answer is worked out, whichever way it falls.
    if (HWND progress = ProgressWindow()) {
        if (owl::Window* child = owl::Window::FromHandle(progress)) child->CloseWindow(0);
    }
    if (frame_.App().IsExitRequested() || frame_.IsClosingAll()) return true;
    return frame_.SlotsInUse() > 1;
}

bool Scanner::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<WM_SIZE, &Scanner::EvSize>(),
        owl::On<WM_CHARTOITEM, &Scanner::EvCharToItem>(),
        owl::Command<IDC_SCAN_NOW, &Scanner::CmScanNow>(),
        owl::Command<IDC_SAVE_DEFAULT_LIST, &Scanner::CmSaveDefaultList>(),
        owl::Notify<IDC_SELECT_FLOPPIES, BN_CLICKED, &Scanner::CmFloppies>(),
        owl::Notify<IDC_SELECT_HARD_DRIVES, BN_CLICKED, &Scanner::CmHardDrives>(),
        owl::Notify<IDC_SELECT_NETWORK_DRIVES, BN_CLICKED, &Scanner::CmNetworkDrives>(),
        owl::Notify<IDC_TARGET_SCROLL, SB_LINEUP, &Scanner::SbLineUp>(),
        owl::Notify<IDC_TARGET_SCROLL, SB_LINEDOWN, &Scanner::SbLineDown>(),
        owl::Notify<IDC_TARGET_SCROLL, SB_PAGEUP, &Scanner::SbPageUp>(),
        owl::Notify<IDC_TARGET_SCROLL, SB_PAGEDOWN, &Scanner::SbPageDown>(),
        owl::Notify<IDC_TARGET_SCROLL, SB_TOP, &Scanner::SbTop>(),
        owl::Notify<IDC_TARGET_SCROLL, SB_BOTTOM, &Scanner::SbBottom>(),
        owl::Notify<IDC_TARGET_SCROLL, SB_THUMBPOSITION, &Scanner::SbThumbPosition>(),
        owl::Notify<IDC_TARGET_LIST, LBN_SELCHANGE, &Scanner::LbSelChange>(),
        owl::Notify<IDC_TARGET_LIST, LBN_DBLCLK, &Scanner::OpenOrClose>(),
    };
    // The base class sees a message only when Dispatch reports it as not handled.
    return owl::Dispatch(*this, table, m, result) || TovoScanner::HandleMessage(m, result);
}

}  // namespace av
