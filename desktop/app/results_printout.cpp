/*
 * Prints a scan's results page by page, taking the totals from the open results window and the
 * result lines from the scan's list file. PrintPage draws as many lines as fit, then reads one
 * line ahead; that line decides HasPage for the next page and is the first one NextLine returns
 * there. The read position and the line ahead live in the object, so pages must be printed once
 * each and in ascending order.
 */
#include "results_printout.h"

#include "page_scale.h"
#include "resource.h"
#include "results_dialog.h"
#include "tovo_app.h"
#include "tovo_window.h"
#include "win32_helpers.h"

namespace av {

namespace {

// Longer lines are cut here and the remainder is dropped, not carried over to the next line.
constexpr size_t kLineChars = 512;
constexpr size_t kReadBlock = 512;
constexpr int kFontHeightMm = 4;
constexpr int kFontWidthMm = 2;
constexpr int kFontWeight = 400;
constexpr double kMmPerInch = 25.4;
// Positions in device units and widths in average characters.
constexpr int kTitleX = 2;
constexpr int kHeadingX = 4;
constexpr int kLabelX = 10;
constexpr int kValueWidths = 35;
constexpr int kObjectIndentWidths = 3;
constexpr int kColumnWidths = 25;

}  // namespace

ResultsPrintout::ResultsPrintout(const char* title, ResultsDialog& results, TovoWindow& frame)
    : owl::Printout(title), results_(results), frame_(frame) {
    const std::string& name = results.Snapshot().listFileName;
    // Without a list file name the handle stays kNoHandle, and NextLine reports the end at once.
    if (!name.empty()) file_ = frame.Files().OpenRead(name.c_str());
}

ResultsPrintout::~ResultsPrintout() {
    if (file_ != desk::kNoHandle) frame_.Files().Close(file_);
}

void ResultsPrintout::GetDialogInfo(int& minPage, int& maxPage, int& fromPage, int& toPage) {
    // No page range is offered, since the number of pages isn't known before the lines have been
    // laid out.
    minPage = maxPage = fromPage = toPage = 0;
}

// Past page 1 the answer is the one the last PrintPage left behind.
bool ResultsPrintout::HasPage(int page) { return page == 1 || moreLines_; }

// Returns the line read ahead if there is one, otherwise cuts the next from pending_, reading
// further blocks until a line break or the end of the file turns up.
bool ResultsPrintout::NextLine(std::string& line) {
    if (hasLookahead_) {
        hasLookahead_ = false;
        line = lookahead_;
        return true;
    }
    line.clear();
    for (;;) {
        const size_t end = pending_.find_first_of("\r\n");
        if (end != std::string::npos) {
            line = pending_.substr(0, end < kLineChars ? end : kLineChars);
            size_t next = end;
            // Skips carriage returns up to and including one line feed. From "a\r\nb" this leaves
            // "b", while in "a\n\nb" the second line feed remains and yields an empty line.
            while (next < pending_.size() && (pending_[next] == '\r' || pending_[next] == '\n')) {
                if (pending_[next] == '\n') {
                    ++next;
                    break;
                }
                ++next;
            }
            pending_.erase(0, next);
            return true;
        }
        if (fileEnded_ || file_ == desk::kNoHandle) {
            if (pending_.empty()) return false;
            // The last line may lack a line break.
            line = pending_.substr(0, kLineChars);
            pending_.clear();
            return true;
        }
        char block[kReadBlock];
        const long n = frame_.Files().Read(file_, block, sizeof block);
        // A read error counts as the end of the file, so text already read is still printed.
        if (n <= 0) {
            fileEnded_ = true;
        } else {
            pending_.append(block, size_t(n));
        }
    }
}

void ResultsPrintout::PrintPage(owl::Canvas& canvas, int page) {
    const SIZE pageSize = canvas.PageSize();
    uint16_t xPerMm = 0, yPerMm = 0;
    DEVMODEA mode{};
    owl::Printer* printer = frame_.App().GetPrinter();
    if (printer && printer->GetDevMode(mode)) {
        GetPageScale(mode, pageSize.cx, pageSize.cy, &xPerMm, &yPerMm);
    }
    // Used when no printer mode is at hand or the scale came back as 0. The fraction is dropped:
    // 300 dots per inch gives 11 per millimetre, hence a font 44 high and 22 wide.
    if (!xPerMm) xPerMm = uint16_t(canvas.DeviceCaps(LOGPIXELSX) / kMmPerInch);
    if (!yPerMm) yPerMm = uint16_t(canvas.DeviceCaps(LOGPIXELSY) / kMmPerInch);
    owl::FontChoice font;
    font.face = "Times New Roman";
    font.height = kFontHeightMm * yPerMm;
    font.width = kFontWidthMm * xPerMm;
    font.weight = kFontWeight;
    canvas.SelectFont(font);
    const TEXTMETRICA metrics = canvas.GetTextMetrics();
    const int lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
    const int average = metrics.tmAveCharWidth;
    // The last line number that fits whole, counting from 0: a page 3000 high with lines of 100
    // gives 29.
    const int pageLines = lineHeight > 0 ? pageSize.cy / lineHeight - 1 : 0;
    auto at = [&](int x, int line, const std::string& text) { canvas.TextOut(x, line * lineHeight, text); };
    const desk::DeskStrings& strings = frame_.Strings();
    // Reads the text from the window's controls; if the window is gone, the figures print as
    // blanks.
    auto control = [&](int id) { return results_.GetHandle() ? results_.GetDlgItemText(id) : std::string(); };

    int line = 0;
    if (page == 1) {
        at(kTitleX, 1, GetTitle());
        at(kHeadingX, 5, strings.Load(IDS_PRINT_SCAN_RESULTS));
        at(kHeadingX, 6, strings.Load(IDS_PRINT_DASHES_42));
        const int valueX = kLabelX + kValueWidths * average;
        const struct {
            int line;
            UINT label;
            int control;
        } figures[] = {
            {8, IDS_PRINT_DRIVES, IDC_RESULT_DRIVES},           {9, IDS_PRINT_DIRECTORIES, IDC_RESULT_DIRECTORIES},
            {10, IDS_PRINT_FILES_SCANNED, IDC_RESULT_FILES},    {11, IDS_PRINT_ELAPSED, IDC_RESULT_ELAPSED},
            {17, IDS_PRINT_FILES, IDC_RESULT_FILES_FOUND},      {18, IDS_PRINT_BOOT, IDC_RESULT_BOOT_FOUND},
            {24, IDS_PRINT_FILES, IDC_RESULT_FILES_CLEANED},    {25, IDS_PRINT_BOOT, IDC_RESULT_BOOT_CLEANED},
        };
        for (const auto& f : figures) {
            at(kLabelX, f.line, strings.Load(uint16_t(f.label)));
            at(valueX, f.line, control(f.control));
        }
        at(kHeadingX, 14, strings.Load(IDS_PRINT_VIRUSES_FOUND));
        at(kHeadingX, 15, strings.Load(IDS_PRINT_DASHES_42));
        at(kHeadingX, 21, strings.Load(IDS_PRINT_VIRUSES_CLEANED));
        at(kHeadingX, 22, strings.Load(IDS_PRINT_DASHES_42));
        if (results_.Snapshot().lines.empty()) {
            moreLines_ = false;
            // This early exit must undo SelectFont as well.
            canvas.RestoreFont();
            return;
        }
        at(kHeadingX, 29, strings.Load(IDS_PRINT_HANDLING_RESULTS));
        at(kHeadingX, 30, strings.Load(IDS_PRINT_DASHES_42));
        // On a page with fewer lines than this, no results fit on page 1 and they start at the top
        // of page 2.
        line = 32;
    }
    std::string text;
    while (line <= pageLines && NextLine(text)) {
        const desk::PrintColumns columns = desk::SplitPrintLine(text);
        // A directory line starts at the heading's edge and has one column. Others are indented:
        // with an average width of 20 the columns start at 64, 564 and 1064.
        const int x = columns.directory ? kHeadingX : kHeadingX + kObjectIndentWidths * average;
        at(x, line, columns.first);
        if (!columns.directory) {
            at(x + kColumnWidths * average, line, columns.second);
            at(x + 2 * kColumnWidths * average, line, columns.third);
        }
        ++line;
    }
    // Another page only when a line is left for it.
    moreLines_ = NextLine(lookahead_);
    // Marks lookahead_ as filled, so that the next page prints this line instead of losing it.
    hasLookahead_ = moreLines_;
    canvas.RestoreFont();
}

}  // namespace av
