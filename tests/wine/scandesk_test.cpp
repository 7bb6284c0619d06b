// scandesk as a separate process: the usage box, the engine binding, the
// downloaded files put in place at start, the server update's box, the
// main window, and the tree's run folder. Each run has its own copy of the program directory
// (scandesk_harness.h); the test answers the program's boxes as a user
// would, by their buttons.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scandesk_harness.h"

namespace scandesk_test {
namespace {

constexpr const char* kFrameClass = "ZorvScannerWindowClass";
// The window class of the desktop's own dialogs.
constexpr const char* kDeskDialogClass = "ZorvDialogClass";
constexpr const char* kFrameCaption = "Harness Title for Windows 95/98";
constexpr const char* kUsageCaption = "Parameters for command line";
constexpr int kUsageSyntax = 13318;
constexpr int kUsageExample = 13319;
constexpr int kUsageOk = 9999;
constexpr DWORD kExitEngineNotBound = 1;

std::string FixturesDirectory() { return BinDirectory() + "..\\tests\\wine\\scandesk_fixtures\\"; }
std::string SigfixDirectory() { return BinDirectory() + "..\\desktop\\common\\sigfix\\"; }

// The public key of the desktop tests' own signing key (hex).
std::string TestKey() {
    std::string hex = ReadFileBytes(SigfixDirectory() + "test-key.hex");
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    return hex;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The start's box for a kept engine and data update that went in.
constexpr const char* kUpdateInstalledText =
    "The downloaded update of the engine and the virus signatures was installed and is now in use.";

// The box captioned "Update" that comes before the frame: it holds `text`
// (in part) and is answered with OK.
void ExpectUpdateBoxSaying(ProgramRun& run, const std::string& text) {
    HWND box = run.WaitForWindow(kDialogClass, "Update");
    ASSERT_NE(box, nullptr) << "no box about the update";
    bool said = false;
    for (const std::string& t : ChildTexts(box)) said = said || t.find(text) != std::string::npos;
    EXPECT_TRUE(said) << "the box does not say: " << text;
    EXPECT_EQ(run.Find(kFrameClass, nullptr), nullptr);  // the box comes before the frame
    run.Press(box, IDOK);
}

// The program's frame: it shows the product title once its start-up message
// was handled. WM_CLOSE ends the program with 0.
void ExpectFrameThenClose(ProgramRun& run) {
    HWND frame = run.WaitForWindow(kFrameClass, kFrameCaption);
    ASSERT_NE(frame, nullptr) << "no main window";
    PostMessageA(frame, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code)) << "did not end after WM_CLOSE";
    EXPECT_EQ(code, 0u);
}

// The box "Error loading SCANENG" captioned "AntiVirus"; its OK ends the
// program.
void ExpectEngineErrorThenEnd(ProgramRun& run) {
    HWND box = run.WaitForWindow(kDialogClass, "AntiVirus");
    ASSERT_NE(box, nullptr) << "no engine error box";
    EXPECT_TRUE(Contains(ChildTexts(box), "Error loading SCANENG"));
    EXPECT_EQ(run.Find(kFrameClass, nullptr), nullptr);  // the box comes before the frame
    run.Press(box, IDOK);
    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code)) << "did not end after the engine error";
    EXPECT_EQ(code, kExitEngineNotBound);
}

TEST(ScandeskUsage, OnlyTheUsageBoxThenExitZero) {
    struct Case {
        const char* exeName;
        const char* arguments;
        const char* syntax;
        const char* example;
    } cases[] = {
        {"scandesk.exe", "/?", "scandesk [/?]  [[file.scl] [-Ofile.opt] [/X | /S]]",
         "Example:  scandesk myscl -Omyopt /X"},
        // After a scan-list name and inside other text; a long base name.
        {"scandesk_with_a_rather_long_name.exe", "myscl x/?y -Omyopt",
         "scandesk_with_a_rather_long_name [/?]  [[file.scl] [-Ofile.opt] [/X | /S]]",
         "Example:  scandesk_with_a_rather_long_name myscl -Omyopt /X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // No engine and a server update that would fail: had the start run,
        // boxes would show.
        DirectorySetup setup;
        setup.exeName = c.exeName;
        setup.withEngine = false;
        setup.avIni = "[Update]\r\nMethod=Server\r\nSourceDir=" + std::string(300, 'x') + "\r\n";
        ProgramDirectory dir(setup);
        ASSERT_TRUE(dir.Ok());
        dir.Put("$$SCHD$$.SCL", "kept");
        ProgramRun run(dir, c.arguments);
        ASSERT_TRUE(run.Started());

        HWND box = run.WaitForWindow(kDialogClass, kUsageCaption);
        ASSERT_NE(box, nullptr) << "no usage box";
        EXPECT_EQ(WindowText(GetDlgItem(box, kUsageSyntax)), c.syntax);
        EXPECT_EQ(WindowText(GetDlgItem(box, kUsageExample)), c.example);
        EXPECT_EQ(run.TopWindows(), std::vector<HWND>{box});
        run.Press(box, kUsageOk);
        DWORD code = 99;
        ASSERT_TRUE(run.WaitForExit(&code)) << "did not end after the usage box";
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(dir.Read("$$SCHD$$.SCL"), "kept");  // the start never ran
    }
}

TEST(ScandeskEngine, WithoutAWholeEngineTheErrorBoxEndsTheProgram) {
    struct Case {
        const char* what;
        const char* engineCopy;  // copied in as SCANENG.DLL; none: no engine
    } cases[] = {
        {"no SCANENG.DLL", nullptr},
        {"an engine lacking ordinal 67", "SCANSTUB.DLL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectorySetup setup;
        setup.withEngine = false;
        ProgramDirectory dir(setup);
        ASSERT_TRUE(dir.Ok());
        if (c.engineCopy) {
            ASSERT_TRUE(dir.CopyIn(BinDirectory() + c.engineCopy, "SCANENG.DLL"));
        }
        ProgramRun run(dir, "");
        ASSERT_TRUE(run.Started());
        ExpectEngineErrorThenEnd(run);
    }
}

TEST(ScandeskEngine, TheRealEngineReachesTheMainWindow) {
    ProgramDirectory dir;
    ASSERT_TRUE(dir.Ok());
    dir.Put("$$SCHD$$.SCL", "left by the scheduler");
    ProgramRun run(dir, "myscl -Omyopt");
    ASSERT_TRUE(run.Started());
    HWND frame = run.WaitForWindow(kFrameClass, kFrameCaption);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(dir.Exists("$$SCHD$$.SCL"));

    // A right-button press anywhere opens the Utilities menu.
    PostMessageA(frame, WM_RBUTTONDOWN, MK_RBUTTON, 0);
    HWND menu = run.WaitForWindow("#32768", nullptr);
    EXPECT_NE(menu, nullptr) << "no popup menu";
    PostMessageA(frame, WM_KEYDOWN, VK_ESCAPE, 0);

    ExpectFrameThenClose(run);
}

TEST(ScandeskDownloads, SignedFilesAreInstalledOthersRemovedAndTheOldStays) {
    const std::string engine = ReadFileBytes(BinDirectory() + "SCANENG.DLL");
    const std::string data = ReadFileBytes(BinDirectory() + "VIRSIG.DAT");
    const std::string signedEngine = ReadFileBytes(FixturesDirectory() + "scaneng-signed.dll");
    const std::string tamperedEngine = ReadFileBytes(FixturesDirectory() + "scaneng-tampered.dll");
    const std::string signedStub = ReadFileBytes(SigfixDirectory() + "signed.dll");
    const std::string unsignedStub = ReadFileBytes(SigfixDirectory() + "unsigned.dll");
    const std::string tamperedStub = ReadFileBytes(SigfixDirectory() + "tampered.dll");
    ASSERT_FALSE(engine.empty() || data.empty() || signedEngine.empty() || tamperedEngine.empty() ||
                 signedStub.empty() || unsignedStub.empty() || tamperedStub.empty());
    const std::string key = TestKey();
    ASSERT_EQ(key.size(), 128u);
    const std::string oldDosscan = "the installed DOSSCAN.DLL";

    struct Case {
        const char* what;
        bool testBuild;         // the build that trusts SCANDESK_TEST_KEY
        std::string engineDw;   // SCANENG._DW
        std::string dosscanDw;  // DOSSCAN._DW
        std::string engineAfter;
        std::string dosscanAfter;
        bool reachesFrame;
        bool dataTried = true;  // the engine that will run could try the data
    } cases[] = {
        {"signed", true, signedEngine, signedStub, signedEngine, signedStub, true},
        {"unsigned", true, unsignedStub, unsignedStub, engine, oldDosscan, true},
        {"tampered", true, tamperedEngine, tamperedStub, engine, oldDosscan, true},
        // The shipped program trusts only the suite's own key and never reads
        // the test build's variable.
        {"signed with a key the shipped program does not trust", false, signedEngine, signedStub, engine,
         oldDosscan, true},
        // A signed library lacking an ordinal is no engine: refused before
        // it is installed; the data is tried with the installed engine.
        {"signed but lacking ordinal 67", true, signedStub, "", engine, oldDosscan, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectorySetup setup;
        setup.testBuild = c.testBuild;
        ProgramDirectory dir(setup);
        ASSERT_TRUE(dir.Ok());
        dir.Put("VIRSIG.DAT", "the old data");
        dir.Put("VIRSIG._DW", data);
        dir.Put("DOSSCAN.DLL", oldDosscan);
        dir.Put("SCANENG._DW", c.engineDw);
        if (!c.dosscanDw.empty()) dir.Put("DOSSCAN._DW", c.dosscanDw);

        ProgramRun run(dir, "", {{"SCANDESK_TEST_KEY", key}});
        ASSERT_TRUE(run.Started());
        // The data went in, with the new engine or the installed one: the
        // start says the update is in use.
        if (c.dataTried) {
            ASSERT_NO_FATAL_FAILURE(ExpectUpdateBoxSaying(run, kUpdateInstalledText));
        }
        if (c.reachesFrame) {
            ExpectFrameThenClose(run);
        } else {
            ExpectEngineErrorThenEnd(run);
        }
        // Data files are not signed; the engine that will run loads them.
        EXPECT_EQ(dir.Read("VIRSIG.DAT"), c.dataTried ? data : "the old data");
        EXPECT_TRUE(dir.Read("SCANENG.DLL") == c.engineAfter);
        EXPECT_TRUE(dir.Read("DOSSCAN.DLL") == c.dosscanAfter);
        EXPECT_EQ(dir.Exists("VIRSIG._DW"), !c.dataTried);
        EXPECT_FALSE(dir.Exists("SCANENG._DW"));  // installed, or refused and deleted
        EXPECT_FALSE(dir.Exists("DOSSCAN._DW"));
    }
}

// A downloaded data file that the engine cannot load (a download cut short)
// is refused and deleted, the box says so, and the program starts with the
// data it had.
TEST(ScandeskDownloads, RefusedDataIsReportedAndTheOldDataStays) {
    ProgramDirectory dir;
    ASSERT_TRUE(dir.Ok());
    const std::string data = dir.Read("VIRSIG.DAT");
    ASSERT_GT(data.size(), 1000u);
    ASSERT_TRUE(dir.Put("VIRSIG._DW", data.substr(0, data.size() - 300)));
    ProgramRun run(dir, "");
    ASSERT_TRUE(run.Started());
    HWND box = run.WaitForWindow(kDialogClass, "Update");
    ASSERT_NE(box, nullptr) << "no box about the refused data";
    bool said = false;
    for (const std::string& text : ChildTexts(box))
        said = said || text.find("(VIRSIG._DW) is damaged or incomplete and was not installed") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(run.Find(kFrameClass, nullptr), nullptr);
    run.Press(box, IDOK);
    ExpectFrameThenClose(run);
    EXPECT_TRUE(dir.Read("VIRSIG.DAT") == data);
    EXPECT_FALSE(dir.Exists("VIRSIG._DW"));
    EXPECT_FALSE(dir.Exists("VIRSIG.TRY"));
}

// The engine and data update at the scanner's start: with nothing held both
// go in, and the box says the new pair is in use. While another program
// holds the installed pair: with the engine loaded (as the monitor's driver
// holds it) both go in, and the box says the running program keeps the
// previous pair (its box comes after the in-use one, so that this first box
// shows the in-use one was not said beside it); with the data held open
// neither goes in, both downloads wait, and the box says so. The program
// starts either way.
TEST(ScandeskDownloads, TheUserIsToldWhichPairIsInForce) {
    const std::string signedEngine = ReadFileBytes(FixturesDirectory() + "scaneng-signed.dll");
    const std::string data = ReadFileBytes(BinDirectory() + "VIRSIG.DAT");
    ASSERT_FALSE(signedEngine.empty() || data.empty());
    const std::string key = TestKey();
    struct Case {
        const char* what;
        const char* heldFile;
        bool in;
        const char* said;
    } cases[] = {
        {"nothing held", nullptr, true, kUpdateInstalledText},
        {"the engine loaded", "SCANENG.DLL", true, "still has the previous engine loaded"},
        {"the data open", "VIRSIG.DAT", false, "could not be installed yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectorySetup setup;
        setup.testBuild = true;
        ProgramDirectory dir(setup);
        ASSERT_TRUE(dir.Ok());
        const std::string engine = dir.Read("SCANENG.DLL");
        dir.Put("VIRSIG.DAT", "the old data");
        dir.Put("VIRSIG._DW", data);
        dir.Put("SCANENG._DW", signedEngine);
        HMODULE loaded = nullptr;
        HANDLE open = INVALID_HANDLE_VALUE;
        const std::string held = c.heldFile ? c.heldFile : "";
        if (held == "SCANENG.DLL")
            loaded = LoadLibraryA(dir.File("SCANENG.DLL").c_str());
        else if (!held.empty())
            open = CreateFileA(dir.File(c.heldFile).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
        ASSERT_TRUE(held.empty() || loaded || open != INVALID_HANDLE_VALUE);
        {
            ProgramRun run(dir, "", {{"SCANDESK_TEST_KEY", key}});
            ASSERT_TRUE(run.Started());
            ASSERT_NO_FATAL_FAILURE(ExpectUpdateBoxSaying(run, c.said));
            ExpectFrameThenClose(run);
        }
        if (loaded) FreeLibrary(loaded);
        if (open != INVALID_HANDLE_VALUE) CloseHandle(open);
        EXPECT_TRUE(dir.Read("SCANENG.DLL") == (c.in ? signedEngine : engine));
        EXPECT_TRUE(dir.Read("VIRSIG.DAT") == (c.in ? data : "the old data"));
        EXPECT_EQ(dir.Exists("SCANENG._DW"), !c.in);
        EXPECT_EQ(dir.Exists("VIRSIG._DW"), !c.in);
    }
}

TEST(ScandeskServerUpdate, AFailedUpdateIsReportedAndTheStartGoesOn) {
    DirectorySetup setup;
    // A source path too long to use: the update fails before it copies.
    setup.avIni = "[Product]\r\nTitle=Harness Title\r\n[Update]\r\nMethod=Server\r\nSourceDir=" +
                  std::string(300, 'x') + "\r\n";
    ProgramDirectory dir(setup);
    ASSERT_TRUE(dir.Ok());
    ProgramRun run(dir, "");
    ASSERT_TRUE(run.Started());
    HWND box = run.WaitForWindow(kDialogClass, "Update");
    ASSERT_NE(box, nullptr) << "no update box";
    EXPECT_TRUE(Contains(ChildTexts(box), "The AntiVirus update failed"));
    EXPECT_EQ(run.Find(kFrameClass, nullptr), nullptr);
    run.Press(box, IDOK);
    ExpectFrameThenClose(run);
}

// The run folder of the tree (build/<tree>/run): everything the programs
// read at start. scandesk started with its settings and customer-help text
// shows the help and hands the web address to the system, with no error box.
TEST(ScandeskRunFolder, HoldsWhatTheProgramsReadAndItsCommandsWork) {
    const std::string folder = BinDirectory() + "..\\run\\";
    for (const char* name : {"scandesk.exe", "guardmon.exe", "FETCHUPD.EXE", "taskplan.exe", "procstop.exe",
                             "SCANENG.DLL", "ZorCC32.DLL", "KLANG32.DLL", "VIRSIG.DAT", "VIRINFO.DAT",
                             "CUSTOMER.TXT", "AV.INI"}) {
        EXPECT_TRUE(FileExists(folder + name)) << name;
    }
    EXPECT_EQ(ReadFileBytes(folder + "VIRSIG.DAT"), ReadFileBytes(BinDirectory() + "VIRSIG.DAT"));
    const std::string ini = folder + "AV.INI";
    char url[256] = {};
    GetPrivateProfileStringA("INTERNET", "DEFAULT URL", "", url, sizeof url, ini.c_str());
    EXPECT_EQ(std::string(url).rfind("http://", 0), 0u) << url;

    DirectorySetup setup;
    setup.testBuild = true;
    setup.avIni = ReadFileBytes(ini);
    ProgramDirectory dir(setup);
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(dir.CopyIn(folder + "CUSTOMER.TXT", "CUSTOMER.TXT"));
    ASSERT_TRUE(dir.CopyIn(folder + "VIRINFO.DAT", "VIRINFO.DAT"));
    const std::string calls = dir.File("CALLS.TXT");
    ProgramRun run(dir, "", {{"SCANDESK_TEST_CALLS", calls}});
    ASSERT_TRUE(run.Started());
    HWND frame = run.WaitForWindow(kFrameClass, "zOrV AntiVirus for Windows 95/98");
    ASSERT_NE(frame, nullptr) << "no main window";

    // Customer Help: the text, not "Cannot open <CUSTOMER.TXT> file.".
    PostMessageA(frame, WM_COMMAND, 11101, 0);
    HWND help = run.WaitForWindow(kDeskDialogClass, "CUSTOMER HELP");
    ASSERT_NE(help, nullptr) << "no customer help";
    char text[4096] = {};
    SendMessageA(GetDlgItem(help, 13300), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::string(text).rfind("zOrV AntiVirus - Customer Help", 0), 0u) << text;
    run.Press(help, 9999);

    // Internet: the address of AV.INI goes to the system to open.
    PostMessageA(frame, WM_COMMAND, 10009, 0);
    const std::string expected = std::string("ShellExecute (none) ") + url;
    const DWORD start = GetTickCount();
    std::string log;
    while (log.find(expected) == std::string::npos && GetTickCount() - start < kWaitLimitMs) {
        Sleep(50);
        log = ReadFileBytes(calls);
    }
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_EQ(run.Find(kDeskDialogClass, "Error"), nullptr);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code)) << "did not end after WM_CLOSE";
    EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace scandesk_test
