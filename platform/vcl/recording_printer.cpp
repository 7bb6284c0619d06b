/*
 * Implements the printer as counters and lists that a test can read back, tagging each text with
 * the current page and font size.
 */
#include "recording_printer.h"

namespace vcl {

bool RecordingPrinter::ChooseJob(HWND, int& copies) {
    ++dialogs;
    if (!confirm) return false;
    copies = copiesAsked > 0 ? copiesAsked : 1;
    return true;
}

bool RecordingPrinter::BeginDoc(const std::string& title) {
    documents.push_back(title);
    // Page numbers restart with each document but texts are kept, so Page(1) then covers all
    // documents.
    pages = 1;
    return true;
}

void RecordingPrinter::WriteText(int x, int y, const std::string& text) {
    texts.push_back(PrintedText{pages, x, y, points_, text});
}

void RecordingPrinter::NewPage() { ++pages; }

void RecordingPrinter::EndDoc() { ++documentsEnded; }

std::vector<PrintedText> RecordingPrinter::Page(int page) const {
    std::vector<PrintedText> out;
    for (const PrintedText& t : texts)
        if (t.page == page) out.push_back(t);
    return out;
}

}  // namespace vcl
