/*
 * Shows what a finished scan found and writes its report. The dialog's constructor copies the
 * result lines and totals out of the scan and writes the report file if asked; after that it keeps
 * just the scan child's window handle, which it looks up in the frame's registry before it deletes
 * the list file or prints. Opening the window may first show the custom warning, then fills the
 * fields and the list from the copies. The list splits each row at its tabs and shares
 * ResultColumnsFor with EvSize, so heads and columns agree. Destroying the window may bring the
 * reboot question.
 */
#include "results_dialog.h"

#include <cstring>

#include "desk_win32.h"
#include "details_dialog.h"
#include "options_files.h"
#include "resource.h"
#include "results_printout.h"
#include "system_calls.h"
#include "tovo_app.h"
#include "tovo_window.h"
#include "zorv_message_box.h"

namespace av {

namespace {

constexpr uint32_t kResultsHelpContext = 15;
constexpr int kItemHeight = 18;
constexpr int kNameLeft = 5;
constexpr int kVirusLeft = 150, kActionLeft = 290;
// The action column starts this far after the virus column ends.
constexpr int kActionGap = 10;
// Shares of a wide list: the virus column from 36 %, the action from 68 %.
constexpr int kVirusShare = 36, kActionShare = 68;
// The value fields of the "Scan results" frame: at least 60 x 20 pixels,
// wider when "00:00:00" needs it in their font.
constexpr int kValueWidth = 60, kValueHeight = 20;
// Added whole to a field's measured width and by half, 2 pixels, to its height.
constexpr int kValueSlack = 4;
constexpr char kWidestElapsed[] = "00:00:00";
constexpr int kFontHeight = 16;
constexpr int kFontWeight = 700;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
// Bits of the options' alarm value. Each counts only together with virusFound: 0x01 brings the
// reboot question while the window is destroyed, 0x04 the custom message while it opens.
constexpr uint8_t kAlarmRebootBit = 0x01;
constexpr uint8_t kAlarmMessageBit = 0x04;

desk::ClockTime Clock(const ScanClock& c) { return desk::ClockTime{c.hour, c.minute, c.second, c.hundredths}; }

// The options keep text in fixed-size arrays. strnlen stops at the array's end, so a field filled
// to its last byte without a terminating zero is still read within its bounds.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The window size of a value field that shows `text` whole in the field's
// font: the text, the field's margins and its border; at least 60 x 20.
SIZE FieldSizeFor(HWND field, const char* text) {
    // Also the answer when there is no control or no device context to measure with.
    SIZE field60{kValueWidth, kValueHeight};
    if (!field) return field60;
    HDC dc = GetDC(field);
    if (!dc) return field60;
    // The text must be measured in the control's own font, since a fresh device context holds the
    // system default. The old font goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(field, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(field, dc);
    const LRESULT margins = SendMessageA(field, EM_GETMARGINS, 0, 0);
    RECT window{}, client{};
    GetWindowRect(field, &window);
    GetClientRect(field, &client);
    // Window size less client size gives the border on both sides together.
    const int borderX = (window.right - window.left) - (client.right - client.left);
    const int borderY = (window.bottom - window.top) - (client.bottom - client.top);
    // The margins come packed as left in the low word and right in the high word. A text of 58 x
    // 16 with margins of 3 and 3 and a border of 4 both ways gives 58 + 6 + 4 + 4 = 72 by 16 + 4 +
    // 2 = 22.
    const int width = size.cx + LOWORD(margins) + HIWORD(margins) + borderX + kValueSlack;
    const int height = size.cy + borderY + kValueSlack / 2;
    return SIZE{width > kValueWidth ? width : kValueWidth, height > kValueHeight ? height : kValueHeight};
}

}  // namespace

// Takes the larger of the fixed start and the share for each column, in whole pixels. A width of
// 400 gives 144 and 272, so 150 and 290 stand; a width of 500 gives 180 and 340.
ResultColumns ResultColumnsFor(int width) {
    ResultColumns c{kVirusLeft, kActionLeft};
    if (width * kVirusShare / 100 > c.virus) c.virus = width * kVirusShare / 100;
    if (width * kActionShare / 100 > c.action) c.action = width * kActionShare / 100;
    return c;
}

// --- ResultsListBox ---

ResultsListBox::ResultsListBox(owl::Window* parent, int id) : owl::ListBox(parent, id) {
    // A positive height asks for a character cell of 16 pixels, which fits the 18-pixel rows. The
    // list box owns the font and deletes it in its destructor; if creation fails, rows are drawn
    // in the font the device context already has.
    font_ = CreateFontA(kFontHeight, 0, 0, 0, kFontWeight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
}

ResultsListBox::~ResultsListBox() {
    if (font_) DeleteObject(font_);
}

void ResultsListBox::MeasureItem(MEASUREITEMSTRUCT& mis) { mis.itemHeight = kItemHeight; }

// Paints a whole row from scratch: background, three columns, then the focus rectangle on top.
// ODASelect uses it too, because a change of selection changes both the fill and the text colour.
void ResultsListBox::ODADrawEntire(DRAWITEMSTRUCT& dis) {
    // Windows sends item -1 when an empty list box has to show the focus; there is no string to
    // fetch then.
    if (int(dis.itemID) < 0) return;
    const std::string item = GetString(int(dis.itemID));
    const bool selected = (dis.itemState & ODS_SELECTED) != 0;
    HBRUSH fill = CreateSolidBrush(selected ? kBlue : kWhite);
    FillRect(dis.hDC, &dis.rcItem, fill);
    DeleteObject(fill);
    HGDIOBJ old = font_ ? SelectObject(dis.hDC, font_) : nullptr;
    SetBkMode(dis.hDC, TRANSPARENT);
    SetTextColor(dis.hDC, selected ? kWhite : kBlack);
    // name \t virus \t action
    const size_t tab1 = item.find('\t');
    // For "A.EXE\tV1\tCleaned" the tabs are at 5 and 8, which gives "A.EXE", "V1" and "Cleaned".
    // Without a second tab the virus takes the rest of the string and the action is empty; without
    // any tab the whole string is the name.
    const size_t tab2 = tab1 == std::string::npos ? std::string::npos : item.find('\t', tab1 + 1);
    const std::string name = item.substr(0, tab1);
    const std::string virus = tab1 == std::string::npos ? "" : item.substr(tab1 + 1, tab2 - tab1 - 1);
    const std::string action = tab2 == std::string::npos ? "" : item.substr(tab2 + 1);
    const RECT& r = dis.rcItem;
    const ResultColumns columns = ResultColumnsFor(r.right - r.left);
    RECT column{r.left + kNameLeft, r.top, r.left + columns.virus, r.bottom};
    // DT_NOPREFIX keeps an ampersand in a file name from being taken as an underline mark. The
    // name and the virus end in an ellipsis when they are too long for their column.
    DrawTextA(dis.hDC, name.c_str(), -1, &column, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    column = RECT{r.left + columns.virus, r.top, r.left + columns.action - kActionGap, r.bottom};
    DrawTextA(dis.hDC, virus.c_str(), -1, &column, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    column = RECT{r.left + columns.action, r.top, r.right, r.bottom};
    DrawTextA(dis.hDC, action.c_str(), -1, &column, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    // A font still selected into a device context can't be deleted, so the old one goes back
    // before the row is done.
    if (old) SelectObject(dis.hDC, old);
    if (dis.itemState & ODS_FOCUS) ODAFocus(dis);
}

// DrawFocusRect inverts pixels: a second call on the same rectangle removes what the first one
// drew.
void ResultsListBox::ODAFocus(DRAWITEMSTRUCT& dis) { DrawFocusRect(dis.hDC, &dis.rcItem); }

void ResultsListBox::ODASelect(DRAWITEMSTRUCT& dis) { ODADrawEntire(dis); }

// --- ResultsDialog ---

ResultsDialog::ResultsDialog(owl::Window* parent, TovoWindow& frame, desk::ScanWindowCore& scan, HWND scanChild)
    : TovoDialog(parent, IDD_RESULTS, kResultsHelpContext),
      frame_(frame),
      scanChild_(scanChild),
      snapshot_(scan.Results().Snapshot()),
      list_(new ResultsListBox(this, IDC_RESULT_LIST)) {
    // The scan is not kept as a member, so everything needed from it must be taken before the
    // constructor ends.
    const OptionsRecord& options = frame.App().CurrentOptions();
    figures_ = desk::GetResultsFigures(frame.ScanEngine(), scan.Duplicate(), Clock(options.startTime),
                                       Clock(options.endTime));
    // Needs snapshot_, which the initializer list has already filled.
    WriteReport(scan);
}

ResultsDialog::~ResultsDialog() = default;

// Gathers the report settings from the current options and the facts of this scan, then hands both
// to WriteReportFile. It runs inside the constructor, so a failure is reported over the frame:
// this dialog has no window yet.
void ResultsDialog::WriteReport(desk::ScanWindowCore& scan) {
    TovoApp& app = frame_.App();
    const OptionsRecord& o = app.CurrentOptions();
    desk::ReportSettings settings;
    settings.reportTo = o.reportTo;
    settings.whatToReport = o.whatToReport;
    settings.reportNameMode = o.reportNameMode;
    settings.existingReport = o.existingReport;
    settings.dateOrder = o.dateOrder;
    settings.timeFormat = o.timeFormat;
    settings.reportDirectory = Field(o.reportDirectory, sizeof o.reportDirectory);
    settings.reportFileName = Field(o.reportFileName, sizeof o.reportFileName);
    // Without the file bit nothing is written and no message appears.
    if (!(settings.reportTo & desk::kReportToFile)) return;

    desk::ReportInputs inputs;
    inputs.productTitle = frame_.GetProductTitle();
    desk::FillVersionTexts(frame_.ScanEngine(), scan.Duplicate(), frame_.GetVersionOffset(), o.dateOrder, inputs);
    SYSTEMTIME now;
    GetLocalTime(&now);
    inputs.now = desk::CalendarTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    inputs.scanStart = Clock(o.startTime);
    inputs.scanEnd = Clock(o.endTime);
    inputs.results = snapshot_;
    const uint16_t message = desk::WriteReportFile(settings, inputs, frame_.Strings(), frame_.Files(),
                                                   frame_.ScanEngine(), scan.Duplicate());
    // Zero means there is nothing to report; any other value is the id of the string to show.
    if (message) {
        const std::string text = frame_.Strings().Load(message);
        const std::string caption = frame_.Strings().Load(IDS_ERROR);
        app.ShowMessageBox(caption.c_str(), text.c_str(), kExclamationBox, &frame_, false);
    }
}

// Sets up the base dialog, shows the custom warning if it is due, and only then fills the
// controls, so the fields and the list are still unfilled while the warning is up.
bool ResultsDialog::EvInitDialog(HWND focus) {
    TovoApp& app = frame_.App();
    if (owl::Window* main = app.GetMainWindow(); main && main->GetHandle()) main->Show(SW_RESTORE);
    const bool result = TovoDialog::EvInitDialog(focus);

    OptionsRecord& options = app.CurrentOptions();
    if (options.virusFound && (options.alarm & kAlarmMessageBit)) {
        // Reading the message file overwrites options.customMessage. The old bytes are kept here
        // and put back after the box, so the file's text serves this one warning and the current
        // options keep theirs.
        char kept[sizeof options.customMessage];
        std::memcpy(kept, options.customMessage, sizeof kept);
        if (frame_.GetDefaultOptionsFlag()) {
            ReadCustomMessageFile(app.GetProgramDirectory(), app.GetShortName(), options);
        }
        // An empty message shows no box.
        if (options.customMessage[0]) {
            const std::string message = Field(options.customMessage, sizeof options.customMessage);
            const std::string caption = frame_.Strings().Load(IDS_WARNING);
            app.ShowMessageBox(caption.c_str(), message.c_str(), kExclamationBox, this, false);
        }
        std::memcpy(options.customMessage, kept, sizeof kept);
    }
    // The message box runs its own message loop, in which this window can be destroyed. Without a
    // handle there are no controls left to fill.
    if (!GetHandle()) return result;

    SetDlgItemText(IDC_RESULT_BOOT_FOUND, figures_.bootFound.c_str());
    SetDlgItemText(IDC_RESULT_FILES_FOUND, figures_.filesFound.c_str());
    SetDlgItemText(IDC_RESULT_DIRECTORIES, figures_.directories.c_str());
    SetDlgItemText(IDC_RESULT_FILES, figures_.files.c_str());
    SetDlgItemText(IDC_RESULT_ELAPSED, figures_.elapsed.c_str());
    SetDlgItemText(IDC_RESULT_FILES_CLEANED, figures_.filesCleaned.c_str());
    SetDlgItemText(IDC_RESULT_BOOT_CLEANED, figures_.bootCleaned.c_str());
    SetDlgItemText(IDC_RESULT_DRIVES, figures_.drives.c_str());
    if (list_->GetHandle()) {
        // In a list box with rows of one height, index 0 sets the height for all of them.
        list_->SendMessage(LB_SETITEMHEIGHT, 0, kItemHeight);
        for (const std::string& item : desk::ResultsListItems(snapshot_.lines)) list_->AddString(item.c_str());
    }
    return result;
}

// The dialog normally sits in an MDI child, which has to close along with it; with no such parent
// the dialog closes itself. Both callers touch no member afterwards, and a new caller should do
// the same.
void ResultsDialog::CloseOwnChild() {
    if (auto* child = dynamic_cast<owl::MDIChild*>(GetParentObject()); child && child->GetHandle()) {
        child->CloseWindow(IDCANCEL);
    } else {
        CloseWindow(IDCANCEL);
    }
}

void ResultsDialog::CmClose() {
    // The scan's list file goes only while its scan window exists and the
    // file is still this scan's.
    if (desk::ScanWindowCore* scan = frame_.Registry().Find(reinterpret_cast<uintptr_t>(scanChild_))) {
        scan->Results().DeleteListFileIf(frame_.Files(), snapshot_.listFileName);
    }
    // Comes last, because the deletion above still needs snapshot_ and frame_.
    CloseOwnChild();
}

// Takes OK and Cancel before the base class does, so that the surrounding MDI child closes as
// well. The list file is not touched on this path.
LRESULT ResultsDialog::EvCommand(UINT id, HWND control, UINT notifyCode) {
    if (id == IDOK || id == IDCANCEL) {
        CloseOwnChild();
        return 0;
    }
    return TovoDialog::EvCommand(id, control, notifyCode);
}

void ResultsDialog::LbDoubleClick() {
    const int index = list_->GetSelIndex();
    // Negative when no row is selected.
    if (index < 0) return;
    // Rows count from 0, so this index is the row just after the first kMaxResultLines results. It
    // has no details of its own; a double click opens the complete list file instead, if the scan
    // has one.
    if (size_t(index) == desk::kMaxResultLines && snapshot_.lines.size() >= desk::kMaxResultLines) {
        if (!snapshot_.listFileName.empty()) {
            CallShellExecute(GetHandle(), nullptr, snapshot_.listFileName.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        }
        return;
    }
    const std::string text = desk::DetailsText(snapshot_.lines, size_t(index));
    if (text.empty()) return;
    // The frame's exit button stays off while the modal details window runs. The inner block
    // destroys that window's object before the button comes back.
    frame_.EnableExitButton(false);
    {
        DetailsDialog details(this, text, frame_.EngineHandle());
        details.Execute();
    }
    frame_.EnableExitButton(true);
}

void ResultsDialog::CmPrint() {
    TovoApp& app = frame_.App();
    // The flag belongs to the frame, so a print job started from another results window is refused
    // here too.
    if (frame_.IsPrinting()) {
        const std::string text = frame_.Strings().Load(IDS_PRINTER_BUSY);
        const std::string caption = frame_.Strings().Load(IDS_ERROR);
        app.ShowMessageBox(caption.c_str(), text.c_str(), kExclamationBox, this, false);
        return;
    }
    frame_.SetPrinting(true);
    owl::Printer* printer = app.GetPrinter();
    // Printing reads the scan's list file, so it goes ahead only while the scan window is still
    // registered. The printout is local to this block and closes its file before the printing flag
    // is cleared.
    if (printer && frame_.Registry().Find(reinterpret_cast<uintptr_t>(scanChild_))) {
        const std::string title = frame_.Strings().Load(IDS_RESULTS_REPORT_TITLE);
        ResultsPrintout printout(title.c_str(), *this, frame_);
        printer->Print(this, printout, true);
    }
    frame_.SetPrinting(false);
}

void ResultsDialog::EvDestroy() {
    TovoApp& app = frame_.App();
    OptionsRecord& options = app.CurrentOptions();
    // The reboot offer; not while the whole program is going.
    if (options.virusFound && (options.alarm & kAlarmRebootBit) && !frame_.IsDestroying()) {
        // Cleared before the question is asked, so that a further results window closing later, or
        // during the box, doesn't ask again for the same find.
        options.virusFound = 0;
        const std::string text = frame_.Strings().Load(IDS_REBOOT_QUESTION);
        const std::string caption = frame_.Strings().Load(IDS_WARNING);
        if (app.ShowMessageBox(caption.c_str(), text.c_str(), kQuestionBox, &frame_, false) == kBoxYes) {
            CallExitWindowsEx(EWX_REBOOT, 0);
        }
    }
    // Runs on every path, whatever the answer to the question was.
    DefaultProcessing();
}

void ResultsDialog::EvSize(UINT sizeType, SIZE clientSize) {
    const RECT c = GetClientRect();
    const int L = c.left, T = c.top, R = c.right, B = c.bottom;
    // The two upper frames are 185 and 205 wide, 390 together, and the rest is split into three
    // equal gaps. A client width of 600 gives g = 70: the frames take 70 to 255 and 325 to 530,
    // with 70 left at the right.
    const int g = (R - L - 390) / 3;
    auto place = [this](int id, int x, int y, int w, int h, bool repaint = true) {
        if (HWND control = GetDlgItem(id)) ::MoveWindow(control, x, y, w, h, repaint);
    };
    place(IDC_CLOSE_BUTTON, R - 68, B - 44, 63, 39, false);
    place(IDC_PRINT_RESULTS, R - 68, B - 88, 63, 39);
    // Must move before the column heads, whose positions come from the list's new client width.
    place(IDC_RESULT_LIST, L + 10, T + 158, R - 90, B - T - 168);
    // The column heads stand over the list's columns.
    const RECT listArea = list_->GetHandle() ? list_->GetClientRect() : RECT{0, 0, R - 90, 0};
    // The client width leaves out a scroll bar, as the row rectangle does in ODADrawEntire, so
    // both get the same columns.
    const ResultColumns columns = ResultColumnsFor(listArea.right - listArea.left);
    place(IDC_RESULT_NAME_LABEL, L + 12, T + 142, columns.virus, 14);
    place(IDC_RESULT_VIRUS_LABEL, L + 12 + columns.virus, T + 142, columns.action - columns.virus, 14);
    place(IDC_RESULT_ACTION_LABEL, L + 12 + columns.action, T + 142, 105, 14);
    place(IDC_RESULT_LIST_FRAME, L + 1, T + 140, R - L - 73, B - 2 * T - 141);
    place(IDC_RESULT_HINT_LABEL, L + 1, T + 124, R - L - 73, 14);
    place(IDC_RESULT_VIRUSES_FRAME, R - g - 205, T + 2, 205, 94);
    place(IDC_RESULT_FOUND_LABEL, L + 2 * g + 250, T + 24, 50, 16);
    place(IDC_RESULT_CLEANED_LABEL, L + 2 * g + 315, T + 24, 50, 16);
    place(IDC_RESULT_BOOT_LABEL, L + 2 * g + 195, T + 42, 50, 16);
    place(IDC_RESULT_FILES_LABEL, L + 2 * g + 195, T + 64, 50, 16);
    place(IDC_RESULT_BOOT_FOUND, L + 2 * g + 250, T + 42, 60, 20);
    place(IDC_RESULT_FILES_FOUND, L + 2 * g + 250, T + 63, 60, 20);
    place(IDC_RESULT_BOOT_CLEANED, L + 2 * g + 315, T + 42, 60, 20);
    place(IDC_RESULT_FILES_CLEANED, L + 2 * g + 315, T + 63, 60, 20);
    // The four values are as wide as an elapsed time needs in their font;
    // the frame around them grows with them.
    const SIZE field = FieldSizeFor(GetDlgItem(IDC_RESULT_ELAPSED), kWidestElapsed);
    // Any width above 60 also widens the scan frame and eats into the gap beside it: 72 makes the
    // frame 197 wide.
    const int value = field.cx;
    place(IDC_RESULT_SCAN_FRAME, L + g, T + 2, 185 + (value - kValueWidth), 115);
    place(IDC_RESULT_SCANNED_LABEL, L + g + 5, T + 26, 90, 16);
    place(IDC_RESULT_DIRS_LABEL, L + g + 5, T + 48, 90, 16);
    place(IDC_RESULT_DRIVES_LABEL, L + g + 5, T + 70, 90, 16);
    place(IDC_RESULT_ELAPSED_LABEL, L + g + 5, T + 92, 90, 16);
    place(IDC_RESULT_FILES, L + g + 100, T + 26, value, field.cy);
    place(IDC_RESULT_DIRECTORIES, L + g + 100, T + 47, value, field.cy);
    place(IDC_RESULT_DRIVES, L + g + 100, T + 68, value, field.cy);
    place(IDC_RESULT_ELAPSED, L + g + 100, T + 89, value, field.cy);
    Invalidate(true);
    ZorvDialog::EvSize(sizeType, clientSize);
}

bool ResultsDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_CLOSE_BUTTON, &ResultsDialog::CmClose>(),
        owl::Command<IDC_PRINT_RESULTS, &ResultsDialog::CmPrint>(),
        owl::Notify<IDC_RESULT_LIST, LBN_DBLCLK, &ResultsDialog::LbDoubleClick>(),
        owl::On<WM_SIZE, &ResultsDialog::EvSize>(),
        owl::On<WM_DESTROY, &ResultsDialog::EvDestroy>(),
    };
    // Messages the table doesn't handle go on to the base dialog.
    return owl::Dispatch(*this, table, m, result) || TovoDialog::HandleMessage(m, result);
}

}  // namespace av
