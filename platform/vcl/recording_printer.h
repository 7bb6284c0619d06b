// RecordingPrinter: a printer that prints nothing and records what it was
// asked, for tests of printouts. The "user" of its print dialog is the test:
// it sets whether the dialog is confirmed and how many copies are asked.
#pragma once

#include <string>
#include <vector>

#include "printer.h"

namespace vcl {

struct PrintedText {
    int page = 0;  // from 1
    int x = 0;
    int y = 0;
    int points = 0;  // the font's size in points when the text was written
    std::string text;
};

class RecordingPrinter : public Printer {
public:
    // A page of `pageHeight` device units at `dotsPerInch`.
    explicit RecordingPrinter(int dotsPerInch = 600, int pageHeight = 6600)
        : dotsPerInch_(dotsPerInch), pageHeight_(pageHeight) {}

    // The dialog's answer.
    bool confirm = true;
    int copiesAsked = 1;

    bool ChooseJob(HWND owner, int& copies) override;
    void Setup(HWND) override { ++setups; }
    bool BeginDoc(const std::string& title) override;
    int PixelsPerInchY() override { return dotsPerInch_; }
    int PageHeight() override { return pageHeight_; }
    void SetFontPoints(int points) override { points_ = points; }
    void WriteText(int x, int y, const std::string& text) override;
    void NewPage() override;
    void EndDoc() override;

    // What was asked.
    int dialogs = 0;
    int setups = 0;
    std::vector<std::string> documents;  // titles of the documents begun
    int documentsEnded = 0;
    int pages = 0;  // pages started
    std::vector<PrintedText> texts;

    // The texts of page `page` (from 1), in order.
    std::vector<PrintedText> Page(int page) const;

private:
    int dotsPerInch_;
    int pageHeight_;
    int points_ = 0;
};

}  // namespace vcl
