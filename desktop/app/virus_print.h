// Printing the virus list: VirusPrintOptionsDialog (template 37: the current
// virus or all, as a summary or in detail) and VirusPrintOut, the printout.
//
// With "all viruses" the printout moves the list from its first name to its
// end, one entry or line at a time, and puts the list back on the saved
// virus when it is deleted. Every page holds at least one entry, so a page
// too small for the layout still advances and the printout ends.
#pragma once

#include <string>

#include "owl.h"
#include "virus_info.h"
#include "zorv_dialog.h"

namespace av {

class VirusListDialog;

class VirusPrintOptionsDialog : public ZorvDialog {
public:
    VirusPrintOptionsDialog(VirusListDialog* list);
    void SetupWindow() override;
    bool HandleMessage(const owl::Message& m, LRESULT& result) override;

private:
    void CmOk();
    void CmCancel() { CloseWindow(IDCANCEL); }
    VirusListDialog* list_;
};

class VirusPrintOut : public owl::Printout {
public:
    // Font sizes of the printout, in millimetres (height x width).
    enum FontKind { kFontPageNumber = 0, kFontBody = 1, kFontHeading = 2, kFontTitle = 3 };

    VirusPrintOut(VirusListDialog& list, const std::string& title, const desk::VirusInfoRecord& record,
                  bool currentOnly, bool detailed);
    ~VirusPrintOut() override;

    bool HasPage(int page) override;
    void PrintPage(owl::Canvas& canvas, int page) override;

private:
    void SelectFont(owl::Canvas& canvas, FontKind kind);
    std::string Name() const;
    // The next entry with print-all: false when the list is at its end.
    bool Advance();
    void PrintDetailed(owl::Canvas& canvas, int page, int y, int lineHeight, int charWidth, int pageHeight);
    void PrintSummary(owl::Canvas& canvas, int page, int y, int lineHeight, int pageHeight);

    VirusListDialog& list_;
    desk::VirusInfoRecord record_;
    bool detailed_;
    bool printAll_;
    uint16_t xPerMm_ = 0;
    uint16_t yPerMm_ = 0;
};

}  // namespace av
