// Printing: the print dialog, the printer set-up dialog and a print job,
// with the calls the scheduler's printout needs. The scheduler prints
// through the Printer interface: GdiPrinter drives a real printer;
// RecordingPrinter (recording_printer.h) stands in for it in tests and
// records what was asked of it.
//
// Copies: the program makes them itself, one after the other, and asks the
// driver for one copy (a driver that made copies too would multiply them).
#pragma once

#include <windows.h>

#include <string>

namespace vcl {

class Printer {
public:
    virtual ~Printer() = default;
    // The print dialog owned by `owner`: true when the user chose to print,
    // with the number of copies asked for (at least 1).
    virtual bool ChooseJob(HWND owner, int& copies) = 0;
    // The printer set-up dialog.
    virtual void Setup(HWND owner) = 0;
    // Starts the document on the printer the last ChooseJob chose; false
    // when it cannot be started. The first page is started too.
    virtual bool BeginDoc(const std::string& title) = 0;
    // Device units per inch, vertically, and the printable page height in
    // device units (of the started document).
    virtual int PixelsPerInchY() = 0;
    virtual int PageHeight() = 0;
    // The text font, sized in points.
    virtual void SetFontPoints(int points) = 0;
    virtual void WriteText(int x, int y, const std::string& text) = 0;
    virtual void NewPage() = 0;
    virtual void EndDoc() = 0;
};

// The number of copies the print dialog asked for, given its own count and
// the printer's device mode, which is set to one uncollated copy so that
// the driver does not make copies as well. `mode` may be null.
int TakeCopiesFromDriver(DEVMODEA* mode, int dialogCopies);

class GdiPrinter : public Printer {
public:
    ~GdiPrinter() override;
    bool ChooseJob(HWND owner, int& copies) override;
    void Setup(HWND owner) override;
    bool BeginDoc(const std::string& title) override;
    int PixelsPerInchY() override;
    int PageHeight() override;
    void SetFontPoints(int points) override;
    void WriteText(int x, int y, const std::string& text) override;
    void NewPage() override;
    void EndDoc() override;

private:
    HGLOBAL devMode_ = nullptr;  // the chosen printer, kept for the next dialogs
    HGLOBAL devNames_ = nullptr;
    HDC chosen_ = nullptr;  // the device context of the last choice, until BeginDoc
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ oldFont_ = nullptr;
};

}  // namespace vcl
