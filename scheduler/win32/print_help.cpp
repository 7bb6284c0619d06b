// TPagesDlg: printing the job list, the help topic and the About box.
#include "about_form.h"
#include "job_print.h"
#include "pages_dlg.h"
#include "printer.h"

namespace av::sched {

namespace {

constexpr const char* kHelpFile = "SCANDESK32.HLP";
constexpr DWORD kHelpTopic = 34;

}  // namespace

void TPagesDlg::PrintClick() {
    vcl::PrintChoice choice;
    if (!vcl::ExecutePrintDialog(Handle(), choice)) return;
    vcl::Printer printer;
    if (!printer.BeginDoc(choice.dc, std::string(kSchedulerTitle) + kPrintTitleTail)) return;
    printer.SetFontHeight(kPrintFontHeight);
    std::vector<PrintPage> pages = LayOutJobPrintout(jobs_->Jobs(), options_, choice.copies);
    for (size_t copy = 0; copy < pages.size(); ++copy) {
        if (copy > 0) printer.NewPage();
        for (const PrintLine& line : pages[copy]) printer.WriteText(line.x, line.y, line.text);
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
