// TPagesDlg: construction, start, message dispatch, menus, page switching,
// the close decision and the shutdown. The pages, the tray and the printing
// live in their own files.
#include "pages_dlg.h"

#include <shellapi.h>

#include "end_form.h"
#include "job_runner.h"
#include "kept_minute.h"
#include "resource_ids.h"
#include "write_notices.h"

namespace av::sched {

namespace {

constexpr int kClientWidth = 680;
constexpr int kClientHeight = 400;
constexpr unsigned kFirstTickMs = 1000;
constexpr unsigned kMsPerSecond = 1000;
constexpr unsigned kSecondsPerMinute = 60;
// How long a second copy looks for the first copy's window, which may be
// in the making when both were started together.
constexpr DWORD kFirstCopyWaitMs = 10000;
constexpr DWORD kFirstCopyPollMs = 50;

struct ColumnSpec {
    const char* caption;
    int width;
};
constexpr ColumnSpec kColumns[] = {{"Description", 260}, {"Frequency", 65}, {"Date", 70},
                                   {"Time", 60},         {"Program", 110},  {"Parameters", 100}};

void WakeFirstCopy() {
    for (DWORD waited = 0; waited <= kFirstCopyWaitMs; waited += kFirstCopyPollMs) {
        if (HWND first = FindWindowA(kSchedulerWindowClass, nullptr)) {
            PostMessageA(first, kSchedulerWakeMessage, 0, kWakeRestore);
            return;
        }
        Sleep(kFirstCopyPollMs);
    }
}

}  // namespace

TPagesDlg::TPagesDlg(SchedulerSystem system) : system_(std::move(system)) {
    avIni_ = system_.programDir + kAvIniName;
    jobs_ = std::make_unique<JobList>(*system_.profiles, options_.dataFileName);
    handedOver_ = MakeDefaultJob(system_.clock->Now());
}

TPagesDlg::~TPagesDlg() {
    RemoveTrayIcon();
    timer_.SetEnabled(false);
    if (images_) ImageList_Destroy(images_);
    if (logFont_) DeleteObject(logFont_);
    if (mutex_) CloseHandle(mutex_);
}

bool TPagesDlg::Construct() {
    if (!ClaimSingleInstance()) {
        secondCopy_ = true;
        vcl::Application::Instance().Terminate();
        WakeFirstCopy();
        return true;
    }
    icon_ = LoadIconA(GetModuleHandleA(nullptr), kMainIconName);
    if (!icon_) icon_ = LoadIcon(nullptr, IDI_APPLICATION);
    vcl::FormLayout layout;
    layout.caption = kSchedulerTitle;
    layout.className = kSchedulerWindowClass;
    layout.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    layout.clientWidth = kClientWidth;
    layout.clientHeight = kClientHeight;
    layout.icon = icon_;
    layout.menu = vcl::BuildMainMenu({
        {"&File", {{"&Print", kCmPrint}, {"Printer &Setup", kCmPrinterSetup}, {"-", 0}, {"E&xit\tAlt+X", kCmExit}}},
        {"&Utilities",
         {{"&Minimize", kCmMinimize}, {"&Enable all jobs", kCmEnableAll}, {"&Disable all jobs", kCmDisableAll},
          {"&Terminate", kCmTerminate}}},
        {"&Help", {{"&Help", kCmHelp}, {"&About", kCmAbout}}},
    });
    if (!Create(layout)) return false;
    timer_ = vcl::Timer(Handle(), kTickTimerId);
    aliveTimer_ = vcl::Timer(Handle(), kAliveTimerId);
    FormCreate();
    CenterOnScreen();
    // The start-up follows the first activation, which can come late (it
    // comes through the window system): the window also asks for it itself,
    // once its message loop runs.
    PostMessageA(Handle(), kStartUpMessage, 0, 0);
    return true;
}

// Creating the mutex is the test: of two copies started together exactly
// one creates it. A mutex that exists but cannot be opened (made by a
// copy of another user) counts as existing; any other failure lets the
// program run without the protection.
bool TPagesDlg::ClaimSingleInstance() {
    SetLastError(ERROR_SUCCESS);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kSchedulerMutex);
    DWORD error = GetLastError();
    if (mutex && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    if (!mutex && error == ERROR_ACCESS_DENIED) return false;
    mutex_ = mutex;
    return true;
}

void TPagesDlg::FormCreate() {
    vcl::Application& app = vcl::Application::Instance();
    app.SetTitle(kSchedulerTitle);
    app.OnActivate = [this] { SelectJobRow(SelectedJobIndex()); };
    app.OnMinimize = [this] { NotifyEventIcon(); };
    app.OnRestore = [this] { SetForegroundWindow(Handle()); };

    mainPage_.Create(Handle(), kMainPage, vcl::Bounds{4, 4, kClientWidth - 8, 352},
                     {"Jobs", "Edit selected job", "Options", "View Log"});
    mainPage_.OnChanging = [this] { return MainPageChanging(); };
    mainPage_.OnChange = [this] { MainPageChange(); };
    buttonHints_.Create(Handle());
    editHints_.Create(Handle());
    optionHints_.Create(Handle());
    alwaysHints_.Create(Handle());
    MakeJobsPage();
    MakeEditPage();
    MakeOptionsPage();
    MakeLogPage();
    MakeJobButtons();

    // The tray menu: a copy of the Utilities menu.
    popupMenu_.SetItems({{"&Minimize", kPopupMinimize},
                         {"&Enable all jobs", kPopupEnableAll},
                         {"&Disable all jobs", kPopupDisableAll},
                         {"&Terminate", kPopupTerminate}});

    // The desktop scanner finds the window by this title.
    system_.profiles->WriteString(nullptr, kWinIniSection, "SchedulerTitle", kSchedulerTitle);
}

void TPagesDlg::FormActivate() { StartUpScheduler(); }

void TPagesDlg::StartUpScheduler() {
    if (startUp_ != StartUp::kNotYet || secondCopy_) return;
    startUp_ = StartUp::kMaking;
    MinimiseApplication();
    mainPage_.SetActivePage(kJobsPage);
    ShowGroupSpeed(true);
    DragAcceptFiles(Handle(), TRUE);
    options_ = LoadOptions(*system_.profiles, avIni_.c_str());
    OptionsToControls();
    ApplyOptions(true);
    SelectJobRow(0);
    // The minute an earlier run checked last: a restart within it does not
    // run its jobs again.
    LogRunsLeftByAnEndedRun();
    ClockReading kept;
    if (ReadKeptMinute(*system_.profiles, jobs_->JobFile(), kept)) {
        LogJobsMissedByAnEndedRun(kept);
        checkedMinutes_.Seed(kept);
    }
    timer_.SetInterval(kFirstTickMs);
    timer_.SetEnabled(true);
    startUp_ = StartUp::kDone;
    // A scan job handed over while the scheduler was starting (the desktop
    // scanner wakes it as soon as its window exists) is taken up now, so
    // the start-up's minimising cannot send it away.
    if (wakeWaiting_) {
        wakeWaiting_ = false;
        EvSchedulerWake(kWakeRestore);
    }
}

void TPagesDlg::MinimiseApplication() { vcl::Application::Instance().Minimize(); }

HWND TPagesDlg::Control(int id) const {
    if (HWND w = GetDlgItem(Handle(), id)) return w;
    for (int i = 0; i < mainPage_.PageCount(); ++i)
        if (HWND w = GetDlgItem(mainPage_.Page(i), id)) return w;
    return nullptr;
}

void TPagesDlg::ShowGroupSpeed(bool visible) {
    for (HWND button : groupSpeed_) vcl::SetVisible(button, visible);
}

void TPagesDlg::MakeJobButtons() {
    struct ButtonSpec {
        int id;
        const char* caption;
        const char* hint;
    } buttons[] = {
        {kNewBut, "&New", "Add new job to list"},
        {kDelBut, "&Delete", "Delete the selected job"},
        {kSelectBut, "&Run", "Run the selected job"},
        {kEnableBut, "E&nable", "Enable or Disable the selected job"},
        {kEnableAllBut, "Enable &all", "Enable or Disable all jobs in list"},
        {kExitBut, "E&xit", "Exit from program or minimize it"},
    };
    int x = 8;
    for (const ButtonSpec& b : buttons) {
        HWND w = vcl::MakeButton(Handle(), b.id, b.caption, vcl::Bounds{x, 362, 100, 28});
        buttonHints_.Add(w, b.hint);
        groupSpeed_.push_back(w);
        x += 112;
    }
}

void TPagesDlg::MakeJobsPage() {
    HWND page = mainPage_.Page(kJobsPage);
    RECT r;
    GetClientRect(page, &r);
    eventsList_.Create(page, kEventsList, vcl::Bounds{4, 4, r.right - 8, r.bottom - 8});
    images_ = ImageList_LoadImageA(GetModuleHandleA(nullptr), kJobImagesName, 16, 0, RGB(255, 0, 255), IMAGE_BITMAP,
                                   LR_CREATEDIBSECTION);
    if (images_) eventsList_.SetSmallImages(images_);
    for (const ColumnSpec& c : kColumns) eventsList_.AddColumn(c.caption, c.width);
}

void TPagesDlg::MakeLogPage() {
    HWND page = mainPage_.Page(kLogPage);
    RECT r;
    GetClientRect(page, &r);
    HWND memo = vcl::MakeEdit(page, kMemoLog, vcl::Bounds{4, 4, r.right - 8, r.bottom - 8}, 0, true);
    // The log is laid out in columns (its header box, the hyphen lines): a
    // font whose letters are all as wide keeps them in line.
    LOGFONTA face = {};
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof face, &face);
    face.lfWidth = 0;
    face.lfWeight = FW_NORMAL;
    face.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpynA(face.lfFaceName, "Courier New", LF_FACESIZE);
    logFont_ = CreateFontIndirectA(&face);
    if (memo && logFont_) SendMessageA(memo, WM_SETFONT, reinterpret_cast<WPARAM>(logFont_), FALSE);
}

bool TPagesDlg::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (message) {
    case WM_DROPFILES: {
        HDROP drop = reinterpret_cast<HDROP>(wParam);
        char path[kJobTextMax + 1] = {};
        if (DragQueryFileA(drop, 0, path, sizeof path)) EvDropFiles(path);
        DragFinish(drop);
        return true;
    }
    case kSchedulerWakeMessage: EvSchedulerWake(lParam); return true;
    case kStartUpMessage: StartUpScheduler(); return true;
    case kPickUpMessage: PickUpAfterAsking(); return true;
    case kHeldWakeMessage: TakeUpHeldWake(); return true;
    case WM_SIZE:
        // Without a tray the minimised window comes back from the taskbar:
        // it is no longer minimised, so closing it asks again.
        if (wParam == SIZE_RESTORED && minimised_ && !trayShown_) minimised_ = false;
        return false;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            MinimiseApplication();
            return true;
        }
        return false;
    case WM_CONTEXTMENU: {
        popupMenu_.ReplaceItem(0, {minimised_ ? "&Maximize" : "&Minimize", kPopupMinimize});
        popupMenu_.Show(Handle(), short(LOWORD(lParam)), short(HIWORD(lParam)));
        return true;
    }
    default: return false;
    }
}

void TPagesDlg::OnTimer(UINT_PTR id) {
    if (id == timer_.Id()) CheckDueJobs();
    if (id == aliveTimer_.Id()) NoteAliveWhileHeld();
}

namespace {

// Milliseconds from the reading to just after the next full minute.
unsigned ToNextMinute(const ClockReading& now) {
    unsigned seconds = now.second >= 0 && now.second < int(kSecondsPerMinute) ? unsigned(now.second) : 0;
    return (kSecondsPerMinute - seconds) * kMsPerSecond;
}

}  // namespace

void TPagesDlg::NoteAliveWhileHeld() {
    const ClockReading now = system_.clock->Now();
    if (WriteAliveMinute(*system_.profiles, jobs_->JobFile(), now)) aliveNoted_ = true;
    aliveTimer_.SetInterval(ToNextMinute(now));
}

void TPagesDlg::LogJobsMissedByAnEndedRun(ClockReading& kept) {
    ClockReading alive;
    if (!ReadAliveMinute(*system_.profiles, jobs_->JobFile(), alive) || MinuteNumber(alive) <= MinuteNumber(kept))
        return;
    for (const DueRun& run : DueAfter(*jobs_, kept, alive))
        if (!LogMissedJob(jobs_->Job(run.index), run.due, options_, *system_.files, *system_.clock)) NoteLogFailure();
    // Logged once: the minutes up to it count as checked.
    kept = alive;
    if (WriteKeptMinute(*system_.profiles, jobs_->JobFile(), alive))
        ForgetAliveMinute(*system_.profiles, jobs_->JobFile());
}

void TPagesDlg::CheckDueJobs() {
    timer_.SetEnabled(false);
    ClockReading now = system_.clock->Now();
    // A minute already checked (the clock set back, a tick come early, a
    // restart within it) is not checked again; minutes that no tick looked
    // at are: their jobs run late, or are logged as missed after a long gap.
    // Copies of the jobs are taken before the first runs: a job's message
    // box lets the user change the list meanwhile.
    const MinuteTick tick = checkedMinutes_.Admit(now);
    const TickPlan plan = PlanTick(*jobs_, tick, now);
    struct LateRun {
        JobRecord job;
        ClockReading due;
    };
    std::vector<LateRun> missed, late;
    std::vector<JobRecord> due;
    for (const DueRun& run : plan.missed) missed.push_back({jobs_->Job(run.index), run.due});
    for (const DueRun& run : plan.late) late.push_back({jobs_->Job(run.index), run.due});
    for (int index : plan.now) due.push_back(jobs_->Job(index));
    // Kept before the first job of the minute runs: a restart within the
    // minute, even one that ends the program during the run, does not run
    // its jobs again. A file that cannot be written only loses that. The
    // first tick after a held one writes it too: the minutes the held tick
    // noted as alive are now checked (their jobs run late or logged).
    if (plan.Runs() || (aliveNoted_ && tick.checkNow)) {
        if (WriteKeptMinute(*system_.profiles, jobs_->JobFile(), now)) aliveNoted_ = false;
    }
    // A job's message box can hold the tick for long: meanwhile the minutes
    // the scheduler is still alive are noted, so that an end before the
    // next tick (procstop ends it outright) leaves its due jobs to be logged
    // as missed at the next start.
    if (plan.Runs()) {
        aliveTimer_.SetInterval(ToNextMinute(now));
        aliveTimer_.SetEnabled(true);
    }
    for (const LateRun& run : missed)
        if (!LogMissedJob(run.job, run.due, options_, *system_.files, *system_.clock)) NoteLogFailure();
    tickRuns_.clear();
    for (const DueRun& run : plan.late) tickRuns_.push_back(run);
    for (int index : plan.now) tickRuns_.push_back({index, now});
    tickRunAt_ = 0;
    for (const LateRun& run : late) {
        RunJob(run.job, &run.due);
        ++tickRunAt_;
    }
    for (const JobRecord& job : due) {
        RunJob(job);
        ++tickRunAt_;
    }
    tickRuns_.clear();
    aliveTimer_.SetEnabled(false);
    timer_.SetInterval(ToNextMinute(now));
    timer_.SetEnabled(true);
}

void TPagesDlg::RunJob(JobRecord job, const ClockReading* lateDue) {
    RunResult result = av::sched::RunJob(job, options_, heldTickActions_, *system_.files, *system_.clock, lateDue);
    if (result.logFailed) NoteLogFailure();
}

void TPagesDlg::HeldTickActions::Beep(unsigned frequencyHz, unsigned durationMs) {
    window_.system_.actions->Beep(frequencyHz, durationMs);
}

bool TPagesDlg::HeldTickActions::StartProgram(const std::string& commandLine, int showCommand) {
    return window_.system_.actions->StartProgram(commandLine, showCommand);
}

int TPagesDlg::HeldTickActions::ShowMessage(const std::string& text, unsigned style) {
    // Only the box that holds the tick: one of a job run from the Jobs page
    // meanwhile leaves the list to it.
    const bool noted = !window_.pendingNoted_ && window_.NotePendingRuns();
    if (noted) window_.pendingNoted_ = true;
    const int result = window_.system_.actions->ShowMessage(text, style);
    if (noted) {
        window_.pendingNoted_ = false;
        ForgetPendingRuns(*window_.system_.profiles, window_.jobs_->JobFile());
    }
    return result;
}

bool TPagesDlg::NotePendingRuns() {
    if (tickRunAt_ + 1 >= tickRuns_.size()) return false;
    const std::vector<DueRun> left(tickRuns_.begin() + long(tickRunAt_ + 1), tickRuns_.end());
    return WritePendingRuns(*system_.profiles, jobs_->JobFile(), left);
}

void TPagesDlg::LogRunsLeftByAnEndedRun() {
    const std::vector<DueRun> left = ReadPendingRuns(*system_.profiles, jobs_->JobFile());
    if (left.empty()) return;
    for (const DueRun& run : left)
        if (run.index < jobs_->Count() &&
            !LogMissedJob(jobs_->Job(run.index), run.due, options_, *system_.files, *system_.clock))
            NoteLogFailure();
    ForgetPendingRuns(*system_.profiles, jobs_->JobFile());
}

void TPagesDlg::NoteLogFailure() {
    if (logNoticeShown_ || options_.disableMessages) return;
    logNoticeShown_ = true;
    ShowWarning(LogWriteFailureText(options_.logFileName).c_str());
}

void TPagesDlg::OnCommand(int id, int code, HWND control) {
    switch (id) {
    case kCmPrint: PrintClick(); return;
    case kCmPrinterSetup: system_.printer->Setup(Handle()); return;
    case kCmExit:
    case kExitBut: Close(); return;
    case kCmMinimize:
    case kPopupMinimize: MiniMaximizeClick(); return;
    case kCmEnableAll:
    case kPopupEnableAll: SetJobsEnabled(0, jobs_->Count(), EnableHow::kEnable); return;
    case kCmDisableAll:
    case kPopupDisableAll: SetJobsEnabled(0, jobs_->Count(), EnableHow::kDisable); return;
    case kCmTerminate:
    case kPopupTerminate: ShutDownScheduler(); return;
    case kCmHelp: HelpClick(); return;
    case kCmAbout: AboutClick(); return;
    case kNewBut: NewButClick(); return;
    case kDelBut: DelButClick(); return;
    case kSelectBut: SelectButClick(); return;
    case kEnableBut: EnableButClick(); return;
    case kEnableAllBut: EnableAllButClick(); return;
    default: break;
    }
    if (id >= kComboBoxFreq && id <= kButtonUndo) {
        EditorCommand(id, code, control);
        return;
    }
    if (id >= kOptDateType && id <= kSpeedButtonStartup) OptionsCommand(id, code, control);
}

LRESULT TPagesDlg::OnNotify(NMHDR* header) {
    LRESULT result = 0;
    if (mainPage_.HandleNotify(header, result)) return result;
    if (header->hwndFrom == eventsList_.Handle()) {
        if (header->code == UINT(NM_DBLCLK)) SelectButClick();
        if (header->code == UINT(LVN_KEYDOWN)) {
            switch (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey) {
            case VK_INSERT: NewButClick(); break;
            case VK_DELETE: DelButClick(); break;
            case VK_ESCAPE: Close(); break;
            default: break;
            }
        }
        return 0;
    }
    if (header->code == UINT(UDN_DELTAPOS)) {
        auto* change = reinterpret_cast<NMUPDOWN*>(header);
        UpDownClick(int(header->idFrom), change->iDelta);
        return TRUE;  // the field is set here, not by the control
    }
    return 0;
}

void TPagesDlg::AppActivate() {
    if (vcl::Application::Instance().OnActivate) vcl::Application::Instance().OnActivate();
}

// --- page switching ---

bool TPagesDlg::CanLeavePage() {
    // The question, and the save with its messages: a hand-off meanwhile
    // waits until the page change is made or refused.
    WakeHold hold(*this);
    bool differs = false;
    int page = mainPage_.ActivePage();
    if (page == kEditPage) {
        JobRecord stored = jobs_->Current() >= 0 ? jobs_->Job(jobs_->Current()) : MakeDefaultJob(system_.clock->Now());
        differs = JobsDiffer(ReadJobFromEditor(), stored);
    } else if (page == kOptionsPage) {
        differs = OptionsDiffer(ControlsToOptions(), options_);
    }
    if (!differs) return true;
    switch (AskYesNoCancel("Save last changes ?")) {
    case kAnswerYes: return page == kEditPage ? SaveEditedJob() : SaveOptions();
    case kAnswerNo: return true;
    default: return false;
    }
}

bool TPagesDlg::MainPageChanging() {
    if (!CanLeavePage()) return false;
    if (mainPage_.ActivePage() == kJobsPage) {
        if (jobs_->Count() > 0) {
            SelectJobRow(SelectCurrentJob());
        } else {
            newJob_ = true;
            jobs_->SetCurrent(-1);
        }
    }
    return true;
}

void TPagesDlg::MainPageChange() {
    ShowGroupSpeed(false);
    switch (mainPage_.ActivePage()) {
    case kJobsPage:
        if (jobs_->Current() >= 0) SelectJobRow(jobs_->Current());
        newJob_ = false;
        ShowGroupSpeed(true);
        break;
    case kEditPage: {
        JobRecord job = jobs_->Current() >= 0 ? jobs_->Job(jobs_->Current()) : MakeDefaultJob(system_.clock->Now());
        ShowJobInEditor(job);
        SetEditorMode(job.mode);
        SetFocus(Control(IsMessageJob(job) ? kEditProg : kEditDesc));
        NoteEditorFilled();
        break;
    }
    case kOptionsPage:
        OptionsToControls();
        SetFocus(Control(kEditData));
        break;
    case kLogPage: {
        std::string text;
        HWND memo = Control(kMemoLog);
        vcl::SetText(memo, "");
        if (system_.files->Exists(options_.logFileName) &&
            system_.files->ReadTail(options_.logFileName, kLogViewMax, text))
            vcl::SetText(memo, text);
        break;
    }
    default: break;
    }
}

void TPagesDlg::ShowPage(Page page) {
    if (mainPage_.ActivePage() == page) return;
    if (!MainPageChanging()) return;
    mainPage_.SetActivePage(page);
    MainPageChange();
}

// --- close decision and shutdown ---

bool TPagesDlg::FormCloseQuery() {
    // The end dialog and what its answer asks: a hand-off meanwhile waits
    // for the decision, and stays in "AV.INI" when the scheduler ends.
    WakeHold hold(*this);
    if (minimised_ || system_.profiles->GetString(nullptr, kWinIniSection, "SchedulerClose", "0", 8) == "1") {
        ShutDownScheduler();
        return true;
    }
    bool wasInTray = trayShown_;
    if (trayShown_) RestoreFromTray();
    int noted = SelectedJobIndex();
    int choice = kEndMinimize;
    EndDialogChoice(choice);
    switch (choice) {
    case kEndMinimize: MinimiseApplication(); return false;
    case kEndTerminate:
        if (!CanLeavePage()) return false;
        ShutDownScheduler();
        return true;
    default:
        if (wasInTray) MinimiseApplication();
        SelectJobRow(noted);
        return false;
    }
}

bool TPagesDlg::EndDialogChoice(int& choice) {
    TFormEnd end(options_.showHints);
    if (!end.Construct(Handle())) return false;
    end.ShowModal(Handle());
    choice = end.Choice();
    return true;
}

void TPagesDlg::ShutDownScheduler() {
    ended_ = true;
    RemoveTrayIcon();
    if (mutex_) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
        mutex_ = nullptr;
    }
    if (!secondCopy_) {
        system_.profiles->WriteString(nullptr, kWinIniSection, "SchedulerTitle", nullptr);
        system_.profiles->WriteString(nullptr, kWinIniSection, "SchedulerClose", nullptr);
    }
    timer_.SetEnabled(false);
    vcl::Application::Instance().Terminate();
}

void TPagesDlg::ShowError(const char* text) {
    WakeHold hold(*this);
    system_.prompts->Error(text);
}

void TPagesDlg::ShowWarning(const char* text) {
    WakeHold hold(*this);
    system_.prompts->Warning(text);
}

bool TPagesDlg::AskYesNo(const char* text) {
    WakeHold hold(*this);
    return system_.prompts->AskYesNo(text);
}

int TPagesDlg::AskYesNoCancel(const char* text) {
    WakeHold hold(*this);
    return system_.prompts->AskYesNoCancel(text);
}

bool TPagesDlg::ChooseFile(const char* filter, const char* title, std::string& path) {
    WakeHold hold(*this);
    return vcl::ExecuteOpenDialog(Handle(), filter, title, path);
}

}  // namespace av::sched
