/*
 * Prints one virus record or the whole list, with the list dialog itself as the cursor. CmPrint
 * checks for a printer and opens the options; CmOk hands the two choices to PrintVirusList, which
 * builds a local VirusPrintOut and gives it to the printer. PrintPage fixes the scale and line
 * height, draws the page number and title, and leaves the rest to PrintDetailed or PrintSummary.
 * When all viruses are printed these two call Advance, so the list's position decides where the
 * next page starts, and pages must be printed once each and in order.
 */
#include "virus_print.h"

#include <cstdio>

#include "desk_win32.h"
#include "resource.h"
#include "tovo_app.h"
#include "virus_list.h"
#include "win32_helpers.h"
#include "zorv_message_box.h"

namespace av {

namespace {

constexpr int kTextX = 1;
constexpr size_t kWorkTextSize = 2560;
constexpr int kDashCount = 62;
constexpr int kDescriptionColumns = 70;
constexpr int kDescriptionLines = 5;
constexpr int kLinesPerEntry = 15;
constexpr int kTitleLines = 7;
constexpr int kHeaderLines = 3;
constexpr int kSummaryHeadingLines = 5;
constexpr int kGapAfterHeading = 5;
constexpr double kMmPerInch = 25.4;
struct FontSize {
    int heightMm, widthMm;
};
// Indexed by FontKind, so the rows must stay in the order of that enum: page number, body,
// heading, title.
constexpr FontSize kFontSizes[] = {{3, 2}, {4, 2}, {6, 3}, {8, 4}};

// The string resource is used as a printf format and must take exactly one string. Text longer
// than the work buffer is cut by snprintf; without an application the value comes back with no
// label.
std::string Format(UINT id, const std::string& value) {
    TovoApp* app = TovoApp::Current();
    const std::string format = app ? app->GetString(id) : std::string("%s");
    std::vector<char> text(kWorkTextSize, 0);
    std::snprintf(text.data(), text.size(), format.c_str(), value.c_str());
    return text.data();
}

std::string ListTitle() {
    TovoApp* app = TovoApp::Current();
    if (!app) return std::string();
    const std::string name = app->GetAppName() ? app->GetAppName() : "";
    return name + " " + app->GetString(IDS_LIST_OF_VIRUSES);
}

}  // namespace

// ---------------------------------------------------------------- options

VirusPrintOptionsDialog::VirusPrintOptionsDialog(VirusListDialog* list)
    : ZorvDialog(list, IDD_VIRUS_PRINT_OPTIONS), list_(list) {}

void VirusPrintOptionsDialog::SetupWindow() {
    ZorvDialog::SetupWindow();
    ::CheckDlgButton(GetHandle(), IDC_PRINT_CURRENT, BST_CHECKED);
    ::CheckDlgButton(GetHandle(), IDC_PRINT_DETAILED, BST_CHECKED);
    if (HWND current = GetDlgItem(IDC_PRINT_CURRENT)) ::SetFocus(current);
}

void VirusPrintOptionsDialog::CmOk() {
    TovoApp* app = TovoApp::Current();
    if (::IsDlgButtonChecked(GetHandle(), IDC_PRINT_ALL) == BST_CHECKED && app) {
        const std::string caption = ListTitle();
        const std::string text = app->GetString(IDS_PRINT_ALL_QUESTION);
        // Any answer but yes leaves the options dialog open with its choices unchanged.
        if (app->ShowMessageBox(caption.c_str(), text.c_str(), kQuestionBox, this, false) != kBoxYes) return;
    }
    // The buttons are read while the dialog's window still exists. Whatever is not marked as
    // current counts as all, and whatever is not marked as detailed as a summary.
    const bool currentOnly = ::IsDlgButtonChecked(GetHandle(), IDC_PRINT_CURRENT) == BST_CHECKED;
    const bool detailed = ::IsDlgButtonChecked(GetHandle(), IDC_PRINT_DETAILED) == BST_CHECKED;
    list_->PrintVirusList(currentOnly, detailed);
    CloseWindow(IDCANCEL);
}

bool VirusPrintOptionsDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_OK_BUTTON, &VirusPrintOptionsDialog::CmOk>(),
        owl::Command<IDC_CANCEL_BUTTON, &VirusPrintOptionsDialog::CmCancel>(),
    };
    return owl::Dispatch(*this, table, m, result) || ZorvDialog::HandleMessage(m, result);
}

void VirusListDialog::CmPrint() {
    // Without a printer there is nothing to choose: say so.
    TovoApp* app = TovoApp::Current();
    owl::Printer* printer = app ? app->GetPrinter() : nullptr;
    if (app && (!printer || !printer->FindDevice())) {
        const std::string caption = app->GetString(IDS_ERROR);
        const std::string text = app->GetStringModal(IDS_NO_PRINTER);
        app->ShowMessageBox(caption.c_str(), text.c_str(), kExclamationBox, this, false);
        return;
    }
    VirusPrintOptionsDialog options(this);
    options.Execute();
}

void VirusListDialog::PrintVirusList(bool currentOnly, bool detailed) {
    TovoApp* app = TovoApp::Current();
    owl::Printer* printer = app ? app->GetPrinter() : nullptr;
    // The message about a missing printer belongs to CmPrint; here the job just does not start.
    if (!printer || !printer->HasDevice()) return;
    // The printout is local, so its destructor puts the list back before this method returns,
    // however the printing ended.
    VirusPrintOut out(*this, ListTitle(), current_, currentOnly, detailed);
    printer->Print(this, out, true);
}

// ---------------------------------------------------------------- printout

VirusPrintOut::VirusPrintOut(VirusListDialog& list, const std::string& title, const desk::VirusInfoRecord& record,
                             bool currentOnly, bool detailed)
    : owl::Printout(title.c_str()), list_(list), record_(record), detailed_(detailed), printAll_(!currentOnly) {
    // The position must be saved before GoHome moves the list, or the restore would lead to the
    // first name. The record passed in is then replaced by that of the first name.
    if (printAll_) {
        list_.SaveCurrentVirus();
        list_.GoHome();
        record_ = list_.CurrentVirus();
    }
}

VirusPrintOut::~VirusPrintOut() {
    if (printAll_) list_.RestoreCurrentVirus();
}

// For a single virus there is just page 1. For the whole list the page number is ignored and the
// list's position answers.
bool VirusPrintOut::HasPage(int page) {
    if (!printAll_) return page == 1;
    // An empty list has nothing to step through.
    return list_.HasNames() && !list_.AtEnd();
}

bool VirusPrintOut::Advance() {
    list_.LineDown();
    record_ = list_.CurrentVirus();
    // Advance is called only when all viruses are printed, where HasPage ignores its argument, so
    // the 2 has no effect.
    return HasPage(2);
}

std::string VirusPrintOut::Name() const {
    // Without the description file the records are empty; the list's names
    // are printed all the same.
    if (!record_.name.empty() || !printAll_) return record_.name;
    return list_.SelectedName();
}

void VirusPrintOut::SelectFont(owl::Canvas& canvas, FontKind kind) {
    owl::FontChoice font;
    font.face = "Times New Roman";
    font.weight = FW_NORMAL;
    // The sizes are whole millimetres times device units per millimetre: at 23 units, the page
    // number font of 3 x 2 mm becomes 69 x 46 units. PrintPage must have set both scales first.
    font.height = kFontSizes[kind].heightMm * yPerMm_;
    font.width = kFontSizes[kind].widthMm * xPerMm_;
    canvas.SelectFont(font);
}

void VirusPrintOut::PrintPage(owl::Canvas& canvas, int page) {
    const SIZE size = canvas.PageSize();
    // Zero means not known yet. The printer's device mode is tried first, and each axis still at
    // zero then falls back to the canvas resolution: 600 dots per inch / 25.4 = 23.6, cut to 23.
    xPerMm_ = yPerMm_ = 0;
    DEVMODEA mode{};
    TovoApp* app = TovoApp::Current();
    owl::Printer* printer = app ? app->GetPrinter() : nullptr;
    if (printer && printer->GetDevMode(mode)) GetPageScale(mode, size.cx, size.cy, &xPerMm_, &yPerMm_);
    if (!xPerMm_) xPerMm_ = uint16_t(canvas.DeviceCaps(LOGPIXELSX) / kMmPerInch);
    if (!yPerMm_) yPerMm_ = uint16_t(canvas.DeviceCaps(LOGPIXELSY) / kMmPerInch);

    // Measured before the first SelectFont, so the line height and character width come from the
    // font the canvas has on entry. All vertical steps use this height, whichever font is drawn
    // later. It is kept at 1 or more because the page layouts divide by it.
    const TEXTMETRICA metrics = canvas.GetTextMetrics();
    const int lineHeight = metrics.tmHeight + metrics.tmExternalLeading > 0 ? metrics.tmHeight + metrics.tmExternalLeading : 1;
    const int charWidth = metrics.tmAveCharWidth;
    const int pageHeight = canvas.DeviceCaps(VERTRES) > 0 ? canvas.DeviceCaps(VERTRES) : size.cy;

    SelectFont(canvas, kFontPageNumber);
    char number[64];
    std::snprintf(number, sizeof number, app ? app->GetString(IDS_PAGE_NUMBER) : "%d", page);
    canvas.TextOut(kTextX, lineHeight, number);
    int y = kHeaderLines * lineHeight;
    const bool titled = page == 1 && !GetTitle().empty();
    if (titled) {
        SelectFont(canvas, kFontTitle);
        canvas.TextOut(kTextX, y, GetTitle());
    }
    // The body starts 10 line heights down on a titled first page (3 + 7) and 6 down on the others
    // (3 + 3).
    y += (titled ? kTitleLines : kHeaderLines) * lineHeight;
    if (detailed_) {
        PrintDetailed(canvas, page, y, lineHeight, charWidth, pageHeight);
    } else {
        PrintSummary(canvas, page, y, lineHeight, pageHeight);
    }
    canvas.RestoreFont();
}

void VirusPrintOut::PrintDetailed(owl::Canvas& canvas, int, int y, int lineHeight, int charWidth, int pageHeight) {
    const ResourceDeskStrings strings;
    // Taking one entry off leaves room for the page header. With 3300 units and a line height of
    // 50, 3300 / 750 gives 4, so 3 entries are printed.
    int entries = pageHeight / (kLinesPerEntry * lineHeight) - 1;
    if (entries < 1) entries = 1;  // a page always advances the list
    for (int i = 0; i < entries; ++i) {
        y += 2 * lineHeight;
        SelectFont(canvas, kFontHeading);
        canvas.TextOut(kTextX, y, Format(IDS_PRINT_VIRUS_HEADING, Name()));
        // The gap is in canvas units, not lines, and just moves the dashes clear of the larger
        // heading font.
        y += lineHeight + kGapAfterHeading;
        canvas.TextOut(kTextX, y, std::string(kDashCount, '-'));
        SelectFont(canvas, kFontBody);
        y += 2 * lineHeight;
        canvas.TextOut(kTextX, y, Format(IDS_PRINT_IN_THE_WILD, desk::InTheWildText(record_, strings)));
        y += lineHeight;
        canvas.TextOut(kTextX, y, Format(IDS_PRINT_OBJECTS, desk::ObjectsText(record_, strings)));
        y += lineHeight;
        canvas.TextOut(kTextX, y, Format(IDS_PRINT_TYPE, desk::TypeText(record_, strings)));
        y += lineHeight;
        canvas.TextOut(kTextX, y, Format(IDS_PRINT_SIZE, desk::SizeText(record_, strings)));
        y += lineHeight;
        canvas.TextOut(kTextX, y, Format(IDS_PRINT_RESIDENT, desk::ResidentText(record_, strings)));
        y += lineHeight;
        const std::string description = Format(IDS_PRINT_DESCRIPTION, record_.text);
        RECT box{kTextX, y, kDescriptionColumns * charWidth, y + kDescriptionLines * lineHeight};
        // DT_CALCRECT draws nothing but changes the rectangle it is given, so it works on a copy
        // and the drawing keeps the full box. The measured height then places the version line
        // below the text.
        RECT measured = box;
        canvas.DrawText(description, measured, DT_WORDBREAK | DT_CALCRECT);
        canvas.DrawText(description, box, DT_WORDBREAK);
        y += lineHeight + (measured.bottom - measured.top);
        canvas.TextOut(kTextX, y, Format(IDS_PRINT_VERSION, desk::VersionText(record_)));
        // Advance has already moved to the next entry when the page is full, so the following page
        // begins with a name not yet printed.
        if (!printAll_ || !Advance()) break;
    }
}

void VirusPrintOut::PrintSummary(owl::Canvas& canvas, int page, int y, int lineHeight, int pageHeight) {
    const bool titled = page == 1 && !GetTitle().empty();
    int lines = pageHeight / lineHeight - (titled ? kTitleLines : kHeaderLines);
    SelectFont(canvas, kFontHeading);
    TovoApp* app = TovoApp::Current();
    canvas.TextOut(kTextX, y, app ? app->GetString(IDS_PRINT_NAMES) : "");
    y += lineHeight;
    lines -= kSummaryHeadingLines;
    if (lines < 1) lines = 1;  // a page always advances the list
    SelectFont(canvas, kFontBody);
    for (int i = 0; i < lines; ++i) {
        y += lineHeight;
        canvas.TextOut(kTextX, y, Name());
        if (!printAll_ || !Advance()) break;
    }
}

}  // namespace av
