// Canvas: what a printout draws on. GdiCanvas draws on a device context (a
// printer's, or any other); RecordingCanvas (recording_canvas.h) keeps a list
// of what was drawn so tests can check it.
//
// Coordinates are device units of the page. The canvas owns the fonts it
// selects: SelectFont makes the font, selects it and deletes the font it
// selected before; RestoreFont puts the device's original font back.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace owl {

struct FontChoice {
    std::string face;
    int height = 0;   // device units (as LOGFONT's lfHeight)
    int width = 0;    // average character width, 0 = matched to the height
    int weight = FW_NORMAL;
    bool italic = false;
    BYTE charSet = DEFAULT_CHARSET;
};

class Canvas {
public:
    virtual ~Canvas() = default;

    // Page brackets of a printed document; false when the device refused.
    virtual bool StartPage() = 0;
    virtual bool EndPage() = 0;

    virtual void SelectFont(const FontChoice& font) = 0;
    virtual void RestoreFont() = 0;
    virtual TEXTMETRICA GetTextMetrics() = 0;
    virtual SIZE GetTextExtent(std::string_view text) = 0;

    virtual void TextOut(int x, int y, std::string_view text) = 0;
    // DrawText: with DT_CALCRECT only measures (the rectangle's bottom, and
    // its right for single lines, are adjusted); returns the text's height.
    virtual int DrawText(std::string_view text, RECT& rect, UINT format) = 0;
    virtual void Line(int x1, int y1, int x2, int y2) = 0;
    virtual void Rectangle(const RECT& rect) = 0;

    // Size of the printable page in device units.
    virtual SIZE PageSize() = 0;
    // GetDeviceCaps of the device (HORZRES, VERTRES, LOGPIXELSX, ...).
    virtual int DeviceCaps(int index) = 0;
};

class GdiCanvas : public Canvas {
public:
    // Draws on `dc`, which the caller keeps. `pages` says whether StartPage
    // and EndPage reach the device (a printer's document) or do nothing.
    GdiCanvas(HDC dc, bool pages);
    ~GdiCanvas() override;

    GdiCanvas(const GdiCanvas&) = delete;
    GdiCanvas& operator=(const GdiCanvas&) = delete;

    HDC GetDC() const { return dc_; }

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
    SIZE PageSize() override;
    int DeviceCaps(int index) override;

private:
    HDC dc_;
    bool pages_;
    HFONT font_ = nullptr;
    HGDIOBJ originalFont_ = nullptr;
};

}  // namespace owl
