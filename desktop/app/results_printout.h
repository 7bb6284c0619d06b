// ResultsPrintout (ResOut): the printed results of a scan. The first page
// holds the title, the scan's figures as the results window shows them and,
// when the scan has results, the heading of the virus handling results; the
// result lines follow from the scan's result list file, in the list file's
// three columns, over as many pages as they take. The font is Times New
// Roman 4 mm high and 2 mm wide, from the printer's scale.
#pragma once

#include <string>

#include "desk_files.h"
#include "owl.h"

namespace av {

class ResultsDialog;
class TovoWindow;

class ResultsPrintout : public owl::Printout {
public:
    // Opens the scan's result list file for reading.
    ResultsPrintout(const char* title, ResultsDialog& results, TovoWindow& frame);
    ~ResultsPrintout() override;

    void GetDialogInfo(int& minPage, int& maxPage, int& fromPage, int& toPage) override;
    bool HasPage(int page) override;
    void PrintPage(owl::Canvas& canvas, int page) override;

private:
    // The next line of the list file (at most 512 characters, cut at CR or
    // LF); false at its end.
    bool NextLine(std::string& line);

    ResultsDialog& results_;
    TovoWindow& frame_;
    desk::DeskHandle file_ = desk::kNoHandle;
    std::string pending_;
    std::string lookahead_;
    bool hasLookahead_ = false;
    bool fileEnded_ = false;
    bool moreLines_ = true;
};

}  // namespace av
