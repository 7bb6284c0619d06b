// RecordingCanvas: a canvas that draws nothing and records every operation,
// for tests of printouts. Its text metrics are fixed and simple so tests can
// predict positions: a character is the font's width wide (half its height
// when the width is 0) and the font's height high; without a font, 8 x 16.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"

namespace owl {

struct RecordedOp {
    enum class Kind { StartPage, EndPage, SelectFont, RestoreFont, Text, DrawText, Line, Rectangle };
    Kind kind = Kind::Text;
    int page = 0;  // page number (from 1) the operation belongs to
    int x = 0;
    int y = 0;
    int x2 = 0;
    int y2 = 0;
    std::string text;  // text, or the font's face
    FontChoice font;     // the font in force
};

class RecordingCanvas : public Canvas {
public:
    // A page of the given size in device units, with the given resolution
    // (LOGPIXELSX/LOGPIXELSY).
    explicit RecordingCanvas(SIZE pageSize = SIZE{2400, 3300}, int dotsPerInch = 300);

    bool StartPage() override;
    bool EndPage() override;
    void SelectFont(const FontChoice& font) override;
    void RestoreFont() override;
    TEXTMETRICA GetTextMetrics() override;
    SIZE GetTextExtent(std::string_view text) override;
    void TextOut(int x, int y, std::string_view text) override;
    int DrawText(std::string_view text, RECT& rect, UINT format) override;
    void Line(int x1, int y1, int x2, int y2) override;
    void Rectangle(const RECT& rect) override;
    SIZE PageSize() override { return pageSize_; }
    int DeviceCaps(int index) override;

    // Makes StartPage fail from page `page` on (0: never).
    void FailFromPage(int page) { failFromPage_ = page; }

    const std::vector<RecordedOp>& Ops() const { return ops_; }
    int PageCount() const { return pagesEnded_; }
    // The texts drawn (TextOut and DrawText), in order; page 0 means all.
    std::vector<std::string> Texts(int page = 0) const;

private:
    int CharWidth() const;
    int CharHeight() const;

    SIZE pageSize_;
    int dotsPerInch_;
    int page_ = 0;
    int pagesEnded_ = 0;
    int failFromPage_ = 0;
    bool hasFont_ = false;
    FontChoice font_;
    std::vector<RecordedOp> ops_;
};

}  // namespace owl
