/*
 * Checks the selection rules and the run of procstop without touching a real process or driver.
 * The first tests feed tables of titles and paths to the two matching functions and ids to the
 * list. The later ones hand RunStopper a scripted system that logs what is done to it, then
 * compare the log, the ended processes and the exit code.
 */
#include "stop_list.h"

#include <gtest/gtest.h>

#include <map>

namespace av::stop {
namespace {

// "ZORVX Editor" fails at its fifth character, where the title word has a blank. The set-up title
// ending in "install" begins with a title word and is refused by the skip word alone.
TEST(StopList, TitlesBeginWithAWordInAnyCaseAndSetUpWindowsAreSpared) {
    struct Case {
        const char* title;
        bool matches;
    } cases[] = {
        {"zOrV AntiVirus Job Manager", true},
        {"Tovo for Windows 95/98", true},
        {"Watchkeep for Windows 95/98", true},
        {"zOrV notes.txt - Notepad", true},  // the title alone matches; the program decides
        {"ZORV AntiVirus Setup - install", false},
        {"Installing zOrV components", false},
        {"ZORVX Editor", false},
        {"My Tovo", false},  // a word must be followed by a blank
        {"My zOrV notes - Notepad", false},  // and begin the title
        {"Reports of Tovo - Explorer", false},
        {"", false},
        {"Notepad", false},
    };
    for (const Case& c : cases) EXPECT_EQ(TitleMatches(c.title), c.matches) << c.title;
    // Only the characters a title is read with count.
    EXPECT_FALSE(TitleMatches(std::string(kTitleMax, 'x') + "ZORV "));
}

// The own directory is given with its trailing backslash and in mixed case, so these rows also
// depend on both paths being brought to one form. "zOrV2" is refused because the whole directory
// is compared, not just its beginning.
TEST(StopList, OnlyTheSuitesProgramsInTheOwnDirectory) {
    const char* own = "C:\\Program Files\\zOrV\\";
    struct Case {
        const char* image;
        bool suite;
    } cases[] = {
        {"C:\\Program Files\\zOrV\\taskplan.exe", true},
        {"c:\\program files\\ZORV\\SCANDESK.EXE", true},
        {"C:/Program Files/zOrV/guardmon.exe", true},
        {"C:\\Program Files\\zOrV\\FETCHUPD.EXE", true},
        {"C:\\Program Files\\zOrV\\procstop.exe", false},
        {"C:\\Program Files\\zOrV\\readme.exe", false},
        {"C:\\Program Files\\zOrV\\Tools\\taskplan.exe", false},  // a subdirectory is elsewhere
        {"C:\\Program Files\\zOrV2\\taskplan.exe", false},
        {"C:\\Program Files\\taskplan.exe", false},
        {"C:\\Windows\\notepad.exe", false},
        {"C:\\Windows\\explorer.exe", false},
        {"taskplan.exe", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSuiteProgram(c.image, own), c.suite) << c.image;
    EXPECT_TRUE(IsSuiteProgram("C:\\AV\\taskplan.exe", "C:\\AV"));
    // An unknown own directory matches no program at all, so nothing is ended then.
    EXPECT_FALSE(IsSuiteProgram("C:\\AV\\taskplan.exe", ""));
}

TEST(StopList, EachProcessOnceInTheOrderMet) {
    ProcessList list;
    for (uint32_t id : {7u, 3u, 7u, 9u, 3u}) list.Add(id);
    EXPECT_EQ(list.Ids(), (std::vector<uint32_t>{7, 3, 9}));
}

// Stands in for Windows and the driver: a test fills in the windows, the program paths and the
// driver's answers, and reads back what was done. Only the calls that act are logged in `calls`;
// the questions about windows, programs and the directory leave no trace there.
class FakeSystem : public StopperSystem {
public:
    std::vector<TopWindow> windows;
    std::map<uint32_t, std::string> images;  // processes whose program can be asked
    std::vector<std::pair<uint32_t, uint32_t>> terminated;
    // With these defaults every driver step succeeds, so a test that sets none of them expects
    // kExitReleased.
    bool driver = true, release = true, close = true;
    std::vector<std::string> calls;

    std::vector<TopWindow> TopWindows() override { return windows; }
    bool ProcessImage(uint32_t process, std::string& path) override {
        auto it = images.find(process);
        // An id missing from the map plays a process that cannot be asked, as 99 does below.
        if (it == images.end()) return false;
        path = it->second;
        return true;
    }
    std::string OwnDirectory() override { return "C:\\AV\\"; }
    void Terminate(uint32_t process, uint32_t code) override {
        calls.push_back("terminate");
        terminated.push_back({process, code});
    }
    bool OpenDriver() override {
        calls.push_back("open");
        return driver;
    }
    bool ReleaseDriver() override {
        calls.push_back("release");
        return release;
    }
    bool CloseDriver() override {
        calls.push_back("close");
        return close;
    }
};

TEST(StopList, EndsTheSuitesProgramsAndSparesLookAlikes) {
    FakeSystem s;
    s.images = {{10, "C:\\AV\\TASKPLAN.EXE"}, {11, "C:\\Windows\\notepad.exe"}, {12, "C:\\Windows\\explorer.exe"},
                {13, "C:\\Windows\\wordpad.exe"}, {14, "C:\\AV\\GUARDMON.EXE"}, {15, "C:\\Old\\TASKPLAN.EXE"},
                {16, "C:\\AV\\SETUP.EXE"}, {17, "C:\\AV\\SCANDESK.EXE"}};
    // Process 10 has two matching windows but is ended once. Process 17 is passed over at its
    // "Install" window and still ended for its later "Tovo for Windows" one: the skip word spares
    // a window, not its process.
    s.windows = {
        {true, 10, "zOrV AntiVirus Job Manager"},
        {true, 11, "zOrV notes.txt - Notepad"},
        {false, 0, "Watchkeep for Windows 95/98"},  // its process cannot be told: passed over
        {true, 99, "Tovo for Windows"},             // nor can its program
        {true, 12, "Tovo reports"},
        {true, 13, "Scandesk manual.doc - WordPad"},
        {true, 14, "Watchkeep for Windows 95/98"},
        {true, 15, "zOrV AntiVirus Job Manager"},  // a copy elsewhere
        {true, 16, "ZORV Setup - Install"},
        {true, 17, "Scandesk - Install"},  // a suite program's set-up window
        {true, 10, "zOrV AntiVirus Job Manager"},
        {true, 17, "Tovo for Windows"},
    };
    EXPECT_EQ(RunStopper(s), kExitReleased);
    // The ids come in the order of their first matching window: 10, 14, then 17.
    EXPECT_EQ(s.terminated, (std::vector<std::pair<uint32_t, uint32_t>>{
                                {10, kTerminateExitCode}, {14, kTerminateExitCode}, {17, kTerminateExitCode}}));
    // All the programs are ended before the driver is opened.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"terminate", "terminate", "terminate", "open", "release", "close"}));
}

TEST(StopList, ExitCodeFollowsTheDriver) {
    struct Case {
        bool driver, release, close;
        int code;
    } cases[] = {
        {false, true, true, kExitNoDriver},
        {true, true, true, kExitReleased},
        {true, false, true, kExitReleaseFailed},
        {true, true, false, kExitReleaseFailed},
    };
    // Each row gets a fresh system, so the last logged call belongs to that row. No windows are
    // set, which leaves only driver calls in the log.
    for (const Case& c : cases) {
        FakeSystem s;
        s.driver = c.driver;
        s.release = c.release;
        s.close = c.close;
        EXPECT_EQ(RunStopper(s), c.code);
        // The handle is closed whenever it was opened, also after a failed release.
        EXPECT_EQ(s.calls.back(), c.driver ? "close" : "open");
    }
    // The rows above compare by name and would still pass if a constant changed; these lines fix
    // the numbers that the caller of procstop sees.
    EXPECT_EQ(kExitNoDriver, -1);
    EXPECT_EQ(kExitReleased, 1);
    EXPECT_EQ(kExitReleaseFailed, 0);
}

}  // namespace
}  // namespace av::stop
