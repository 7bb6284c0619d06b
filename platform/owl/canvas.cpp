/*
 * Forwards drawing calls to GDI on a device context that the caller owns. The state it keeps
 * between calls is the font: SelectFont and RestoreFont share `font_` and `originalFont_`, and the
 * destructor puts the device's own font back. The context must therefore outlive the canvas.
 */
#include "canvas.h"

#include <limits>

namespace owl {

namespace {

// GDI takes an int count. A plain cast would turn a length of 3,000,000,000 negative, so longer
// text is cut at 2,147,483,647 characters.
int ClampedLength(std::string_view text)
{
    return text.size() > static_cast<size_t>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(text.size());
}

}  // namespace

GdiCanvas::GdiCanvas(HDC dc, bool pages) : dc_(dc), pages_(pages)
{
}

GdiCanvas::~GdiCanvas()
{
    RestoreFont();
}

bool GdiCanvas::StartPage()
{
    return !pages_ || ::StartPage(dc_) > 0;
}

bool GdiCanvas::EndPage()
{
    return !pages_ || ::EndPage(dc_) > 0;
}

void GdiCanvas::SelectFont(const FontChoice& font)
{
    LOGFONTA lf{};
    lf.lfHeight = font.height;
    lf.lfWidth = font.width;
    lf.lfWeight = font.weight;
    lf.lfItalic = font.italic ? TRUE : FALSE;
    lf.lfCharSet = font.charSet;
    // `copy` adds no terminator. The zeroed structure supplies it, as at most LF_FACESIZE - 1
    // characters are written.
    font.face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    HFONT made = CreateFontIndirectA(&lf);
    if (!made) {
        // On failure the font selected before stays in use.
        return;
    }
    HGDIOBJ previous = SelectObject(dc_, made);
    // Only the first selection sees the device's font; later ones get back `font_`, which is
    // deleted below.
    if (!originalFont_) {
        originalFont_ = previous;
    }
    if (font_) {
        DeleteObject(font_);
    }
    font_ = made;
}

void GdiCanvas::RestoreFont()
{
    // The original goes back first, because a font must not be deleted while selected. Clearing
    // both members makes a second call do nothing.
    if (originalFont_) {
        SelectObject(dc_, originalFont_);
        originalFont_ = nullptr;
    }
    if (font_) {
        DeleteObject(font_);
        font_ = nullptr;
    }
}

TEXTMETRICA GdiCanvas::GetTextMetrics()
{
    TEXTMETRICA tm{};
    ::GetTextMetricsA(dc_, &tm);
    return tm;
}

SIZE GdiCanvas::GetTextExtent(std::string_view text)
{
    SIZE size{};
    GetTextExtentPoint32A(dc_, text.data(), ClampedLength(text), &size);
    return size;
}

void GdiCanvas::TextOut(int x, int y, std::string_view text)
{
    ::TextOutA(dc_, x, y, text.data(), ClampedLength(text));
}

int GdiCanvas::DrawText(std::string_view text, RECT& rect, UINT format)
{
    return ::DrawTextA(dc_, text.data(), ClampedLength(text), &rect, format);
}

void GdiCanvas::Line(int x1, int y1, int x2, int y2)
{
    MoveToEx(dc_, x1, y1, nullptr);
    LineTo(dc_, x2, y2);
}

void GdiCanvas::Rectangle(const RECT& rect)
{
    ::Rectangle(dc_, rect.left, rect.top, rect.right, rect.bottom);
}

SIZE GdiCanvas::PageSize()
{
    return SIZE{GetDeviceCaps(dc_, HORZRES), GetDeviceCaps(dc_, VERTRES)};
}

int GdiCanvas::DeviceCaps(int index)
{
    return GetDeviceCaps(dc_, index);
}

}  // namespace owl
