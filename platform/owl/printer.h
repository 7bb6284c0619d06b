// Printing: a Printout draws pages on a Canvas; a Printer chooses the device
// (the default printer, the print dialog, the printer setup dialog) and runs
// a printout on it.
//
//   class ResultsPrintout : public owl::Printout {
//       bool HasPage(int page) override { return page <= pages_; }
//       void PrintPage(owl::Canvas& canvas, int page) override { canvas.TextOut(...); }
//   };
//   ResultsPrintout out("Results");
//   printer.Print(parentWindow, out, true);
//
// PrintPages runs a printout on any canvas (a RecordingCanvas in tests):
// BeginPrinting; for each page from the first while HasPage: StartPage,
// PrintPage, EndPage; EndPrinting. No banding.
#pragma once

#include <windows.h>

#include <string>

#include "canvas.h"

namespace owl {

class Window;

class Printout {
public:
    explicit Printout(const char* title = nullptr) : title_(title ? title : "") {}
    virtual ~Printout() = default;

    const std::string& GetTitle() const { return title_; }
    void SetTitle(const char* title) { title_ = title ? title : ""; }

    // The page range offered by the print dialog: all 0 (the default) means
    // the dialog offers no range.
    virtual void GetDialogInfo(int& minPage, int& maxPage, int& fromPage, int& toPage);
    // Whether page `page` (from 1) exists; the default: page 1 only.
    virtual bool HasPage(int page);
    virtual void BeginPrinting() {}
    virtual void EndPrinting() {}
    // Draws page `page` on the canvas, whose page is started.
    virtual void PrintPage(Canvas& canvas, int page) = 0;

private:
    std::string title_;
};

// Runs the printout's pages `fromPage`..`toPage` (0 = to the last page the
// printout has) on the canvas; returns the number of pages printed, or -1
// when the canvas refused a page.
int PrintPages(Printout& printout, Canvas& canvas, int fromPage = 1, int toPage = 0);

class Printer {
public:
    // The default printer, when there is one.
    Printer();
    ~Printer();

    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Whether a printer is chosen.
    bool HasDevice() const { return devMode_ != nullptr && devNames_ != nullptr; }
    // Without a printer, asks the system again for its default printer (one
    // may have been installed since); true when there is one now.
    bool FindDevice();
    // A copy of the chosen printer's device mode; false without a printer.
    bool GetDevMode(DEVMODEA& out) const;
    // The printer setup dialog owned by the window; true when the user chose.
    bool Setup(Window* parent);
    // Prints the printout: with `prompt` the print dialog asks first (cancel
    // prints nothing); without it the chosen printer is used. True when every
    // page was printed.
    bool Print(Window* parent, Printout& printout, bool prompt);

private:
    HDC CreatePrinterDC() const;

    HGLOBAL devMode_ = nullptr;
    HGLOBAL devNames_ = nullptr;
};

}  // namespace owl
