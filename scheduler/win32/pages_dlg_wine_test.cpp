// The scheduler's main window under Wine (null graphics driver), with fake
// profile files, clock, job actions, prompts and shell: start-up, the Jobs
// page, the editor, the options, the minute tick, the wake message with a
// handed-over scan job, and the close decision.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

#include "about_form.h"
#include "end_form.h"
#include "job_file.h"
#include "job_print.h"
#include "job_text.h"
#include "pages_dlg.h"
#include "platform_code.h"
#include "profile_text.h"
#include "recording_printer.h"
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
    // Runs while the next question is open (then forgotten), as what comes
    // to the window during a message box's own message loop.
    std::function<void()> whileAsking;
    void Error(const char* text) override { shown.push_back(text); }
    void Warning(const char* text) override { shown.push_back(text); }
    bool AskYesNo(const char* text) override { return Answer(text) == kAnswerYes; }
    int AskYesNoCancel(const char* text) override { return Answer(text); }

private:
    int Answer(const char* text) {
        shown.push_back(text);
        if (whileAsking) {
            std::function<void()> during = std::move(whileAsking);
            whileAsking = nullptr;
            during();
        }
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
    bool failCreate = false;
    void CreateLink(const std::string& target, const std::string&, const std::string& link) override {
        if (!failCreate) links[link] = target;
    }
    void DeleteFile(const std::string& path) override { links.erase(path); }
    std::string ResolveLink(const std::string& link) override {
        auto it = links.find(link);
        return it == links.end() ? std::string() : it->second;
    }
    void TouchDirectory(const std::string& path) override { touched.push_back(path); }
};

// The notification area: whether an icon can be added, and the icons there.
bool gTrayTakesIcons = true;
int gTrayIcons = 0;
BOOL WINAPI FakeNotifyIcon(DWORD message, NOTIFYICONDATAA*) {
    if (message == NIM_ADD) {
        if (!gTrayTakesIcons) return FALSE;
        ++gTrayIcons;
    }
    if (message == NIM_DELETE) --gTrayIcons;
    return TRUE;
}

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
    vcl::RecordingPrinter printer;
    std::unique_ptr<TPagesDlg> window;

    void SetUp() override {
        clock.now = test::At(1999, 3, 10, 8, 0, 12);
        gTrayTakesIcons = true;
        gTrayIcons = 0;
    }

    // Most tests run on a platform without a tray, where the window stays on
    // the taskbar.
    void Start(int platformCode = kPlatformNt351) {
        Make(platformCode);
        // The first activation starts the scheduler (FormActivate).
        ShowWindow(window->Handle(), SW_SHOWNORMAL);
        SetForegroundWindow(window->Handle());
        vcl::Application::Instance().ProcessMessages();
        ASSERT_TRUE(window->TimerEvent().Enabled());
    }

    // The window made, not yet shown, activated or started.
    void Make(int platformCode = kPlatformNt351) {
        SchedulerSystem system;
        system.profiles = &profiles;
        system.clock = &clock;
        system.actions = &actions;
        system.files = &files;
        system.prompts = &prompts;
        system.shell = &shell;
        system.printer = &printer;
        system.notifyIcon = FakeNotifyIcon;
        system.programPath = std::string(kDir) + "TASKPLAN.EXE";
        system.programDir = kDir;
        system.platformCode = platformCode;
        window = std::make_unique<TPagesDlg>(system);
        vcl::Application::Instance().SetMainForm(window.get());
        ASSERT_TRUE(window->Construct());
        ASSERT_FALSE(window->IsSecondCopy());
    }

    // The desktop scanner's hand-over: the request, then the wake.
    void PutRequest(const char* value) { profiles.WriteString(kIni, kScanJobSection, kScanJobKey, value); }
    void Wake() { SendMessageA(window->Handle(), kSchedulerWakeMessage, 0, kWakeRestore); }
    std::string Request() { return ReadScanJobRequest(profiles, kIni); }
    // Every "Status: " line of the log, in order.
    std::vector<std::string> LogStatuses() {
        std::vector<std::string> out;
        const std::string& log = files.files["AVSCHD.LOG"];
        for (size_t at = log.find("Status: "); at != std::string::npos; at = log.find("Status: ", at + 1))
            out.push_back(log.substr(at + 8, log.find('\r', at) - at - 8));
        return out;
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
    EXPECT_EQ(Cell(1, 3), "12:15 Pm");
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

// The minute timer with the clock standing in: a minute already checked is
// never checked again, however the clock moves.
TEST_F(Scheduler, NoMinuteRunsItsJobsTwice) {
    // A daily job at 08:05 and an hourly one at minute 30.
    WriteJobSection(profiles, kJobs, Program("DAILY", test::At(1999, 3, 1, 8, 5)), 0);
    JobRecord hourly = Program("HOURLY", test::At(1999, 3, 1, 0, 30));
    hourly.frequency = kHours;
    WriteJobSection(profiles, kJobs, hourly, 1);
    Start();
    auto tickAt = [&](const ClockReading& at) {
        clock.now = at;
        window->CheckDueJobs();
        return actions.started.size();
    };
    EXPECT_EQ(tickAt(test::At(1999, 3, 10, 8, 5, 1)), 1u);
    // The clock set back within the minute, and a tick come a few
    // milliseconds early (the seconds read 59 of the same minute).
    EXPECT_EQ(tickAt(test::At(1999, 3, 10, 8, 5, 0)), 1u);
    EXPECT_EQ(tickAt(test::At(1999, 3, 10, 8, 5, 59)), 1u);
    EXPECT_EQ(window->TimerEvent().Interval(), 1000u);  // the next tick is just after the minute
    EXPECT_EQ(tickAt(test::At(1999, 3, 10, 8, 6, 0)), 1u);

    // The end of daylight saving: 02:59 is followed by 02:00 once more.
    EXPECT_EQ(tickAt(test::At(1999, 10, 31, 1, 30)), 2u);
    EXPECT_EQ(tickAt(test::At(1999, 10, 31, 2, 30)), 3u);
    EXPECT_EQ(tickAt(test::At(1999, 10, 31, 2, 59)), 3u);
    EXPECT_EQ(tickAt(test::At(1999, 10, 31, 2, 0)), 3u);
    EXPECT_EQ(tickAt(test::At(1999, 10, 31, 2, 30)), 3u) << "the repeated hour";
    EXPECT_EQ(tickAt(test::At(1999, 10, 31, 3, 30)), 4u);

    // A clock that ran years ahead and is put right: the scheduler goes on.
    EXPECT_EQ(tickAt(test::At(2004, 1, 1, 0, 0)), 4u);
    EXPECT_EQ(tickAt(test::At(1999, 11, 2, 8, 5)), 5u);
    EXPECT_EQ(actions.started.back().first, "\"C:\\TOOLS\\DAILY.EXE\" ");
    EXPECT_EQ(tickAt(test::At(1999, 11, 2, 8, 30)), 6u);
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
    // The scheduler has been running for days when the job is handed over.
    clock.now = test::At(1999, 3, 14, 17, 42, 5);
    profiles.WriteString(kIni, kScanJobSection, kScanJobKey,
                         "C:\\AV\\SCANDESK.EXE*C:\\AV\\SCHEDULE.SCL*C:\\AV\\SCHEDULE.OPT");
    SendMessageA(window->Handle(), kSchedulerWakeMessage, 0, kWakeRestore);
    EXPECT_FALSE(window->Minimised());
    EXPECT_EQ(window->MainPage().ActivePage(), kEditPage);
    EXPECT_TRUE(window->EditorHoldsHandedOverJob());
    EXPECT_EQ(Text(kEditProg), "C:\\AV\\SCANDESK.EXE");
    EXPECT_EQ(Text(kEditParam), "\"C:\\AV\\SCHEDULE.SCL\" \"-OC:\\AV\\SCHEDULE.OPT\" \"/X\"");
    EXPECT_EQ(Text(kEditDesc), "Tovo for Windows");
    EXPECT_EQ(Text(kEditDay) + "/" + Text(kEditMon) + "/" + Text(kEditYear), "14/03/1999");
    EXPECT_EQ(Text(kEditHour) + ":" + Text(kEditMin), "17:42");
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

    // Typed 13 to 23 sets Pm, never flips it back to Am.
    SetField(kEditHour, "16");
    window->NumberFieldExit(kEditHour);
    EXPECT_EQ(Text(kEditHour), "04");
    EXPECT_EQ(Text(kAmPm), "Pm");

    // Midnight: 00 becomes 12 with Am and is stored as hour 0.
    SetField(kEditHour, "00");
    window->NumberFieldExit(kEditHour);
    EXPECT_EQ(Text(kEditHour), "12");
    EXPECT_EQ(Text(kAmPm), "Am");
    SetField(kEditDesc, "X");
    SetField(kEditProg, "C:\\X.EXE");
    ASSERT_TRUE(window->SaveEditedJob());
    EXPECT_EQ(window->Jobs().Job(0).startHour, 0);
    EXPECT_EQ(Cell(0, 3), "12:00 Am");
    // Noon: 12 with Pm is stored as hour 12.
    vcl::SetText(window->Control(kAmPm), "Pm");
    ASSERT_TRUE(window->SaveEditedJob());
    EXPECT_EQ(window->Jobs().Job(0).startHour, 12);
    EXPECT_EQ(Cell(0, 3), "12:00 Pm");
    window->ShowPage(kJobsPage);
    window->ShowPage(kEditPage);
    EXPECT_EQ(Text(kEditHour), "12");
    EXPECT_EQ(Text(kAmPm), "Pm");
    // The arrows step the clock across noon.
    window->UpDownClick(kUpDownHour, -1);
    EXPECT_EQ(Text(kEditHour), "11");
    EXPECT_EQ(Text(kAmPm), "Am");
    window->UpDownClick(kUpDownHour, 1);
    window->UpDownClick(kUpDownHour, 1);
    EXPECT_EQ(Text(kEditHour), "01");
    EXPECT_EQ(Text(kAmPm), "Pm");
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
    // A shortcut that could not be made: the button still offers to add it.
    shell.failCreate = true;
    Click(kSpeedButtonDesktop);
    EXPECT_EQ(Text(kSpeedButtonDesktop), "Add in Desktop");
}

TEST_F(Scheduler, TrayPlatformsHideInTheTrayAndComeBack) {
    // Windows 95/98, NT 4.0 and every later Windows have the tray.
    for (int platform : {kPlatformWin9x, kPlatformNt40, kPlatformOther}) {
        SCOPED_TRACE(platform);
        Start(platform);
        EXPECT_TRUE(window->TrayIconShown());
        EXPECT_EQ(gTrayIcons, 1);
        EXPECT_FALSE(IsWindowVisible(window->Handle()));
        SendMessageA(window->Handle(), kSchedulerWakeMessage, 0, kWakeRestore);
        EXPECT_FALSE(window->TrayIconShown());
        EXPECT_EQ(gTrayIcons, 0);
        EXPECT_FALSE(window->Minimised());
        TearDown();
    }
    EXPECT_FALSE(PlatformHasTray(kPlatformNt351));
    EXPECT_FALSE(PlatformHasTray(kPlatformWin32s));
    EXPECT_FALSE(PlatformHasTray(kPlatformFailed));
}

// An icon that cannot be added: the minimised window stays on the taskbar,
// where the user can find it.
TEST_F(Scheduler, WithoutAnIconTheWindowStaysOnTheTaskbar) {
    gTrayTakesIcons = false;
    Start(kPlatformOther);
    EXPECT_TRUE(window->Minimised());
    EXPECT_FALSE(window->TrayIconShown());
    EXPECT_TRUE(IsWindowVisible(window->Handle()));
    EXPECT_TRUE(IsIconic(window->Handle()));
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
    // The log's columns line up: its font has letters of one width.
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(window->Control(kMemoLog), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    HDC dc = GetDC(window->Control(kMemoLog));
    HGDIOBJ old = SelectObject(dc, font);
    SIZE narrow = {}, wide = {};
    GetTextExtentPoint32A(dc, "iiiiiiiiii", 10, &narrow);
    GetTextExtentPoint32A(dc, "WWWWWWWWWW", 10, &wide);
    SelectObject(dc, old);
    ReleaseDC(window->Control(kMemoLog), dc);
    EXPECT_EQ(narrow.cx, wide.cx);
    EXPECT_GT(narrow.cx, 0);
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

BOOL CALLBACK CollectChild(HWND w, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
    return TRUE;
}

// The emblem lies behind the controls: no window covers the version, the
// date or the OK button, and a click on the button reaches it.
TEST_F(Scheduler, AboutBoxControlsAreNotCoveredByTheEmblem) {
    SchedulerOptions options;
    TFormAbout about(options);
    ASSERT_TRUE(about.Construct(nullptr));
    ShowWindow(about.Handle(), SW_SHOWNORMAL);
    std::vector<HWND> children;
    EnumChildWindows(about.Handle(), CollectChild, reinterpret_cast<LPARAM>(&children));
    for (int id : {int(kLabelVersion), int(kLabelDate), int(kButtonAboutOk)}) {
        HWND control = GetDlgItem(about.Handle(), id);
        ASSERT_NE(control, nullptr) << id;
        RECT r;
        GetWindowRect(control, &r);
        for (HWND other : children) {
            if (other == control || !IsWindowVisible(other)) continue;
            RECT o, common;
            GetWindowRect(other, &o);
            EXPECT_FALSE(IntersectRect(&common, &r, &o)) << "control " << id << " is covered";
        }
        POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(about.Handle(), &centre);
        EXPECT_EQ(ChildWindowFromPointEx(about.Handle(), centre, CWP_SKIPINVISIBLE), control) << id;
    }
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

// Printing through the recording printer: the program makes the copies
// (the driver is asked for one), the font is in points and the lines are
// spaced to the font.
TEST_F(Scheduler, PrintingMakesTheCopiesAndSpacesTheLinesToTheFont) {
    for (int i = 0; i < 3; ++i) WriteJobSection(profiles, kJobs, Program(("J" + std::to_string(i)).c_str(), clock.now), i);
    Start();
    printer.confirm = false;
    Click(kCmPrint);
    EXPECT_EQ(printer.dialogs, 1);
    EXPECT_TRUE(printer.documents.empty());

    printer.confirm = true;
    printer.copiesAsked = 2;
    Click(kCmPrint);
    ASSERT_EQ(printer.documents.size(), 1u);
    EXPECT_EQ(printer.documents[0], "zOrV AntiVirus Job Manager Events report");
    EXPECT_EQ(printer.documentsEnded, 1);
    EXPECT_EQ(printer.pages, 2);
    const int font = PrintFontHeight(kPrintFontPoints, printer.PixelsPerInchY());
    for (int page = 1; page <= 2; ++page) {
        std::vector<vcl::PrintedText> lines = printer.Page(page);
        ASSERT_EQ(lines.size(), 3u) << page;
        for (size_t n = 0; n < lines.size(); ++n) {
            EXPECT_EQ(lines[n].points, kPrintFontPoints);
            EXPECT_EQ(lines[n].text, FormatJobSummary(window->Jobs().Job(int(n)), window->Options()));
            if (n > 0) {
                EXPECT_GE(lines[n].y - lines[n - 1].y, font) << "lines overlap";
            }
        }
    }
    Click(kCmPrinterSetup);
    EXPECT_EQ(printer.setups, 1);
}

TEST_F(Scheduler, AnUnwritableJobFileIsToldAndNothingShowsAsSaved) {
    WriteJobSection(profiles, kJobs, Program("KEPT", clock.now), 0);
    Start();
    profiles.SetReadOnly(kJobs, true);
    Click(kNewBut);
    SetField(kEditDesc, "New");
    SetField(kEditProg, "C:\\NEW.EXE");
    Click(kSaveButEvent);
    EXPECT_NE(prompts.shown.back().find("The job was not saved"), std::string::npos);
    EXPECT_NE(prompts.shown.back().find("\"AVSCHD.INI\" in the Windows directory"), std::string::npos);
    EXPECT_EQ(window->MainPage().ActivePage(), kEditPage);
    EXPECT_EQ(Text(kEditDesc), "New");  // what was typed stays
    EXPECT_EQ(window->EventsList().RowCount(), 1);
    EXPECT_EQ(window->Jobs().Count(), 1);

    // Leaving the page: "Save last changes ?" Yes fails, so the page stays.
    prompts.answers = {kAnswerYes};
    window->ShowPage(kJobsPage);
    EXPECT_EQ(window->MainPage().ActivePage(), kEditPage);
    prompts.answers = {kAnswerNo};
    window->ShowPage(kJobsPage);
    ASSERT_EQ(window->MainPage().ActivePage(), kJobsPage);

    window->SelectJobRow(0);
    Click(kEnableBut);
    EXPECT_NE(prompts.shown.back().find("The change was not saved"), std::string::npos);
    EXPECT_EQ(window->EventsList().Image(0), 1);
    EXPECT_TRUE(window->Jobs().Job(0).enabled);

    Click(kDelBut);  // asks, then cannot write: the job is still there
    EXPECT_NE(prompts.shown.back().find("The change was not saved"), std::string::npos);
    EXPECT_EQ(window->EventsList().RowCount(), 1);
    EXPECT_EQ(Cell(0, 0), "KEPT");
}

TEST_F(Scheduler, UnwritableOptionsAndLogAreTold) {
    WriteJobSection(profiles, kJobs, Program("A", test::At(1999, 3, 1, 8, 0)), 0);
    Start();
    profiles.SetReadOnly(kIni, true);
    window->ShowPage(kOptionsPage);
    vcl::SetComboIndex(window->Control(kOptTimeType), kTwelveHour);
    Click(kSaveOptBut);
    EXPECT_NE(prompts.shown.back().find("The options were not saved"), std::string::npos);
    EXPECT_EQ(window->Options().timeType, kTwentyFourHour);

    // The log: told once a run, however many runs cannot be logged.
    files.failAppend = true;
    const size_t before = prompts.shown.size();
    for (int day = 10; day < 13; ++day) {
        clock.now = test::At(1999, 3, day, 8, 0, 1);
        window->CheckDueJobs();
    }
    EXPECT_EQ(actions.started.size(), 3u);
    ASSERT_EQ(prompts.shown.size(), before + 1);
    EXPECT_NE(prompts.shown.back().find("The log file \"AVSCHD.LOG\" in the current directory cannot be written"),
              std::string::npos);

    // Clearing a log that cannot be erased.
    files.files["AVSCHD.LOG"] = "x";
    files.failRemove = true;
    prompts.answers = {kAnswerYes};
    Click(kSpeedButtonClear);
    EXPECT_NE(prompts.shown.back().find("could not be erased"), std::string::npos);
}

// The width `text` takes in the control's font.
int TextWidth(HWND control, const char* text) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32A(dc, text, int(strlen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

TEST_F(Scheduler, NumberFieldsAndColumnHeadersShowTheirWholeText) {
    Start();
    window->ShowPage(kEditPage);
    for (int id : {int(kEditYear), int(kEditDay), int(kEditMon), int(kEditHour), int(kEditMin), int(kEditEvery)}) {
        HWND field = window->Control(id);
        RECT text = {};
        SendMessageA(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
        const char* widest = id == kEditYear ? "2088" : id == kEditEvery ? "100" : "88";
        EXPECT_GE(text.right - text.left, TextWidth(field, widest)) << "field " << id;
        // Its arrows stand beside it, not over it.
        RECT f, arrows, common;
        GetWindowRect(field, &f);
        const int arrowsId = id == kEditEvery ? int(kUpDown1) : id + 1;
        GetWindowRect(window->Control(arrowsId), &arrows);
        EXPECT_FALSE(IntersectRect(&common, &f, &arrows)) << "field " << id;
    }
    HWND header = reinterpret_cast<HWND>(SendMessageA(window->EventsList().Handle(), LVM_GETHEADER, 0, 0));
    const char* captions[] = {"Description", "Frequency", "Date", "Time", "Program", "Parameters"};
    for (int column = 0; column < 6; ++column)
        EXPECT_GT(window->EventsList().ColumnWidth(column), TextWidth(header, captions[column]) + 8) << captions[column];
}

// Where the tray menu opened, found while it is open; then it is closed.
RECT gMenuRect = {};
void CALLBACK RecordMenuAndClose(HWND, UINT, UINT_PTR id, DWORD) {
    if (HWND menu = FindWindowA("#32768", nullptr)) {
        if (IsWindowVisible(menu)) {
            GetWindowRect(menu, &gMenuRect);
            KillTimer(nullptr, id);
            EndMenu();
        }
    }
}

TEST_F(Scheduler, TheTrayMenuOpensAtTheIcon) {
    Start(kPlatformOther);
    ASSERT_TRUE(SetCursorPos(300, 400));
    POINT at = {};
    GetCursorPos(&at);
    gMenuRect = RECT{};
    UINT_PTR timer = SetTimer(nullptr, 0, 50, RecordMenuAndClose);
    SendMessageA(window->Handle(), kSchedulerWakeMessage, 0, kWakeMenu);
    KillTimer(nullptr, timer);
    // Above the point and to its left, as the notification area's menus.
    EXPECT_NEAR(gMenuRect.right, at.x, 2);
    EXPECT_NEAR(gMenuRect.bottom, at.y, 2);
    EXPECT_GT(gMenuRect.bottom - gMenuRect.top, 0);
}

// Holds a window's activation back, as a window system that activates late
// does (Wine's X11 driver, through the X server; Windows can too), where the
// null driver activates inside ShowWindow; Release delivers it.
class LateActivation {
public:
    explicit LateActivation(HWND window) : window_(window) {
        self_ = this;
        old_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LateActivation::Proc)));
    }
    ~LateActivation() {
        if (IsWindow(window_)) SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old_));
        self_ = nullptr;
    }
    void Release() {
        holding_ = false;
        CallWindowProcA(old_, window_, WM_ACTIVATE, WA_ACTIVE, 0);
    }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (self_->holding_ && message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) return 0;
        return CallWindowProcA(self_->old_, window, message, wParam, lParam);
    }
    static inline LateActivation* self_ = nullptr;
    HWND window_;
    WNDPROC old_ = nullptr;
    bool holding_ = true;
};

// A scheduler just started is woken by the desktop scanner as soon as its
// window exists, and its first activation can come after that: the request
// waits for the start-up, and the start-up's minimising and its turn to the
// Jobs page cannot send the handed-over job away.
TEST_F(Scheduler, AWakeBeforeTheStartUpIsTakenUpWhenItIsMade) {
    WriteJobSection(profiles, kJobs, Program("A", test::At(1999, 3, 1, 8, 0)), 0);
    const char* request = "C:\\AV\\SCANDESK.EXE*C:\\AV\\SCHEDULE.SCL*C:\\AV\\SCHEDULE.OPT";
    auto handedOver = [&] {
        EXPECT_TRUE(window->StartedUp());
        EXPECT_TRUE(window->TimerEvent().Enabled());
        EXPECT_EQ(window->Jobs().Count(), 1);
        EXPECT_EQ(window->MainPage().ActivePage(), kEditPage);
        EXPECT_TRUE(window->EditorHoldsHandedOverJob());
        EXPECT_EQ(Text(kEditProg), "C:\\AV\\SCANDESK.EXE");
        EXPECT_EQ(Text(kEditParam), "\"C:\\AV\\SCHEDULE.SCL\" \"-OC:\\AV\\SCHEDULE.OPT\" \"/X\"");
        EXPECT_FALSE(window->Minimised());
        EXPECT_TRUE(IsWindowVisible(window->Handle()));
        EXPECT_FALSE(IsIconic(window->Handle()));
        EXPECT_EQ(Request(), "");
    };

    // The wake, then the window shown, then its first activation.
    Make();
    {
        LateActivation late(window->Handle());
        PutRequest(request);
        Wake();
        EXPECT_FALSE(window->StartedUp());
        EXPECT_TRUE(window->WakeWaiting());
        EXPECT_EQ(Request(), request) << "kept until the scheduler is ready";
        ShowWindow(window->Handle(), SW_SHOWNORMAL);
        SetForegroundWindow(window->Handle());
        late.Release();
        handedOver();
    }
    vcl::Application::Instance().ProcessMessages();
    handedOver();

    // The window's own start-up message comes before the activation; the
    // activation then changes nothing.
    TearDown();
    Make(kPlatformOther);
    {
        LateActivation late(window->Handle());
        PutRequest(request);
        Wake();
        EXPECT_EQ(Request(), request);
        ShowWindow(window->Handle(), SW_SHOWNORMAL);
        vcl::Application::Instance().ProcessMessages();
        handedOver();
        EXPECT_FALSE(window->TrayIconShown());
        late.Release();
        handedOver();
    }
}

// A hand-off while the user's typing is not saved asks "Save last changes ?"
// after the wake has returned (the desktop scanner waits for it): Yes saves,
// No drops the typing, Cancel keeps it and the request. A handed-over job
// left untouched is replaced without a question.
TEST_F(Scheduler, AHandOffNeverOverwritesUnsavedTyping) {
    WriteJobSection(profiles, kJobs, Program("A", test::At(1999, 3, 1, 8, 0)), 0);
    Start();
    window->SelectJobRow(0);
    window->ShowPage(kEditPage);
    SetField(kEditDesc, "Typed");
    prompts.shown.clear();

    // Cancel: the typing and the request stay.
    PutRequest("C:\\AV\\SCANDESK.EXE*C:\\AV\\ONE.SCL");
    prompts.answers = {kAnswerCancel};
    Wake();
    EXPECT_TRUE(prompts.shown.empty()) << "not asked while the wake is being sent";
    EXPECT_EQ(Text(kEditDesc), "Typed");
    EXPECT_EQ(Request(), "C:\\AV\\SCANDESK.EXE*C:\\AV\\ONE.SCL");
    vcl::Application::Instance().ProcessMessages();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Save last changes ?"});
    EXPECT_EQ(Text(kEditDesc), "Typed");
    EXPECT_FALSE(window->EditorHoldsHandedOverJob());
    EXPECT_EQ(Request(), "C:\\AV\\SCANDESK.EXE*C:\\AV\\ONE.SCL");

    // No: the request replaces the typing, the job stays as saved.
    prompts.answers = {kAnswerNo};
    Wake();
    vcl::Application::Instance().ProcessMessages();
    EXPECT_EQ(prompts.shown.size(), 2u);
    EXPECT_TRUE(window->EditorHoldsHandedOverJob());
    EXPECT_EQ(Text(kEditParam), "\"C:\\AV\\ONE.SCL\" \"/X\"");
    EXPECT_EQ(Request(), "");
    EXPECT_EQ(window->Jobs().Job(0).description, "A");
    EXPECT_EQ(profiles.GetString(kJobs, "Event 0", "Description", "", 254), "A");

    // The handed-over job left untouched: the next one replaces it at once.
    PutRequest("C:\\AV\\SCANDESK.EXE*C:\\AV\\TWO.SCL");
    Wake();
    EXPECT_EQ(Text(kEditParam), "\"C:\\AV\\TWO.SCL\" \"/X\"");
    EXPECT_EQ(Request(), "");
    vcl::Application::Instance().ProcessMessages();
    EXPECT_EQ(prompts.shown.size(), 2u);

    // Yes: the handed-over job, described by the user, is saved first.
    SetField(kEditDesc, "Weekly scan");
    PutRequest("C:\\AV\\SCANDESK.EXE*C:\\AV\\THREE.SCL");
    prompts.answers = {kAnswerYes};
    Wake();
    EXPECT_EQ(Text(kEditDesc), "Weekly scan");
    vcl::Application::Instance().ProcessMessages();
    EXPECT_EQ(prompts.shown.size(), 3u);
    ASSERT_EQ(window->Jobs().Count(), 2);
    EXPECT_EQ(window->Jobs().Job(1).description, "Weekly scan");
    EXPECT_EQ(profiles.GetString(kJobs, "Event 1", "Parameters", "", 254), "\"C:\\AV\\TWO.SCL\" \"/X\"");
    EXPECT_EQ(Text(kEditParam), "\"C:\\AV\\THREE.SCL\" \"/X\"");
    EXPECT_EQ(Text(kEditDesc), "Tovo for Windows");
    EXPECT_TRUE(window->EditorHoldsHandedOverJob());
    EXPECT_EQ(Request(), "");

    // A Yes whose save fails keeps the typing and the request.
    SetField(kEditDesc, "");
    PutRequest("C:\\AV\\SCANDESK.EXE*C:\\AV\\FOUR.SCL");
    prompts.answers = {kAnswerYes};
    Wake();
    vcl::Application::Instance().ProcessMessages();
    EXPECT_EQ(prompts.shown.back(), "Missing description");
    EXPECT_EQ(Text(kEditParam), "\"C:\\AV\\THREE.SCL\" \"/X\"");
    EXPECT_EQ(Request(), "C:\\AV\\SCANDESK.EXE*C:\\AV\\FOUR.SCL");

    // Options changed and not saved: Yes saves them, then the job comes.
    prompts.answers = {kAnswerNo};
    window->ShowPage(kOptionsPage);
    ASSERT_EQ(window->MainPage().ActivePage(), kOptionsPage);
    vcl::SetComboIndex(window->Control(kOptTimeType), kTwelveHour);
    prompts.shown.clear();
    prompts.answers = {kAnswerYes};
    Wake();
    EXPECT_TRUE(prompts.shown.empty());
    vcl::Application::Instance().ProcessMessages();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Save last changes ?"});
    EXPECT_EQ(window->Options().timeType, kTwelveHour);
    EXPECT_EQ(profiles.GetString(kIni, kOptionsSection, "Time type", "", 5), "0");
    EXPECT_EQ(window->MainPage().ActivePage(), kEditPage);
    EXPECT_EQ(Text(kEditParam), "\"C:\\AV\\FOUR.SCL\" \"/X\"");
    EXPECT_EQ(Request(), "");
}

// A hand-off that comes while one of the scheduler's own questions is open
// (its message loop handles the wake) waits for the answer: the answer is
// carried out first, then the request is taken up into the editor; an
// answer that ends the scheduler leaves the request in "AV.INI".
TEST_F(Scheduler, AHandOffWaitsForTheSchedulersOwnQuestion) {
    const char* request = "C:\\AV\\SCANDESK.EXE*C:\\AV\\NEW.SCL";
    const std::string handedParameters = "\"C:\\AV\\NEW.SCL\" \"/X\"";
    // The wake as the desktop scanner sends it while the question is open,
    // and what the box's own loop then handles.
    auto wakeWhileAsking = [&] {
        prompts.whileAsking = [&] {
            PutRequest(request);
            Wake();
            EXPECT_EQ(Request(), request) << "taken while the question was open";
            vcl::Application::Instance().ProcessMessages();
        };
    };
    auto editTyped = [&] {
        Start();
        window->SelectJobRow(0);
        window->ShowPage(kEditPage);
        SetField(kEditDesc, "Typed");
        prompts.shown.clear();
    };
    auto handedOverInTheEditor = [&] {
        EXPECT_EQ(window->MainPage().ActivePage(), kEditPage);
        EXPECT_TRUE(window->EditorHoldsHandedOverJob());
        EXPECT_EQ(Text(kEditParam), handedParameters);
        EXPECT_EQ(Text(kEditDesc), "Tovo for Windows");
        EXPECT_EQ(Request(), "");
    };
    WriteJobSection(profiles, kJobs, Program("A", test::At(1999, 3, 1, 8, 0)), 0);

    // "Save last changes ?" of a page change, each answer.
    struct PageCase {
        int answer;
        const char* savedDescription;
    };
    for (const PageCase& c : {PageCase{kAnswerYes, "Typed"}, PageCase{kAnswerNo, "A"}}) {
        SCOPED_TRACE(c.answer);
        WriteJobSection(profiles, kJobs, Program("A", test::At(1999, 3, 1, 8, 0)), 0);
        editTyped();
        wakeWhileAsking();
        prompts.answers = {c.answer, kAnswerNo};
        window->ShowPage(kJobsPage);
        vcl::Application::Instance().ProcessMessages();
        EXPECT_EQ(prompts.shown, std::vector<std::string>{"Save last changes ?"});
        EXPECT_EQ(profiles.GetString(kJobs, "Event 0", "Description", "", 254), c.savedDescription);
        handedOverInTheEditor();
        TearDown();
    }
    // Cancel keeps the typing: the hand-off then asks about it itself.
    editTyped();
    wakeWhileAsking();
    prompts.answers = {kAnswerCancel, kAnswerNo};
    window->ShowPage(kJobsPage);
    EXPECT_EQ(Text(kEditDesc), "Typed");
    vcl::Application::Instance().ProcessMessages();
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{"Save last changes ?", "Save last changes ?"}));
    handedOverInTheEditor();
    EXPECT_EQ(profiles.GetString(kJobs, "Event 0", "Description", "", 254), "A");

    // An untouched handed-over job asks too when the page is left; a second
    // hand-off then waits for that answer.
    prompts.shown.clear();
    wakeWhileAsking();
    prompts.answers = {kAnswerNo};
    window->ShowPage(kJobsPage);
    vcl::Application::Instance().ProcessMessages();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Save last changes ?"});
    handedOverInTheEditor();
    TearDown();

    // The question of a hand-off itself: a second hand-off meanwhile waits
    // for its answer, then the newest request is taken up.
    for (int answer : {kAnswerYes, kAnswerNo, kAnswerCancel}) {
        SCOPED_TRACE(answer);
        editTyped();
        PutRequest("C:\\AV\\SCANDESK.EXE*C:\\AV\\OLD.SCL");
        Wake();
        wakeWhileAsking();
        prompts.answers = {answer, kAnswerNo};
        vcl::Application::Instance().ProcessMessages();
        if (answer == kAnswerCancel)
            EXPECT_EQ(prompts.shown, (std::vector<std::string>{"Save last changes ?", "Save last changes ?"}));
        else
            EXPECT_EQ(prompts.shown, std::vector<std::string>{"Save last changes ?"});
        handedOverInTheEditor();
        EXPECT_EQ(profiles.GetString(kJobs, "Event 0", "Description", "", 254),
                  answer == kAnswerYes ? "Typed" : "A");
        TearDown();
        WriteJobSection(profiles, kJobs, Program("A", test::At(1999, 3, 1, 8, 0)), 0);
    }

    // Exit's Terminate asks about the typing; the hand-off meanwhile stays
    // in "AV.INI" when the answer ends the scheduler, and comes into the
    // editor when it does not.
    for (int answer : {kAnswerYes, kAnswerNo, kAnswerCancel}) {
        SCOPED_TRACE(answer);
        WriteJobSection(profiles, kJobs, Program("A", test::At(1999, 3, 1, 8, 0)), 0);
        editTyped();
        window->RestoreFromTray();  // else the close ends it without a word
        wakeWhileAsking();
        prompts.answers = {answer, kAnswerNo};
        gEndButton = kBitBtnEnd;
        UINT_PTR timer = SetTimer(nullptr, 0, 50, ClickEndButton);
        window->Close();
        KillTimer(nullptr, timer);
        vcl::Application::Instance().ProcessMessages();
        const bool ended = profiles.GetString(nullptr, "AV", "SchedulerTitle", "gone", 100) == "gone";
        EXPECT_EQ(ended, answer != kAnswerCancel);
        if (ended) {
            EXPECT_EQ(Request(), request) << "kept for the next start";
            EXPECT_EQ(prompts.shown, std::vector<std::string>{"Save last changes ?"});
        } else {
            handedOverInTheEditor();
        }
        TearDown();
        profiles.WriteString(kIni, kScanJobSection, kScanJobKey, nullptr);
    }
}

// The minute timer with the clock standing in: a job due in a minute that
// no tick looked at (a tick held by a message box, the start of daylight
// saving, the clock put forward a little) runs once, late, and says so in
// the log; one due in a longer gap is logged as missed and not run.
TEST_F(Scheduler, JobsOfMinutesNoTickCheckedRunOnceLateOrAreLoggedMissed) {
    JobRecord once = Program("ONCE", test::At(1999, 3, 10, 18, 50));
    once.frequency = kOneTime;
    WriteJobSection(profiles, kJobs, once, 0);
    WriteJobSection(profiles, kJobs, Program("NIGHT", test::At(1999, 3, 1, 2, 30)), 1);
    WriteJobSection(profiles, kJobs, Program("MORNING", test::At(1999, 3, 1, 9, 15)), 2);
    WriteJobSection(profiles, kJobs, Program("EARLY", test::At(1999, 3, 1, 8, 5)), 3);
    Start();
    auto tickAt = [&](const ClockReading& at) {
        clock.now = at;
        window->CheckDueJobs();
        std::vector<std::string> started;
        for (const auto& run : actions.started) started.push_back(run.first);
        return started;
    };
    const std::string onceLine = "\"C:\\TOOLS\\ONCE.EXE\" ", night = "\"C:\\TOOLS\\NIGHT.EXE\" ",
                      morning = "\"C:\\TOOLS\\MORNING.EXE\" ", early = "\"C:\\TOOLS\\EARLY.EXE\" ";

    // Each case starts the scheduler afresh (the time it was not running is
    // no gap).
    // A message box held the tick from 18:49 to 18:51.
    EXPECT_TRUE(tickAt(test::At(1999, 3, 10, 18, 49, 0)).empty());
    EXPECT_EQ(tickAt(test::At(1999, 3, 10, 18, 51, 40)), std::vector<std::string>{onceLine});
    EXPECT_EQ(tickAt(test::At(1999, 3, 10, 18, 52, 0)).size(), 1u);
    EXPECT_EQ(LogStatuses(), std::vector<std::string>{"Ok ! (ran late, due at 18:50)"});

    // The start of daylight saving: 01:59 is followed by 03:00.
    Start();
    EXPECT_EQ(tickAt(test::At(1999, 3, 28, 1, 59, 0)).size(), 1u);
    EXPECT_EQ(tickAt(test::At(1999, 3, 28, 3, 0, 0)), (std::vector<std::string>{onceLine, night}));
    EXPECT_EQ(tickAt(test::At(1999, 3, 28, 3, 1, 0)).size(), 2u);

    // The clock put forward by half an hour over a job ...
    Start();
    EXPECT_EQ(tickAt(test::At(1999, 3, 29, 9, 0, 0)).size(), 2u);
    EXPECT_EQ(tickAt(test::At(1999, 3, 29, 9, 30, 0)), (std::vector<std::string>{onceLine, night, morning}));
    // ... and back again: the job does not run a second time.
    EXPECT_EQ(tickAt(test::At(1999, 3, 29, 9, 15, 0)).size(), 3u);
    EXPECT_EQ(tickAt(test::At(1999, 3, 29, 9, 31, 0)).size(), 3u);

    // Put forward by eleven hours: each job due in the gap is logged, once,
    // and not run.
    Start();
    EXPECT_EQ(tickAt(test::At(1999, 3, 30, 1, 0, 0)).size(), 3u);
    EXPECT_EQ(tickAt(test::At(1999, 3, 30, 12, 0, 0)).size(), 3u);
    EXPECT_EQ(tickAt(test::At(1999, 3, 30, 12, 1, 0)).size(), 3u);

    // A computer asleep from 08:04 to 08:07 over a job at 08:05.
    Start();
    EXPECT_EQ(tickAt(test::At(1999, 3, 31, 8, 4, 0)).size(), 3u);
    EXPECT_EQ(tickAt(test::At(1999, 3, 31, 8, 7, 10)), (std::vector<std::string>{onceLine, night, morning, early}));
    EXPECT_EQ(tickAt(test::At(1999, 3, 31, 8, 8, 0)).size(), 4u);

    EXPECT_EQ(LogStatuses(), (std::vector<std::string>{"Ok ! (ran late, due at 18:50)",
                                                       "Ok ! (ran late, due at 02:30)",
                                                       "Ok ! (ran late, due at 09:15)",
                                                       "Missed (due at 02:30, not run)",
                                                       "Missed (due at 09:15, not run)",
                                                       "Missed (due at 08:05, not run)",
                                                       "Ok ! (ran late, due at 08:05)"}));
    const std::string& log = files.files["AVSCHD.LOG"];
    EXPECT_NE(log.find("Date: 30/03/1999    Time:12:00:00 \r\nRun:C:\\TOOLS\\NIGHT.EXE  (NIGHT) 1 Days From: "
                       "01/03/1999  02:30 (Audible)\r\nStatus: Missed (due at 02:30, not run)\r\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(actions.messages.empty());
}

// A job's message box holds the minute timer, and the scheduler is ended
// before the next tick (procstop ends it outright): the jobs due while it
// was held, up to the last minute the scheduler was alive, are logged as
// missed at the next start, once. A hold that ends with a tick runs them
// late instead, and leaves nothing to log.
TEST_F(Scheduler, JobsDueWhileATickWasHeldAreLoggedMissedAfterAnEnd) {
    JobRecord reminder = MakeDefaultJob(test::At(1999, 3, 1, 10, 0));
    reminder.mode = kMessageJob;
    reminder.program = "Coffee";
    WriteJobSection(profiles, kJobs, reminder, 0);
    WriteJobSection(profiles, kJobs, Program("TWO", test::At(1999, 3, 1, 10, 2)), 1);
    WriteJobSection(profiles, kJobs, Program("THREE", test::At(1999, 3, 1, 10, 3)), 2);
    WriteJobSection(profiles, kJobs, Program("LATER", test::At(1999, 3, 1, 10, 30)), 3);
    // The box stays open from 10:00 to 10:03; the scheduler notes each
    // minute as it comes.
    auto holdUntil = [&](int lastMinute) {
        actions.whileShown = [&, lastMinute] {
            for (int minute = 1; minute <= lastMinute; ++minute) {
                clock.now = test::At(1999, 3, 10, 10, minute, 1);
                SendMessageA(window->Handle(), WM_TIMER, kAliveTimerId, 0);
            }
        };
    };
    auto tickAt = [&](const ClockReading& at) {
        clock.now = at;
        window->CheckDueJobs();
    };

    Start();
    holdUntil(3);
    tickAt(test::At(1999, 3, 10, 10, 0, 5));
    EXPECT_EQ(actions.messages.size(), 1u);
    // Ended with no tick after the box closed.
    TearDown();
    clock.now = test::At(1999, 3, 10, 10, 40, 0);
    Start();
    EXPECT_EQ(LogStatuses(), (std::vector<std::string>{"Ok !", "Missed (due at 10:02, not run)",
                                                       "Missed (due at 10:03, not run)"}));
    // Once only.
    TearDown();
    Start();
    EXPECT_EQ(LogStatuses().size(), 3u);
    EXPECT_TRUE(actions.started.empty());

    // The next day the box closes and the next tick comes: the jobs run
    // late, and a later start has nothing to log.
    files.files.clear();
    holdUntil(3);
    tickAt(test::At(1999, 3, 11, 10, 0, 5));
    tickAt(test::At(1999, 3, 11, 10, 4, 10));
    EXPECT_EQ(actions.started.size(), 2u);
    TearDown();
    clock.now = test::At(1999, 3, 11, 10, 40, 0);
    Start();
    EXPECT_EQ(LogStatuses(), (std::vector<std::string>{"Ok !", "Ok ! (ran late, due at 10:02)",
                                                       "Ok ! (ran late, due at 10:03)"}));
}

// The scheduler ended outright while a job's box is open: the jobs of the
// same minute still to run after it are logged as missed at the next start.
TEST_F(Scheduler, JobsLeftBehindAHeldBoxAreLoggedMissedAfterAnEnd) {
    JobRecord reminder = MakeDefaultJob(test::At(1999, 3, 1, 10, 0));
    reminder.mode = kMessageJob;
    reminder.program = "Coffee";
    WriteJobSection(profiles, kJobs, Program("BEFORE", test::At(1999, 3, 1, 10, 0)), 0);
    WriteJobSection(profiles, kJobs, reminder, 1);
    WriteJobSection(profiles, kJobs, Program("AFTER", test::At(1999, 3, 1, 10, 0)), 2);
    WriteJobSection(profiles, kJobs, Program("NEXT", test::At(1999, 3, 1, 10, 1)), 3);
    struct Ended {};
    Start();
    actions.whileShown = [&] {
        clock.now = test::At(1999, 3, 10, 10, 1, 1);
        SendMessageA(window->Handle(), WM_TIMER, kAliveTimerId, 0);
        throw Ended{};  // the process ends here: nothing after the box runs
    };
    clock.now = test::At(1999, 3, 10, 10, 0, 5);
    EXPECT_THROW(window->CheckDueJobs(), Ended);
    EXPECT_EQ(actions.started.size(), 1u);
    TearDown();
    clock.now = test::At(1999, 3, 10, 10, 30, 0);
    Start();
    EXPECT_EQ(LogStatuses(), (std::vector<std::string>{"Ok !", "Missed (due at 10:00, not run)",
                                                       "Missed (due at 10:01, not run)"}));
    const std::string& log = files.files["AVSCHD.LOG"];
    EXPECT_NE(log.find("(AFTER)"), std::string::npos);
    EXPECT_NE(log.find("(NEXT)"), std::string::npos);
    TearDown();
    Start();
    EXPECT_EQ(LogStatuses().size(), 3u) << "logged once";
    EXPECT_EQ(actions.started.size(), 1u);
}

// A restart of the scheduler (procstop, then the suite started again)
// within a minute whose jobs ran does not run them again; a restart later
// does not make the time the scheduler was not running a gap.
TEST_F(Scheduler, ARestartWithinTheDueMinuteDoesNotRunItsJobsAgain) {
    WriteJobSection(profiles, kJobs, Program("DAILY", test::At(1999, 3, 1, 8, 5)), 0);
    WriteJobSection(profiles, kJobs, Program("LATER", test::At(1999, 3, 1, 8, 41)), 1);
    auto startAndTick = [&](std::vector<ClockReading> ticks) {
        Start();
        for (const ClockReading& at : ticks) {
            clock.now = at;
            window->CheckDueJobs();
        }
        return actions.started.size();
    };
    EXPECT_EQ(startAndTick({test::At(1999, 3, 10, 8, 5, 1)}), 1u);
    EXPECT_EQ(profiles.GetString("AVSCHD.TIM", "Timer", "Last minute checked", "", 40), "1999-03-10 08:05");
    EXPECT_EQ(startAndTick({test::At(1999, 3, 10, 8, 5, 31), test::At(1999, 3, 10, 8, 6, 0)}), 1u);
    // The clock set back a little and the scheduler restarted.
    EXPECT_EQ(startAndTick({test::At(1999, 3, 10, 8, 3, 0), test::At(1999, 3, 10, 8, 5, 0)}), 1u);
    // A restart half an hour later: 08:05 has passed without the scheduler.
    EXPECT_EQ(startAndTick({test::At(1999, 3, 10, 8, 40, 1), test::At(1999, 3, 10, 8, 41, 0)}), 2u);
    EXPECT_EQ(actions.started.back().first, "\"C:\\TOOLS\\LATER.EXE\" ");
    EXPECT_EQ(LogStatuses(), (std::vector<std::string>{"Ok !", "Ok !"}));
    // The next day the job runs again.
    EXPECT_EQ(startAndTick({test::At(1999, 3, 11, 8, 5, 2)}), 3u);
}

}  // namespace
}  // namespace av::sched
