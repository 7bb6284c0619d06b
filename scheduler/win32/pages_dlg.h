// TPagesDlg, the scheduler's main window: four pages (Jobs, Edit selected
// job, Options, View Log), the job buttons, the menus, the minute timer, the
// tray icon, the wake message and the close decision.
//
// The window owns the job list (mirrored in the job file) and the options in
// force. Every job operation keeps row i of the Jobs list equal to job i.
// The program makes one object (taskplan_main.cpp); tests make one with
// fake system services and drive it through its handlers.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "controls.h"
#include "dialogs.h"
#include "due_check.h"
#include "editor_fields.h"
#include "form.h"
#include "job_list.h"
#include "list_view.h"
#include "menu.h"
#include "options.h"
#include "page_control.h"
#include "scheduler_system.h"
#include "timer.h"

namespace av::sched {

// `SchedulerWakeMessage`: the tray icon's callback and the wake-up call of
// a second copy and of the desktop scanner.
inline constexpr UINT kSchedulerWakeMessage = 0x590;
inline constexpr LPARAM kWakeRestore = WM_LBUTTONDBLCLK;  // 515
inline constexpr LPARAM kWakeMenu = WM_RBUTTONDOWN;       // 516
inline constexpr const char* kSchedulerMutex = "MuTeX ZoRv ScHeDuLeR";
// The main window's own class: a second copy and the desktop scanner find
// the scheduler by it (its title is shared by its message boxes and forms).
inline constexpr const char* kSchedulerWindowClass = "ZorvSchedulerWindowClass";
inline constexpr const char* kWinIniSection = "AV";
// Messages the window posts itself: the start-up (when the first activation
// has not come first), and the pick-up of a handed-over scan job that waits
// for the user's answer to "Save last changes ?".
inline constexpr UINT kStartUpMessage = WM_APP + 1;
inline constexpr UINT kPickUpMessage = WM_APP + 2;
// A hand-off held back while one of the scheduler's own questions or
// dialogs was open, taken up once the last of them has closed.
inline constexpr UINT kHeldWakeMessage = WM_APP + 3;
inline constexpr const char* kAvIniName = "AV.INI";
// The minute timer, and the timer that notes, once a minute, that the
// scheduler still runs while a job's message box holds the minute timer.
inline constexpr UINT_PTR kTickTimerId = 1;
inline constexpr UINT_PTR kAliveTimerId = 2;

// Bytes of the log file the View Log page shows: the end of a larger file.
inline constexpr size_t kLogViewMax = 4u << 20;

enum Page : int { kJobsPage = 0, kEditPage = 1, kOptionsPage = 2, kLogPage = 3 };

// Command ids of the menus, the job buttons and the pages' controls.
enum : int {
    kCmPrint = 101, kCmPrinterSetup, kCmExit, kCmMinimize, kCmEnableAll, kCmDisableAll, kCmTerminate, kCmHelp,
    kCmAbout,
    kPopupMinimize = 121, kPopupEnableAll, kPopupDisableAll, kPopupTerminate,
    kNewBut = 141, kDelBut, kSelectBut, kEnableBut, kEnableAllBut, kExitBut,
    kMainPage = 160, kEventsList, kMemoLog,
    kComboBoxFreq = 201, kEditEvery, kUpDown1, kEditDay, kUpDownDay, kEditMon, kUpDownMon, kEditYear, kUpDownYear,
    kEditHour, kUpDownHour, kEditMin, kUpDownMin, kAmPm, kRadioButProg, kRadioButMess, kEditProg, kButtonProg,
    kEditParam, kEditDesc, kComboBoxRun, kCheckBoxAudible, kSaveButEvent, kButtonUndo,
    kOptDateType = 301, kOptTimeType, kCheckBoxAsk, kCheckBoxHints, kCheckBoxDisableMessages, kCheckBoxWriteLog,
    kEditData, kSpeedButtonDir, kEditLog, kSpeedButtonLog, kEditAlarm, kUpDownAlarm, kSpeedButtonClear,
    kUndoOptBut, kSaveOptBut, kSpeedButtonDesktop, kSpeedButtonStartup,
};

class TPagesDlg : public vcl::Form, public JobListUi {
public:
    explicit TPagesDlg(SchedulerSystem system);
    ~TPagesDlg() override;

    // The single-instance check, made before any window: a second copy
    // makes no window, wakes the first and ends (the quit message is
    // posted). Otherwise the window. False when the window could not be
    // made.
    bool Construct();
    bool IsSecondCopy() const { return secondCopy_; }

    // --- state, for the program and the tests ---
    JobList& Jobs() { return *jobs_; }
    const SchedulerOptions& Options() const { return options_; }
    vcl::ListView& EventsList() { return eventsList_; }
    vcl::PageControl& MainPage() { return mainPage_; }
    vcl::Timer& TimerEvent() { return timer_; }
    bool NewJob() const { return newJob_; }
    bool Minimised() const { return minimised_; }
    bool TrayIconShown() const { return trayShown_; }
    bool EditorHoldsHandedOverJob() const { return handedOverMarker_; }
    // The start-up has been made (options, jobs, timer); a wake that came
    // before it waits for it.
    bool StartedUp() const { return startUp_ == StartUp::kDone; }
    bool WakeWaiting() const { return wakeWaiting_; }
    // A hand-off came while a question or dialog of the scheduler was open;
    // it waits in "AV.INI" until the last of them has closed.
    bool WakeHeld() const { return wakeHeld_; }
    HWND Control(int id) const;
    const std::string& AvIni() const { return avIni_; }

    // --- life cycle ---
    // The first activation makes the start-up, unless the window's own
    // start-up message came first (activation can come late).
    void FormActivate() override;
    // Minimises the window, loads the options and the jobs, starts the
    // timer; then takes up a wake that came before. Made once.
    void StartUpScheduler();
    void ShutDownScheduler();

    // --- minute timer (job run) ---
    void CheckDueJobs();
    // A copy: a job's message box lets the list change. `lateDue`: the
    // minute a job run late was due.
    void RunJob(JobRecord job, const ClockReading* lateDue = nullptr);

    // --- Jobs page ---
    void AddJobRow(const JobRecord& job);
    void ShowJobRow(int index, const JobRecord& job);
    void RemoveJobRow(int index);
    int SelectedJobIndex() const;
    void SelectJobRow(int index);
    int SelectCurrentJob();
    void LoadJobFile();
    void DeleteJob(int index);
    void SetJobsEnabled(int first, int last, EnableHow how);
    void NewButClick();
    void DelButClick();
    void SelectButClick();
    void EnableButClick();
    void EnableAllButClick();

    // --- page switching ---
    bool CanLeavePage();
    bool MainPageChanging();
    void MainPageChange();
    void ShowPage(Page page);  // as the user choosing a tab (with both events)

    // --- Edit selected job page ---
    void ShowJobInEditor(const JobRecord& job);
    JobRecord ReadJobFromEditor() const;
    void SetEditorMode(int mode);
    bool SaveEditedJob();
    void SaveButEventClick();
    void ButtonUndoClick();
    void EvDropFiles(const std::string& path);
    void NumberFieldExit(int id);
    void UpDownClick(int id, int delta);

    // --- Options page ---
    void OptionsToControls();
    SchedulerOptions ControlsToOptions() const;
    bool SaveOptions();
    void ApplyOptions(bool reload);

    // --- tray and wake ---
    void NotifyEventIcon();
    void RestoreFromTray();
    void MiniMaximizeClick();
    void EvSchedulerWake(LPARAM lParam);
    // The editor or the Options page changed since they were last filled
    // (or saved).
    bool HasUnsavedChanges() const;

    // While one of the scheduler's own questions, message boxes or dialogs
    // is open, its answer can still change the page or the editor: a wake
    // then leaves the request in "AV.INI" and is taken up when the last of
    // them has closed (unless the answer ended the scheduler). A job's
    // reminder box is no such window.
    class WakeHold {
    public:
        explicit WakeHold(TPagesDlg& window) : window_(window) { ++window_.wakeHolds_; }
        ~WakeHold();
        WakeHold(const WakeHold&) = delete;
        WakeHold& operator=(const WakeHold&) = delete;

    private:
        TPagesDlg& window_;
    };

    // --- shortcuts ---
    std::string GetShortcutName();
    void ShortcutButtonClick(bool desktop);

    // JobListUi
    void ShowError(const char* text) override;

protected:
    bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnCommand(int id, int code, HWND control) override;
    LRESULT OnNotify(NMHDR* header) override;
    void OnTimer(UINT_PTR id) override;
    bool FormCloseQuery() override;
    void AppActivate() override;

private:
    void FormCreate();
    void EditorCommand(int id, int code, HWND control);
    void OptionsCommand(int id, int code, HWND control);
    void MakeJobsPage();
    void MakeEditPage();
    void MakeOptionsPage();
    void MakeLogPage();
    void MakeJobButtons();
    void ApplyHints();
    void ShowGroupSpeed(bool visible);
    void PlaceDateFields();
    void RedrawDateTimeColumns();
    void RemoveTrayIcon();
    BOOL NotifyIcon(DWORD message, NOTIFYICONDATAA* data);
    void MinimiseApplication();
    void PickUpScanJob();
    void PickUpAfterAsking();
    void TakeUpHeldWake();
    // The scheduler's own boxes and dialogs, each holding hand-offs back.
    bool AskYesNo(const char* text);
    int AskYesNoCancel(const char* text);
    void ShowWarning(const char* text);
    bool ChooseFile(const char* filter, const char* title, std::string& path);
    // Remembers what the editor shows as filled, for HasUnsavedChanges.
    void NoteEditorFilled();
    void NoteLogFailure();
    // While a tick is held: the minute the scheduler is still alive.
    void NoteAliveWhileHeld();
    // At start-up: the jobs due while an earlier run's tick was held, up to
    // the minute it was last alive, are logged as missed.
    void LogJobsMissedByAnEndedRun(ClockReading& kept);
    // At start-up: the runs an earlier run's held tick had still to make.
    void LogRunsLeftByAnEndedRun();
    // Before a job's box can hold the tick: the tick's runs still to come.
    bool NotePendingRuns();
    bool ClaimSingleInstance();
    void PrintClick();
    void HelpClick();
    void AboutClick();
    bool EndDialogChoice(int& choice);
    std::string ShortcutCaption(bool desktop);
    void EnableScanJobLock(bool locked);
    void AllowNumbersOnly(HWND edit);

    // The job actions of the runs: a box shown during a tick first notes
    // the runs of the tick still to come (see kept_minute.h).
    class HeldTickActions : public JobActions {
    public:
        explicit HeldTickActions(TPagesDlg& window) : window_(window) {}
        void Beep(unsigned frequencyHz, unsigned durationMs) override;
        int ShowMessage(const std::string& text, unsigned style) override;
        bool StartProgram(const std::string& commandLine, int showCommand) override;

    private:
        TPagesDlg& window_;
    };

    SchedulerSystem system_;
    HeldTickActions heldTickActions_{*this};
    std::vector<DueRun> tickRuns_;  // the runs of the tick being made
    size_t tickRunAt_ = 0;          // the one running now
    bool pendingNoted_ = false;     // the runs still to come are in the file
    std::string avIni_;
    std::unique_ptr<JobList> jobs_;
    SchedulerOptions options_;
    JobRecord handedOver_;
    bool newJob_ = false;
    bool handedOverMarker_ = false;
    bool secondCopy_ = false;
    bool minimised_ = false;
    bool trayShown_ = false;
    bool logNoticeShown_ = false;  // a log that cannot be written is told once a run
    enum class StartUp { kNotYet, kMaking, kDone };
    StartUp startUp_ = StartUp::kNotYet;
    bool wakeWaiting_ = false;    // a wake came before the start-up
    bool pickUpPosted_ = false;   // a pick-up waits for kPickUpMessage
    int wakeHolds_ = 0;           // questions and dialogs of the scheduler open
    bool wakeHeld_ = false;       // a wake came meanwhile
    bool ended_ = false;          // the scheduler is shutting down
    JobRecord editorFilled_;      // the editor as last filled
    MinuteMemory checkedMinutes_;
    HANDLE mutex_ = nullptr;
    std::string editorAmPm_ = kAm;

    vcl::PageControl mainPage_;
    vcl::ListView eventsList_;
    vcl::Timer timer_{nullptr, kTickTimerId};
    vcl::Timer aliveTimer_{nullptr, kAliveTimerId};
    bool aliveNoted_ = false;  // a held tick's minutes are in the kept-minute file
    vcl::PopupMenu popupMenu_;
    vcl::Hints editHints_, optionHints_, buttonHints_, alwaysHints_;
    std::vector<HWND> groupSpeed_;  // the six job buttons
    HWND labelEvery_ = nullptr, labelDay_ = nullptr, labelMonth_ = nullptr, labelYear_ = nullptr;
    HWND groupDate_ = nullptr, labelProgram_ = nullptr, labelMessage_ = nullptr, labelParam_ = nullptr;
    HWND labelDesc_ = nullptr, groupModeRun_ = nullptr, groupLogName_ = nullptr;
    HIMAGELIST images_ = nullptr;
    HICON icon_ = nullptr;
    HFONT logFont_ = nullptr;  // the View Log page's fixed-width font
};

}  // namespace av::sched
