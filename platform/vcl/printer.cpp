#include "printer.h"

namespace vcl {

bool Printer::BeginDoc(HDC dc, const std::string& title) {
    if (!dc) return false;
    DOCINFOA info = {};
    info.cbSize = sizeof info;
    info.lpszDocName = title.c_str();
    if (StartDocA(dc, &info) <= 0) {
        DeleteDC(dc);
        return false;
    }
    dc_ = dc;
    StartPage(dc_);
    return true;
}

void Printer::SetFontHeight(int height) {
    if (!dc_) return;
    HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, "Arial");
    if (!font) return;
    HGDIOBJ previous = SelectObject(dc_, font);
    if (!oldFont_) oldFont_ = previous;
    if (font_) DeleteObject(font_);
    font_ = font;
}

void Printer::WriteText(int x, int y, const std::string& text) {
    if (dc_) TextOutA(dc_, x, y, text.c_str(), int(text.size()));
}

void Printer::NewPage() {
    if (!dc_) return;
    EndPage(dc_);
    StartPage(dc_);
    if (font_) SelectObject(dc_, font_);
}

void Printer::EndDoc() {
    if (!dc_) return;
    EndPage(dc_);
    ::EndDoc(dc_);
    if (oldFont_) SelectObject(dc_, oldFont_);
    if (font_) DeleteObject(font_);
    DeleteDC(dc_);
    dc_ = nullptr;
    font_ = nullptr;
    oldFont_ = nullptr;
}

}  // namespace vcl
