// AboutDialog: the About box (template 1): the product's about text, the
// logo, and the program, engine and data versions with their dates, every
// date in the date order of the options. Its help button (and Ctrl+F1)
// opens the customer help text.
//
// Dates the engine cannot give (WIN.INI's iDate other than 0, 1 or 2) stay
// empty; with an options date order other than 1, 2 or 4 (a hand-made
// options file may hold one) the dates keep the order they came in.
#pragma once

#include "scaneng.h"
#include "tovo_dialog.h"

namespace av {

class AboutDialog : public TovoDialog {
public:
    // `handle`: the main window's engine handle (none: no engine texts).
    AboutDialog(owl::Window* parent, AvBuffer* handle);

    bool EvInitDialog(HWND focus) override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    void CmClose() { CloseWindow(IDCANCEL); }
    void CmCustomerHelp();

    AvBuffer* handle_;
};

}  // namespace av
