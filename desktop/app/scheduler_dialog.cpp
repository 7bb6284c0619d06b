/*
 * Hands a scan job to the separate scheduler program, or just brings that program up to show its
 * jobs. The frame's command makes sure an options file exists, runs the dialog on two local path
 * strings and goes on only with an add or view result. For a new job it checks the options file
 * and writes the request to the settings file before it wakes the scheduler, starting it first if
 * no window of its class is found. The dialog writes into the caller's strings as it goes, even
 * before a refusal, so they count only after an add result.
 */
#include "scheduler_dialog.h"

#include <cstdio>
#include <vector>

#include "file_wrappers.h"
#include "help.h"
#include "options_files.h"
#include "resource.h"
#include "scan_job_handoff.h"
#include "system_calls.h"
#include "tovo_app.h"
#include "tovo_window.h"
#include "zorv_message_box.h"

namespace av {

namespace {

constexpr size_t kPathMax = 511;
constexpr size_t kMessageSize = 1024;
constexpr ULONG_PTR kSchedulerHelpContext = 34;
constexpr char kSchedulerProgram[] = "TASKPLAN.EXE";
// A scheduler just started is looked for this long, this often.
constexpr DWORD kSchedulerStartLimit = 10000;
constexpr DWORD kSchedulerLookInterval = 100;
// Default for a missing "iDate" setting; Windows uses 0 to 2 there, so 100 cannot be mistaken for
// a real date order.
constexpr int kIDateMissing = 100;

TovoApp& App() { return *TovoApp::Current(); }

std::string ProgramDirectory() { return App().GetProgramDirectory(); }

// Succeeds for whatever has readable attributes, a directory included.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

HWND FindScheduler() { return FindWindowA(kSchedulerWindowClass, nullptr); }

// The scheduler's window: the running one, or the one of the scheduler
// started now from the program directory, looked for until it appears (at
// most about ten seconds); none when it does not come.
HWND FindOrStartScheduler(const std::string& directory) {
    if (HWND running = FindScheduler()) return running;
    if (!CallStartProgram((directory + kSchedulerProgram).c_str(), SW_SHOWMAXIMIZED)) return nullptr;
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND started = FindScheduler()) return started;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, 32 ms. The test follows the look, so the window is sought at least once
        // after the start.
        if (GetTickCount() - start >= kSchedulerStartLimit) return nullptr;
        Sleep(kSchedulerLookInterval);
    }
}

}  // namespace

// Both strings are kept by reference and must outlive the dialog; CmScheduler holds them as locals
// around Execute.
SchedulerDialog::SchedulerDialog(TovoWindow& frame, std::string& scanList, std::string& options)
    : TovoDialog(&frame, IDD_SCHEDULER), frame_(frame), scanList_(scanList), options_(options) {}

void SchedulerDialog::SetupWindow() {
    TovoDialog::SetupWindow();
    CheckDlgButton(IDC_ADD_SCAN_JOB, BST_CHECKED);
    CheckDlgButton(IDC_VIEW_JOBS, BST_UNCHECKED);
    const std::string directory = ProgramDirectory();
    SetDlgItemText(IDC_JOB_SCAN_LIST, desk::ShownJobPath(scanList_, directory).c_str());
    SetDlgItemText(IDC_JOB_OPTIONS, desk::ShownJobPath(options_, directory).c_str());
    // CheckDlgButton sends no click notification, so the enabled state of the fields has to be set
    // by hand here.
    ChoiceChanged();
}

// Reads the state of the add button instead of asking which button was clicked, so one handler
// serves both radio buttons and the set-up.
void SchedulerDialog::ChoiceChanged() {
    const bool add = IsDlgButtonChecked(IDC_ADD_SCAN_JOB) == BST_CHECKED;
    for (int id : {IDC_JOB_SCAN_LIST, IDC_JOB_OPTIONS, IDC_BROWSE_SCAN_LIST, IDC_BROWSE_OPTIONS}) {
        if (HWND item = GetDlgItem(id)) ::EnableWindow(item, add);
    }
}

void SchedulerDialog::CmBrowseScanList() {
    std::string path;
    if (!frame_.AskOpenFileName(path, App().GetString(IDS_OPEN_SCAN_LIST), "SCL")) return;
    // CmAccept reads the edit again, so the text set below decides the job, including anything
    // typed over it later.
    scanList_ = path;
    SetDlgItemText(IDC_JOB_SCAN_LIST, desk::ShownJobPath(path, ProgramDirectory()).c_str());
}

void SchedulerDialog::CmBrowseOptions() {
    std::string path;
    if (!frame_.AskOpenFileName(path, App().GetString(IDS_OPEN_OPTIONS), "OPT")) return;
    options_ = path;
    SetDlgItemText(IDC_JOB_OPTIONS, desk::ShownJobPath(path, ProgramDirectory()).c_str());
}

void SchedulerDialog::ShowError(UINT id, const std::string& argument) {
    const std::string format = App().GetString(id);
    char text[kMessageSize];
    // Messages without a placeholder simply ignore the argument, which is why it may be left out;
    // text beyond 1023 characters is cut.
    std::snprintf(text, sizeof text, format.c_str(), argument.c_str());
    const std::string caption = App().GetString(IDS_ERROR);
    App().ShowMessageBox(caption.c_str(), text, kExclamationBox, this, false);
}

std::string SchedulerDialog::ReadPath(int edit) const {
    // Room for 511 characters and the terminator; GetDlgItemTextA cuts longer text to fit.
    std::vector<char> text(kPathMax + 1, 0);
    ::GetDlgItemTextA(GetHandle(), edit, text.data(), int(text.size()));
    return desk::ResolveJobPath(text.data(), ProgramDirectory());
}

void SchedulerDialog::CmAccept() {
    // Viewing needs no files, so both paths are left unchecked and the dialog closes at once.
    if (IsDlgButtonChecked(IDC_VIEW_JOBS) == BST_CHECKED) {
        CloseWindow(kViewJobs);
        return;
    }
    // The options file is checked before the scan list, so the offer to save a missing list comes
    // only once the options path is good. Each refusal returns without closing, leaving the user's
    // text in the edits.
    options_ = ReadPath(IDC_JOB_OPTIONS);
    if (options_.empty()) {
        ShowError(IDS_MISSING_OPTIONS_NAME);
        return;
    }
    if (!FileExists(options_)) {
        ShowError(IDS_CANNOT_OPEN_NAMED_FILE, options_);
        return;
    }
    scanList_ = ReadPath(IDC_JOB_SCAN_LIST);
    if (scanList_.empty()) {
        ShowError(IDS_MISSING_SCAN_LIST_NAME);
        return;
    }
    if (!FileExists(scanList_)) {
        const std::string format = App().GetString(IDS_SAVE_MISSING_SCAN_LIST);
        char text[kMessageSize];
        std::snprintf(text, sizeof text, format.c_str(), scanList_.c_str());
        const std::string caption = App().GetString(IDS_WARNING);
        // Only an explicit Yes saves the list; whatever else the box returns goes back to the open
        // dialog.
        if (App().ShowMessageBox(caption.c_str(), text, kQuestionBox, this, false) != kBoxYes) return;
        // A scan window's targets, whichever child is active; when none can
        // be saved the box says why and the dialog stays.
        if (!frame_.SaveScanWindowList(scanList_, this) || !FileExists(scanList_)) return;
    }
    CloseWindow(kAddScanJob);
}

void SchedulerDialog::CmHelp() {
    CallWinHelp(GetHandle(), frame_.GetHelpFile(), HELP_CONTEXT, kSchedulerHelpContext);
}

// A null control means the command came from no button of the dialog; a control that has one of
// these ids still goes to the base class.
LRESULT SchedulerDialog::EvCommand(UINT id, HWND control, UINT notifyCode) {
    // Enter and Esc end the dialog without a choice.
    if ((id == IDOK || id == IDCANCEL) && !control) {
        CloseWindow(kCancelled);
        return 0;
    }
    return TovoDialog::EvCommand(id, control, notifyCode);
}

bool SchedulerDialog::HandleMessage(const owl::Message& m, LRESULT& result) {
    static constexpr owl::Response table[] = {
        owl::Command<IDC_ADD_SCAN_JOB, &SchedulerDialog::ChoiceChanged>(),
        owl::Command<IDC_VIEW_JOBS, &SchedulerDialog::ChoiceChanged>(),
        owl::Command<IDC_BROWSE_SCAN_LIST, &SchedulerDialog::CmBrowseScanList>(),
        owl::Command<IDC_BROWSE_OPTIONS, &SchedulerDialog::CmBrowseOptions>(),
        owl::Command<IDC_OK_BUTTON, &SchedulerDialog::CmAccept>(),
        owl::Command<IDC_CANCEL_BUTTON, &SchedulerDialog::CmCancel>(),
        owl::Command<IDC_HELP_BUTTON, &SchedulerDialog::CmHelp>(),
    };
    // The base class gets only the messages that the table did not take.
    return owl::Dispatch(*this, table, m, result) || TovoDialog::HandleMessage(m, result);
}

// ---------------------------------------------------------------- command

void TovoWindow::CmScheduler() {
    const std::string directory = app_.GetProgramDirectory();
    std::string options = directory + desk::kScheduleOptionsName;
    std::string scanList = directory + desk::kScheduleListName;

    // An existing file keeps the user's settings; presets are written only when there is none.
    // This happens before the dialog opens, so the file stays even if the user then cancels.
    if (!FileExists(options)) {
        HANDLE file = CreateFileReadWrite(options.c_str());
        if (file == INVALID_HANDLE_VALUE) {
            ShowErrorId(IDS_CANNOT_CREATE_FILE);
            return;
        }
        OptionsRecord preset;
        desk::MakeScheduledScanOptions(preset, directory.c_str(), GetProfileIntA("intl", "iDate", kIDateMissing));
        WriteOptionsFile(file, preset);
        CloseFileHandle(file);
    }

    SchedulerDialog dialog(*this, scanList, options);
    const int choice = dialog.Execute();
    // The modal dialog dispatches other messages while it is up, so the frame is checked before it
    // is used again.
    if (!Alive()) return;
    if (choice != SchedulerDialog::kAddScanJob && choice != SchedulerDialog::kViewJobs) return;

    if (choice == SchedulerDialog::kAddScanJob) {
        HANDLE file = OpenFileRead(options.c_str());
        OptionsRecord record;
        // Filled with defaults first, so the record holds defined values before the read.
        SetDefaultOptions(record, directory.c_str(), GetProfileIntA("intl", "iDate", kIDateMissing));
        const bool read = file != INVALID_HANDLE_VALUE && ReadOptionsFile(file, record) == OptionsFileStatus::kOk;
        if (file != INVALID_HANDLE_VALUE) CloseFileHandle(file);
        if (!read) {
            ShowErrorId(IDS_NOT_OPTIONS_FILE);
            return;
        }
        // The request passes the file's path and not this record, so a filled-in report directory
        // has to be written back to reach the job. If the file cannot be reopened, the hand-off
        // still goes on.
        if (desk::FillEmptyReportDirectory(record, directory.c_str())) {
            HANDLE again = CreateFileReadWrite(options.c_str());
            if (again != INVALID_HANDLE_VALUE) {
                WriteOptionsFile(again, record);
                CloseFileHandle(again);
            }
        }
        std::string request;
        if (!desk::MakeScanJobRequest(app_.GetProgramPath(), scanList, options, request)) {
            ShowErrorId(IDS_BAD_JOB_PATH);
            return;
        }
        // The request names only files that are there.
        if (!FileExists(scanList)) {
            ShowErrorId(IDS_CANNOT_OPEN_NAMED_FILE, scanList.c_str());
            return;
        }
        const std::string section = Text(IDS_SCHEDULER_TITLE);
        // Stored before the wake message, so the request is already waiting when the scheduler is
        // told to look.
        WritePrivateProfileStringA(section.c_str(), desk::kScanJobRequestKey, request.c_str(), app_.GetSettingsFile());
    }

    HWND scheduler = FindOrStartScheduler(directory);
    if (!Alive()) return;
    // SendMessageA returns only after the scheduler has handled the wake. A view choice comes here
    // too, with no request written.
    if (scheduler) {
        ::SendMessageA(scheduler, SchedulerWakeMessage, 0, kSchedulerWakeParameter);
    } else {
        ShowErrorId(IDS_CANNOT_RUN_SCHEDULER);
    }
}

}  // namespace av
