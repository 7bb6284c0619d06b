/*
 * Turns a printout into a print job. The chosen printer is held as two global memory blocks, its
 * device mode and its device names; a job takes a device context from them or from the print
 * dialog, wraps it in a canvas and hands that to the page loop. The dialogs may replace both
 * blocks, so their handles are stored back after each success. The page loop sees only the canvas,
 * and its -1 makes the job abort instead of end.
 */
#include "printer.h"

#include <commdlg.h>

#include <cstring>

#include "window.h"

namespace owl {

void Printout::GetDialogInfo(int& minPage, int& maxPage, int& fromPage, int& toPage)
{
    minPage = maxPage = fromPage = toPage = 0;
}

bool Printout::HasPage(int page)
{
    return page == 1;
}

// EndPrinting runs even after a refused page, so it can release what BeginPrinting set up. With
// three pages, 0..0 prints pages 1 to 3 and returns 3, while 2..5 stops when HasPage(4) is false
// and returns 2.
int PrintPages(Printout& printout, Canvas& canvas, int fromPage, int toPage)
{
    int printed = 0;
    printout.BeginPrinting();
    for (int page = fromPage < 1 ? 1 : fromPage; (toPage == 0 || page <= toPage) && printout.HasPage(page);
         ++page) {
        if (!canvas.StartPage()) {
            printed = -1;
            break;
        }
        printout.PrintPage(canvas, page);
        if (!canvas.EndPage()) {
            printed = -1;
            break;
        }
        ++printed;
    }
    printout.EndPrinting();
    return printed;
}

Printer::Printer()
{
    FindDevice();
}

bool Printer::FindDevice()
{
    if (HasDevice()) {
        return true;
    }
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    // PD_RETURNDEFAULT shows no dialog and requires both handles to be null on entry, so the held
    // blocks are not passed in. They are freed only once their replacements have arrived.
    pd.Flags = PD_RETURNDEFAULT;
    if (PrintDlgA(&pd)) {
        if (devMode_) {
            GlobalFree(devMode_);
        }
        if (devNames_) {
            GlobalFree(devNames_);
        }
        devMode_ = pd.hDevMode;
        devNames_ = pd.hDevNames;
    }
    return HasDevice();
}

Printer::~Printer()
{
    if (devMode_) {
        GlobalFree(devMode_);
    }
    if (devNames_) {
        GlobalFree(devNames_);
    }
}

bool Printer::GetDevMode(DEVMODEA& out) const
{
    if (!devMode_) {
        return false;
    }
    const auto* mode = static_cast<const DEVMODEA*>(GlobalLock(devMode_));
    if (!mode) {
        return false;
    }
    std::memset(&out, 0, sizeof out);
    // dmSize leaves out the driver's private data that follows the public part. A shorter
    // structure leaves the tail of `out` zero.
    const size_t size = mode->dmSize < sizeof out ? mode->dmSize : sizeof out;
    std::memcpy(&out, mode, size);
    GlobalUnlock(devMode_);
    return true;
}

bool Printer::Setup(Window* parent)
{
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = parent ? parent->GetHandle() : nullptr;
    pd.hDevMode = devMode_;
    pd.hDevNames = devNames_;
    pd.Flags = PD_PRINTSETUP;
    if (!PrintDlgA(&pd)) {
        return false;
    }
    // The dialog may have freed or reallocated the blocks it was given, so the old handles must
    // not be used after it succeeds. A cancelled dialog leaves the members as they were.
    devMode_ = pd.hDevMode;
    devNames_ = pd.hDevNames;
    return true;
}

HDC Printer::CreatePrinterDC() const
{
    if (!HasDevice()) {
        return nullptr;
    }
    const auto* names = static_cast<const DEVNAMES*>(GlobalLock(devNames_));
    const auto* mode = static_cast<const DEVMODEA*>(GlobalLock(devMode_));
    HDC dc = nullptr;
    if (names && mode) {
        const char* base = reinterpret_cast<const char*>(names);
        // DEVNAMES holds offsets from its own start, counted in characters, which are bytes in the
        // ANSI version. The strings lie inside the locked block, so it is unlocked only after this
        // call.
        dc = CreateDCA(base + names->wDriverOffset, base + names->wDeviceOffset, nullptr, mode);
    }
    if (mode) {
        GlobalUnlock(devMode_);
    }
    if (names) {
        GlobalUnlock(devNames_);
    }
    return dc;
}

bool Printer::Print(Window* parent, Printout& printout, bool prompt)
{
    HDC dc = nullptr;
    int fromPage = 1;
    int toPage = 0;
    if (prompt) {
        int minPage = 0;
        int maxPage = 0;
        int from = 0;
        int to = 0;
        printout.GetDialogInfo(minPage, maxPage, from, to);
        PRINTDLGA pd{};
        pd.lStructSize = sizeof pd;
        pd.hwndOwner = parent ? parent->GetHandle() : nullptr;
        pd.hDevMode = devMode_;
        pd.hDevNames = devNames_;
        pd.Flags = PD_RETURNDC | PD_USEDEVMODECOPIESANDCOLLATE;
        // Without a page range the dialog's page fields are disabled.
        if (minPage == 0 && maxPage == 0) {
            pd.Flags |= PD_NOPAGENUMS | PD_NOSELECTION;
        } else {
            pd.nMinPage = static_cast<WORD>(minPage);
            pd.nMaxPage = static_cast<WORD>(maxPage);
            pd.nFromPage = static_cast<WORD>(from);
            pd.nToPage = static_cast<WORD>(to);
        }
        if (!PrintDlgA(&pd)) {
            return false;
        }
        devMode_ = pd.hDevMode;
        devNames_ = pd.hDevNames;
        dc = pd.hDC;
        // The flag comes back set only when the user chose a page range. Otherwise 1..0 stands,
        // which prints until HasPage answers false.
        if (pd.Flags & PD_PAGENUMS) {
            fromPage = pd.nFromPage;
            toPage = pd.nToPage;
        }
    } else {
        dc = CreatePrinterDC();
    }
    if (!dc) {
        return false;
    }
    DOCINFOA doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = printout.GetTitle().c_str();
    bool ok = false;
    if (StartDocA(dc, &doc) > 0) {
        int printed = 0;
        {
            // The inner block destroys the canvas before the document is ended and the device
            // context deleted.
            GdiCanvas canvas(dc, true);
            printed = PrintPages(printout, canvas, fromPage, toPage);
        }
        if (printed >= 0) {
            ok = EndDoc(dc) > 0;
        } else {
            AbortDoc(dc);
        }
    }
    DeleteDC(dc);
    return ok;
}

}  // namespace owl
