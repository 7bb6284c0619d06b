// The scheduler's main window under Wine (null graphics driver), with fake
// profile files, clock, job actions, prompts and shell: start-up, the Jobs
// page, the editor, the options, the minute tick, the wake message with a
// handed-over scan job, and the close decision.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "about_form.h"
#include "end_form.h"
#include "job_file.h"
#include "pages_dlg.h"
#include "platform_code.h"
#include "profile_text.h"
#include "scan_request.h"
#include "test_fakes.h"

namespace av::sched {
namespace {

constexpr const char* kDir = "C:\\AV\\";
constexpr const char* kIni = "C:\\AV\\AV.INI";
constexpr const char* kJobs = "AVSCHD.INI";

class FakePrompts : public Prompts {
public:
    std::vector<std::string> shown;
    std::deque<int> answers;  // for the questions; Yes when empty
    void Error(const char* text) override { shown.push_back(text); }
    void Warning(const char* text) override { shown.push_back(text); }
    bool AskYesNo(const char* text) override { return Answer(text) == kAnswerYes; }
    int AskYesNoCancel(const char* text) override { return Answer(text); }

private:
    int Answer(const char* text) {
        shown.push_back(text);
        if (answers.empty()) return kAnswerYes;
        int a = answers.front();
        answers.pop_front();
        return a;
    }
};

class FakeShell : public Shell {
public:
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> links;  // link path -> target
    std::vector<std::string> touched;
    std::string ShellFolder(const char* name) override { return std::string("C:\\Shell\\") + name; }
    bool FileExists(const std::string& path) override { return files.count(path) || links.count(path); }
    bool ReadFile(const std::string& path, size_t limit, std::string& bytes) override {
        auto it = files.find(path);
        if (it == files.end()) return false;
        bytes = it->second.substr(0, limit);
        return true;
    }
    void CreateLink(const std::string& target, const std::string&, const std::string& link) override {
        links[link] = target;
    }
    void DeleteFile(const std::string& path) override { links.erase(path); }
    std::string ResolveLink(const std::string& link) override {
        auto it = links.find(link);
        return it == links.end() ? std::string() : it->second;
    }
    void TouchDirectory(const std::string& path) override { touched.push_back(path); }
};

JobRecord Program(const char* name, const ClockReading& start) {
    JobRecord job = MakeDefaultJob(start);
    job.program = std::string("C:\\TOOLS\\") + name + ".EXE";
    job.description = name;
    return job;
}

class Scheduler : public ::testing::Test {
protected:
    MemoryProfileFiles profiles;
    test::FakeClock clock;
    test::RecordingActions actions;
    test::MemoryTextFiles files;
    FakePrompts prompts;
    FakeShell shell;
    std::unique_ptr<TPagesDlg> window;

    void SetUp() override { clock.now = test::At(1999, 3, 10, 8, 0, 12); }

    void Start(int platformCode = kPlatformOther) {
        SchedulerSystem system;
        system.profiles = &profiles;
        system.clock = &clock;
        system.actions = &actions;
        system.files = &files;
        system.prompts = &prompts;
        system.shell = &shell;
        system.programPath = std::string(kDir) + "TASKPLAN.EXE";
        system.programDir = kDir;
        system.platformCode = platformCode;
        window = std::make_unique<TPagesDlg>(system);
        vcl::Application::Instance().SetMainForm(window.get());
        ASSERT_TRUE(window->Construct());
        ASSERT_FALSE(window->IsSecondCopy());
        // The first activation starts the scheduler (FormActivate).
        ShowWindow(window->Handle(), SW_SHOWNORMAL);
        SetForegroundWindow(window->Handle());
        vcl::Application::Instance().ProcessMessages();
        ASSERT_TRUE(window->TimerEvent().Enabled());
    }

    void TearDown() override {
        window.reset();
        vcl::Application::Instance().SetMainForm(nullptr);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    std::string Text(int id) { return vcl::GetText(window->Control(id)); }
    void SetField(int id, const std::string& text) { vcl::SetText(window->Control(id), text); }
    std::string Cell(int row, int column) { return window->EventsList().Cell(row, column); }
    void Click(int id) { SendMessageA(window->Handle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
};

TEST_F(Scheduler, StartLoadsOptionsAndJobsAndAnnouncesItsTitle) {
    WriteJobSection(profiles, kJobs, Program("CLEAN", test::At(1999, 3, 1, 13, 30)), 0);
    JobRecord message = MakeDefaultJob(test::At(1999, 3, 1, 12, 15));
    message.mode = kMessageJob;
    message.program = "Back up";
    message.frequency = kOneTime;
    WriteJobSection(profiles, kJobs, message, 1);
    profiles.WriteString(kIni, kOptionsSection, "Time type", "0");
    Start();
    EXPECT_EQ(profiles.GetString(nullptr, "AV", "SchedulerTitle", "", 100), kSchedulerTitle);
    char windowClass[64] = {};
    GetClassNameA(window->Handle(), windowClass, sizeof windowClass);
    EXPECT_STREQ(windowClass, kSchedulerWindowClass);
    ASSERT_EQ(window->EventsList().RowCount(), 2);
    EXPECT_EQ(Cell(0, 0), "CLEAN");
    EXPECT_EQ(Cell(0, 3), "01:30 Pm");
    EXPECT_EQ(Cell(0, 4), "CLEAN.EXE<Normal>");
    EXPECT_EQ(Cell(1, 0), "Back up");
    EXPECT_EQ(Cell(1, 1), "One time");
    EXPECT_EQ(Cell(1, 3), "12:15 Am");
    EXPECT_EQ(Cell(1, 4), "*MESSAGE*");
    EXPECT_TRUE(window->TimerEvent().Enabled());
    EXPECT_EQ(window->TimerEvent().Interval(), 1000u);
    EXPECT_TRUE(window->Minimised());
}

TEST_F(Scheduler, MinuteTickRunsDueJobsAndAlignsToTheMinute) {
    WriteJobSection(profiles, kJobs, Program("A", test::At(1999, 3, 1, 8, 0)), 0);
    JobRecord off = Program("B", test::At(1999, 3, 1, 8, 0));
    off.enabled = false;
    WriteJobSection(profiles, kJobs, off, 1);
    WriteJobSection(profiles, kJobs, Program("C", test::At(1999, 3, 1, 9, 0)), 2);
    Start();
    window->CheckDueJobs();
    ASSERT_EQ(actions.started.size(), 1u);
    EXPECT_EQ(actions.started[0].first, "\"C:\\TOOLS\\A.EXE\" ");
    EXPECT_EQ(window->TimerEvent().Interval(), 48000u);
    EXPECT_TRUE(window->TimerEvent().Enabled());
    EXPECT_NE(files.files["AVSCHD.LOG"].find("Run:C:\\TOOLS\\A.EXE  (A) 1 Days"), std::string::npos);

    // "Run the selected job" runs a disabled job too.
    window->SelectJobRow(1);
    Click(kSelectBut);
    ASSERT_EQ(actions.started.size(), 2u);
    EXPECT_EQ(actions.started[1].first, "\"C:\\TOOLS\\B.EXE\" ");
}

TEST_F(Scheduler, DeleteAsksAndKeepsRowsAndSectionsInStep) {
    for (int i = 0; i < 3; ++i) WriteJobSection(profiles, kJobs, Program(("J" + std::to_string(i)).c_str(), clock.now), i);
    Start();
    window->SelectJobRow(2);
    prompts.answers = {kAnswerNo};
    Click(kDelBut);
    EXPECT_EQ(window->EventsList().RowCount(), 3);
    Click(kDelBut);
    EXPECT_EQ(prompts.shown.back(), "Are you sure you want to delete the selected job ? ");
    ASSERT_EQ(window->EventsList().RowCount(), 2);
    EXPECT_EQ(window->SelectedJobIndex(), 0);  // the last row went: the first is selected
    EXPECT_EQ(profiles.GetString(kJobs, "Event 2", "Mode", "gone", 10), "gone");

    Click(kEnableAllBut);
    EXPECT_EQ(window->EventsList().Image(0), 2);
    EXPECT_EQ(profiles.GetString(kJobs, "Event 1", "Enable job", "", 10), "0");
    Click(kCmEnableAll);
    EXPECT_EQ(window->EventsList().Image(1), 1);
}

TEST_F(Scheduler, WakeWithAScanJobOpensItInTheEditorAndSavingAddsIt) {
    Start();
    profiles.WriteString(kIni, kScanJobSection, kScanJobKey,
                         "C:\\AV\\SCANDESK.EXE*C:\\AV\\SCHEDULE.SCL*C:\\AV\\SCHEDULE.OPT");
    SendMessageA(window->Handle(), kSchedulerWakeMessage, 0, kWakeRestore);
    EXPECT_FALSE(window->Minimised());
    EXPECT_EQ(window->MainPage().ActivePage(), kEditPage);
    EXPECT_TRUE(window->EditorHoldsHandedOverJob());
    EXPECT_EQ(Text(kEditProg), "C:\\AV\\SCANDESK.EXE");
    EXPECT_EQ(Text(kEditParam), "\"C:\\AV\\SCHEDULE.SCL\" \"-OC:\\AV\\SCHEDULE.OPT\" \"/X\"");
    EXPECT_EQ(Text(kEditDesc), "Tovo for Windows");
    EXPECT_FALSE(IsWindowEnabled(window->Control(kEditProg)));
    EXPECT_FALSE(IsWindowEnabled(window->Control(kRadioButMess)));
    EXPECT_EQ(ReadScanJobRequest(profiles, kIni), "");

    // The description removed: the validation message, the page stays.
    SetField(kEditDesc, "");
    Click(kSaveButEvent);
    EXPECT_EQ(prompts.shown.back(), "Missing description");
    EXPECT_EQ(window->MainPage().ActivePage(), kEditPage);

    SetField(kEditDesc, "Weekly scan");
    vcl::SetComboIndex(window->Control(kComboBoxFreq), kWeeks);
    Click(kSaveButEvent);
    EXPECT_FALSE(window->EditorHoldsHandedOverJob());
    EXPECT_EQ(window->MainPage().ActivePage(), kJobsPage);
    ASSERT_EQ(window->Jobs().Count(), 1);
    EXPECT_EQ(window->Jobs().Job(0).frequency, kWeeks);
    EXPECT_EQ(profiles.GetString(kJobs, "Event 0", "Parameters", "", 254),
              "\"C:\\AV\\SCHEDULE.SCL\" \"-OC:\\AV\\SCHEDULE.OPT\" \"/X\"");
    EXPECT_TRUE(window->Minimised());

    // A wake without a request only brings the window back.
    SendMessageA(window->Handle(), kSchedulerWakeMessage, 0, kWakeRestore);
    EXPECT_EQ(window->MainPage().ActivePage(), kJobsPage);
    EXPECT_EQ(window->Jobs().Count(), 1);
}

TEST_F(Scheduler, EditorNumberFieldsAndTwelveHourMode) {
    profiles.WriteString(kIni, kOptionsSection, "Time type", "0");
    Start();
    Click(kNewBut);
    ASSERT_EQ(window->MainPage().ActivePage(), kEditPage);
    EXPECT_EQ(Text(kEditHour), "08");
    EXPECT_EQ(Text(kAmPm), "Am");
    SetField(kEditHour, "15");
    window->NumberFieldExit(kEditHour);
    EXPECT_EQ(Text(kEditHour), "03");
    EXPECT_EQ(Text(kAmPm), "Pm");
    SetField(kEditMon, "13");
    window->NumberFieldExit(kEditMon);
    EXPECT_EQ(Text(kEditMon), "01");
    SetField(kEditYear, "1975");
    window->NumberFieldExit(kEditYear);
    EXPECT_EQ(Text(kEditYear), "1980");

    SetField(kEditMin, "59");
    window->UpDownClick(kUpDownMin, 1);
    EXPECT_EQ(Text(kEditMin), "00");
    SetField(kEditDay, "28");
    SetField(kEditMon, "02");
    SetField(kEditYear, "1999");
    window->UpDownClick(kUpDownDay, 1);
    EXPECT_EQ(Text(kEditDay), "01");

    SetField(kEditHour, "12");
    vcl::SetText(window->Control(kAmPm), "Pm");
    SetField(kEditDesc, "X");
    SetField(kEditProg, "C:\\X.EXE");
    EXPECT_FALSE(window->SaveEditedJob());
    EXPECT_EQ(prompts.shown.back(), "Invalid time");
}

TEST_F(Scheduler, UndoOnANewJobTakesTheMomentOfTheUndo) {
    Start();
    Click(kNewBut);
    EXPECT_EQ(Text(kEditHour) + ":" + Text(kEditMin), "08:00");
    SetField(kEditDesc, "typed");
    clock.now = test::At(1999, 3, 10, 9, 41);
    Click(kButtonUndo);
    EXPECT_EQ(Text(kEditHour) + ":" + Text(kEditMin), "09:41");
    EXPECT_EQ(Text(kEditDesc), "");
}

TEST_F(Scheduler, EditingADisabledJobSavesItEnabledUnlessUnchanged) {
    JobRecord off = Program("A", clock.now);
    off.enabled = false;
    WriteJobSection(profiles, kJobs, off, 0);
    Start();
    window->SelectJobRow(0);
    window->ShowPage(kEditPage);
    Click(kSaveButEvent);  // unchanged: nothing written
    EXPECT_EQ(profiles.GetString(kJobs, "Event 0", "Enable job", "", 5), "0");
    SetField(kEditParam, "/quick");
    Click(kSaveButEvent);
    EXPECT_EQ(profiles.GetString(kJobs, "Event 0", "Enable job", "", 5), "1");
    EXPECT_EQ(window->EventsList().Image(0), 1);
}

TEST_F(Scheduler, WithNoRowsTheJobCommandsDoNothing) {
    Start();
    for (int id : {int(kDelBut), int(kEnableBut), int(kSelectBut), int(kEnableAllBut)}) Click(id);
    EXPECT_EQ(window->EventsList().RowCount(), 0);
    EXPECT_TRUE(actions.started.empty());
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(Scheduler, MonthFirstPutsTheMonthFieldBeforeTheDay) {
    Start();
    auto left = [&](int id) {
        RECT r;
        GetWindowRect(window->Control(id), &r);
        return r.left;
    };
    EXPECT_LT(left(kEditDay), left(kEditMon));
    window->ShowPage(kOptionsPage);
    vcl::SetComboIndex(window->Control(kOptDateType), kMonthFirst);
    Click(kSaveOptBut);
    EXPECT_LT(left(kEditMon), left(kEditDay));
}

TEST_F(Scheduler, ASecondHandedOverScanJobReplacesTheFirst) {
    Start();
    profiles.WriteString(kIni, kScanJobSection, kScanJobKey, "C:\\AV\\SCANDESK.EXE*C:\\AV\\ONE.SCL");
    SendMessageA(window->Handle(), kSchedulerWakeMessage, 0, kWakeRestore);
    profiles.WriteString(kIni, kScanJobSection, kScanJobKey, "C:\\AV\\SCANDESK.EXE*C:\\AV\\TWO.SCL");
    SendMessageA(window->Handle(), kSchedulerWakeMessage, 0, kWakeRestore);
    EXPECT_EQ(Text(kEditParam), "\"C:\\AV\\TWO.SCL\" \"/X\"");
    EXPECT_TRUE(window->EditorHoldsHandedOverJob());
    EXPECT_FALSE(IsWindowEnabled(window->Control(kEditProg)));
}

TEST_F(Scheduler, HourArrowWrapsInTwentyFourHourMode) {
    Start();
    Click(kNewBut);
    SetField(kEditHour, "00");
    window->UpDownClick(kUpDownHour, -1);
    EXPECT_EQ(Text(kEditHour), "23");
}

TEST_F(Scheduler, DroppedProgramsAndLinksBecomeNewJobs) {
    Start();
    window->EvDropFiles("C:\\TOOLS\\CLEAN.EXE");
    EXPECT_EQ(window->MainPage().ActivePage(), kEditPage);
    EXPECT_TRUE(window->NewJob());
    EXPECT_EQ(Text(kEditProg), "C:\\TOOLS\\CLEAN.EXE");
    EXPECT_EQ(Text(kEditDesc), "CLEAN");
    shell.links["C:\\Desk\\Scan Now.lnk"] = "C:\\AV\\SCANDESK.EXE";
    window->EvDropFiles("C:\\Desk\\Scan Now.lnk");
    EXPECT_EQ(Text(kEditProg), "C:\\AV\\SCANDESK.EXE");
    EXPECT_EQ(Text(kEditDesc), "Scan Now");
}

TEST_F(Scheduler, LeavingAChangedPageAsksToSave) {
    WriteJobSection(profiles, kJobs, Program("A", clock.now), 0);
    Start();
    window->SelectJobRow(0);
    window->ShowPage(kEditPage);
    ASSERT_EQ(window->MainPage().ActivePage(), kEditPage);
    EXPECT_EQ(Text(kEditDesc), "A");
    SetField(kEditDesc, "Changed");
    prompts.answers = {kAnswerCancel};
    window->ShowPage(kJobsPage);
    EXPECT_EQ(window->MainPage().ActivePage(), kEditPage);
    prompts.answers = {kAnswerYes};
    window->ShowPage(kJobsPage);
    EXPECT_EQ(window->MainPage().ActivePage(), kJobsPage);
    EXPECT_EQ(Cell(0, 0), "Changed");
    EXPECT_EQ(profiles.GetString(kJobs, "Event 0", "Description", "", 254), "Changed");
}

TEST_F(Scheduler, SavedOptionsApplyAndANewDataFileReloads) {
    WriteJobSection(profiles, kJobs, Program("A", test::At(1999, 3, 4, 8, 0)), 0);
    WriteJobSection(profiles, "OTHER.INI", Program("B", clock.now), 0);
    WriteJobSection(profiles, "OTHER.INI", Program("C", clock.now), 1);
    Start();
    window->ShowPage(kOptionsPage);
    vcl::SetComboIndex(window->Control(kOptDateType), kMonthFirst);
    Click(kSaveOptBut);
    EXPECT_EQ(window->Options().dateType, kMonthFirst);
    EXPECT_EQ(Cell(0, 2), "03/04/1999");
    EXPECT_EQ(profiles.GetString(kIni, kOptionsSection, "Date type", "", 5), "1");

    SetField(kEditAlarm, "1001");
    Click(kSaveOptBut);
    EXPECT_EQ(prompts.shown.back(), "Alarm value must be between 1 and 1000 only");
    SetField(kEditAlarm, "3");
    SetField(kEditData, "OTHER.INI");
    Click(kSaveOptBut);
    ASSERT_EQ(window->EventsList().RowCount(), 2);
    EXPECT_EQ(Cell(1, 0), "C");
    EXPECT_EQ(profiles.GetString(kJobs, "Event 0", "Description", "", 254), "A");
}

TEST_F(Scheduler, ShortcutButtonsAddAndDelete) {
    Start();
    window->ShowPage(kOptionsPage);
    EXPECT_EQ(Text(kSpeedButtonStartup), "Add in Startup");
    Click(kSpeedButtonStartup);
    EXPECT_EQ(shell.links["C:\\Shell\\Startup\\TASKPLAN.lnk"], "C:\\AV\\TASKPLAN.EXE");
    EXPECT_EQ(Text(kSpeedButtonStartup), "Delete from Startup");
    ASSERT_EQ(shell.touched.size(), 1u);
    EXPECT_EQ(shell.touched[0], "C:\\Shell\\Programs\\Dummy group to ReFresh group Programs");
    Click(kSpeedButtonStartup);
    EXPECT_TRUE(shell.links.empty());
    EXPECT_EQ(Text(kSpeedButtonStartup), "Add in Startup");
}

TEST_F(Scheduler, TrayPlatformsHideInTheTrayAndComeBack) {
    Start(kPlatformWin9x);
    EXPECT_TRUE(window->TrayIconShown());
    EXPECT_FALSE(IsWindowVisible(window->Handle()));
    SendMessageA(window->Handle(), kSchedulerWakeMessage, 0, kWakeRestore);
    EXPECT_FALSE(window->TrayIconShown());
    EXPECT_FALSE(window->Minimised());
}

// Clicks a button of the end dialog once it is up.
int gEndButton = 0;
constexpr int kPressEscape = -1;
BOOL CALLBACK ClickInEndDialog(HWND w, LPARAM) {
    if (!IsWindowVisible(w) || !GetDlgItem(w, kBitBtnEnd)) return TRUE;
    if (gEndButton == kPressEscape)
        PostMessageA(GetDlgItem(w, kBitBtnMin), WM_KEYDOWN, VK_ESCAPE, 0);
    else
        PostMessageA(GetDlgItem(w, gEndButton), BM_CLICK, 0, 0);
    return FALSE;
}
void CALLBACK ClickEndButton(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), ClickInEndDialog, 0);
}

TEST_F(Scheduler, CloseDecision) {
    Start();
    vcl::Application::Instance().Restore();
    window->RestoreFromTray();

    for (int button : {int(kBitBtnCancel), kPressEscape}) {
        gEndButton = button;
        UINT_PTR timer = SetTimer(nullptr, 0, 50, ClickEndButton);
        window->Close();
        KillTimer(nullptr, timer);
        EXPECT_FALSE(window->Minimised());
        EXPECT_FALSE(profiles.GetString(nullptr, "AV", "SchedulerTitle", "", 100).empty());
    }

    // Terminate with an unsaved change on the Edit page asks first; Cancel
    // keeps the program running.
    Click(kNewBut);
    SetField(kEditDesc, "Unsaved");
    prompts.answers = {kAnswerCancel};
    gEndButton = kBitBtnEnd;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, ClickEndButton);
    window->Close();
    KillTimer(nullptr, timer);
    EXPECT_EQ(prompts.shown.back(), "Save last changes ?");
    EXPECT_FALSE(profiles.GetString(nullptr, "AV", "SchedulerTitle", "", 100).empty());
    prompts.answers = {kAnswerNo};  // leave the page without saving
    window->ShowPage(kJobsPage);
    EXPECT_EQ(window->MainPage().ActivePage(), kJobsPage);
    EXPECT_EQ(window->Jobs().Count(), 0);

    gEndButton = kBitBtnMin;
    timer = SetTimer(nullptr, 0, 50, ClickEndButton);
    window->Close();
    KillTimer(nullptr, timer);
    EXPECT_TRUE(window->Minimised());

    // Closing while minimised ends the program without a question.
    window->Close();
    EXPECT_EQ(profiles.GetString(nullptr, "AV", "SchedulerTitle", "gone", 100), "gone");
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(Scheduler, ViewLogShowsTheLogFileOrNothing) {
    Start();
    window->ShowPage(kLogPage);
    EXPECT_EQ(Text(kMemoLog), "");
    window->ShowPage(kJobsPage);
    files.files["AVSCHD.LOG"] = "line one\r\nline two\r\n";
    window->ShowPage(kLogPage);
    EXPECT_EQ(Text(kMemoLog), "line one\r\nline two\r\n");
}

TEST_F(Scheduler, AboutBoxDateFollowsTheDateType) {
    SchedulerOptions options;
    options.dateType = kMonthFirst;
    TFormAbout about(options);
    ASSERT_TRUE(about.Construct(nullptr));
    PostMessageA(GetDlgItem(about.Handle(), kButtonAboutOk), BM_CLICK, 0, 0);
    about.ShowModal(nullptr);
    EXPECT_EQ(vcl::GetText(GetDlgItem(about.Handle(), kLabelDate)), "12/01/1998");
    EXPECT_EQ(vcl::GetText(GetDlgItem(about.Handle(), kLabelVersion)), "Version: 22.16");
}

TEST_F(Scheduler, RestoredFromTheTaskbarTheCloseAsksAgain) {
    Start();  // no tray on this platform: minimised to the taskbar
    ASSERT_TRUE(window->Minimised());
    ShowWindow(window->Handle(), SW_RESTORE);
    EXPECT_FALSE(window->Minimised());
    gEndButton = kBitBtnCancel;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, ClickEndButton);
    window->Close();
    KillTimer(nullptr, timer);
    EXPECT_FALSE(profiles.GetString(nullptr, "AV", "SchedulerTitle", "", 100).empty());
}

TEST_F(Scheduler, SchedulerCloseOneSkipsTheEndDialog) {
    profiles.WriteString(nullptr, "AV", "SchedulerClose", "1");
    Start();
    window->RestoreFromTray();
    window->Close();
    EXPECT_EQ(profiles.GetString(nullptr, "AV", "SchedulerClose", "gone", 10), "gone");
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
}  // namespace av::sched
