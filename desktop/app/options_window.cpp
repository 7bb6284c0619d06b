/*
 * Edits the application's live options record in place, with one page dialog open at a time.
 * Changing page, OK and the file buttons first go through LeavePage: it has the page store its
 * controls into the record, reads the verdict the page left in pageValid_, and destroys the page
 * only when that is true. ShowPage then builds the next page, which fills itself from the same
 * record. Since stored pages change the live record at once, the window takes a copy when it is
 * made, and Cancel puts that copy back. The list selection, the scroll position and current_ hold
 * the same page index and are brought back together after a refused change.
 */
#include "options_window.h"

#include <cstring>
#include <vector>

#include "file_wrappers.h"
#include "options_files.h"
#include "resource.h"
#include "tovo_app.h"
#include "tovo_window.h"
#include "zorv_message_box.h"

namespace av {

namespace {

// Messages of the pages.
constexpr UINT FillListsMessage = 0x464;  // the Templates page fills its lists
// The page list's items and how they are drawn.
constexpr int kListItemHeight = 50;
// Inside an item 50 high the text runs from 33 down to 3 above the bottom: 50 - 33 - 3 = 14
// pixels, just the font height. Change these values together.
constexpr int kListTextTop = 33;
constexpr int kListTextBottomGap = 3;
constexpr int kListFontHeight = 14;
constexpr int kListIconBase = 101;
constexpr int kLastPage = desk::kOptionsPageCount - 1;
constexpr COLORREF kSelectedBack = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A failed query returns INVALID_FILE_ATTRIBUTES, which has every bit set, so the directory bit
// alone would report a missing path as a directory.
bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Null when there is no application object; most callers test for it and then do nothing or return
// an empty text.
TovoApp* App() { return TovoApp::Current(); }

}  // namespace

// The page list: icon 101 + index, its text centred below in bold Arial.
class OptionsListBox : public owl::ListBox {
public:
    OptionsListBox(owl::Window* parent, int id) : owl::ListBox(parent, id) {}
    void ODADrawEntire(DRAWITEMSTRUCT& dis) override { Draw(dis); }
    void ODASelect(DRAWITEMSTRUCT& dis) override { Draw(dis); }
    // DrawFocusRect inverts pixels, so the same call draws the rectangle when focus comes and
    // removes it when focus goes.
    void ODAFocus(DRAWITEMSTRUCT& dis) override { DrawFocusRect(dis.hDC, &dis.rcItem); }

private:
    void Draw(DRAWITEMSTRUCT& dis) {
        // Windows passes item -1 when an empty list gets the focus; there is no icon or text to
        // draw for it.
        if (int(dis.itemID) < 0) return;
        const bool selected = (dis.itemState & ODS_SELECTED) != 0;
        HBRUSH back = CreateSolidBrush(selected ? kSelectedBack : kWhite);
        FillRect(dis.hDC, &dis.rcItem, back);
        DeleteObject(back);
        const int width = dis.rcItem.right - dis.rcItem.left;
        if (HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kListIconBase + int(dis.itemID)))) {
            DrawIcon(dis.hDC, dis.rcItem.left + (width - GetSystemMetrics(SM_CXICON)) / 2, dis.rcItem.top, icon);
        }
        HFONT font = CreateFontA(kListFontHeight, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
        HGDIOBJ old = SelectObject(dis.hDC, font);
        SetBkMode(dis.hDC, TRANSPARENT);
        SetTextColor(dis.hDC, selected ? kWhite : kBlack);
        RECT text = dis.rcItem;
        text.top += kListTextTop;
        text.bottom -= kListTextBottomGap;
        const std::string label = GetString(int(dis.itemID));
        DrawTextA(dis.hDC, label.c_str(), -1, &text, DT_CENTER | DT_SINGLELINE);
        // The font has to be out of the device context before it is deleted, and it must be
        // deleted because each draw creates a new one.
        SelectObject(dis.hDC, old);
        DeleteObject(font);
        // The fill above wiped out an earlier focus rectangle, so a focused item gets it again
        // after a full repaint.
        if (dis.itemState & ODS_FOCUS) DrawFocusRect(dis.hDC, &dis.rcItem);
    }
};

// What the pages need of the system.
class Options::Env : public desk::PageEnvironment {
public:
    explicit Env(Options& options) : options_(options) {}
    bool DirectoryExists(const std::string& path) override { return IsDirectory(path); }
    // CreateDirectoryA makes the last part of the path only: it fails when the parent is missing,
    // and also when the directory already exists.
    bool MakeDirectory(const std::string& path) override { return CreateDirectoryA(path.c_str(), nullptr) != 0; }
    // Only a Yes counts as consent; any other way of closing the box, or having no application,
    // answers false.
    bool AskCreateDirectory() override {
        TovoApp* app = App();
        if (!app) return false;
        const std::string caption = app->GetString(IDS_WARNING);
        const std::string text = app->GetString(IDS_CREATE_DIRECTORY);
        return app->ShowMessageBox(caption.c_str(), text.c_str(), kQuestionBox, &options_, false) == kBoxYes;
    }
    std::string ProgramDirectory() override {
        TovoApp* app = App();
        return app ? app->GetProgramDirectory() : std::string();
    }

private:
    Options& options_;
};

// ---------------------------------------------------------------- pages

CurrentDlg::CurrentDlg(Options* options, int index)
    : TovoDialog(options, desk::kOptionsPages[index].pageTemplate), options_(options), index_(index) {
    SetChildStyle(true);
    // DestroyPage relies on this: it destroys the window and never deletes the object itself.
    SetDeleteOnClose(true);
}

// The page's first and last controls are the first and last of its tab
// order.
bool CurrentDlg::IsLastControlFocused() {
    HWND first = ::GetNextDlgTabItem(GetHandle(), nullptr, FALSE);
    // Searching backwards from the first tab stop wraps round to the last one, so no control ids
    // are needed here.
    HWND last = first ? ::GetNextDlgTabItem(GetHandle(), first, TRUE) : nullptr;
    return last && ::GetFocus() == last;
}

bool CurrentDlg::IsFirstControlFocused() {
    HWND first = ::GetNextDlgTabItem(GetHandle(), nullptr, FALSE);
    return first && ::GetFocus() == first;
}

void CurrentDlg::SetupWindow() { owl::Dialog::SetupWindow(); }

bool CurrentDlg::EvInitDialog(HWND focus) {
    const bool result = TovoDialog::EvInitDialog(focus);
    if (TovoApp* app = App()) {
        options_->SetCaption(app->GetString(desk::kOptionsPages[index_].caption));
    }
    // The Templates page is filled by a posted message, so its lists are loaded after this handler
    // has returned. The other pages are filled at once.
    if (index_ == desk::kPageTemplates) {
        ::PostMessageA(GetHandle(), FillListsMessage, 0, 0);
    } else {
        desk::FillOptionsPage(index_, options_->Record(), *this, options_->PageEnv());
    }
    return result;
}

LRESULT CurrentDlg::EvFillLists(WPARAM, LPARAM) {
    desk::FillTemplatesPage(options_->Record(), *this);
    return 0;
}

// Stores the page but leaves its window standing. LeavePage sets the valid flag, calls this, and
// destroys the page only if the flag is still true. A refusal without a message number keeps the
// page open silently.
void CurrentDlg::CloseWindow(int) {
    const desk::PageResult r = desk::StoreOptionsPage(index_, options_->Record(), options_->Words(), *this,
                                                      options_->PageEnv());
    options_->SetPageValid(r.valid);
    if (!r.valid && r.message) options_->ShowRefusal(r.message);
}

bool CurrentDlg::EnterInEdit() {
    if (index_ != desk::kPageTemplates) return false;
    const int focus = FocusedControl();
    if (focus != IDC_EXCLUDE_EDIT && focus != IDC_INCLUDE_EDIT) return false;
    const bool exclusion = focus == IDC_EXCLUDE_EDIT;
    // The focus goes to that side's Add button while the name is added and then returns to the
    // edit, also after a refusal, so the next name can be typed straight away.
    Focus(exclusion ? IDC_EXCLUDE_ADD : IDC_INCLUDE_ADD);
    AddTemplate(exclusion ? desk::TemplateSide::kExclusion : desk::TemplateSide::kInclusion);
    Focus(focus);
    return true;
}

void CurrentDlg::AddTemplate(desk::TemplateSide side) {
    uint16_t message = 0;
    // An add that fails with message 0 shows no box.
    if (!desk::TemplatesAdd(options_->Record(), *this, side, &message) && message) options_->ShowRefusal(message);
}

void CurrentDlg::DeleteTemplate(desk::TemplateSide side) {
    desk::TemplatesDelete(options_->Record(), *this, side);
}

LRESULT CurrentDlg::EvCommand(UINT id, HWND control, UINT notifyCode) {
    HWND options = options_->GetHandle();
    // Enter and Esc act as the options window's OK and Cancel; Enter in a
    // Templates edit adds its name.
    if (id == IDOK && !control) {
        // Posted, not sent: the options window's OK destroys this page, so this handler should
        // have returned before that starts.
        if (!EnterInEdit()) ::PostMessageA(options, WM_COMMAND, IDC_OK_BUTTON, 0);
        return 0;
    }
    if (id == IDCANCEL && !control) {
        ::PostMessageA(options, WM_COMMAND, IDC_CANCEL_BUTTON, 0);
        return 0;
    }
    // These four buttons are finished here; neither the base class nor OptionsPageControlClicked
    // sees their clicks.
    if (index_ == desk::kPageTemplates && notifyCode == BN_CLICKED) {
        switch (id) {
        case IDC_EXCLUDE_ADD: AddTemplate(desk::TemplateSide::kExclusion); return 0;
        case IDC_INCLUDE_ADD: AddTemplate(desk::TemplateSide::kInclusion); return 0;
        case IDC_EXCLUDE_DELETE: DeleteTemplate(desk::TemplateSide::kExclusion); return 0;
        case IDC_INCLUDE_DELETE: DeleteTemplate(desk::TemplateSide::kInclusion); return 0;
        default: break;
        }
    }
    const LRESULT result = TovoDialog::EvCommand(id, control, notifyCode);
    // BN_CLICKED is 0, the same code a menu command carries, so the control handle is tested as
    // well. The base class handles the click first, then the page adjusts its other controls.
    if (control && notifyCode == BN_CLICKED) desk::OptionsPageControlClicked(index_, int(id), *this);
    return result;
}

bool CurrentDlg::PreProcessMsg(MSG& msg) {
    // Tab past the page's last control goes to OK, Shift+Tab before its first
    // to the options window.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) {
        // GetKeyState sets the high bit while the key is down, which makes the SHORT negative.
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        if (!shift && IsLastControlFocused()) {
            ::SetFocus(::GetDlgItem(options_->GetHandle(), IDC_OK_BUTTON));
            // True marks the key as used up; otherwise normal dialog navigation would move the
            // focus a second time.
            return true;
        }
        if (shift && IsFirstControlFocused()) {
            ::SetFocus(::GetDlgItem(options_->GetHandle(), IDC_PAGE_LIST));
            return true;
        }
    }
    return TovoDialog::PreProcessMsg(msg);
}

bool CurrentDlg::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::On<FillListsMessage, &CurrentDlg::EvFillLists>(),
    };
    return owl::Dispatch(*this, table, m, result) || TovoDialog::HandleMessage(m, result);
}

// A three-state box in its grey state counts as not checked.
bool CurrentDlg::IsChecked(int id) const { return ::IsDlgButtonChecked(GetHandle(), id) == BST_CHECKED; }
void CurrentDlg::SetChecked(int id, bool on) { ::CheckDlgButton(GetHandle(), id, on ? BST_CHECKED : BST_UNCHECKED); }

// The extra byte holds the terminator: with maxChars 8 the buffer is 9 bytes and longer text is
// cut to 8 characters. The buffer starts zeroed, so a missing control gives an empty string.
std::string CurrentDlg::GetText(int id, size_t maxChars) const {
    std::vector<char> text(maxChars + 1, 0);
    ::GetDlgItemTextA(GetHandle(), id, text.data(), int(text.size()));
    return text.data();
}

void CurrentDlg::SetText(int id, const std::string& text) { ::SetDlgItemTextA(GetHandle(), id, text.c_str()); }

void CurrentDlg::Show(int id, bool show) {
    if (HWND item = Item(id)) ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void CurrentDlg::Enable(int id, bool enable) {
    if (HWND item = Item(id)) {
        ::EnableWindow(item, enable);
        ::InvalidateRect(item, nullptr, TRUE);
    }
}

void CurrentDlg::Focus(int id) {
    if (HWND item = Item(id)) ::SetFocus(item);
}

std::vector<std::string> CurrentDlg::ListItems(int id) const {
    std::vector<std::string> items;
    HWND list = Item(id);
    if (!list) return items;
    // On failure the count is LB_ERR (-1), so the loop does not run and the result is empty.
    const LRESULT count = ::SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = ::SendMessageA(list, LB_GETTEXTLEN, WPARAM(i), 0);
        // An item whose length cannot be read is left out, which moves the later ones up by one in
        // the result.
        if (length < 0) continue;
        std::vector<char> text(size_t(length) + 1, 0);
        ::SendMessageA(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
        items.push_back(text.data());
    }
    return items;
}

void CurrentDlg::ClearList(int id) { ::SendDlgItemMessageA(GetHandle(), id, LB_RESETCONTENT, 0, 0); }

void CurrentDlg::AddListItem(int id, const std::string& text) {
    ::SendDlgItemMessageA(GetHandle(), id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void CurrentDlg::DeleteListItem(int id, int index) { ::SendDlgItemMessageA(GetHandle(), id, LB_DELETESTRING, WPARAM(index), 0); }

int CurrentDlg::SelectedItem(int id) const {
    const LRESULT sel = ::SendDlgItemMessageA(GetHandle(), id, LB_GETCURSEL, 0, 0);
    return sel == LB_ERR ? -1 : int(sel);
}

// Index -1 removes the selection, matching what SelectedItem returns when nothing is selected.
void CurrentDlg::SelectItem(int id, int index) { ::SendDlgItemMessageA(GetHandle(), id, LB_SETCURSEL, WPARAM(index), 0); }

int CurrentDlg::FocusedControl() const {
    HWND focus = ::GetFocus();
    // Focus outside this page, for example on the page list or the OK button, is reported as 0.
    if (!focus || !::IsChild(GetHandle(), focus)) return 0;
    return ::GetDlgCtrlID(focus);
}

// ---------------------------------------------------------------- window

Options::Options(owl::Window* parent, AvBuffer* handle)
    : TovoDialog(parent, IDD_OPTIONS), handle_(handle), env_(new Env(*this)) {
    list_ = new OptionsListBox(this, IDC_PAGE_LIST);
    scroll_ = new owl::ScrollBar(this, IDC_PAGE_SCROLL);
    SetDeleteOnClose(true);
    if (TovoApp* app = App()) {
        // Copied before any page opens, because pages write straight into the application's record
        // and Cancel needs the values from before that.
        saved_ = app->CurrentOptions();
        CopyAvFlags(&savedFlags_, &app->CurrentFlags());
        // EndWindow is the counterpart that clears this flag.
        if (TovoWindow* frame = app->GetFrame()) frame->SetOptionsWindowOpen(true);
    }
}

// The flag is cleared when the window ends; a window that goes with the
// frame leaves the frame alone.
Options::~Options() { delete env_; }

// Record and Words hand out the application's own data, not a copy, so what a page stores is seen
// at once by everything else that reads it. Both need the application to exist.
OptionsRecord& Options::Record() { return App()->CurrentOptions(); }
uint16_t* Options::Words() { return App()->CurrentFlags().words; }
desk::PageEnvironment& Options::PageEnv() { return *env_; }

std::string Options::Text(UINT id) const {
    TovoApp* app = App();
    return app ? app->GetString(id) : std::string();
}

void Options::ShowRefusal(UINT text) {
    TovoApp* app = App();
    if (!app) return;
    const std::string caption = Text(IDS_ERROR);
    const std::string message = Text(text);
    app->ShowMessageBox(caption.c_str(), message.c_str(), kExclamationBox, this, false);
}

bool Options::PreProcessMsg(MSG& msg) {
    // Tab (with or without Shift) in the page list goes to the page.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && msg.hwnd == list_->GetHandle() && page_ &&
        page_->GetHandle()) {
        if (HWND first = ::GetNextDlgTabItem(page_->GetHandle(), nullptr, FALSE)) ::SetFocus(first);
        // The key is used up even when the page has no tab stop; the focus then stays in the list.
        return true;
    }
    return TovoDialog::PreProcessMsg(msg);
}

bool Options::EvInitDialog(HWND focus) {
    TovoDialog::EvInitDialog(focus);
    RECT r;
    ::GetWindowRect(GetHandle(), &r);
    // Centres the window on the primary screen: 400 wide on a screen of 1024, it starts at x =
    // (1024 - 400) / 2 = 312.
    const int w = r.right - r.left, h = r.bottom - r.top;
    ::SetWindowPos(GetHandle(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    scroll_->SetRange(0, kLastPage);
    scroll_->SetSteps(1, 1);
    scroll_->SetPosition(0);
    ::SendMessageA(list_->GetHandle(), LB_SETITEMHEIGHT, 0, kListItemHeight);
    // Added in the order of kOptionsPages, since a list index is used directly as a page index.
    for (const desk::OptionsPageInfo& page : desk::kOptionsPages) list_->AddString(Text(page.listText).c_str());
    ShowPage(0, true);
    SelectInList(0);
    ::SetFocus(list_->GetHandle());
    return false;  // the focus is set
}

bool Options::LeavePage() {
    if (!page_) return true;
    // Reset first, so an earlier refusal cannot block this attempt; the page's CloseWindow writes
    // the new verdict.
    pageValid_ = true;
    page_->CloseWindow(0);
    if (!pageValid_) return false;
    DestroyPage();
    SetCaption(Text(IDS_OPTIONS).c_str());
    return true;
}

void Options::DestroyPage() {
    if (!page_) return;
    CurrentDlg* page = page_;
    // Cleared before Destroy, so anything that runs during the destruction finds no current page.
    // Nothing is stored here; LeavePage has done that, or Cancel drops the edits.
    page_ = nullptr;
    page->Destroy(0);  // deleted once no handler of it runs
}

bool Options::ShowPage(int index, bool show) {
    // The old page goes even when the same index is asked for, so this also rebuilds a page from
    // the record, as Load needs. With `show` false the work ends after leaving.
    if (!LeavePage()) return false;
    if (!show) return true;
    if (index < 0 || index > kLastPage) return false;
    auto* page = new CurrentDlg(this, index);
    // Set before Create, so messages that arrive while the page is being made already find it as
    // the current one.
    page_ = page;
    current_ = index;
    if (TovoApp* app = App()) app->SetHelpContext(desk::kOptionsPages[index].helpContext);
    if (!page->Create()) {
        page_ = nullptr;
        // Without a window the delete-on-close path never runs, so the object is freed here.
        delete page;
        return false;
    }
    return true;
}

void Options::SelectInList(int index) {
    list_->SetSelIndex(index);
    // The whole item in view: the list is not a whole number of items high,
    // and a click on the partly shown last item would leave it cut off.
    HWND list = list_->GetHandle();
    RECT client, item;
    if (!list || !::GetClientRect(list, &client) ||
        ::SendMessageA(list, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&item)) == LB_ERR) {
        return;
    }
    // Item rectangles are relative to the list's client area, so a negative top means the item
    // begins above the visible part.
    if (item.top < 0) {
        ::SendMessageA(list, LB_SETTOPINDEX, WPARAM(index), 0);
    } else if (item.bottom > client.bottom) {
        const int height = item.bottom - item.top;
        // Counts the whole items that fit and puts the chosen one last among them. With a client
        // height of 180 and items of 50, 3 fit; item 3 ends at 200, so the top becomes 3 - 3 + 1 =
        // 1 and item 3 now ends at 150. At least 1 is assumed, which also covers a list lower than
        // one item.
        const int fit = height > 0 ? client.bottom / height : 1;
        const int top = index - (fit > 0 ? fit : 1) + 1;
        ::SendMessageA(list, LB_SETTOPINDEX, WPARAM(top > 0 ? top : 0), 0);
    }
}

void Options::ListSelectionChanged() {
    const int selected = list_->GetSelIndex();
    if (selected < 0) return;
    // A click on the page already shown only scrolls its item into view; the page and its unsaved
    // fields stay untouched.
    if (selected == current_) {
        SelectInList(selected);
        return;
    }
    if (!LeavePage()) {
        // The list has already moved its selection to the clicked item, so a refusal has to set it
        // back to the page still open.
        SelectInList(current_);
        return;
    }
    // ShowPage calls LeavePage again, but with no page left that returns true at once and nothing
    // is stored twice.
    ShowPage(selected, true);
    SelectInList(selected);
    scroll_->SetPosition(selected);
    ::SetFocus(list_->GetHandle());
}

void Options::ScrollTo(int index) {
    // Positions outside the range go to the nearest end, so -1 becomes 0 and 9 becomes kLastPage.
    if (index < 0) index = 0;
    if (index > kLastPage) index = kLastPage;
    if (!LeavePage()) {
        // The page stays open after a refusal, so the thumb returns to its index.
        scroll_->SetPosition(current_);
        return;
    }
    ShowPage(index, true);
    SelectInList(index);
    scroll_->SetPosition(index);
}

void Options::EvPageScroll(UINT code, int thumbPos, HWND scrollBar) {
    if (scrollBar != scroll_->GetHandle()) return;
    switch (code) {
    case SB_LINEDOWN:
        if (current_ < kLastPage) ScrollTo(current_ + 1);
        else scroll_->SetPosition(current_);
        break;
    case SB_LINEUP:
        if (current_ > 0) ScrollTo(current_ - 1);
        else scroll_->SetPosition(current_);
        break;
    // Clicking the shaft jumps to the first or last page, not by one page.
    case SB_PAGEUP:
    case SB_TOP: ScrollTo(0); break;
    case SB_PAGEDOWN:
    case SB_BOTTOM: ScrollTo(kLastPage); break;
    // Acts when the thumb is released. Tracking codes fall to the default, so dragging does not
    // store and rebuild a page at every step.
    case SB_THUMBPOSITION: ScrollTo(thumbPos); break;
    default: break;
    }
}

void Options::EndWindow() {
    // OK and Cancel can also arrive as posted messages, so a second one may come after the window
    // has begun to end; it is ignored.
    if (ended_) return;
    ended_ = true;
    DestroyPage();
    if (TovoApp* app = App()) {
        app->SetHelpContext(0);
        if (TovoWindow* frame = app->GetFrame()) frame->SetOptionsWindowOpen(false);
    }
    // Comes last because the window deletes itself on closing. OK ends with the same code, so
    // IDCANCEL does not tell the two apart.
    Destroy(IDCANCEL);
}

void Options::CmOk() {
    // LeavePage has to succeed first: it puts the open page's fields into the record that is
    // applied below, and a refusal keeps the window open.
    if (ended_ || !LeavePage()) return;
    TovoApp* app = App();
    if (app) {
        if (TovoWindow* frame = app->GetFrame()) frame->ApplyOptionsToScanWindows();
        OptionsToAvFlags(app->CurrentOptions(), app->CurrentFlags().words);
    }
    EndWindow();
}

void Options::CmCancel() {
    if (ended_) return;
    if (TovoApp* app = App()) {
        // The open page is not stored, so it cannot refuse a Cancel. Pages left earlier have
        // already changed the record, which is why it is restored whole and the words are rebuilt
        // from it.
        app->CurrentOptions() = saved_;
        OptionsToAvFlags(app->CurrentOptions(), app->CurrentFlags().words);
    }
    EndWindow();
}

void Options::CmSave() {
    TovoApp* app = App();
    TovoWindow* frame = app ? app->GetFrame() : nullptr;
    // Storing the page comes before the file dialog, so the file gets what is on screen. The page
    // is gone from here until the last line rebuilds it.
    if (!frame || !LeavePage()) return;
    std::string path;
    if (frame->AskSaveFileName(path, Text(IDS_SAVE_OPTIONS).c_str(), "OPT")) {
        HANDLE file = CreateFileReadWrite(path.c_str());
        if (file == INVALID_HANDLE_VALUE) {
            ShowRefusal(IDS_CANNOT_OPEN_FILE);
        } else {
            WriteOptionsFile(file, app->CurrentOptions());
            CloseFileHandle(file);
            WriteCustomMessageFile(app->GetProgramDirectory(), app->GetShortName(), app->CurrentOptions());
        }
    }
    // Reached after a save, a failed open and a cancelled dialog alike. The handle is tested
    // because the window may have closed while the file dialog was up; without a list selection
    // the last page is used.
    if (GetHandle()) ShowPage(list_->GetSelIndex() < 0 ? current_ : list_->GetSelIndex(), true);
}

void Options::CmSaveDefault() {
    TovoApp* app = App();
    TovoWindow* frame = app ? app->GetFrame() : nullptr;
    if (!frame || !LeavePage()) return;
    HANDLE file = CreateFileReadWrite(frame->DefaultOptionsFile().c_str());
    if (file == INVALID_HANDLE_VALUE) {
        ShowRefusal(IDS_CANNOT_OPEN_FILE);
    } else {
        WriteOptionsFile(file, app->CurrentOptions());
        CloseFileHandle(file);
        WriteCustomMessageFile(app->GetProgramDirectory(), app->GetShortName(), app->CurrentOptions());
    }
    ShowPage(current_, true);
    // The application's start options and words follow the new defaults as well, not just the
    // file.
    app->StartOptions() = app->CurrentOptions();
    CopyAvFlags(&app->StartFlags(), &app->CurrentFlags());
}

void Options::CmLoad() {
    TovoApp* app = App();
    TovoWindow* frame = app ? app->GetFrame() : nullptr;
    if (!frame || !LeavePage()) return;
    std::string path;
    if (frame->AskOpenFileName(path, Text(IDS_OPEN_OPTIONS).c_str(), "OPT") && GetHandle()) {
        switch (frame->LoadOptionsFile(path, this)) {
        case TovoWindow::OptionsLoad::kCannotOpen: ShowRefusal(IDS_CANNOT_OPEN_FILE); break;
        case TovoWindow::OptionsLoad::kRefused: break;  // the options stay as they were
        case TovoWindow::OptionsLoad::kLoaded:
            // The custom message is read into the record before the words are rebuilt and the
            // Cancel copy is taken, so a later Cancel returns to the loaded options including that
            // message.
            ReadCustomMessageFile(app->GetProgramDirectory(), app->GetShortName(), app->CurrentOptions());
            OptionsToAvFlags(app->CurrentOptions(), app->CurrentFlags().words);
            saved_ = app->CurrentOptions();
            CopyAvFlags(&savedFlags_, &app->CurrentFlags());
            break;
        }
    }
    if (GetHandle()) ShowPage(current_, true);
}

LRESULT Options::EvCommand(UINT id, HWND control, UINT notifyCode) {
    // Enter and Esc: OK and Cancel of the window (WM_CLOSE becomes IDCANCEL).
    if (id == IDOK && !control) {
        // An edit on the Templates page gets Enter first; only when it has no use for the key does
        // Enter mean OK.
        if (!page_ || !page_->EnterInEdit()) CmOk();
        return 0;
    }
    if (id == IDCANCEL && !control) {
        CmCancel();
        return 0;
    }
    return TovoDialog::EvCommand(id, control, notifyCode);
}

bool Options::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_OK_BUTTON, &Options::CmOk>(),
        owl::Command<IDC_CANCEL_BUTTON, &Options::CmCancel>(),
        owl::Command<IDC_OPTIONS_SAVE, &Options::CmSave>(),
        owl::Command<IDC_OPTIONS_SAVE_DEFAULT, &Options::CmSaveDefault>(),
        owl::Command<IDC_OPTIONS_LOAD, &Options::CmLoad>(),
        owl::Notify<IDC_PAGE_LIST, LBN_SELCHANGE, &Options::ListSelectionChanged>(),
        owl::On<WM_VSCROLL, &Options::EvPageScroll>(),
    };
    // Messages the table does not handle go on to TovoDialog.
    return owl::Dispatch(*this, table, m, result) || TovoDialog::HandleMessage(m, result);
}

}  // namespace av
