// TPagesDlg: printing the job list, the help topic and the About box.
#include "about_form.h"
#include "job_print.h"
#include "pages_dlg.h"
#include "printer.h"

namespace av::sched {

namespace {

constexpr const char* kHelpFile = "SCANDESK32.HLP";
constexpr DWORD kHelpTopic = 34;
constexpr const char* kPrintFailure = "The printer could not start printing the job list.";

}  // namespace

// The copies are made here, one after the other; the printer layer asks
// the driver for one copy.
void TPagesDlg::PrintClick() {
    vcl::Printer& printer = *system_.printer;
    int copies = 1;
    if (!printer.ChooseJob(Handle(), copies)) return;
    if (!printer.BeginDoc(std::string(kSchedulerTitle) + kPrintTitleTail)) {
        ShowError(kPrintFailure);
        return;
    }
    printer.SetFontPoints(kPrintFontPoints);
    const int fontHeight = PrintFontHeight(kPrintFontPoints, printer.PixelsPerInchY());
    std::vector<PrintPage> pages = LayOutJobPrintout(jobs_->Jobs(), options_, copies, fontHeight, printer.PageHeight());
    for (size_t page = 0; page < pages.size(); ++page) {
        if (page > 0) printer.NewPage();
        for (const PrintLine& line : pages[page]) printer.WriteText(line.x, line.y, line.text);
    }
    printer.EndDoc();
}

void TPagesDlg::HelpClick() {
    const std::string file = system_.programDir + kHelpFile;
    WinHelpA(Handle(), file.c_str(), HELP_CONTEXT, kHelpTopic);
}

void TPagesDlg::AboutClick() {
    int noted = SelectedJobIndex();
    TFormAbout about(options_);
    if (about.Construct(Handle())) about.ShowModal(Handle());
    SelectJobRow(noted);
}

}  // namespace av::sched
