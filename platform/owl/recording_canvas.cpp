/*
 * Stands in for a real device by appending each drawing call to a list, stamped with the current
 * page number, which StartPage advances. Measurements come from simple arithmetic on the selected
 * font, so layout code gets repeatable results with no device context. The private character width
 * and height feed the text metrics, the extents and DrawText's line breaking, which keeps the
 * three consistent.
 */
#include "recording_canvas.h"

#include <algorithm>
#include <cstdlib>

namespace owl {

namespace {

constexpr int kDefaultCharWidth = 8;
constexpr int kDefaultCharHeight = 16;

// Leaves text and font at their defaults; the methods that record text or a font fill them in
// afterwards.
RecordedOp MakeOp(RecordedOp::Kind kind, int page, int x = 0, int y = 0, int x2 = 0, int y2 = 0)
{
    RecordedOp op;
    op.kind = kind;
    op.page = page;
    op.x = x;
    op.y = y;
    op.x2 = x2;
    op.y2 = y2;
    return op;
}

}  // namespace

RecordingCanvas::RecordingCanvas(SIZE pageSize, int dotsPerInch) : pageSize_(pageSize), dotsPerInch_(dotsPerInch)
{
}

bool RecordingCanvas::StartPage()
{
    // Page_ is still the previous page here, hence the + 1. After FailFromPage(3), pages 1 and 2
    // start, and the third call returns false with nothing recorded and page_ still 2.
    if (failFromPage_ != 0 && page_ + 1 >= failFromPage_) {
        return false;
    }
    ++page_;
    ops_.push_back(MakeOp(RecordedOp::Kind::StartPage, page_));
    return true;
}

bool RecordingCanvas::EndPage()
{
    ops_.push_back(MakeOp(RecordedOp::Kind::EndPage, page_));
    ++pagesEnded_;
    return true;
}

void RecordingCanvas::SelectFont(const FontChoice& font)
{
    font_ = font;
    hasFont_ = true;
    RecordedOp op = MakeOp(RecordedOp::Kind::SelectFont, page_);
    op.text = font.face;
    op.font = font;
    ops_.push_back(op);
}

void RecordingCanvas::RestoreFont()
{
    font_ = FontChoice{};
    hasFont_ = false;
    ops_.push_back(MakeOp(RecordedOp::Kind::RestoreFont, page_));
}

int RecordingCanvas::CharHeight() const
{
    if (!hasFont_ || font_.height == 0) {
        return kDefaultCharHeight;
    }
    // Font heights may be negative in Windows, where the sign selects how the height is measured;
    // only the size matters here.
    return std::abs(font_.height);
}

int RecordingCanvas::CharWidth() const
{
    if (!hasFont_) {
        return kDefaultCharWidth;
    }
    if (font_.width != 0) {
        return std::abs(font_.width);
    }
    const int half = CharHeight() / 2;
    // Never 0, because DrawText divides by this width: a font of height 1 would otherwise give 1 /
    // 2 = 0.
    return half > 0 ? half : 1;
}

TEXTMETRICA RecordingCanvas::GetTextMetrics()
{
    TEXTMETRICA tm{};
    tm.tmHeight = CharHeight();
    // Integer division rounds the ascent down and the descent takes the rest, so the two add up to
    // the height: 16 gives 12 and 4.
    tm.tmAscent = tm.tmHeight * 4 / 5;
    tm.tmDescent = tm.tmHeight - tm.tmAscent;
    tm.tmAveCharWidth = CharWidth();
    tm.tmMaxCharWidth = CharWidth();
    tm.tmWeight = hasFont_ ? font_.weight : FW_NORMAL;
    tm.tmExternalLeading = 0;
    return tm;
}

SIZE RecordingCanvas::GetTextExtent(std::string_view text)
{
    return SIZE{static_cast<LONG>(text.size()) * CharWidth(), CharHeight()};
}

void RecordingCanvas::TextOut(int x, int y, std::string_view text)
{
    RecordedOp op = MakeOp(RecordedOp::Kind::Text, page_, x, y);
    op.text = std::string(text);
    op.font = font_;
    ops_.push_back(op);
}

int RecordingCanvas::DrawText(std::string_view text, RECT& rect, UINT format)
{
    // Lines: the text's own line breaks, and with DT_WORDBREAK breaks between
    // words where a line would pass the rectangle's width.
    const int charWidth = CharWidth();
    const int width = rect.right - rect.left;
    // Characters that fit on one line, with 0 meaning no wrapping. A width of 100 at 8 per
    // character gives 12; a rectangle narrower than one character also gives 0 and is not wrapped.
    const size_t perLine = (format & DT_WORDBREAK) && width > 0 ? static_cast<size_t>(width / charWidth) : 0;
    int lines = 0;
    size_t longest = 0;
    size_t start = 0;
    // The `<=` lets a text ending in a line break count its empty last line, so "a\n" has two
    // lines, and an empty text has one.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        while (perLine > 0 && line.size() > perLine) {
            // The search includes position perLine, so a space just after a full line is a valid
            // break. With 5 per line, "hello world" is cut at 5, the space is dropped, and "world"
            // becomes the second line.
            size_t cut = line.rfind(' ', perLine);
            // A word too long for the line is split at the limit: "abcdefghij" at 4 gives three
            // lines. A cut at 0 would remove nothing, so it is treated the same way.
            if (cut == std::string_view::npos || cut == 0) {
                cut = perLine;
            }
            ++lines;
            longest = std::max(longest, cut);
            line.remove_prefix(cut);
            while (!line.empty() && line.front() == ' ') {
                line.remove_prefix(1);
            }
        }
        ++lines;
        longest = std::max(longest, line.size());
        if (end == text.size()) {
            break;
        }
        start = end + 1;
    }
    const int height = lines * CharHeight();
    // A measuring call records nothing. Wrapped text keeps the rectangle's width and only the
    // bottom moves; otherwise the right edge follows the longest line. At 8 x 16, "ab\nabcd"
    // becomes 32 wide and 32 high.
    if (format & DT_CALCRECT) {
        rect.bottom = rect.top + height;
        if (!(format & DT_WORDBREAK)) {
            rect.right = rect.left + static_cast<int>(longest) * charWidth;
        }
        return height;
    }
    RecordedOp op = MakeOp(RecordedOp::Kind::DrawText, page_, rect.left, rect.top, rect.right, rect.bottom);
    op.text = std::string(text);
    op.font = font_;
    ops_.push_back(op);
    return height;
}

void RecordingCanvas::Line(int x1, int y1, int x2, int y2)
{
    ops_.push_back(MakeOp(RecordedOp::Kind::Line, page_, x1, y1, x2, y2));
}

void RecordingCanvas::Rectangle(const RECT& rect)
{
    ops_.push_back(MakeOp(RecordedOp::Kind::Rectangle, page_, rect.left, rect.top, rect.right, rect.bottom));
}

int RecordingCanvas::DeviceCaps(int index)
{
    switch (index) {
    case HORZRES:
        return pageSize_.cx;
    case VERTRES:
        return pageSize_.cy;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return dotsPerInch_;
    default:
        return 0;
    }
}

std::vector<std::string> RecordingCanvas::Texts(int page) const
{
    std::vector<std::string> texts;
    for (const RecordedOp& op : ops_) {
        // The kind is checked because SelectFont operations also carry text, the font's face,
        // which was not drawn.
        if ((op.kind == RecordedOp::Kind::Text || op.kind == RecordedOp::Kind::DrawText) &&
            (page == 0 || op.page == page)) {
            texts.push_back(op.text);
        }
    }
    return texts;
}

}  // namespace owl
