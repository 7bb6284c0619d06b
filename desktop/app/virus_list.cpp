/*
 * Shows the engine's virus names a page at a time, with a search box, a scroll bar and a way into
 * the information window. A desk::VirusPager holds the page and the selection; VirusListBox
 * supplies its names from a duplicate engine buffer and passes a change of virus to the dialog,
 * which rebuilds its current record. Input handlers move the pager first and then call Sync, which
 * copies the page into the list box. The duplicate and the description file are released when the
 * window is destroyed, and later calls find them empty.
 */
#include "virus_list.h"

#include <vector>

#include "engine_buffers.h"
#include "file_wrappers.h"
#include "resource.h"
#include "scan_window.h"
#include "tovo_app.h"
#include "win32_helpers.h"
#include "zorv_message_box.h"

namespace av {

namespace {

constexpr AvU16 kAnyKind = 0xFFFF;
// List items and how they are drawn.
constexpr int kItemWidth = 50;
// Given to the list box in MeasureItem and SetupWindow and divided into its height by
// VisibleLines. The three have to agree, or the page would not fit the box.
constexpr int kItemHeight = 18;
constexpr int kTextIndent = 5;
constexpr int kItemFontHeight = 16;
constexpr COLORREF kSelectedBack = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
// Layout of the dialog's controls (pixels).
constexpr int kButtonColumn = 92;
constexpr int kLabelHeight = 12;
constexpr int kEditHeight = 20;
constexpr int kScrollWidth = 16;
constexpr int kButtonWidth = 63;
constexpr int kButtonHeight = 39;
constexpr int kButtonRight = 68;
constexpr int kButtonStep = 44;
// The labels' font.
constexpr int kLabelFontHeight = 15;
constexpr int kBoldWeight = 700;
constexpr size_t kSearchMax = 511;
constexpr uint32_t kVirusListHelpContext = 11;

// The number of names, asked once per run.
int g_nameCount = -1;

TovoApp* App() { return TovoApp::Current(); }

}  // namespace

// ---------------------------------------------------------------- list box

VirusListBox::VirusListBox(VirusListDialog* dialog, AvBuffer* frameHandle)
    : owl::ListBox(dialog, IDC_VIRUS_NAMES), dialog_(dialog), pager_(*this, *this) {
    TovoApp* app = App();
    // Name searches run on this duplicate and not on the frame's own handle.
    if (!app || !DupEngineBuffer(app->Engine()._DllAvDupAvBuffer, &handle_, frameHandle)) {
        // A null handle is a valid state: First, Next, Prev and AtPosition then return null, and
        // the list has no names.
        handle_ = nullptr;
        if (app) {
            const std::string caption = app->GetString(IDS_ERROR);
            const std::string text = app->GetString(desk::kStrNoDuplicate);
            app->ShowMessageBox(caption.c_str(), text.c_str(), kExclamationBox, nullptr, false);
        }
    }
}

VirusListBox::~VirusListBox() { ReleaseEngine(); }

// Runs from EvDestroy and again from the destructor; clearing the handle makes the second call do
// nothing.
void VirusListBox::ReleaseEngine() {
    TovoApp* app = App();
    if (handle_ && app) FreeEngineBuffer(app->Engine()._DllAvFreeDupAvBuffer, &handle_);
    handle_ = nullptr;
}

// Writes `index` once the engine has been asked, even when no name is found. An early return
// leaves it as the caller set it, so callers give it a value first.
const char* VirusListBox::First(const char* name, uint16_t* index) {
    TovoApp* app = App();
    if (!handle_ || !app || !app->Engine()._DllAvFindFirstVirusName) return nullptr;
    AvU16 exact = 0, position = 0, count = 0;
    const char* found = app->Engine()._DllAvFindFirstVirusName(handle_, name, &exact, &position, &count, kAnyKind);
    *index = position;
    return found;
}

// The call carries no position: the engine steps from the place kept with handle_, so the result
// depends on the search or step made before it. Prev works the same way.
const char* VirusListBox::Next() {
    TovoApp* app = App();
    return handle_ && app && app->Engine()._DllAvFindNextVirusName ? app->Engine()._DllAvFindNextVirusName(handle_)
                                                                    : nullptr;
}

const char* VirusListBox::Prev() {
    TovoApp* app = App();
    return handle_ && app && app->Engine()._DllAvFindPrevVirusName ? app->Engine()._DllAvFindPrevVirusName(handle_)
                                                                    : nullptr;
}

const char* VirusListBox::AtPosition(uint16_t position) {
    TovoApp* app = App();
    return handle_ && app && app->Engine()._DllAvGetLocVirusName
               ? app->Engine()._DllAvGetLocVirusName(handle_, position)
               : nullptr;
}

// The new record describes the virus the engine's list stands on, so this has to be called while
// handle_ is still positioned at `name`.
void VirusListBox::CurrentVirusChanged(const std::string& name) { dialog_->SetCurrentVirus(name); }

int VirusListBox::VisibleLines() const {
    RECT r{};
    ::GetClientRect(GetHandle(), &r);
    // Counts whole lines only: a height of 200 gives 200 / 18 = 11. A box lower than 18 pixels
    // would give 0 and is raised to 1, so that a page has at least one line.
    const int lines = (r.bottom - r.top) / kItemHeight;
    return lines < 1 ? 1 : lines;
}

// Rebuilds the control from the pager and never the other way round. Redrawing is off meanwhile,
// so the half-filled list is not painted, and the list is invalidated at the end because switching
// redrawing on paints nothing by itself.
void VirusListBox::Sync() {
    if (!GetHandle()) return;
    ::SendMessageA(GetHandle(), WM_SETREDRAW, FALSE, 0);
    ClearList();
    for (const std::string& name : pager_.Page()) AddString(name.c_str());
    // Setting the selection from code sends no LBN_SELCHANGE, so SelectionChanged can call Sync
    // without being entered again.
    SetSelIndex(pager_.Selected());
    ::SendMessageA(GetHandle(), WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(GetHandle(), nullptr, TRUE);
}

void VirusListBox::MeasureItem(MEASUREITEMSTRUCT& mis) {
    mis.itemWidth = kItemWidth;
    mis.itemHeight = kItemHeight;
}

void VirusListBox::ODADrawEntire(DRAWITEMSTRUCT& dis) {
    // Windows passes -1 when the list box is empty and has the focus; there is no item text to
    // fetch then.
    if (int(dis.itemID) < 0) return;
    const bool selected = (dis.itemState & ODS_SELECTED) != 0;
    HBRUSH back = CreateSolidBrush(selected ? kSelectedBack : kWhite);
    FillRect(dis.hDC, &dis.rcItem, back);
    DeleteObject(back);
    SetBkMode(dis.hDC, TRANSPARENT);
    SetTextColor(dis.hDC, selected ? kWhite : kBlack);
    HFONT font = CreateFontA(kItemFontHeight, 0, 0, 0, kBoldWeight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = SelectObject(dis.hDC, font);
    RECT text = dis.rcItem;
    text.left += kTextIndent;
    // The list box keeps the name as the pager gave it; only the drawn text is the display form.
    const std::string name = desk::ListDisplayName(GetString(int(dis.itemID)));
    DrawTextA(dis.hDC, name.c_str(), -1, &text, 0);
    // The old font goes back first, because a font must not be deleted while it is selected into a
    // device context.
    SelectObject(dis.hDC, old);
    DeleteObject(font);
    // Comes last, since the background fill would cover the focus rectangle.
    if (dis.itemState & ODS_FOCUS) ODAFocus(dis);
}

// DrawFocusRect inverts pixels, so a second call on the same rectangle removes it. One method thus
// serves both gaining and losing the focus.
void VirusListBox::ODAFocus(DRAWITEMSTRUCT& dis) {
    RECT r = dis.rcItem;
    InflateRect(&r, -1, -1);
    DrawFocusRect(dis.hDC, &r);
}

// A change of selection changes both the background and the text colour, so the whole item is
// drawn again.
void VirusListBox::ODASelect(DRAWITEMSTRUCT& dis) { ODADrawEntire(dis); }

// The list box holds just one page, so its own key handling would stop at the page's edges. These
// keys move the pager instead, and the scroll bar is set from its old position: at 40 with 11
// lines, Page Down asks for 51.
void VirusListBox::EvKeyDown(UINT key, UINT, UINT) {
    owl::ScrollBar* scroll = dynamic_cast<owl::ScrollBar*>(dialog_->ChildWithId(IDC_VIRUS_SCROLL));
    const int position = scroll ? scroll->GetPosition() : 0;
    const int lines = pager_.VisibleLines();
    // Not limited here: Up at position 0 asks for -1, and keeping to the range is left to the
    // scroll bar.
    int next = position;
    switch (key) {
    case VK_PRIOR: pager_.ShowPreviousPage(); next = position - lines; break;
    case VK_NEXT: pager_.ShowNextPage(); next = position + lines; break;
    case VK_END: pager_.GoEnd(); next = dialog_->NameCount(); break;
    case VK_HOME: pager_.GoHome(); next = 0; break;
    case VK_UP: pager_.LineUp(); next = position - 1; break;
    case VK_DOWN: pager_.LineDown(); next = position + 1; break;
    // GetNextDlgTabItem searches backwards when its last argument is true, so Left goes to the
    // previous control and Right to the next.
    case VK_LEFT:
    case VK_RIGHT:
        ::SetFocus(::GetNextDlgTabItem(dialog_->GetHandle(), GetHandle(), key == VK_LEFT));
        return;
    default: DefaultProcessing(); return;
    }
    Sync();
    if (scroll) scroll->SetPosition(next);
}

// Posted rather than sent, so the double-click is finished before the modal information window
// opens.
void VirusListBox::EvLButtonDblClk(UINT, POINT) {
    ::PostMessageA(dialog_->GetHandle(), WM_COMMAND, IDC_MORE_INFO, 0);
}

void VirusListBox::EvSize(UINT sizeType, SIZE) {
    DefaultProcessing();
    if (sizeType != SIZE_RESTORED) return;
    // The page length has to be known before Refill fetches the names, and Sync can show them only
    // after that.
    pager_.SetVisibleLines(VisibleLines());
    pager_.Refill();
    Sync();
}

bool VirusListBox::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<WM_KEYDOWN, &VirusListBox::EvKeyDown>(),
        owl::On<WM_LBUTTONDBLCLK, &VirusListBox::EvLButtonDblClk>(),
        owl::On<WM_SIZE, &VirusListBox::EvSize>(),
    };
    return owl::Dispatch(*this, table, m, result) || owl::ListBox::HandleMessage(m, result);
}

// ---------------------------------------------------------------- dialog

VirusListDialog::VirusListDialog(owl::Window* parent, AvBuffer* frameHandle,
                                 std::shared_ptr<desk::EngineOrigin> origin)
    : ZorvDialog(parent, IDD_VIRUS_LIST), origin_(std::move(origin)) {
    SetDefaultHelpContext(kVirusListHelpContext);
    // Both children are made with this dialog as their parent, which owns them in owl, so the
    // destructor does not delete them.
    list_ = new VirusListBox(this, frameHandle);
    scroll_ = new owl::ScrollBar(this, IDC_VIRUS_SCROLL);
    descriptionFile_ = OpenDescriptionFile();
    // Not fatal: the names come from the engine and are still listed; only the records stay empty.
    if (descriptionFile_ == INVALID_HANDLE_VALUE) {
        if (TovoApp* app = App()) {
            const std::string caption = app->GetString(IDS_ERROR);
            const std::string text = app->GetStringModal(IDS_CANNOT_READ_VIRINFO);
            // The dialog has no window yet to own the box.
            app->ShowMessageBox(caption.c_str(), text.c_str(), kExclamationBox, GetHandle() ? this : nullptr, false);
        }
    }
}

VirusListDialog::~VirusListDialog() {
    CloseDescriptionFile();
    if (labelFont_) DeleteObject(labelFont_);
}

// Called from CloseWindow, EvDestroy and the destructor. Resetting the handle keeps it from being
// closed twice and makes MakeVirusInfo return empty records from then on.
void VirusListDialog::CloseDescriptionFile() {
    if (descriptionFile_ != INVALID_HANDLE_VALUE) CloseFileHandle(descriptionFile_);
    descriptionFile_ = INVALID_HANDLE_VALUE;
}

int VirusListDialog::NameCount() {
    // A negative value means not asked yet, since 0 is a possible count. The 0 returned for a
    // missing handle or engine is not stored, so a later call asks again.
    if (g_nameCount < 0) {
        TovoApp* app = App();
        AvBuffer* handle = list_->EngineHandle();
        if (!handle || !app || !app->Engine()._DllAvFindFirstVirusName) return 0;
        AvU16 exact = 0, index = 0, count = 0;
        // Only the count is used. The search runs on the list's own handle and may move its place,
        // so SetupWindow goes home after asking.
        app->Engine()._DllAvFindFirstVirusName(handle, "", &exact, &index, &count, kAnyKind);
        g_nameCount = count;
    }
    return g_nameCount;
}

void VirusListDialog::SetupWindow() {
    ZorvDialog::SetupWindow();
    labelFont_ = CreateLabelFont(kLabelFontHeight, 0, kBoldWeight);
    for (int id : {IDC_SEARCH_LABEL, IDC_NAME_LABEL}) {
        if (labelFont_) ::SendDlgItemMessageA(GetHandle(), id, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_), TRUE);
    }
    ::SendMessageA(list_->GetHandle(), LB_SETITEMHEIGHT, 0, kItemHeight);
    ::SendMessageA(list_->GetHandle(), WM_SIZE, SIZE_RESTORED, 0);  // the first fill
    const int count = NameCount();
    // Positions count from 0: 500 names give the range 0 to 499, and no names give 0 to 0.
    scroll_->SetRange(0, count > 0 ? count - 1 : 0);
    scroll_->SetPosition(0);
    GoHome();
}

void VirusListDialog::CloseWindow(int retVal) {
    CloseDescriptionFile();
    // The list closes with its MDI child (which takes this dialog with it),
    // so no empty child stays behind.
    if (auto* child = dynamic_cast<owl::MDIChild*>(GetParentObject()); child && child->GetHandle()) {
        child->CloseWindow(retVal);
        // Closing the child takes this dialog with it, so nothing here may touch the dialog
        // afterwards or close it again.
        return;
    }
    ZorvDialog::CloseWindow(retVal);
}

LRESULT VirusListDialog::EvCommand(UINT id, HWND control, UINT notifyCode) {
    // Enter and Esc arrive without a control handle. Enter is swallowed, so pressing it in the
    // search box does not close the list; Esc closes it.
    if ((id == IDOK || id == IDCANCEL) && !control) {
        if (id == IDCANCEL) CloseWindow(IDCANCEL);
        return 0;
    }
    return ZorvDialog::EvCommand(id, control, notifyCode);
}

void VirusListDialog::EvDestroy() {
    CloseDescriptionFile();
    // The duplicate goes with the window, before the frame may unload the
    // engine; the origin is let go after it.
    list_->ReleaseEngine();
    origin_.reset();
    DefaultProcessing();
}

void VirusListDialog::SetCurrentVirus(const std::string& name) {
    current_ = MakeVirusInfo(name, list_->EngineHandle(), descriptionFile_);
}

// The selection is saved by its name as well: without the description file
// the records are empty, and the list still comes back to where it was.
void VirusListDialog::SaveCurrentVirus() {
    // A second save before the restore is ignored, so the first place is the one that comes back.
    if (savedFlag_) return;
    saved_ = current_;
    savedName_ = SelectedName();
    savedFlag_ = true;
}

void VirusListDialog::RestoreCurrentVirus() {
    if (!savedFlag_) return;
    list_->Pager().SelectName(savedName_);
    list_->Sync();
    // Follows SelectName, because moving the pager can replace current_ through SetCurrentVirus.
    current_ = saved_;
    savedFlag_ = false;
}

std::string VirusListDialog::SelectedName() const { return list_->Pager().SelectedName(); }
bool VirusListDialog::HasNames() const { return !list_->Pager().Page().empty(); }

// Also the navigator's step for the information window: the list moves along behind it, and
// CurrentVirus then gives the new record.
void VirusListDialog::LineUp() {
    list_->Pager().LineUp();
    list_->Sync();
}

void VirusListDialog::LineDown() {
    list_->Pager().LineDown();
    list_->Sync();
}

void VirusListDialog::GoHome() {
    list_->Pager().GoHome();
    list_->Sync();
}

bool VirusListDialog::AtStart() const { return list_->Pager().AtStart(); }
bool VirusListDialog::AtEnd() const { return list_->Pager().AtEnd(); }

// By the selected name rather than the current record's, which stays empty
// without the description file.
void VirusListDialog::PositionScrollBar() {
    const std::string selected = SelectedName();
    uint16_t index = 0;
    // The lookup is made for the index alone. When nothing is selected or the name is not found,
    // the scroll bar stays where it is.
    if (!selected.empty() && list_->First(selected.c_str(), &index)) scroll_->SetPosition(index);
}

void VirusListDialog::SelectionChanged() {
    // This is the line within the page, not the index in the whole list; it is negative when
    // nothing is selected.
    const int line = list_->GetSelIndex();
    if (line < 0) return;
    list_->Pager().SelectLine(line);
    list_->Sync();
    PositionScrollBar();
}

void VirusListDialog::SearchChanged() {
    // Room for 511 characters and the terminator; a longer text is cut.
    std::vector<char> text(kSearchMax + 1, 0);
    ::GetDlgItemTextA(GetHandle(), IDC_SEARCH_EDIT, text.data(), int(text.size()));
    // Runs on each edit, so a text that already equals the current name causes no second search.
    // An emptied box is not skipped, even when the current record's name is empty as well.
    if (text[0] && current_.name == text.data()) return;
    list_->Pager().SelectName(text.data());
    list_->Sync();
    PositionScrollBar();
}

void VirusListDialog::EvScroll(UINT code, int, HWND scrollBar) {
    // WM_VSCROLL may come from another control's scroll bar, which must not move the list.
    if (scrollBar != scroll_->GetHandle()) return;
    desk::VirusPager& pager = list_->Pager();
    switch (code) {
    case SB_LINEDOWN: pager.LineDown(); break;
    case SB_LINEUP: pager.LineUp(); break;
    case SB_BOTTOM: pager.GoEnd(); break;
    case SB_TOP: pager.GoHome(); break;
    case SB_PAGEUP: pager.ShowPreviousPage(); break;
    case SB_PAGEDOWN: pager.ShowNextPage(); break;
    // The pager gets the position together with the total to find the place. Only the release of
    // the thumb counts: tracking messages fall to the default case, so the list stands still
    // during a drag.
    case SB_THUMBPOSITION: pager.ThumbTo(scroll_->GetPosition(), NameCount()); break;
    default: return;
    }
    list_->Sync();
}

void VirusListDialog::EvSize(UINT sizeType, SIZE clientSize) {
    RECT r{};
    ::GetClientRect(GetHandle(), &r);
    // Width left for the list once the scroll bar and button column are taken off. A client 400
    // wide gives 308: the list spans 2 to 310, the scroll bar 310 to 326, and the buttons 332 to
    // 395. At 92 or less no control is moved.
    const int w = r.right - r.left - kButtonColumn;
    auto place = [this](int id, int x, int y, int width, int height) {
        if (HWND item = GetDlgItem(id)) ::MoveWindow(item, x, y, width, height, TRUE);
    };
    if (w > 0) {
        place(IDC_SEARCH_LABEL, r.left + 2, r.top + 2, w, kLabelHeight);
        place(IDC_SEARCH_EDIT, r.left + 2, r.top + 16, w, kEditHeight);
        place(IDC_NAME_LABEL, r.left + 2, r.top + 38, w, kLabelHeight);
        // The list starts at 52, so taking off 54 leaves a margin of 2 at the bottom: a height of
        // 300 gives 246, ending at 298.
        const int listHeight = r.bottom - r.top - 54;
        place(IDC_VIRUS_NAMES, r.left + 2, r.top + 52, w, listHeight);
        place(IDC_VIRUS_SCROLL, r.left + 2 + w, r.top + 52, kScrollWidth, listHeight);
        const int x = r.right - kButtonRight;
        // The buttons are stacked upwards from the bottom edge, 44 apart and 39 high, which leaves
        // gaps of 5. With a height of 300 their tops are at 256, 212 and 168.
        place(IDC_CLOSE_BUTTON, x, r.bottom - kButtonStep, kButtonWidth, kButtonHeight);
        place(IDC_PRINT_VIRUSES, x, r.bottom - 2 * kButtonStep, kButtonWidth, kButtonHeight);
        place(IDC_MORE_INFO, x, r.bottom - 3 * kButtonStep, kButtonWidth, kButtonHeight);
    }
    ZorvDialog::EvSize(sizeType, clientSize);
}

void VirusListDialog::CmMoreInformation() {
    // The dialog is passed twice, as owner and as navigator, so the window's arrows move this
    // list. Execute is modal, so the local object lives as long as its window.
    VirusInformationDialog info(this, this);
    info.Execute();
}

bool VirusListDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<WM_SIZE, &VirusListDialog::EvSize>(),
        owl::On<WM_DESTROY, &VirusListDialog::EvDestroy>(),
        owl::On<WM_VSCROLL, &VirusListDialog::EvScroll>(),
        owl::Command<IDC_PRINT_VIRUSES, &VirusListDialog::CmPrint>(),
        owl::Command<IDC_MORE_INFO, &VirusListDialog::CmMoreInformation>(),
        owl::Command<IDC_CLOSE_BUTTON, &VirusListDialog::CmClose>(),
        owl::Notify<IDC_VIRUS_NAMES, LBN_SELCHANGE, &VirusListDialog::SelectionChanged>(),
        owl::Notify<IDC_SEARCH_EDIT, EN_UPDATE, &VirusListDialog::SearchChanged>(),
    };
    return owl::Dispatch(*this, table, m, result) || ZorvDialog::HandleMessage(m, result);
}

}  // namespace av
