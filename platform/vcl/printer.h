// Printer: a print job on a printer's device context, with the canvas
// calls the scheduler's printout needs. The drawing goes through the
// Canvas interface, so tests can record it.
#pragma once

#include <windows.h>

#include <string>

namespace vcl {

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void SetFontHeight(int height) = 0;
    virtual void WriteText(int x, int y, const std::string& text) = 0;
    virtual void NewPage() = 0;
};

class Printer : public Canvas {
public:
    // Takes the device context (deleted at EndDoc). False when the job
    // cannot be started.
    bool BeginDoc(HDC dc, const std::string& title);
    void SetFontHeight(int height) override;
    void WriteText(int x, int y, const std::string& text) override;
    void NewPage() override;
    void EndDoc();

private:
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ oldFont_ = nullptr;
};

}  // namespace vcl
