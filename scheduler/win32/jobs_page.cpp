// TPagesDlg: the Jobs page, its rows and its commands, and the job list
// operations that keep the rows in step.
#include "job_text.h"
#include "pages_dlg.h"
#include "write_notices.h"

namespace av::sched {

namespace {

// The order must match kColumns in pages_dlg.cpp. RedrawDateTimeColumns also relies on it: date is
// cell 2 and time is cell 3.
std::vector<std::string> RowTexts(const JobRowTexts& row) {
    return {row.description, row.frequency, row.date, row.time, row.program, row.parameters};
}

// Many rows filled at once are painted once, at the end, not row by row.
class RowsPaintedOnce {
public:
    explicit RowsPaintedOnce(HWND list) : list_(list) { SendMessageA(list_, WM_SETREDRAW, FALSE, 0); }
    ~RowsPaintedOnce() {
        SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list_, nullptr, TRUE);
    }
    // A copy would turn painting back on when it is destroyed, while the first one is still
    // filling rows.
    RowsPaintedOnce(const RowsPaintedOnce&) = delete;
    RowsPaintedOnce& operator=(const RowsPaintedOnce&) = delete;

private:
    HWND list_;
};

}  // namespace

void TPagesDlg::AddJobRow(const JobRecord& job) {
    int index = eventsList_.AddRow();
    ShowJobRow(index, job);
}

void TPagesDlg::ShowJobRow(int index, const JobRecord& job) {
    if (index < 0 || index >= eventsList_.RowCount()) return;
    JobRowTexts row = FormatJobRow(job, options_);
    eventsList_.SetRow(index, RowTexts(row), row.image);
}

void TPagesDlg::RemoveJobRow(int index) {
    if (index >= 0) eventsList_.DeleteRow(index);
}

int TPagesDlg::SelectedJobIndex() const { return eventsList_.SelectedIndex(); }

// Does nothing unless the Jobs page is in front and has rows. An index outside the rows, a
// negative one included, falls back to row 0. After row 2 of three is deleted, index 2 no longer
// exists and row 0 is selected; after row 1 is deleted, index 1 is the row that moved up.
void TPagesDlg::SelectJobRow(int index) {
    int count = eventsList_.RowCount();
    if (count == 0 || mainPage_.ActivePage() != kJobsPage) return;
    if (index < 0 || index >= count) index = 0;
    eventsList_.SelectRow(index);
}

int TPagesDlg::SelectCurrentJob() {
    int index = SelectedJobIndex();
    jobs_->SetCurrent(index);
    return jobs_->Current();
}

// Row i stands for job i throughout this class, so the rows are cleared and rebuilt in list order
// whenever the job file changes.
void TPagesDlg::LoadJobFile() {
    eventsList_.Clear();
    jobs_->SetJobFile(options_.dataFileName);
    jobs_->Load(*this);
    RowsPaintedOnce paint(eventsList_.Handle());
    for (const JobRecord& job : jobs_->Jobs()) AddJobRow(job);
}

// The row goes only after the list has dropped the job, so rows and jobs keep the same numbering
// when the write fails.
void TPagesDlg::DeleteJob(int index) {
    if (index < 0 || index >= jobs_->Count()) return;
    if (options_.askDelete && !AskYesNo("Are you sure you want to delete the selected job ? "))
        return;
    if (jobs_->Delete(index) == JobList::Change::kWriteFailed) {
        // The file and the list are as they were.
        ShowError(JobFileUpdateFailureText(jobs_->JobFile()).c_str());
        SelectJobRow(index);
        SelectCurrentJob();
        return;
    }
    RemoveJobRow(index);
    SelectJobRow(index);
    SelectCurrentJob();
}

void TPagesDlg::SetJobsEnabled(int first, int last, EnableHow how) {
    bool failed = false;
    const std::vector<int> changed = jobs_->SetEnabled(first, last, how, &failed);
    {
        // The inner block ends before the error box below, so the list is painting again while the
        // box is open.
        RowsPaintedOnce paint(eventsList_.Handle());
        for (int index : changed) ShowJobRow(index, jobs_->Job(index));
    }
    if (failed) ShowError(JobFileUpdateFailureText(jobs_->JobFile()).c_str());
}

// Current index -1 means that no stored job is being edited: CanLeavePage then compares the editor
// with a default job. The page is switched directly, so the steps that MainPageChange takes for
// the edit page are done here.
void TPagesDlg::NewButClick() {
    newJob_ = true;
    jobs_->SetCurrent(-1);
    ShowGroupSpeed(false);
    mainPage_.SetActivePage(kEditPage);
    ShowJobInEditor(MakeDefaultJob(system_.clock->Now()));
    SetEditorMode(kProgramJob);
    SetFocus(Control(kEditDesc));
    NoteEditorFilled();
}

void TPagesDlg::DelButClick() {
    int index = SelectedJobIndex();
    if (index < 0) return;
    DeleteJob(index);
    SelectJobRow(index);
}

void TPagesDlg::SelectButClick() {
    int index = SelectCurrentJob();
    if (index < 0) return;
    // RunJob takes its job by value, so the run keeps its own copy if the list changes while a
    // message box is open.
    RunJob(jobs_->Job(index));
    SelectJobRow(index);
}

void TPagesDlg::EnableButClick() {
    int index = SelectCurrentJob();
    SetJobsEnabled(index, index, EnableHow::kToggle);
}

void TPagesDlg::EnableAllButClick() { SetJobsEnabled(0, jobs_->Count(), EnableHow::kToggle); }

// Enough when only the display options changed. The loop stops at the shorter of jobs and rows.
void TPagesDlg::RedrawDateTimeColumns() {
    for (int i = 0; i < jobs_->Count() && i < eventsList_.RowCount(); ++i) {
        eventsList_.SetCell(i, 2, FormatDateColumn(jobs_->Job(i), options_));
        eventsList_.SetCell(i, 3, FormatTimeColumn(jobs_->Job(i), options_));
    }
}

}  // namespace av::sched
