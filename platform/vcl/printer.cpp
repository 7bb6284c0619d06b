/*
 * Runs print jobs through GDI. ChooseJob leaves a device context in chosen_, BeginDoc moves it to
 * dc_, and EndDoc deletes it, so each document needs a new ChooseJob. The drawing and measuring
 * methods do nothing or return 0 outside a document.
 */
#include "printer.h"

#include <commdlg.h>

namespace vcl {

namespace {

constexpr int kPointsPerInch = 72;

}  // namespace

int TakeCopiesFromDriver(DEVMODEA* mode, int dialogCopies) {
    int copies = dialogCopies > 0 ? dialogCopies : 1;
    if (!mode) return copies;
    // The count may arrive in either place, so the larger one wins: 3 in the device mode and 1
    // from the dialog give 3.
    if ((mode->dmFields & DM_COPIES) && mode->dmCopies > copies) copies = mode->dmCopies;
    mode->dmCopies = 1;
    mode->dmFields |= DM_COPIES;
    if (mode->dmFields & DM_COLLATE) mode->dmCollate = DMCOLLATE_FALSE;
    return copies;
}

GdiPrinter::~GdiPrinter() {
    EndDoc();
    if (chosen_) DeleteDC(chosen_);
    if (devMode_) GlobalFree(devMode_);
    if (devNames_) GlobalFree(devNames_);
}

bool GdiPrinter::ChooseJob(HWND owner, int& copies) {
    PRINTDLGA pd = {};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = owner;
    pd.hDevMode = devMode_;
    pd.hDevNames = devNames_;
    pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
    pd.nCopies = 1;
    if (!PrintDlgA(&pd)) return false;
    // The dialog may replace the handles it was given, so the returned ones are kept.
    devMode_ = pd.hDevMode;
    devNames_ = pd.hDevNames;
    if (chosen_) DeleteDC(chosen_);
    chosen_ = pd.hDC;
    copies = TakeCopiesFromDriver(nullptr, pd.nCopies);
    if (devMode_) {
        if (auto* mode = static_cast<DEVMODEA*>(GlobalLock(devMode_))) {
            copies = TakeCopiesFromDriver(mode, pd.nCopies);
            // The device context was made before the mode was edited, so the single-copy setting
            // has to be applied to it.
            if (chosen_) ResetDCA(chosen_, mode);
            GlobalUnlock(devMode_);
        }
    }
    return chosen_ != nullptr;
}

void GdiPrinter::Setup(HWND owner) {
    PRINTDLGA pd = {};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = owner;
    pd.hDevMode = devMode_;
    pd.hDevNames = devNames_;
    pd.Flags = PD_PRINTSETUP;
    if (PrintDlgA(&pd)) {
        devMode_ = pd.hDevMode;
        devNames_ = pd.hDevNames;
    }
}

bool GdiPrinter::BeginDoc(const std::string& title) {
    if (!chosen_ || dc_) return false;
    DOCINFOA info = {};
    info.cbSize = sizeof info;
    info.lpszDocName = title.c_str();
    if (StartDocA(chosen_, &info) <= 0) return false;
    dc_ = chosen_;
    chosen_ = nullptr;
    StartPage(dc_);
    return true;
}

int GdiPrinter::PixelsPerInchY() { return dc_ ? GetDeviceCaps(dc_, LOGPIXELSY) : 0; }

int GdiPrinter::PageHeight() { return dc_ ? GetDeviceCaps(dc_, VERTRES) : 0; }

void GdiPrinter::SetFontPoints(int points) {
    if (!dc_) return;
    // A negative height sets the character height without internal leading. 12 points at 600 units
    // per inch give 12 * 600 / 72 = 100, passed as -100.
    const int height = -MulDiv(points, GetDeviceCaps(dc_, LOGPIXELSY), kPointsPerInch);
    HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, "Arial");
    if (!font) return;
    HGDIOBJ previous = SelectObject(dc_, font);
    // Only the first call stores the context's original font. The new font is selected before the
    // last one is deleted, since a selected font must not be deleted.
    if (!oldFont_) oldFont_ = previous;
    if (font_) DeleteObject(font_);
    font_ = font;
}

void GdiPrinter::WriteText(int x, int y, const std::string& text) {
    if (dc_) TextOutA(dc_, x, y, text.c_str(), int(text.size()));
}

void GdiPrinter::NewPage() {
    if (!dc_) return;
    EndPage(dc_);
    StartPage(dc_);
    if (font_) SelectObject(dc_, font_);
}

void GdiPrinter::EndDoc() {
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
