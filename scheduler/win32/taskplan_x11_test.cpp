// The scheduler as a user meets it on a screen of its own (Wine's X11
// driver), where a window's activation comes late, through the window
// system, as it can on Windows:
// - a scan job handed over by the desktop scanner to a scheduler that is not
//   running yet (the scanner starts it and wakes it at once) ends in the
//   editor, in front of the user;
// - a wake that comes before the scheduler's first activation is kept, and
//   the activation does not undo the hand-off;
// - a hand-off while the user's typing is not saved asks "Save last
//   changes ?" after the wake has returned, and Yes, No and Cancel do what
//   they say;
// - a hand-off while one of the scheduler's own questions or its end dialog
//   is open waits for the answer, then ends in the editor, or stays in
//   "AV.INI" when the answer ends the scheduler.
// Screenshots of the editor and of the question go to build/screenshots.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "end_form.h"
#include "pages_dlg.h"
#include "platform_code.h"
#include "printer.h"
#include "scan_request.h"
#include "scandesk_harness.h"
#include "shell_win32.h"
#include "system_win32.h"
#include "x11_desktop.h"

namespace av::sched {
namespace {

using x11_desktop::ClickWindow;
using x11_desktop::IsShownAndFocused;
using x11_desktop::PressKeys;
using x11_desktop::Screenshot;
using x11_desktop::WaitUntil;

constexpr const char* kRequestSection = kScanJobSection;

std::string TextOf(HWND window) {
    char text[1024] = {};
    if (window) SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                                    SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

struct ControlSearch {
    int id;
    HWND found;
};

BOOL CALLBACK MatchControl(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<ControlSearch*>(parameter);
    if (GetDlgCtrlID(window) != search->id) return TRUE;
    search->found = window;
    return FALSE;
}

// A control of a window of any process, by its id, wherever it sits (the
// pages are panels of their own).
HWND FindControl(HWND top, int id) {
    ControlSearch search = {id, nullptr};
    EnumChildWindows(top, MatchControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct TextSearch {
    const char* text;
    HWND found;
};

BOOL CALLBACK MatchText(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<TextSearch*>(parameter);
    // The caption the system keeps: no message to a program that is busy.
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    if (std::string(text) != search->text) return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindChildByText(HWND top, const char* text) {
    TextSearch search = {text, nullptr};
    EnumChildWindows(top, MatchText, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Has a window (of any process) paint itself now, for a screenshot.
void PaintNow(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }

std::string ReadRequest(const std::string& avIni) {
    char value[1024] = {};
    GetPrivateProfileStringA(kRequestSection, kScanJobKey, "", value, sizeof value, avIni.c_str());
    return value;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The scheduler is found by its window class; in this screen's prefix no
// other test runs meanwhile.
HWND SchedulerWindow() { return FindWindowA(kSchedulerWindowClass, nullptr); }

// Ends a taskplan process through its own shutdown (no end dialog).
void EndTaskplan(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, process);
    WriteProfileStringA("AV", "SchedulerClose", "1");
    PostMessageA(window, WM_CLOSE, 0, 0);
    if (handle) {
        if (WaitForSingleObject(handle, x11_desktop::kWaitLimitMs) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "taskplan did not end";
            TerminateProcess(handle, 1);
        }
        CloseHandle(handle);
    }
    WriteProfileStringA("AV", "SchedulerClose", nullptr);
}

// The desktop scanner's own road, from its Scheduler command with the
// scheduler not running: the scanner writes the request into "AV.INI",
// starts TASKPLAN.EXE from its directory, finds the new window by its class
// as soon as it exists and wakes it.
TEST(SchedulerOnScreen, AJobHandedToASchedulerNotYetRunningEndsInTheEditorInFront) {
    ASSERT_TRUE(x11_desktop::OnXScreen());
    ASSERT_EQ(SchedulerWindow(), nullptr) << "a scheduler is running already";
    scandesk_test::ProgramDirectory dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(dir.CopyIn(scandesk_test::BinDirectory() + "taskplan.exe", "TASKPLAN.EXE"));
    const std::string avIni = dir.File("AV.INI");
    // The scheduler's jobs in the test's own directory, no log.
    WritePrivateProfileStringA("Options Job Manager", "Data file name", dir.File("JOBS.INI").c_str(), avIni.c_str());
    WritePrivateProfileStringA("Options Job Manager", "Write log", "0", avIni.c_str());
    ASSERT_TRUE(dir.Put("SCHEDULE.SCL", "C:\\\r\n"));

    scandesk_test::ProgramRun desk(dir, "");
    ASSERT_TRUE(desk.Started());
    HWND frame = desk.WaitForWindow("ZorvScannerWindowClass", nullptr);
    ASSERT_NE(frame, nullptr) << "no scanner window";
    // The scanner's start-up ends with its first scan window.
    ASSERT_TRUE(WaitUntil([&] { return FindChildByText(frame, "Scanner 1") != nullptr; }));
    PostMessageA(frame, WM_COMMAND, 10010, 0);  // Scheduler
    HWND dialog = desk.WaitForWindow(nullptr, "Scheduler");
    ASSERT_NE(dialog, nullptr) << "no scheduler dialog";
    ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(dialog); }));
    ASSERT_TRUE(ClickWindow(GetDlgItem(dialog, 9999)));  // OK: add the scan job

    HWND scheduler = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (scheduler = SchedulerWindow()) != nullptr; })) << "no scheduler started";
    HWND program = nullptr, parameters = nullptr, description = nullptr;
    const bool inFront = WaitUntil([&] {
        program = FindControl(scheduler, kEditProg);
        parameters = FindControl(scheduler, kEditParam);
        description = FindControl(scheduler, kEditDesc);
        return IsShownAndFocused(scheduler) && IsWindowVisible(program) &&
               EndsWith(TextOf(program), "\\scandesk.exe") && ReadRequest(avIni).empty();
    });
    PaintNow(frame);
    PaintNow(scheduler);
    Screenshot("taskplan_handoff_at_start");
    EXPECT_TRUE(inFront) << "the scheduler's editor is not in front with the job; shown "
                         << x11_desktop::IsShown(scheduler) << ", program \"" << TextOf(program) << "\", request \""
                         << ReadRequest(avIni) << "\"";
    EXPECT_EQ(TextOf(parameters),
              "\"" + dir.File("SCHEDULE.SCL") + "\" \"-O" + dir.File("SCHEDULE.OPT") + "\" \"/X\"");
    EXPECT_EQ(TextOf(description), "Tovo for Windows");
    EXPECT_FALSE(IsWindowEnabled(program)) << "what the job runs is not for the user to change";
    EXPECT_TRUE(ReadRequest(avIni).empty());

    EndTaskplan(scheduler);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    DWORD code = 99;
    EXPECT_TRUE(desk.WaitForExit(&code));
}

// The scheduler's window in this process, with the real system services,
// its settings in a directory of the test's own.
class SchedulerHere {
public:
    SchedulerHere() {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        dir_ = std::string(temp) + "taskplan_x11_" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(dir_.c_str(), nullptr);
        avIni_ = dir_ + "AV.INI";
        jobFile_ = dir_ + "JOBS.INI";
        DeleteFileA(avIni_.c_str());
        DeleteFileA(jobFile_.c_str());
        WritePrivateProfileStringA("Options Job Manager", "Data file name", jobFile_.c_str(), avIni_.c_str());
        WritePrivateProfileStringA("Options Job Manager", "Write log", "0", avIni_.c_str());
        // The jobs the tests hand over and save are real daily jobs that
        // start at the minute of their hand-off, and the minute timer is the
        // real one: a tick that checks that minute after the save (late on a
        // loaded machine, or a restart within the minute) runs the job, and
        // its failure box (system-modal, without owner, with a message loop
        // of its own that leaves the window's Alt+X untranslated) would stand
        // beside the questions the tests count. The jobs' own boxes are not
        // what these tests are about.
        WritePrivateProfileStringA("Options Job Manager", "Disable messages", "1", avIni_.c_str());
    }
    ~SchedulerHere() {
        Drop();
        WriteProfileStringA("AV", "SchedulerTitle", nullptr);
        for (const std::string& file : {avIni_, jobFile_, jobFile_ + ".NEW", dir_ + "JOBS.TIM"})
            DeleteFileA(file.c_str());
        RemoveDirectoryA(dir_.c_str());
    }

    // Makes the window (not shown): its start-up waits for its first
    // activation or its own start-up message.
    TPagesDlg& Make() {
        const SchedulerSystem system = services_.System(dir_ + "TASKPLAN.EXE", dir_, GetPlatformCode());
        window_ = std::make_unique<TPagesDlg>(system);
        vcl::Application::Instance().SetMainForm(window_.get());
        EXPECT_TRUE(window_->Construct());
        services_.prompts.owner = window_->Handle();
        return *window_;
    }

    // Destroys the window (on its own thread).
    void Drop() {
        window_.reset();
        vcl::Application::Instance().SetMainForm(nullptr);
    }

    void PutJob(const char* description) {
        const char* file = jobFile_.c_str();
        WritePrivateProfileStringA("Event 0", "Timing", "2", file);
        WritePrivateProfileStringA("Event 0", "Mode", "1", file);
        WritePrivateProfileStringA("Event 0", "Start date", "01/01/1999", file);
        WritePrivateProfileStringA("Event 0", "Start time", "03:00", file);
        WritePrivateProfileStringA("Event 0", "Prog/Mess", "C:\\TOOLS\\CLEAN.EXE", file);
        WritePrivateProfileStringA("Event 0", "Description", description, file);
    }
    void PutRequest(const std::string& value) {
        WritePrivateProfileStringA(kRequestSection, kScanJobKey, value.c_str(), avIni_.c_str());
    }
    std::string Request() const { return ReadRequest(avIni_); }
    std::string JobDescription(int index) const {
        char value[256] = {};
        GetPrivateProfileStringA(("Event " + std::to_string(index)).c_str(), "Description", "", value, sizeof value,
                                 jobFile_.c_str());
        return value;
    }

private:
    std::string dir_, avIni_, jobFile_;
    Win32Services services_;
    std::unique_ptr<TPagesDlg> window_;
};

// The scheduler on a thread of its own, so that its question box can be
// open while the test looks at the screen and answers with the mouse. The
// thread makes the window and wakes it at once, before the window is even
// shown, so before its first activation; then shows it, and the activation
// comes when the window system sends it.
class SchedulerThread {
public:
    explicit SchedulerThread(SchedulerHere& here) : here_(here) {
        ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { Run(); });
        WaitForSingleObject(ready_, x11_desktop::kWaitLimitMs);
    }
    ~SchedulerThread() {
        if (window_) PostMessageA(window_, WM_COMMAND, kCmTerminate, 0);
        thread_.join();
        CloseHandle(ready_);
    }
    HWND Window() const { return window_; }
    // The scheduler has ended (its message loop is over).
    bool Ended() const { return ended_; }
    HWND Control(int id) const { return controls_.at(id); }
    // What the early wake found: it waited, and the request stayed.
    bool WakeWaited() const { return wakeWaited_; }

private:
    void Run() {
        TPagesDlg& window = here_.Make();
        window_ = window.Handle();
        for (int id : {kEditProg, kEditParam, kEditDesc}) controls_[id] = window.Control(id);
        SendMessageA(window_, kSchedulerWakeMessage, 0, kWakeRestore);
        wakeWaited_ = window.WakeWaiting() && !window.StartedUp() && !here_.Request().empty();
        // Alt+X as the program has it.
        ACCEL exit = {FALT | FVIRTKEY, 'X', kCmExit};
        HACCEL accelerators = CreateAcceleratorTableA(&exit, 1);
        vcl::Application::Instance().SetAccelerators(accelerators);
        ShowWindow(window_, SW_SHOWNORMAL);
        SetEvent(ready_);
        vcl::Application::Instance().Run();
        ended_ = true;
        vcl::Application::Instance().SetAccelerators(nullptr);
        if (accelerators) DestroyAcceleratorTable(accelerators);
        here_.Drop();
    }

    SchedulerHere& here_;
    HANDLE ready_ = nullptr;
    std::thread thread_;
    std::atomic<HWND> window_{nullptr};
    std::map<int, HWND> controls_;
    std::atomic<bool> wakeWaited_{false};
    std::atomic<bool> ended_{false};
};

struct BoxSearch {
    DWORD thread;
    HWND found;
};

BOOL CALLBACK MatchQuestion(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<BoxSearch*>(parameter);
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (IsWindowVisible(window) && std::string(cls) == "#32770" && GetDlgItem(window, IDCANCEL)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The question box of the scheduler's thread, once it is up.
HWND WaitForQuestion(HWND scheduler) {
    BoxSearch search = {GetWindowThreadProcessId(scheduler, nullptr), nullptr};
    WaitUntil([&] {
        search.found = nullptr;
        EnumThreadWindows(search.thread, MatchQuestion, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

// Sends the wake as the desktop scanner does; true when it came back while
// no question was open (the scanner waits for the wake, not for the user).
bool WakeReturnsBeforeAnyQuestion(HWND scheduler) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(scheduler, kSchedulerWakeMessage, 0, kWakeRestore, SMTO_NORMAL,
                             x11_desktop::kWaitLimitMs, &result))
        return false;
    BoxSearch search = {GetWindowThreadProcessId(scheduler, nullptr), nullptr};
    EnumThreadWindows(search.thread, MatchQuestion, reinterpret_cast<LPARAM>(&search));
    return search.found == nullptr;
}

// A wake before the first activation is kept until the scheduler has
// started, and the activation does not undo the hand-off. Then the user
// types into the handed-over job and more jobs are handed over: each time
// "Save last changes ?" comes after the wake has returned, in front, and
// Cancel, No and Yes do what they say.
TEST(SchedulerOnScreen, AnEarlyWakeThenHandOffsDuringUnsavedTyping) {
    SchedulerHere here;
    here.PutJob("CLEAN");
    here.PutRequest("C:\\AV\\SCANDESK.EXE*C:\\AV\\ONE.SCL*C:\\AV\\ONE.OPT");
    SchedulerThread scheduler(here);
    HWND window = scheduler.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(scheduler.WakeWaited());
    HWND program = scheduler.Control(kEditProg), parameters = scheduler.Control(kEditParam),
         description = scheduler.Control(kEditDesc);
    const bool inFront = WaitUntil([&] {
        return IsShownAndFocused(window) && IsWindowVisible(program) && TextOf(program) == "C:\\AV\\SCANDESK.EXE" &&
               here.Request().empty();
    });
    PaintNow(window);
    Screenshot("taskplan_handoff_editor");
    ASSERT_TRUE(inFront) << "program \"" << TextOf(program) << "\", request \"" << here.Request() << "\"";
    EXPECT_EQ(TextOf(parameters), "\"C:\\AV\\ONE.SCL\" \"-OC:\\AV\\ONE.OPT\" \"/X\"");
    // Only the Edit page shows the description field.
    EXPECT_TRUE(IsWindowVisible(description));

    // The user types into the job's description.
    ASSERT_TRUE(ClickWindow(description));
    ASSERT_TRUE(PressKeys("End space N e w"));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(description) == "Tovo for Windows New"; })) << TextOf(description);

    // Cancel: the typing and the request stay.
    here.PutRequest("C:\\AV\\SCANDESK.EXE*C:\\AV\\TWO.SCL");
    EXPECT_TRUE(WakeReturnsBeforeAnyQuestion(window));
    HWND question = WaitForQuestion(window);
    ASSERT_NE(question, nullptr) << "no question";
    EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(question); }));
    PaintNow(window);
    PaintNow(question);
    Screenshot("taskplan_handoff_question");
    EXPECT_EQ(TextOf(FindControl(question, 0xFFFF)), "Save last changes ?");
    ASSERT_TRUE(ClickWindow(GetDlgItem(question, IDCANCEL)));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question); }));
    EXPECT_EQ(TextOf(description), "Tovo for Windows New");
    EXPECT_EQ(TextOf(parameters), "\"C:\\AV\\ONE.SCL\" \"-OC:\\AV\\ONE.OPT\" \"/X\"");
    EXPECT_EQ(here.Request(), "C:\\AV\\SCANDESK.EXE*C:\\AV\\TWO.SCL");

    // No: the job handed over replaces the typing.
    EXPECT_TRUE(WakeReturnsBeforeAnyQuestion(window));
    question = WaitForQuestion(window);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(ClickWindow(GetDlgItem(question, IDNO)));
    EXPECT_TRUE(WaitUntil([&] { return here.Request().empty() && TextOf(description) == "Tovo for Windows"; }));
    EXPECT_EQ(TextOf(parameters), "\"C:\\AV\\TWO.SCL\" \"/X\"");
    EXPECT_EQ(here.JobDescription(1), "");

    // Yes: the handed-over job, named by the user, is saved, then the next
    // one comes.
    ASSERT_TRUE(ClickWindow(description));
    ASSERT_TRUE(PressKeys("End space T w o"));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(description) == "Tovo for Windows Two"; }));
    here.PutRequest("C:\\AV\\SCANDESK.EXE*C:\\AV\\THREE.SCL");
    EXPECT_TRUE(WakeReturnsBeforeAnyQuestion(window));
    question = WaitForQuestion(window);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(ClickWindow(GetDlgItem(question, IDYES)));
    EXPECT_TRUE(WaitUntil([&] { return here.Request().empty() && here.JobDescription(1) == "Tovo for Windows Two"; }));
    EXPECT_EQ(TextOf(parameters), "\"C:\\AV\\THREE.SCL\" \"/X\"");
    EXPECT_EQ(TextOf(description), "Tovo for Windows");
    EXPECT_EQ(here.JobDescription(0), "CLEAN");
    EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(window); }));
}

BOOL CALLBACK CountQuestion(HWND window, LPARAM parameter) {
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (IsWindowVisible(window) && std::string(cls) == "#32770") ++*reinterpret_cast<int*>(parameter);
    return TRUE;
}

// The message boxes the scheduler's thread shows now.
int QuestionsOpen(HWND scheduler) {
    int count = 0;
    EnumThreadWindows(GetWindowThreadProcessId(scheduler, nullptr), CountQuestion, reinterpret_cast<LPARAM>(&count));
    return count;
}

BOOL CALLBACK DescribeQuestion(HWND window, LPARAM parameter) {
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (!IsWindowVisible(window) || std::string(cls) != "#32770") return TRUE;
    char text[256] = {};
    GetWindowTextA(GetDlgItem(window, 0xFFFF), text, sizeof text);
    *reinterpret_cast<std::string*>(parameter) +=
        std::string(" \"") + text + "\"" + (GetWindow(window, GW_OWNER) ? "" : " (no owner)");
    return TRUE;
}

// What those boxes say, for a failure's message.
std::string QuestionTexts(HWND scheduler) {
    std::string texts;
    EnumThreadWindows(GetWindowThreadProcessId(scheduler, nullptr), DescribeQuestion, reinterpret_cast<LPARAM>(&texts));
    return texts.empty() ? " none" : texts;
}

BOOL CALLBACK MatchEndDialog(HWND window, LPARAM parameter) {
    if (!IsWindowVisible(window) || !GetDlgItem(window, kBitBtnEnd)) return TRUE;
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
}

HWND WaitForEndDialog(HWND scheduler, DWORD limitMs = x11_desktop::kWaitLimitMs) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            EnumThreadWindows(GetWindowThreadProcessId(scheduler, nullptr), MatchEndDialog,
                              reinterpret_cast<LPARAM>(&found));
            return found != nullptr && IsShownAndFocused(found);
        },
        limitMs);
    return found;
}

// Exit through its key, Alt+X; the end dialog, or null.
HWND OpenEndDialog(HWND scheduler) {
    if (!x11_desktop::PressKeysOver(scheduler, "alt+x")) return nullptr;
    return WaitForEndDialog(scheduler);
}

// Clicks a page's tab.
bool ClickTab(HWND scheduler, int page) {
    HWND tabs = FindControl(scheduler, kMainPage);
    RECT r = {};
    if (!tabs || !SendMessageA(tabs, TCM_GETITEMRECT, page, reinterpret_cast<LPARAM>(&r))) return false;
    POINT middle = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tabs, &middle);
    return x11_desktop::ClickAt(middle);
}

int ActivePage(HWND scheduler) { return int(SendMessageA(FindControl(scheduler, kMainPage), TCM_GETCURSEL, 0, 0)); }

// A hand-off that comes while one of the scheduler's own questions is open
// (a page change's, the close's, a hand-off's own) waits for the user's
// answer: no second question opens over the first, the answer is carried
// out, and the job then ends in the editor in front of the user; when the
// answer ends the scheduler, the request stays in "AV.INI" and the next
// start takes it up. Real clicks and keys throughout.
TEST(SchedulerOnScreen, AHandOffWaitsForTheAnswerOfTheSchedulersOwnQuestion) {
    SchedulerHere here;
    here.PutJob("CLEAN");
    auto request = [](const char* list) { return std::string("C:\\AV\\SCANDESK.EXE*C:\\AV\\") + list; };
    auto parametersOf = [](const char* list) { return std::string("\"C:\\AV\\") + list + "\" \"/X\""; };
    HWND window = nullptr, description = nullptr, parameters = nullptr;
    // The wake as the desktop scanner sends it: it returns at once, and the
    // request stays while the question is open; no box opens over it.
    auto wakeDuring = [&](HWND open, const char* list) {
        here.PutRequest(request(list));
        DWORD_PTR result = 0;
        EXPECT_TRUE(SendMessageTimeoutA(window, kSchedulerWakeMessage, 0, kWakeRestore, SMTO_NORMAL,
                                        x11_desktop::kWaitLimitMs, &result));
        EXPECT_EQ(here.Request(), request(list)) << "taken while the question is open";
        EXPECT_TRUE(IsWindow(open));
        EXPECT_LE(QuestionsOpen(window), 1) << "boxes:" << QuestionTexts(window);
    };
    auto type = [&](const char* keys, const std::string& expected) {
        EXPECT_TRUE(ClickWindow(description));
        EXPECT_TRUE(PressKeys(keys));
        EXPECT_TRUE(WaitUntil([&] { return TextOf(description) == expected; })) << TextOf(description);
    };
    auto answer = [&](HWND question, int button) {
        EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(question); }));
        EXPECT_TRUE(ClickWindow(GetDlgItem(question, button)));
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(question); }));
    };
    auto inTheEditor = [&](const char* list) {
        const bool shown = WaitUntil([&] {
            return here.Request().empty() && TextOf(parameters) == parametersOf(list) &&
                   TextOf(description) == "Tovo for Windows" && ActivePage(window) == kEditPage &&
                   IsShownAndFocused(window) && QuestionsOpen(window) == 0;
        });
        EXPECT_TRUE(shown) << list << ": parameters " << TextOf(parameters) << ", request " << here.Request()
                           << ", page " << ActivePage(window) << ", focused " << IsShownAndFocused(window)
                           << ", boxes:" << QuestionTexts(window);
    };

    {
        SchedulerThread scheduler(here);
        window = scheduler.Window();
        ASSERT_NE(window, nullptr);
        description = scheduler.Control(kEditDesc);
        parameters = scheduler.Control(kEditParam);
        ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(window); }));
        ASSERT_TRUE(x11_desktop::WaitUntilSteady(window));

        // The page change's question, No: the job handed over meanwhile
        // comes into the editor after the page change.
        ASSERT_TRUE(ClickTab(window, kEditPage));
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(description) && TextOf(description) == "CLEAN"; }));
        type("End space X", "CLEAN X");
        ASSERT_TRUE(ClickTab(window, kJobsPage));
        HWND question = WaitForQuestion(window);
        ASSERT_NE(question, nullptr);
        wakeDuring(question, "ONE.SCL");
        PaintNow(window);
        PaintNow(question);
        Screenshot("taskplan_held_handoff_page_question");
        answer(question, IDNO);
        inTheEditor("ONE.SCL");
        EXPECT_EQ(here.JobDescription(0), "CLEAN");
        PaintNow(window);
        Screenshot("taskplan_held_handoff_taken_up");

        // Over the untouched job handed over, Yes: it is saved, then the
        // next one comes.
        ASSERT_TRUE(ClickTab(window, kJobsPage));
        question = WaitForQuestion(window);
        ASSERT_NE(question, nullptr);
        wakeDuring(question, "TWO.SCL");
        answer(question, IDYES);
        inTheEditor("TWO.SCL");
        EXPECT_EQ(here.JobDescription(1), "Tovo for Windows");

        // Cancel: the typing stays, and the hand-off then asks about it
        // itself; a third hand-off while that question is open, No: the
        // newest job is taken.
        type("End space Y", "Tovo for Windows Y");
        ASSERT_TRUE(ClickTab(window, kJobsPage));
        question = WaitForQuestion(window);
        ASSERT_NE(question, nullptr);
        wakeDuring(question, "THREE.SCL");
        answer(question, IDCANCEL);
        question = WaitForQuestion(window);
        ASSERT_NE(question, nullptr) << "the hand-off did not ask about the typing";
        EXPECT_EQ(ActivePage(window), kEditPage);
        EXPECT_EQ(TextOf(description), "Tovo for Windows Y");
        wakeDuring(question, "FOUR.SCL");
        PaintNow(window);
        PaintNow(question);
        Screenshot("taskplan_held_handoff_own_question");
        answer(question, IDNO);
        inTheEditor("FOUR.SCL");

        // The hand-off's own question, Cancel, then Yes when it asks again
        // for the hand-off that came meanwhile.
        type("End space Z", "Tovo for Windows Z");
        here.PutRequest(request("FIVE.SCL"));
        SendMessageA(window, kSchedulerWakeMessage, 0, kWakeRestore);
        question = WaitForQuestion(window);
        ASSERT_NE(question, nullptr);
        wakeDuring(question, "SIX.SCL");
        answer(question, IDCANCEL);
        question = WaitForQuestion(window);
        ASSERT_NE(question, nullptr);
        answer(question, IDYES);
        inTheEditor("SIX.SCL");
        EXPECT_EQ(here.JobDescription(2), "Tovo for Windows Z");

        // Exit (Alt+X): a hand-off while the end dialog is open; Terminate
        // asks about the typing, Cancel keeps the scheduler, and the job
        // then comes (its own question, No).
        type("End space W", "Tovo for Windows W");
        HWND end = OpenEndDialog(window);
        ASSERT_NE(end, nullptr) << "no end dialog; boxes:" << QuestionTexts(window);
        wakeDuring(end, "SEVEN.SCL");
        PaintNow(end);
        Screenshot("taskplan_held_handoff_end_dialog");
        ASSERT_TRUE(ClickWindow(GetDlgItem(end, kBitBtnEnd)));
        question = WaitForQuestion(window);
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(here.Request(), request("SEVEN.SCL"));
        answer(question, IDCANCEL);
        question = WaitForQuestion(window);
        ASSERT_NE(question, nullptr);
        answer(question, IDNO);
        inTheEditor("SEVEN.SCL");

        // Minimize in the end dialog: the job handed over meanwhile brings
        // the window back with it.
        end = OpenEndDialog(window);
        ASSERT_NE(end, nullptr) << "no end dialog; boxes:" << QuestionTexts(window);
        wakeDuring(end, "EIGHT.SCL");
        ASSERT_TRUE(ClickWindow(GetDlgItem(end, kBitBtnMin)));
        inTheEditor("EIGHT.SCL");

        // Terminate, No: the scheduler ends and the request stays.
        type("End space V", "Tovo for Windows V");
        end = OpenEndDialog(window);
        ASSERT_NE(end, nullptr) << "no end dialog; boxes:" << QuestionTexts(window);
        wakeDuring(end, "NINE.SCL");
        ASSERT_TRUE(ClickWindow(GetDlgItem(end, kBitBtnEnd)));
        question = WaitForQuestion(window);
        ASSERT_NE(question, nullptr);
        answer(question, IDNO);
        EXPECT_TRUE(WaitUntil([&] { return scheduler.Ended(); })) << "the scheduler did not end";
        EXPECT_EQ(here.Request(), request("NINE.SCL"));
        EXPECT_EQ(here.JobDescription(3), "");
    }

    // The next start takes the request up; Terminate, Yes: the typing is
    // saved, the scheduler ends, the request of the hand-off meanwhile stays.
    SchedulerThread scheduler(here);
    window = scheduler.Window();
    ASSERT_NE(window, nullptr);
    description = scheduler.Control(kEditDesc);
    parameters = scheduler.Control(kEditParam);
    inTheEditor("NINE.SCL");
    type("End space U", "Tovo for Windows U");
    HWND end = OpenEndDialog(window);
    ASSERT_NE(end, nullptr) << "ended " << scheduler.Ended() << ", window " << IsWindow(window) << ", shown "
                            << IsShownAndFocused(window) << ", boxes:" << QuestionTexts(window);
    wakeDuring(end, "TEN.SCL");
    ASSERT_TRUE(ClickWindow(GetDlgItem(end, kBitBtnEnd)));
    HWND question = WaitForQuestion(window);
    ASSERT_NE(question, nullptr);
    answer(question, IDYES);
    EXPECT_TRUE(WaitUntil([&] { return scheduler.Ended(); })) << "the scheduler did not end";
    EXPECT_EQ(here.JobDescription(3), "Tovo for Windows U");
    EXPECT_EQ(here.Request(), request("TEN.SCL"));
}

}  // namespace
}  // namespace av::sched


int main(int argc, char** argv) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
