// guardmon under Wine, against the monitor-driver stand-in: the program is
// started in a directory of its own with the engine, the data and the sound
// library, detections are delivered through the stand-in as the driver
// would, and the boxes the monitor shows are read and answered from this
// process. Each test starts one guardmon and closes it with its close
// message.
#include <windows.h>
#include <prsht.h>
#include <aclapi.h>
#include <dbt.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config_win32.h"
#include "guardmon_test_support.h"
#include "monitor_control.h"
#include "monitor_driver.h"
#include "placing.h"

namespace {

constexpr DWORD kWaitMs = 20000;
constexpr DWORD kPollMs = 50;
constexpr const char* kProduct = "GuardTest";
constexpr const char* kTitle = "GuardTest - Watchkeep";
constexpr const char* kWindowClass = "ZorvGuardmonWindow";
constexpr const char* kConfigKey = "Software\\GuardTest\\Tarvine configuration";
constexpr const char* kVirus = "Zorv.Test.Com";
constexpr UINT kCloseMessage = 0x408;
constexpr UINT kTrayMessage = 0x407;
constexpr int kMessageBoxText = 0xFFFF;
// The start notice of a kept update that went in.
constexpr const char* kUpdateInstalledText =
    "The downloaded update of the engine and the virus signatures was installed and is now in use.";
// The standard anti-virus test file, which our data detects.
constexpr const char* kEicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

using guardmon_test::Exists;
using guardmon_test::ProgramDir;
using guardmon_test::QueryDriver;
using guardmon_test::ReadAll;

HANDLE Launch(const std::string& program, const std::string& args) {
    std::string cmd = "\"" + program + "\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

template <class F>
bool WaitFor(F done, DWORD ms = kWaitMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms) return false;
        Sleep(kPollMs);
    }
    return true;
}

struct FindBox {
    DWORD pid;
    const char* caption;
    int needControl;
    HWND found;
};

BOOL CALLBACK FindBoxProc(HWND w, LPARAM lp) {
    FindBox& f = *reinterpret_cast<FindBox*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[64] = {}, caption[256] = {};
    GetClassNameA(w, cls, sizeof cls);
    GetWindowTextA(w, caption, sizeof caption);
    if (pid == f.pid && IsWindowVisible(w) && std::string(cls) == "#32770" && f.caption == std::string(caption) &&
        (f.needControl == 0 || GetDlgItem(w, f.needControl))) {
        f.found = w;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK DumpProc(HWND w, LPARAM lp) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != DWORD(lp)) return TRUE;
    char cls[64] = {}, caption[256] = {}, text[512] = {};
    GetClassNameA(w, cls, sizeof cls);
    GetWindowTextA(w, caption, sizeof caption);
    GetDlgItemTextA(w, 0xFFFF, text, sizeof text);
    std::printf("  window %s \"%s\" visible=%d text=\"%s\"\n", cls, caption, int(IsWindowVisible(w)), text);
    return TRUE;
}

// Lists the windows of a process (a failed test shows what was on screen).
void DumpWindows(DWORD pid) {
    EnumWindows(DumpProc, LPARAM(pid));
}

std::string ItemText(HWND dialog, int id) {
    char text[1024] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

void Click(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}

void SetDword(const char* name, DWORD value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

void SetRaw(const char* name, DWORD type, const void* bytes, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(bytes), size);
    RegCloseKey(key);
}

DWORD GetDword(const char* name) {
    DWORD value = 0xDEAD, size = sizeof value;
    RegGetValueA(HKEY_CURRENT_USER, kConfigKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

class Guardmon : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        dir_ = std::string(temp) + "guardmon_test_" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(dir_.c_str(), nullptr);
        const std::string from = ProgramDir();
        for (const char* f : {"guardmon.exe", "SCANENG.DLL", "VIRSIG.DAT", "ZorCC32.DLL", "KLANG32.DLL"})
            CopyFileA((from + f).c_str(), (dir_ + f).c_str(), FALSE);
        WriteSettings("");
        const std::string pipe = "\\\\.\\pipe\\guardmon_test_" + std::to_string(GetCurrentProcessId());
        SetEnvironmentVariableA(av::kStandinPipeVariable, pipe.c_str());
        SetEnvironmentVariableA("KLANG_LOG", (dir_ + "klang.log").c_str());
        standin_ = Launch(from + "monitor_standin.exe", "serve 240");
        ASSERT_TRUE(av::WaitForMonitorStandin(10000));
    }

    static void TearDownTestSuite() {
        av::MonitorDriverHandle d;
        if (av::OpenMonitorDriver(d)) {
            av::StandinStopServer(d);
            av::CloseMonitorDriver(d);
        }
        if (standin_) {
            WaitForSingleObject(standin_, 5000);
            CloseHandle(standin_);
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\GuardTest");
        std::system(("rmdir /s /q \"" + dir_ + "\" >nul 2>nul").c_str());
    }

    // AV.INI of the installation, with `more` lines after the monitor's.
    static void WriteSettings(const std::string& more) {
        std::ofstream(dir_ + "AV.INI") << "[Monitor]\r\nProductName=" << kProduct << "\r\nAlarmSound=1\r\n" << more;
    }

    void SetUp() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\GuardTest");
        DeleteFileA((dir_ + "klang.log").c_str());
        DeleteFileA((dir_ + "CUSTOMER.TXT").c_str());
    }

    void TearDown() override {
        if (process_) {
            if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
            CloseHandle(process_);
            process_ = nullptr;
        }
    }

    // Starts guardmon and waits until it has registered and sent its options.
    void Start() {
        const uint32_t before = Status().optionsSet;
        process_ = Launch(dir_ + "guardmon.exe", "");
        ASSERT_NE(process_, nullptr);
        pid_ = GetProcessId(process_);
        ASSERT_TRUE(WaitFor([&] {
            av::StandinStatus s = Status();
            return s.registered == 1 && s.optionsSet > before;
        })) << "guardmon did not register",
            DumpWindows(pid_);
        window_ = FindWindowA(kWindowClass, nullptr);
        ASSERT_NE(window_, nullptr);
        // The monitor shows itself minimised once it has started; a test that
        // restores the window before that would see it minimised again.
        ASSERT_TRUE(WaitFor([&] {
            return IsIconic(window_) && (IsWindowVisible(window_) || FindWindowA("Shell_TrayWnd", nullptr));
        })) << "guardmon did not show its minimised window";
    }

    // Closes guardmon with its close message; its exit code.
    DWORD Close() {
        PostMessageA(window_, kCloseMessage, 0, 0);
        DWORD code = 0xDEAD;
        if (WaitForSingleObject(process_, kWaitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &code);
        return code;
    }

    static av::StandinStatus Status() { return QueryDriver(); }

    static uint32_t Inject(uint16_t type, uint8_t flags, const std::string& object, const char* name = kVirus) {
        av::InjectRequest r;
        r.waitMs = 10000;
        r.type = type;
        r.flags = flags;
        r.hasName = name != nullptr;
        if (name) r.name = name;
        r.object = object;
        uint32_t result = 0xDEAD;
        av::MonitorDriverHandle d;
        if (av::OpenMonitorDriver(d)) {
            av::StandinInject(d, r, &result);
            av::CloseMonitorDriver(d);
        }
        return result;
    }

    HWND WaitForBox(const char* caption, int needControl = 0) {
        FindBox f = {pid_, caption, needControl, nullptr};
        WaitFor([&] {
            f.found = nullptr;
            EnumWindows(FindBoxProc, LPARAM(&f));
            return f.found != nullptr;
        });
        return f.found;
    }

    bool BoxGone(HWND box) {
        return WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); });
    }

    // The result box's text, after which it is answered with OK.
    std::string AnswerResultBox() {
        HWND box = WaitForBox(kTitle, kMessageBoxText);
        if (!box) return "<no box>";
        const std::string text = ItemText(box, kMessageBoxText);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        BoxGone(box);
        return text;
    }

    // A COM program infected with our synthetic test virus (repairable to
    // the clean fixture byte for byte).
    std::string MakeInfected(const char* name, bool readOnly = false) {
        const std::string path = dir_ + name;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        CopyFileA(Fixture("infected\\com-append-small.com").c_str(), path.c_str(), FALSE);
        if (readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        return path;
    }

    // The standard test file: a reviewers' test file, which the monitor's
    // option words do not report, so its engine scans find nothing.
    std::string MakeTestFile(const char* name) {
        const std::string path = dir_ + name;
        std::ofstream(path, std::ios::binary) << kEicar;
        return path;
    }

    static std::string Fixture(const std::string& name) { return ProgramDir() + "..\\fixtures\\" + name; }

    std::vector<std::string> SoundCalls() {
        std::vector<std::string> lines;
        std::istringstream in(ReadAll(dir_ + "klang.log"));
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }

    static std::string dir_;
    static HANDLE standin_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    HWND window_ = nullptr;
};

std::string Guardmon::dir_;
HANDLE Guardmon::standin_ = nullptr;

TEST_F(Guardmon, DeleteModeDeletesTheReportedFile) {
    SetDword("How to handle virus", 2);
    SetDword("What files to scan", 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    const av::StandinStatus s = Status();
    EXPECT_EQ(s.options.words[0], 0xFFFFFFFCu);
    EXPECT_EQ(s.options.words[1], 0xFFFFF3FCu);

    // A read-only infected file: its attribute is removed and it is deleted,
    // with the driver paused around the engine's scan.
    const std::string path = MakeInfected("VICTIM.COM", true);
    const uint32_t pausesBefore = Status().pauses;
    EXPECT_EQ(Inject(3, 0, path), av::kInjectTaken);
    EXPECT_EQ(AnswerResultBox(), "The file " + path + "\nwhich contains " + kVirus + " virus,\nhas been deleted.");
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(Status().pauses, pausesBefore + 1);
    EXPECT_EQ(Status().paused, 0u);

    // A file whose scan finds nothing is not deleted, and the box says so;
    // it keeps its read-only attribute.
    const std::string missing = MakeTestFile("TEST.COM");
    SetFileAttributesA(missing.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Inject(3, 0, missing), av::kInjectTaken);
    EXPECT_EQ(AnswerResultBox(),
              "Error occured while deleting " + missing + "\n which is infected with the " + kVirus + " virus.");
    EXPECT_TRUE(Exists(missing));
    EXPECT_NE(GetFileAttributesA(missing.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    SetFileAttributesA(missing.c_str(), FILE_ATTRIBUTE_NORMAL);

    // An event of another type is taken and dropped: no alarm.
    EXPECT_EQ(Inject(4, 0, path), av::kInjectTaken);

    // A second copy wakes the first and ends with 0.
    HANDLE second = Launch(dir_ + "guardmon.exe", "");
    DWORD code = 0xDEAD;
    ASSERT_EQ(WaitForSingleObject(second, kWaitMs), WAIT_OBJECT_0);
    GetExitCodeProcess(second, &code);
    CloseHandle(second);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window_) != FALSE; }));

    const uint32_t releases = Status().releases;
    EXPECT_EQ(Close(), 0u);
    EXPECT_EQ(Status().registered, 0u);
    EXPECT_GT(Status().releases, releases);

    const std::vector<std::string> sound = SoundCalls();
    ASSERT_GE(sound.size(), 4u);
    EXPECT_EQ(sound.front(), "3");  // armed once the data is loaded
    EXPECT_EQ(sound[1], "2 2 " + std::string(kVirus) + " " + path);
    EXPECT_EQ(sound[2], "2 2 " + std::string(kVirus) + " " + missing);
    EXPECT_EQ(sound.back(), "4");  // disarmed at the end
    EXPECT_EQ(sound.size(), 4u);
}

TEST_F(Guardmon, PromptAnswersAndRepeatsWhileItIsOpen) {
    // Values of the wrong type keep their defaults (prompt); four binary
    // bytes are a number: program and document files, no floppy boot.
    SetRaw("How to handle virus", REG_SZ, "2", 2);
    const DWORD six = 6;
    SetRaw("What files to scan", REG_BINARY, &six, sizeof six);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Status().options.words[0], 0xFFFFFFFCu);
    EXPECT_EQ(Status().options.words[1], 0xFFFFF7FEu);

    const std::string path = MakeInfected("PROMPT.COM");
    EXPECT_EQ(Inject(3, 0, path), av::kInjectTaken);
    HWND ask = WaitForBox("Watchkeep - Virus Found");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ItemText(ask, 104),
              "What do you wish to do with the file " + path + "\nthat is infected with the " + kVirus + " virus?");
    EXPECT_EQ(ItemText(ask, 103), "Delete");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(ask, 102)));  // not curable
    // The same file again while its prompt is open: not taken (the monitor
    // is busy with it; a driver delivers it again later), no alarm; the
    // close box and Escape do not end the prompt.
    EXPECT_EQ(Inject(3, 0, path), av::kInjectBusy);
    PostMessageA(ask, WM_CLOSE, 0, 0);
    PostMessageA(ask, WM_COMMAND, IDCANCEL, 0);
    Sleep(300);
    EXPECT_TRUE(IsWindowVisible(ask));
    Click(ask, 101);  // Ignore
    EXPECT_TRUE(BoxGone(ask));
    EXPECT_TRUE(Exists(path));

    // Curable this time: Delete.
    EXPECT_EQ(Inject(3, 1, path), av::kInjectTaken);
    ask = WaitForBox("Watchkeep - Virus Found");
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(ask, 102)));
    Click(ask, 103);
    EXPECT_EQ(AnswerResultBox(), "The file " + path + "\nwhich contains " + kVirus + " virus,\nhas been deleted.");
    EXPECT_FALSE(Exists(path));

    // Cure: the program is repaired byte for byte.
    const std::string cure = MakeInfected("CURE.COM");
    EXPECT_EQ(Inject(3, 1, cure), av::kInjectTaken);
    ask = WaitForBox("Watchkeep - Virus Found");
    ASSERT_NE(ask, nullptr);
    Click(ask, 102);
    EXPECT_EQ(AnswerResultBox(),
              "The file " + cure + "\nthat was infected with the " + kVirus + " virus \nhas been cured.");
    EXPECT_EQ(ReadAll(cure), ReadAll(Fixture("clean\\small.com")));
    EXPECT_FALSE(ReadAll(cure).empty());

    // A boot event: no name from the driver, not curable.
    EXPECT_EQ(Inject(2, 0, "a:\\", nullptr), av::kInjectTaken);
    ask = WaitForBox("Watchkeep - Virus Found");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ItemText(ask, 104), "Drive a: boot sector is infected with the <Virus error name> boot virus");
    EXPECT_EQ(ItemText(ask, 103), "Restore Boot");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(ask, 102)));
    Click(ask, 101);
    EXPECT_TRUE(BoxGone(ask));

    // The window's button switches monitoring off and on.
    PostMessageA(window_, WM_COMMAND, 110, 0);
    EXPECT_TRUE(WaitFor([&] { return Status().paused == 1; }));
    PostMessageA(window_, WM_COMMAND, 110, 0);
    EXPECT_TRUE(WaitFor([&] { return Status().paused == 0; }));

    EXPECT_EQ(Close(), 0u);
    const std::vector<std::string> sound = SoundCalls();
    const std::vector<std::string> expected = {"3",
                                               "2 2 " + std::string(kVirus) + " " + path,
                                               "2 2 " + std::string(kVirus) + " " + path,
                                               "2 2 " + std::string(kVirus) + " " + cure,
                                               "2 8 <Virus error name> a",
                                               "4",
                                               "3",
                                               "4"};
    EXPECT_EQ(sound, expected);
}

// The user's switch stays off whatever else pauses and resumes the driver:
// the pause around an action, a desktop scan (the desktop's own pause and
// resume), and the other way round a desktop scan stays unmonitored when the
// user switches monitoring on meanwhile.
TEST_F(Guardmon, SwitchStaysOffThroughActionsAndDesktopScans) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto delivered = [&](const char* name) {
        const std::string path = dir_ + name;
        const uint32_t r = Inject(3, 0, path);
        if (r != av::kInjectTaken) return false;
        HWND ask = WaitForBox("Watchkeep - Virus Found");
        if (ask) Click(ask, 101);  // Ignore
        BoxGone(ask);
        return true;
    };
    auto toggle = [&](uint32_t pausedAfter) {
        PostMessageA(window_, WM_COMMAND, 110, 0);
        return WaitFor([&] { return Status().paused == pausedAfter; });
    };

    // A prompt is open when the user switches monitoring off; the delete
    // that answers it pauses and resumes around its scan.
    const std::string path = MakeInfected("OFF.COM");
    EXPECT_EQ(Inject(3, 0, path), av::kInjectTaken);
    HWND ask = WaitForBox("Watchkeep - Virus Found");
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(toggle(1));
    Click(ask, 103);
    EXPECT_EQ(AnswerResultBox(), "The file " + path + "\nwhich contains " + kVirus + " virus,\nhas been deleted.");
    EXPECT_EQ(Status().paused, 1u);
    EXPECT_FALSE(delivered("AFTER_ACTION.COM"));

    // Switched off, a desktop scan starts and ends.
    av::PauseMonitor();
    av::ResumeMonitor();
    EXPECT_EQ(Status().paused, 1u);
    EXPECT_FALSE(delivered("AFTER_SCAN.COM"));

    // Switched on during a desktop scan: still paused until the scan ends.
    av::PauseMonitor();
    ASSERT_TRUE(toggle(1));
    EXPECT_FALSE(delivered("DURING_SCAN.COM"));
    av::ResumeMonitor();
    EXPECT_EQ(Status().paused, 0u);
    EXPECT_TRUE(delivered("SCAN_ENDED.COM"));

    // An action while a desktop scan runs: the scan stays unmonitored.
    const std::string second = MakeInfected("SCAN.COM");
    EXPECT_EQ(Inject(3, 0, second), av::kInjectTaken);
    ask = WaitForBox("Watchkeep - Virus Found");
    ASSERT_NE(ask, nullptr);
    av::PauseMonitor();
    Click(ask, 103);
    EXPECT_EQ(AnswerResultBox(), "The file " + second + "\nwhich contains " + kVirus + " virus,\nhas been deleted.");
    EXPECT_EQ(Status().paused, 1u);
    EXPECT_FALSE(delivered("ACTION_IN_SCAN.COM"));
    av::ResumeMonitor();
    EXPECT_TRUE(delivered("LAST.COM"));

    // Closing while switched off gives the switch's pause back.
    ASSERT_TRUE(toggle(1));
    EXPECT_EQ(Close(), 0u);
    EXPECT_EQ(Status().paused, 0u);
}

// Windows asks to end the session and then does not end it (another program
// refused): the monitor registers again with its options and the user's
// switch, and closing it asks again.
TEST_F(Guardmon, CancelledShutdownRegistersAgain) {
    SetDword("Check floppy", 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    PostMessageA(window_, WM_COMMAND, 110, 0);  // switched off
    ASSERT_TRUE(WaitFor([&] { return Status().paused == 1; }));
    const av::StandinStatus before = Status();
    DWORD_PTR answer = 0;
    // A cancelled shutdown that this program was never asked about (no
    // query before it): the registration and the switch's one pause hold.
    ASSERT_TRUE(SendMessageTimeoutA(window_, WM_ENDSESSION, FALSE, 0, SMTO_BLOCK, kWaitMs, &answer));
    EXPECT_EQ(Status().paused, 1u);
    EXPECT_EQ(Status().registrations, before.registrations);
    EXPECT_EQ(Status().registered, 1u);

    ASSERT_TRUE(SendMessageTimeoutA(window_, WM_QUERYENDSESSION, 0, 0, SMTO_BLOCK, kWaitMs, &answer));
    EXPECT_EQ(answer, TRUE);
    EXPECT_EQ(Status().registered, 0u);
    EXPECT_EQ(Status().paused, 0u);  // the switch's pause went with the registration
    ASSERT_TRUE(SendMessageTimeoutA(window_, WM_ENDSESSION, FALSE, 0, SMTO_BLOCK, kWaitMs, &answer));
    const av::StandinStatus after = Status();
    EXPECT_EQ(after.registered, 1u);
    EXPECT_EQ(after.window, uint64_t(uintptr_t(window_)));
    EXPECT_EQ(after.registrations, before.registrations + 1);
    EXPECT_EQ(after.optionsSet, before.optionsSet + 1);
    EXPECT_EQ(after.paused, 1u);  // still switched off
    PostMessageA(window_, WM_COMMAND, 110, 0);  // on again: detections arrive
    ASSERT_TRUE(WaitFor([&] { return Status().paused == 0; }));
    EXPECT_EQ(Inject(3, 0, dir_ + "BACK.COM"), av::kInjectTaken);
    HWND ask = WaitForBox("Watchkeep - Virus Found");
    ASSERT_NE(ask, nullptr);
    Click(ask, 101);
    EXPECT_TRUE(BoxGone(ask));

    // Terminate asks again (the forced close of the shutdown is over).
    PostMessageA(window_, WM_COMMAND, 124, 0);
    HWND close = WaitForBox("Shutdown Watchkeep");
    ASSERT_NE(close, nullptr);
    Click(close, 101);
    DWORD code = 0xDEAD;
    ASSERT_EQ(WaitForSingleObject(process_, kWaitMs), WAIT_OBJECT_0);
    GetExitCodeProcess(process_, &code);
    EXPECT_EQ(code, 0u);
}

// A long path in the prompt gives way in its middle: the question and the
// virus name always show in full within the text's room.
TEST_F(Guardmon, PromptShowsTheQuestionWhateverThePathsLength) {
    ASSERT_NO_FATAL_FAILURE(Start());
    std::string path = dir_;
    for (int i = 0; path.size() < 190; ++i) path += "Deeply Nested Folder " + std::to_string(i) + "\\";
    path += "InfectedProgramWithALongName.COM";
    ASSERT_LE(path.size(), 255u);  // what the monitor takes from the driver
    EXPECT_EQ(Inject(3, 0, path), av::kInjectTaken);
    HWND ask = WaitForBox("Watchkeep - Virus Found");
    ASSERT_NE(ask, nullptr);
    const std::string text = ItemText(ask, 104);
    EXPECT_EQ(text.rfind("What do you wish to do with the file ", 0), 0u) << text;
    const std::string end = std::string("\nthat is infected with the ") + kVirus + " virus?";
    ASSERT_GT(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
    EXPECT_NE(text.find("InfectedProgramWithALongName.COM"), std::string::npos) << text;
    EXPECT_NE(text.find("..."), std::string::npos) << text;
    // The text as the control wraps it, in the dialog's font (made here
    // again: a font handle belongs to the process that made it), fits the
    // control.
    HWND control = GetDlgItem(ask, 104);
    RECT room;
    GetClientRect(control, &room);
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontA(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    HGDIOBJ old = SelectObject(dc, font);
    RECT needed = {0, 0, room.right, 0};
    DrawTextA(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    EXPECT_LE(needed.right, room.right);
    EXPECT_LE(needed.bottom, room.bottom);
    Click(ask, 101);
    EXPECT_TRUE(BoxGone(ask));
    EXPECT_EQ(Close(), 0u);
}

// Where no icon can be put into the notification area (none runs here, or
// the shell refuses it), the minimised monitor stays on the taskbar instead
// of hiding where nothing can reach it.
TEST_F(Guardmon, WithoutATrayIconTheMinimisedWindowStaysReachable) {
    if (FindWindowA("Shell_TrayWnd", nullptr)) GTEST_SKIP() << "a notification area runs here";
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window_) && IsIconic(window_); }));
    // Restored and minimised again: the same.
    PostMessageA(window_, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(window_) && !IsIconic(window_); }));
    PostMessageA(window_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(WaitFor([&] { return IsIconic(window_) != FALSE; }));
    Sleep(200);
    EXPECT_TRUE(IsWindowVisible(window_));
    EXPECT_EQ(Close(), 0u);
}

// The main window fits the work area, whatever the system font.
TEST_F(Guardmon, MainWindowFitsTheWorkArea) {
    ASSERT_NO_FATAL_FAILURE(Start());
    PostMessageA(window_, kTrayMessage, 0, WM_LBUTTONDBLCLK);
    // Restored means shown, not minimised, and moved back from the place
    // of a minimised window (the position can follow the state a moment
    // later on a busy machine).
    RECT work, frame;
    ASSERT_TRUE(WaitFor([&] {
        return IsWindowVisible(window_) && !IsIconic(window_) && GetWindowRect(window_, &frame) &&
               frame.left != -32000;
    }));
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_GE(frame.left, work.left);
    EXPECT_GE(frame.top, work.top);
    EXPECT_LE(frame.right, work.right);
    EXPECT_LE(frame.bottom, work.bottom);
    EXPECT_EQ(Close(), 0u);
}

TEST_F(Guardmon, PropertiesSwitchToIgnoreModeWhichCountsRepeatsOnce) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const uint32_t optionsBefore = Status().optionsSet;
    PostMessageA(window_, WM_COMMAND, 121, 0);
    HWND sheet = WaitForBox("Properties");
    ASSERT_NE(sheet, nullptr);
    // The "Actions" page is shown first: "Ignore the virus", and the floppy
    // check off.
    HWND page = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        page = FindWindowExA(sheet, nullptr, "#32770", nullptr);
        return page && GetDlgItem(page, 104);
    }));
    SendMessageA(GetDlgItem(page, 104), BM_CLICK, 0, 0);
    SendMessageA(GetDlgItem(page, 105), BM_CLICK, 0, 0);
    // The "Detection" page: program and document files only.
    SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
    HWND detection = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (HWND w = FindWindowExA(sheet, nullptr, "#32770", nullptr); w;
             w = FindWindowExA(sheet, w, "#32770", nullptr))
            if (GetDlgItem(w, 103) && !GetDlgItem(w, 104)) detection = w;
        return detection != nullptr;
    }));
    EXPECT_EQ(SendMessageA(GetDlgItem(detection, 101), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(GetDlgItem(detection, 103), BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageA(GetDlgItem(detection, 102), BM_CLICK, 0, 0);
    // A second Properties command only brings the sheet forward.
    PostMessageA(window_, WM_COMMAND, 121, 0);
    Sleep(200);
    SendMessageA(GetDlgItem(sheet, IDOK), BM_CLICK, 0, 0);
    EXPECT_TRUE(BoxGone(sheet));
    EXPECT_TRUE(WaitFor([&] { return Status().optionsSet == optionsBefore + 1; }));
    EXPECT_EQ(GetDword("How to handle virus"), 4u);
    EXPECT_EQ(GetDword("Check floppy"), 0u);
    EXPECT_EQ(GetDword("What files to scan"), 7u);
    EXPECT_EQ(Status().options.words[0], 0xFFFFFFFFu);
    EXPECT_EQ(Status().options.words[1], 0xFFFFF7FEu);

    const std::string a = MakeInfected("A.COM"), b = MakeInfected("B.COM");
    EXPECT_EQ(Inject(3, 1, a), av::kInjectTaken);
    EXPECT_EQ(Inject(3, 1, a), av::kInjectTaken);  // the same event in a row: once
    EXPECT_EQ(Inject(3, 1, b), av::kInjectTaken);
    EXPECT_EQ(Inject(3, 1, a), av::kInjectTaken);
    // The armed sound and three alarms; on a loaded machine they may come a
    // little after the events are taken.
    EXPECT_TRUE(WaitFor([&] { return SoundCalls().size() >= 4; }));
    EXPECT_TRUE(Exists(a));
    EXPECT_TRUE(Exists(b));

    // A change cancelled changes nothing.
    const uint32_t optionsAfter = Status().optionsSet;
    PostMessageA(window_, WM_COMMAND, 121, 0);
    sheet = WaitForBox("Properties");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        page = FindWindowExA(sheet, nullptr, "#32770", nullptr);
        return page && GetDlgItem(page, 105);
    }));
    EXPECT_EQ(SendMessageA(GetDlgItem(page, 104), BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageA(GetDlgItem(page, 105), BM_CLICK, 0, 0);
    SendMessageA(GetDlgItem(sheet, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_TRUE(BoxGone(sheet));
    EXPECT_EQ(GetDword("Check floppy"), 0u);
    EXPECT_EQ(Status().optionsSet, optionsAfter);
    EXPECT_EQ(Close(), 0u);
    const std::vector<std::string> sound = SoundCalls();
    ASSERT_EQ(sound.size(), 5u);
    EXPECT_EQ(sound[1], "2 2 " + std::string(kVirus) + " " + a);
    EXPECT_EQ(sound[2], "2 2 " + std::string(kVirus) + " " + b);
    EXPECT_EQ(sound[3], "2 2 " + std::string(kVirus) + " " + a);
}

struct Prompts {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK PromptsProc(HWND w, LPARAM lp) {
    Prompts& p = *reinterpret_cast<Prompts*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char caption[64] = {};
    GetWindowTextA(w, caption, sizeof caption);
    if (pid == p.pid && IsWindowVisible(w) && std::string(caption) == "Watchkeep - Virus Found") p.found.push_back(w);
    return TRUE;
}

// Twenty prompts open at once, each inside the one before; the next event
// gets the "too many" box, and one arriving while that box shows is counted
// and sounds the alarm but gets nothing more.
TEST_F(Guardmon, AtMostTwentyPromptsThenOneTooManyBox) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto open = [&] {
        Prompts p = {pid_, {}};
        EnumWindows(PromptsProc, LPARAM(&p));
        return p.found;
    };
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(Inject(3, 0, dir_ + "F" + std::to_string(i) + ".COM"), av::kInjectTaken);
        ASSERT_TRUE(WaitFor([&] { return int(open().size()) == i; })) << i;
    }
    EXPECT_EQ(Inject(3, 0, dir_ + "F21.COM"), av::kInjectTaken);
    HWND box = WaitForBox(kTitle, kMessageBoxText);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ItemText(box, kMessageBoxText),
              "The watchkeep has detected too many viruses\nWe suggest you run the scanner on the infected directory");
    EXPECT_EQ(Inject(3, 0, dir_ + "F22.COM"), av::kInjectTaken);
    Sleep(200);
    EXPECT_EQ(open().size(), 20u);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(BoxGone(box));
    for (HWND prompt : open()) Click(prompt, 101);
    EXPECT_TRUE(WaitFor([&] { return open().empty(); }));
    EXPECT_EQ(Close(), 0u);
    int alarms = 0;
    for (const std::string& line : SoundCalls()) alarms += line.rfind("2 2 ", 0) == 0;
    EXPECT_EQ(alarms, 22);
}

TEST_F(Guardmon, WithoutADriverTheProgramSaysSoAndEnds) {
    char pipe[256] = {};
    GetEnvironmentVariableA(av::kStandinPipeVariable, pipe, sizeof pipe);
    SetEnvironmentVariableA(av::kStandinPipeVariable, "\\\\.\\pipe\\guardmon_test_nobody");
    process_ = Launch(dir_ + "guardmon.exe", "");
    SetEnvironmentVariableA(av::kStandinPipeVariable, pipe);
    ASSERT_NE(process_, nullptr);
    pid_ = GetProcessId(process_);
    HWND box = WaitForBox("GUARDMON", kMessageBoxText);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ItemText(box, kMessageBoxText), "Cannot locate the AntiVirus Device Driver");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    DWORD code = 0xDEAD;
    ASSERT_EQ(WaitForSingleObject(process_, kWaitMs), WAIT_OBJECT_0);
    GetExitCodeProcess(process_, &code);
    EXPECT_EQ(code, 0u);
}

// The engine's memory scan at start, over an image of memory that holds our
// resident test virus (the engine's image-backed low-level driver).
TEST_F(Guardmon, VirusInMemoryAtStartIsAsked) {
    std::string memory(0x100000, '\x5A');
    memory.replace(9 * 0x4000 + 0x123, 16, "ZORV-TEST-MEM/A!");
    std::ofstream(dir_ + "mem.img", std::ios::binary) << memory;
    std::ofstream(dir_ + "drives.map") << "memory = mem.img\n";
    SetEnvironmentVariableA("SCANENG_LOWLEVEL", (dir_ + "drives.map").c_str());
    process_ = Launch(dir_ + "guardmon.exe", "");
    SetEnvironmentVariableA("SCANENG_LOWLEVEL", nullptr);
    ASSERT_NE(process_, nullptr);
    pid_ = GetProcessId(process_);
    HWND ask = WaitForBox("Watchkeep - Virus Found in memory");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ItemText(ask, 104), "Zorv.Test.Memory");
    // Our resident test virus has no repair: flag bit 1.
    EXPECT_EQ(ItemText(ask, 106), "No Remove Available currently");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(ask, 102)));
    Click(ask, 101);  // Ignore: the start goes on and registers
    EXPECT_TRUE(WaitFor([&] { return Status().registered == 1; }));
    window_ = FindWindowA(kWindowClass, nullptr);
    EXPECT_EQ(Close(), 0u);
}

// A small hard disk (drive C: under Wine, the engine's disk 0x80) whose
// master boot record carries our MBR test virus, which names sector 7
// (head 0, cylinder 0) as the place of the clean original.
std::string InfectedDisk(std::string* original) {
    constexpr size_t kSize = 4 * 16 * 63 * 512, kSavedLba = 6, kBootLba = 63, kMarkerAt = 0x20;
    std::string mbr(512, '\0');
    for (size_t i = 0; i < 0x1BE; ++i) mbr[i] = char(0x40 + i * 3);
    mbr[0x1BE] = char(0x80);  // active, head 1, sector 1, cylinder 0
    mbr[0x1BF] = 1;
    mbr[0x1C0] = 1;
    mbr[0x1C2] = 0x06;  // FAT16
    mbr[0x1FE] = char(0x55);
    mbr[0x1FF] = char(0xAA);
    *original = mbr;
    std::string infected = mbr;
    infected.replace(kMarkerAt, 16, "ZORV-TEST-MBR/A!");
    infected.replace(kMarkerAt + 16, 3, std::string("\0\0\x07", 3));
    std::string boot(512, '\x77');
    boot[0x1FE] = char(0x55);
    boot[0x1FF] = char(0xAA);
    std::string disk(kSize, '\0');
    disk.replace(0, 512, infected);
    disk.replace(kSavedLba * 512, 512, mbr);
    disk.replace(kBootLba * 512, 512, boot);
    return disk;
}

TEST_F(Guardmon, CureModeRepairsABootRecord) {
    SetDword("How to handle virus", 3);
    std::string original;
    std::ofstream(dir_ + "hd0.img", std::ios::binary) << InfectedDisk(&original);
    std::ofstream(dir_ + "drives.map") << "disk80 = hd0.img\n";
    SetEnvironmentVariableA("SCANENG_LOWLEVEL", (dir_ + "drives.map").c_str());
    Start();
    SetEnvironmentVariableA("SCANENG_LOWLEVEL", nullptr);
    if (HasFatalFailure()) return;

    EXPECT_EQ(Inject(2, 1, "C:\\", "Zorv.Test.Mbr"), av::kInjectTaken);
    EXPECT_EQ(AnswerResultBox(), "Drive C: boot sector has been cured");
    EXPECT_EQ(ReadAll(dir_ + "hd0.img").substr(0, 512), original);
    // Reported again, the record is clean now: nothing was cured.
    EXPECT_EQ(Inject(2, 1, "C:\\", "Zorv.Test.Mbr"), av::kInjectTaken);
    EXPECT_EQ(AnswerResultBox(), "Error removing the virus from drive C: boot sector.");
    EXPECT_EQ(Close(), 0u);
}

// A server update that fails (its source path is too long for the system):
// the failure box after the memory scan, then the start goes on.
TEST_F(Guardmon, FailedServerUpdateIsReported) {
    WriteSettings("[Update]\r\nMethod=Server\r\nSourceDir=C:\\" + std::string(300, 's') + "\r\n");
    process_ = Launch(dir_ + "guardmon.exe", "");
    ASSERT_NE(process_, nullptr);
    pid_ = GetProcessId(process_);
    HWND box = WaitForBox("Update", kMessageBoxText);
    WriteSettings("");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ItemText(box, kMessageBoxText), "The AntiVirus update failed");
    // The monitor watches while its box waits for an answer.
    EXPECT_EQ(Status().registered, 1u);
    EXPECT_TRUE(IsWindowVisible(box));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(BoxGone(box));
    EXPECT_EQ(Status().registered, 1u);
    window_ = FindWindowA(kWindowClass, nullptr);
    EXPECT_EQ(Close(), 0u);
}

// A downloaded data file that the engine cannot load is refused before it
// replaces the installed one: the monitor says so, starts with its data and
// registers; a good download goes in, and the monitor says that it is in
// use.
TEST_F(Guardmon, RefusedDataDownloadLeavesTheDataInPlace) {
    const std::string data = ReadAll(dir_ + "VIRSIG.DAT");
    ASSERT_GT(data.size(), 1000u);
    std::ofstream(dir_ + "VIRSIG._DW", std::ios::binary) << data.substr(0, data.size() - 500);
    const uint32_t optionsBefore = Status().optionsSet;
    process_ = Launch(dir_ + "guardmon.exe", "");
    ASSERT_NE(process_, nullptr);
    pid_ = GetProcessId(process_);
    HWND box = WaitForBox("Update", kMessageBoxText);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ItemText(box, kMessageBoxText).find("The downloaded update of the virus signatures (VIRSIG._DW) is "
                                                   "damaged or incomplete and was not installed."),
              0u);
    // Registered, with its options, while the box waits: an unanswered box
    // does not hold protection off.
    const av::StandinStatus whileAsking = Status();
    EXPECT_EQ(whileAsking.registered, 1u);
    EXPECT_GT(whileAsking.optionsSet, optionsBefore);
    EXPECT_TRUE(IsWindowVisible(box));
    window_ = FindWindowA(kWindowClass, nullptr);
    ASSERT_NE(window_, nullptr);
    EXPECT_EQ(whileAsking.window, uint64_t(uintptr_t(window_)));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(BoxGone(box));
    EXPECT_EQ(Status().registered, 1u);
    window_ = FindWindowA(kWindowClass, nullptr);
    EXPECT_EQ(Close(), 0u);
    EXPECT_EQ(ReadAll(dir_ + "VIRSIG.DAT"), data);
    EXPECT_FALSE(Exists(dir_ + "VIRSIG._DW"));
    EXPECT_FALSE(Exists(dir_ + "VIRSIG.TRY"));
    CloseHandle(process_);
    process_ = nullptr;

    // The trial directory's name taken by a folder that holds a folder: the
    // download waits, and the monitor says why (once it watches).
    ASSERT_TRUE(CreateDirectoryA((dir_ + "VIRSIG.TRY").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((dir_ + "VIRSIG.TRY\\KEPT").c_str(), nullptr));
    std::ofstream(dir_ + "VIRSIG._DW", std::ios::binary) << data;
    process_ = Launch(dir_ + "guardmon.exe", "");
    ASSERT_NE(process_, nullptr);
    pid_ = GetProcessId(process_);
    box = WaitForBox("Update", kMessageBoxText);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ItemText(box, kMessageBoxText).find("The downloaded update of the virus signatures (VIRSIG._DW) could "
                                                   "not be tried"),
              0u)
        << ItemText(box, kMessageBoxText);
    EXPECT_EQ(Status().registered, 1u);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(BoxGone(box));
    window_ = FindWindowA(kWindowClass, nullptr);
    EXPECT_EQ(Close(), 0u);
    EXPECT_TRUE(Exists(dir_ + "VIRSIG._DW"));
    CloseHandle(process_);
    process_ = nullptr;
    RemoveDirectoryA((dir_ + "VIRSIG.TRY\\KEPT").c_str());
    RemoveDirectoryA((dir_ + "VIRSIG.TRY").c_str());

    // The way free, the waiting download goes in, and the monitor says so
    // once it watches.
    process_ = Launch(dir_ + "guardmon.exe", "");
    ASSERT_NE(process_, nullptr);
    pid_ = GetProcessId(process_);
    box = WaitForBox("Update", kMessageBoxText);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ItemText(box, kMessageBoxText), kUpdateInstalledText);
    EXPECT_EQ(Status().registered, 1u);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(BoxGone(box));
    // Started as always: its window minimised.
    EXPECT_TRUE(WaitFor([&] {
        window_ = FindWindowA(kWindowClass, nullptr);
        return window_ && IsIconic(window_);
    }));
    EXPECT_EQ(Close(), 0u);
    CloseHandle(process_);
    process_ = nullptr;
    EXPECT_FALSE(Exists(dir_ + "VIRSIG._DW"));
    EXPECT_EQ(ReadAll(dir_ + "VIRSIG.DAT"), data);

    // An update package's placing stopped once it had moved the data aside,
    // while FETCHUPD's road holds a received engine: the start puts the data
    // back before it loads it and leaves the road's file alone.
    ASSERT_TRUE(MoveFileA((dir_ + "VIRSIG.DAT").c_str(), (dir_ + "$AV$B001.$T$").c_str()));
    std::ofstream(dir_ + "$AV$S001.$T$", std::ios::binary) << "data that never went in";
    std::ofstream(dir_ + av::kPlacingRecord, std::ios::binary)
        << av::FormatPlacingRecord({{"$AV$S001.$T$", "$AV$B001.$T$", "VIRSIG.DAT", true}});
    std::ofstream(dir_ + "SCANENG.DW_", std::ios::binary) << "received, waiting for its check";
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(ReadAll(dir_ + "VIRSIG.DAT"), data);
    for (const char* left : {"$AV$B001.$T$", "$AV$S001.$T$", av::kPlacingRecord}) EXPECT_FALSE(Exists(dir_ + left)) << left;
    EXPECT_EQ(ReadAll(dir_ + "SCANENG.DW_"), "received, waiting for its check");
    EXPECT_EQ(Close(), 0u);
    DeleteFileA((dir_ + "SCANENG.DW_").c_str());
}

// An engine and data update kept for the monitor's start: with nothing held
// both go in, and the monitor says the new pair is in use. While another
// program holds the installed pair: with the engine loaded (as a running
// scanner holds it) both go in, and the monitor says that the program that
// holds the old engine keeps the previous pair until it starts again; with
// the data held open neither goes in, both wait, and the monitor says so.
// Never one without the other; the monitor watches all the while. The
// in-use text comes before the held one when both are due, so a first box
// that says the old engine is still held shows the in-use text was not
// said beside it.
TEST_F(Guardmon, AKeptUpdateGoesInWholeOrWaitsAndTheMonitorSaysWhich) {
    const std::string engine = ReadAll(dir_ + "SCANENG.DLL"), data = ReadAll(dir_ + "VIRSIG.DAT");
    // The tree's engine signed with the key the build trusts (updater/app).
    const std::string newEngine = ReadAll(ProgramDir() + "..\\updater\\app\\modem_road\\SCANENG.DW_");
    ASSERT_GT(newEngine.size(), engine.size());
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
        std::ofstream(dir_ + "SCANENG._DW", std::ios::binary) << newEngine;
        std::ofstream(dir_ + "VIRSIG._DW", std::ios::binary) << data;
        HMODULE loaded = nullptr;
        HANDLE open = INVALID_HANDLE_VALUE;
        const std::string held = c.heldFile ? c.heldFile : "";
        if (held == "SCANENG.DLL")
            loaded = LoadLibraryA((dir_ + "SCANENG.DLL").c_str());
        else if (!held.empty())
            open = CreateFileA((dir_ + c.heldFile).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        ASSERT_TRUE(held.empty() || loaded || open != INVALID_HANDLE_VALUE);
        process_ = Launch(dir_ + "guardmon.exe", "");
        ASSERT_NE(process_, nullptr);
        pid_ = GetProcessId(process_);
        HWND box = WaitForBox("Update", kMessageBoxText);
        ASSERT_NE(box, nullptr);
        EXPECT_NE(ItemText(box, kMessageBoxText).find(c.said), std::string::npos) << ItemText(box, kMessageBoxText);
        EXPECT_EQ(Status().registered, 1u);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(BoxGone(box));
        window_ = FindWindowA(kWindowClass, nullptr);
        EXPECT_EQ(Close(), 0u);
        CloseHandle(process_);
        process_ = nullptr;
        if (loaded) FreeLibrary(loaded);
        if (open != INVALID_HANDLE_VALUE) CloseHandle(open);
        EXPECT_TRUE(ReadAll(dir_ + "SCANENG.DLL") == (c.in ? newEngine : engine));
        EXPECT_TRUE(ReadAll(dir_ + "VIRSIG.DAT") == data);
        EXPECT_EQ(Exists(dir_ + "SCANENG._DW"), !c.in);
        EXPECT_EQ(Exists(dir_ + "VIRSIG._DW"), !c.in);
        // The installation as the other tests know it.
        std::ofstream(dir_ + "SCANENG.DLL", std::ios::binary) << engine;
        DeleteFileA((dir_ + "SCANENG._DW").c_str());
        DeleteFileA((dir_ + "VIRSIG._DW").c_str());
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((dir_ + "$AV$*.$T$").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do DeleteFileA((dir_ + found.cFileName).c_str());
            while (FindNextFileA(find, &found));
            FindClose(find);
        }
    }
}

TEST_F(Guardmon, AboutBoxAndCustomerHelp) {
    ASSERT_NO_FATAL_FAILURE(Start());
    PostMessageA(window_, WM_COMMAND, 100, 0);
    const std::string caption = std::string("About ") + kTitle;
    HWND about = WaitForBox(caption.c_str());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(ItemText(about, 13272), "22.16");
    const int iDate = int(GetProfileIntA("intl", "iDate", 100));
    const char* programDate = iDate == 0 ? "12/01/1998" : iDate == 2 ? "1998/12/01" : "01/12/1998";
    EXPECT_EQ(ItemText(about, 13273), programDate);
    EXPECT_EQ(ItemText(about, 13274), "22.16");  // the stand-in's versions
    EXPECT_EQ(ItemText(about, 13270), "1.00");
    EXPECT_EQ(ItemText(about, 13275), programDate);
    EXPECT_FALSE(ItemText(about, 13268).empty());

    // A double-click in the bottom right corner: the debug box, nothing else.
    RECT client;
    GetClientRect(about, &client);
    PostMessageA(about, WM_LBUTTONDBLCLK, 0, MAKELPARAM(client.right - 5, client.bottom - 5));
    HWND debug = WaitForBox("Zorv - Communications", kMessageBoxText);
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(ItemText(debug, kMessageBoxText), "Entering DEBUG mode");
    PostMessageA(debug, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(BoxGone(debug));

    // No "CUSTOMER.TXT": the error box.
    Click(about, 9997);
    HWND error = WaitForBox("CUSTOMER HELP", kMessageBoxText);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(ItemText(error, kMessageBoxText), "Error opening <CUSTOMER.TXT> file.");
    PostMessageA(error, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(BoxGone(error));

    std::ofstream(dir_ + "CUSTOMER.TXT") << "Call us\nany time\n";
    Click(about, 9997);
    HWND help = WaitForBox("CUSTOMER HELP", 13300);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(ItemText(help, 13300), "Call us\r\r\nany time\r\r\n");
    Click(help, 9999);
    EXPECT_TRUE(BoxGone(help));
    Click(about, 9999);
    EXPECT_TRUE(BoxGone(about));

    // Terminate asks first: Cancel keeps the monitor, Shutdown ends it.
    PostMessageA(window_, WM_COMMAND, 124, 0);
    HWND ask = WaitForBox("Shutdown Watchkeep");
    ASSERT_NE(ask, nullptr);
    Click(ask, 102);
    EXPECT_TRUE(BoxGone(ask));
    EXPECT_EQ(WaitForSingleObject(process_, 300), DWORD(WAIT_TIMEOUT));
    PostMessageA(window_, WM_COMMAND, 124, 0);
    ask = WaitForBox("Shutdown Watchkeep");
    ASSERT_NE(ask, nullptr);
    Click(ask, 101);
    DWORD code = 0xDEAD;
    ASSERT_EQ(WaitForSingleObject(process_, kWaitMs), WAIT_OBJECT_0);
    GetExitCodeProcess(process_, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Status().registered, 0u);
}

TEST_F(Guardmon, TarvineCloseEndsWithoutAsking) {
    ASSERT_NO_FATAL_FAILURE(Start());
    WriteProfileStringA("AV", "TarvineClose", "1");
    PostMessageA(window_, WM_COMMAND, 124, 0);
    const bool ended = WaitForSingleObject(process_, kWaitMs) == WAIT_OBJECT_0;
    WriteProfileStringA("AV", "TarvineClose", nullptr);
    EXPECT_TRUE(ended);
}

// The property pages leave their colours to the sheet: a page, its
// controls and the sheet around them share one background.
TEST(PropertyPages, KeepTheSheetsColours) {
    mon::MonitorConfig config{};
    guardmon::HandleVirusPage actions(config, "Actions");
    guardmon::DetectionPageWindow detection(config, "Detection");
    HDC dc = GetDC(nullptr);
    for (owl::Window* page : {static_cast<owl::Window*>(&actions), static_cast<owl::Window*>(&detection)}) {
        for (UINT message : {WM_CTLCOLORDLG, WM_CTLCOLORSTATIC, WM_CTLCOLORBTN}) {
            LRESULT result = 0;
            const bool handled = page->HandleMessage(owl::Message{message, WPARAM(dc), 0}, result);
            EXPECT_FALSE(handled && result != 0) << message;
        }
    }
    ReleaseDC(nullptr, dc);
}


// guardmon with the installation's own driver (guarddrv.exe), which it
// starts itself: files written into the watched drive are scanned by the
// driver and handled by guardmon as configured. The test runs in a prefix
// of its own (AV_WINE_PREFIX), so no other test writes to its C:; the
// installation skips Z: as the run folder does. Under Wine a recursive
// watch sees the drive's root itself, so the samples go there.
class GuardmonDriver : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = "C:\\guarddrv_test\\";
        std::system(("rmdir /s /q \"" + dir_ + "\" >nul 2>nul").c_str());
        CreateDirectoryA(dir_.c_str(), nullptr);
        const std::string from = ProgramDir();
        for (const char* f : {"guardmon.exe", "guarddrv.exe", "SCANENG.DLL", "VIRSIG.DAT", "ZorCC32.DLL"})
            CopyFileA((from + f).c_str(), (dir_ + f).c_str(), FALSE);
        std::ofstream(dir_ + "AV.INI") << "[Monitor]\r\nProductName=" << kProduct
                                       << "\r\nAlarmSound=0\r\n[Driver]\r\nSkipDrives=Z\r\n";
        const std::string pipe = "\\\\.\\pipe\\guarddrv_test_" + std::to_string(GetCurrentProcessId());
        SetEnvironmentVariableA(av::kStandinPipeVariable, pipe.c_str());
        SetEnvironmentVariableA("AV_DRIVER_TEST_CODES", "1");
    }

    static void TearDownTestSuite() {
        KillDriver();
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\GuardTest");
        std::system(("rmdir /s /q \"" + dir_ + "\" >nul 2>nul").c_str());
    }

    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\GuardTest"); }

    void TearDown() override {
        // The driver's log shows what it saw.
        if (HasFailure()) std::printf("GUARDDRV.LOG:\n%s\n", ReadAll(dir_ + "GUARDDRV.LOG").c_str());
        if (process_) {
            if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
                PostMessageA(window_, kCloseMessage, 0, 0);
                if (WaitForSingleObject(process_, kWaitMs) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
            }
            CloseHandle(process_);
            process_ = nullptr;
        }
        for (const std::string& f : samples_) {
            SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(f.c_str());
        }
        samples_.clear();
    }

    static av::StandinStatus Status() { return QueryDriver(); }

    static DWORD DriverPid() { return guardmon_test::DriverPid(); }
    static void KillDriver() { guardmon_test::KillDriver(kWaitMs); }

    // Starts guardmon, which starts the driver when none runs, and waits
    // until it has registered with the driver.
    void Start() {
        // Its options, not the previous guardmon's, decide what is scanned.
        const uint32_t optionsBefore = Status().optionsSet;
        process_ = Launch(dir_ + "guardmon.exe", "");
        ASSERT_NE(process_, nullptr);
        pid_ = GetProcessId(process_);
        ASSERT_TRUE(WaitFor([&] {
            window_ = FindWindowA(kWindowClass, nullptr);
            const av::StandinStatus s = Status();
            return window_ && s.registered == 1 && s.window == uint64_t(uintptr_t(window_)) &&
                   (s.optionsSet > optionsBefore || (optionsBefore > 0 && s.optionsSet > 0 && s.registrations == 1));
        })) << "guardmon did not register with its driver",
            DumpWindows(pid_);
        // The options are counted as the request arrives and the watches
        // are opened after that: a sample copied in between would come
        // before any watch. Each start of the driver logs "serving", then
        // "watching" once its watches are open.
        ASSERT_TRUE(WaitFor([&] {
            const std::string log = ReadAll(dir_ + "GUARDDRV.LOG");
            const size_t serving = log.rfind("serving ");
            return serving != std::string::npos && log.find("watching ", serving) != std::string::npos;
        })) << "the driver did not start watching";
    }

    // A new sample in the root of C: (a copy of a fixture).
    std::string Sample(const std::string& name, const std::string& fixture) {
        const std::string path = "C:\\" + name;
        samples_.push_back(path);
        EXPECT_TRUE(CopyFileA(Fixture(fixture).c_str(), path.c_str(), FALSE)) << path;
        return path;
    }

    static std::string Fixture(const std::string& name) { return ProgramDir() + "..\\fixtures\\" + name; }

    std::string AnswerResultBox() {
        HWND box = nullptr;
        WaitFor([&] {
            FindBox f = {pid_, kTitle, kMessageBoxText, nullptr};
            EnumWindows(FindBoxProc, LPARAM(&f));
            box = f.found;
            return box != nullptr;
        });
        if (!box) return "<no box>";
        const std::string text = ItemText(box, kMessageBoxText);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); });
        return text;
    }

    static std::string dir_;
    std::vector<std::string> samples_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    HWND window_ = nullptr;
};

std::string GuardmonDriver::dir_;

TEST_F(GuardmonDriver, WrittenFilesAreHandledAsConfigured) {
    const std::string clean = Fixture("clean\\small.com");
    {
        SCOPED_TRACE("delete");
        SetDword("How to handle virus", 2);
        ASSERT_NO_FATAL_FAILURE(Start());
        const std::string good = Sample("GOOD1.COM", "clean\\small.com");
        const std::string bad = Sample("BAD1.COM", "infected\\com-append-small.com");
        const std::string text = AnswerResultBox();
        EXPECT_NE(text.find(bad), std::string::npos) << text;
        EXPECT_NE(text.find("has been deleted"), std::string::npos) << text;
        EXPECT_FALSE(Exists(bad));
        EXPECT_EQ(ReadAll(good), ReadAll(clean));
        EXPECT_EQ(Status().detectionsPosted, 1u);
        TearDown();
    }
    {
        SCOPED_TRACE("cure");
        SetDword("How to handle virus", 3);
        ASSERT_NO_FATAL_FAILURE(Start());
        const uint32_t before = Status().detectionsPosted;
        const std::string bad = Sample("BAD2.COM", "infected\\com-append-small.com");
        const std::string text = AnswerResultBox();
        EXPECT_NE(text.find("has been cured"), std::string::npos) << text;
        EXPECT_EQ(ReadAll(bad), ReadAll(clean));
        EXPECT_FALSE(ReadAll(bad).empty());
        // The cured file is written again, scanned clean, and not posted.
        Sleep(2000);
        EXPECT_EQ(Status().detectionsPosted, before + 1);
        TearDown();
    }
    {
        SCOPED_TRACE("ignore");
        SetDword("How to handle virus", 4);
        ASSERT_NO_FATAL_FAILURE(Start());
        const uint32_t before = Status().detectionsPosted;
        const std::string bad = Sample("BAD3.COM", "infected\\com-append-small.com");
        EXPECT_TRUE(WaitFor([&] { return Status().detectionsPosted == before + 1; }));
        EXPECT_EQ(ReadAll(bad), ReadAll(Fixture("infected\\com-append-small.com")));
    }
}

TEST_F(GuardmonDriver, NothingIsPostedWhilePausedAndTheFileIsHandledAfter) {
    SetDword("How to handle virus", 2);
    ASSERT_NO_FATAL_FAILURE(Start());
    const uint32_t before = Status().detectionsPosted;
    av::MonitorDriverHandle d;
    ASSERT_TRUE(av::OpenMonitorDriver(d));
    EXPECT_EQ(av::DriverPause(d), 1u);
    const std::string bad = Sample("PAUSED.COM", "infected\\com-append-small.com");
    Sleep(2500);
    EXPECT_EQ(Status().detectionsPosted, before);
    EXPECT_TRUE(Exists(bad));
    EXPECT_EQ(av::DriverResume(d), 1u);
    av::CloseMonitorDriver(d);
    EXPECT_NE(AnswerResultBox().find("has been deleted"), std::string::npos);
    EXPECT_FALSE(Exists(bad));

    // A process that paused and ended (a killed desktop) holds no pause.
    HANDLE pauser = Launch(ProgramDir() + "monitor_standin.exe", "pause");
    ASSERT_NE(pauser, nullptr);
    WaitForSingleObject(pauser, kWaitMs);
    CloseHandle(pauser);
    EXPECT_TRUE(WaitFor([&] { return Status().paused == 0; }));
    const std::string second = Sample("PAUSED2.COM", "infected\\com-append-small.com");
    EXPECT_NE(AnswerResultBox().find(second), std::string::npos);
    EXPECT_FALSE(Exists(second));
}

TEST_F(GuardmonDriver, ProgramAndDocFilesOrAllFiles) {
    SetDword("How to handle virus", 4);
    SetDword("What files to scan", 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    const uint32_t before = Status().detectionsPosted;
    // An infected program under a text file's name, without a program's
    // first bytes: not scanned; a program beside it is.
    Sample("VIRUS1.TXT", "infected\\com-append-small.com");
    Sample("VIRUS1.COM", "infected\\com-append-small.com");
    EXPECT_TRUE(WaitFor([&] { return Status().detectionsPosted == before + 1; }));
    Sleep(1500);
    EXPECT_EQ(Status().detectionsPosted, before + 1);
    TearDown();

    SetDword("What files to scan", 0x10);  // "Scan all files"
    ASSERT_NO_FATAL_FAILURE(Start());
    const uint32_t all = Status().detectionsPosted;
    Sample("VIRUS2.TXT", "infected\\com-append-small.com");
    EXPECT_TRUE(WaitFor([&] { return Status().detectionsPosted == all + 1; }));
}

TEST_F(GuardmonDriver, AFileWrittenInChunksIsReportedOnce) {
    SetDword("How to handle virus", 4);
    ASSERT_NO_FATAL_FAILURE(Start());
    const uint32_t before = Status().detectionsPosted;
    const std::string bytes = ReadAll(Fixture("infected\\com-append-small.com"));
    const std::string path = "C:\\CHUNKS.COM";
    samples_.push_back(path);
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // 1 KB pieces over about 3 s (at least 12 pieces, the last ones padding).
    const size_t pieces = std::max<size_t>(12, (bytes.size() + 1023) / 1024);
    for (size_t i = 0; i < pieces; ++i) {
        std::string piece = i * 1024 < bytes.size() ? bytes.substr(i * 1024, 1024) : std::string(1024, '\0');
        DWORD done = 0;
        WriteFile(f, piece.data(), DWORD(piece.size()), &done, nullptr);
        FlushFileBuffers(f);
        Sleep(250);
    }
    CloseHandle(f);
    EXPECT_TRUE(WaitFor([&] { return Status().detectionsPosted >= before + 1; }));
    Sleep(2000);
    EXPECT_EQ(Status().detectionsPosted, before + 1);
}

// A writer that holds its file past the quiet time (the driver's scan finds
// it held and tries again), and a rewrite that keeps the size and puts the
// last-write time back: each is scanned with its last version.
TEST_F(GuardmonDriver, HeldOrRewrittenInPlaceFilesAreScannedWithTheirLastVersion) {
    SetDword("How to handle virus", 4);
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string bad = ReadAll(Fixture("infected\\com-append-small.com"));
    std::string clean = ReadAll(Fixture("clean\\big.com"));
    ASSERT_GE(clean.size(), bad.size());
    clean.resize(bad.size());
    auto write = [](HANDLE f, const std::string& bytes) {
        DWORD done = 0;
        SetFilePointer(f, 0, nullptr, FILE_BEGIN);
        return WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == bytes.size();
    };

    uint32_t before = Status().detectionsPosted;
    const std::string held = "C:\\HELD.COM";
    samples_.push_back(held);
    HANDLE f = CreateFileA(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(write(f, clean));
    FlushFileBuffers(f);
    Sleep(2500);  // quiet for longer than the driver waits: it tries, finds the file held
    EXPECT_TRUE(write(f, bad));
    CloseHandle(f);
    EXPECT_TRUE(WaitFor([&] { return Status().detectionsPosted >= before + 1; })) << held;
    Sleep(1500);
    EXPECT_EQ(Status().detectionsPosted, before + 1);

    before = Status().detectionsPosted;
    const std::string same = "C:\\SAMETIME.COM";
    samples_.push_back(same);
    f = CreateFileA(same.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(write(f, clean));
    FILETIME written{};
    GetFileTime(f, nullptr, nullptr, &written);
    CloseHandle(f);
    Sleep(2500);  // scanned clean meanwhile
    f = CreateFileA(same.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(write(f, bad));
    SetFileTime(f, nullptr, nullptr, &written);
    CloseHandle(f);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(same.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &written), 0);
    EXPECT_EQ(data.nFileSizeLow, DWORD(bad.size()));
    EXPECT_TRUE(WaitFor([&] { return Status().detectionsPosted >= before + 1; })) << same;
}

TEST_F(GuardmonDriver, KilledDriverIsStartedAgainAndKilledMonitorIsDropped) {
    SetDword("How to handle virus", 2);
    ASSERT_NO_FATAL_FAILURE(Start());
    const DWORD first = DriverPid();
    ASSERT_NE(first, 0u);
    KillDriver();
    // guardmon notices, starts the driver again and registers.
    ASSERT_TRUE(WaitFor([&] {
        const DWORD now = DriverPid();
        return now && now != first && Status().registered == 1;
    }));
    const std::string bad = Sample("AFTERKILL.COM", "infected\\com-append-small.com");
    EXPECT_NE(AnswerResultBox().find(bad), std::string::npos);
    EXPECT_FALSE(Exists(bad));

    // guardmon killed: the driver drops the registration, posts nothing,
    // and serves the next guardmon.
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, kWaitMs);
    EXPECT_TRUE(WaitFor([&] { return Status().registered == 0; }));
    const uint32_t posted = Status().detectionsPosted;
    const std::string unseen = Sample("NOBODY.COM", "infected\\com-append-small.com");
    Sleep(2000);
    EXPECT_EQ(Status().detectionsPosted, posted);
    CloseHandle(process_);
    process_ = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string next = Sample("NEXT.COM", "infected\\com-append-small.com");
    std::string texts = AnswerResultBox();
    if (texts.find(next) == std::string::npos) texts += AnswerResultBox();  // the earlier one comes first
    EXPECT_NE(texts.find(next), std::string::npos) << texts;
}

TEST_F(GuardmonDriver, OverflowingWatchIsWalkedAndNothingIsLost) {
    KillDriver();
    SetEnvironmentVariableA("AV_DRIVER_WATCH_BUFFER", "64");
    SetDword("How to handle virus", 4);
    ASSERT_NO_FATAL_FAILURE(Start());
    SetEnvironmentVariableA("AV_DRIVER_WATCH_BUFFER", nullptr);
    const uint32_t before = Status().detectionsPosted;
    const std::string clean = ReadAll(Fixture("clean\\small.com"));
    for (int i = 0; i < 300; ++i) {
        const std::string name = "MANY" + std::to_string(i) + ".COM";
        if (i % 100 == 50) {
            Sample(name, "infected\\com-append-small.com");
        } else {
            const std::string path = "C:\\" + name;
            samples_.push_back(path);
            std::ofstream(path, std::ios::binary) << clean;
        }
    }
    EXPECT_TRUE(WaitFor([&] { return Status().detectionsPosted >= before + 3; }, 60000));
    Sleep(1500);
    EXPECT_EQ(Status().detectionsPosted, before + 3);
    TearDown();
    KillDriver();
}

TEST_F(GuardmonDriver, PipeIsForTheUserAndSystemOnly) {
    ASSERT_NO_FATAL_FAILURE(Start());
    av::MonitorDriverHandle d;
    ASSERT_TRUE(av::OpenMonitorDriver(d));
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetSecurityInfo(static_cast<HANDLE>(d.handle), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &sd),
              DWORD(ERROR_SUCCESS));
    char* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                     &text, nullptr));
    const std::string sddl = text;
    LocalFree(text);
    LocalFree(sd);
    av::CloseMonitorDriver(d);
    EXPECT_NE(sddl.find(";;;SY)"), std::string::npos) << sddl;
    EXPECT_EQ(sddl.find(";;;WD)"), std::string::npos) << sddl;  // not everyone
    EXPECT_EQ(sddl.find(";;;AN)"), std::string::npos) << sddl;
    EXPECT_EQ(std::count(sddl.begin(), sddl.end(), '('), 2) << sddl;
}


// A volume arrives (the system's broadcast, sent to the driver's hidden
// window): the driver scans its boot sector through the engine's
// image-backed low-level driver and posts a type-2 event naming the drive.
// The prefix has no A:, so the volume is C: on a disk image whose master
// boot record carries our test virus.
TEST_F(GuardmonDriver, BootSectorOfAnArrivingVolumeIsScanned) {
    KillDriver();
    std::string original;
    std::ofstream(dir_ + "hd0.img", std::ios::binary) << InfectedDisk(&original);
    std::ofstream(dir_ + "drives.map") << "disk80 = hd0.img\n";
    SetDword("How to handle virus", 4);
    SetEnvironmentVariableA("SCANENG_LOWLEVEL", (dir_ + "drives.map").c_str());
    Start();
    SetEnvironmentVariableA("SCANENG_LOWLEVEL", nullptr);
    if (HasFatalFailure()) return;
    const uint32_t before = Status().detectionsPosted;
    HWND devices = FindWindowA("GuardDrvDevices", nullptr);
    ASSERT_NE(devices, nullptr);
    char title[64] = {};
    GetWindowTextA(devices, title, sizeof title);
    EXPECT_EQ(std::string(title), "Device watch");  // none of procstop's title words
    DEV_BROADCAST_VOLUME arrival{};
    arrival.dbcv_size = sizeof arrival;
    arrival.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    arrival.dbcv_unitmask = 1u << 2;  // C:
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(devices, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, LPARAM(&arrival), SMTO_NORMAL, kWaitMs, &answer);
    // Logged once guardmon has taken the event.
    EXPECT_TRUE(WaitFor([&] {
        return ReadAll(dir_ + "GUARDDRV.LOG").find("Zorv.Test.Mbr in the boot sector of C: taken") != std::string::npos;
    }));
    EXPECT_EQ(Status().detectionsPosted, before + 1);
    TearDown();
    KillDriver();  // the next driver starts without the images
}

// The same file copied again while the box of its first handling is open:
// the driver is told the monitor is busy with it, tries again, and the copy
// is handled once the first handling is over. A prompt answered Ignore
// covers what was written while it was open; a later write is asked again.
TEST_F(GuardmonDriver, RepeatCopyWhileTheBoxIsOpenIsHandledAfterIt) {
    {
        SCOPED_TRACE("delete");
        SetDword("How to handle virus", 2);
        ASSERT_NO_FATAL_FAILURE(Start());
        const std::string rep = Sample("REP.COM", "infected\\com-append-small.com");
        HWND box = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            FindBox f = {pid_, kTitle, kMessageBoxText, nullptr};
            EnumWindows(FindBoxProc, LPARAM(&f));
            box = f.found;
            return box != nullptr;
        }));
        EXPECT_FALSE(Exists(rep));
        Sample("REP.COM", "infected\\com-append-small.com");
        Sleep(3000);  // the driver finds it and is turned away while the box shows
        EXPECT_TRUE(Exists(rep));
        EXPECT_NE(ReadAll(dir_ + "GUARDDRV.LOG").find("REP.COM: the monitor is handling it already"),
                  std::string::npos);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }));
        const std::string second = AnswerResultBox();
        EXPECT_NE(second.find("has been deleted"), std::string::npos) << second;
        EXPECT_FALSE(Exists(rep));
        TearDown();
    }
    {
        SCOPED_TRACE("prompt answered Ignore");
        SetDword("How to handle virus", 1);
        ASSERT_NO_FATAL_FAILURE(Start());
        const std::string rep = Sample("REPASK.COM", "infected\\com-append-small.com");
        HWND ask = nullptr;
        auto findAsk = [&] {
            FindBox f = {pid_, "Watchkeep - Virus Found", 0, nullptr};
            EnumWindows(FindBoxProc, LPARAM(&f));
            ask = f.found;
            return ask != nullptr;
        };
        ASSERT_TRUE(WaitFor(findAsk));
        DeleteFileA(rep.c_str());
        Sample("REPASK.COM", "infected\\com-append-small.com");
        Sleep(3000);
        Click(ask, 101);  // Ignore
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(ask) || !IsWindowVisible(ask); }));
        Sleep(4000);
        EXPECT_FALSE(findAsk()) << "asked again about a file its Ignore covered";
        EXPECT_TRUE(Exists(rep));
        // Written again after the answer: asked again.
        DeleteFileA(rep.c_str());
        Sample("REPASK.COM", "infected\\com-append-small.com");
        ASSERT_TRUE(WaitFor(findAsk));
        Click(ask, 103);  // Delete
        EXPECT_NE(AnswerResultBox().find("has been deleted"), std::string::npos);
        EXPECT_FALSE(Exists(rep));
    }
    {
        SCOPED_TRACE("the copy removed before the answer, written again after an Ignore");
        const std::string rep = Sample("REPGONE.COM", "infected\\com-append-small.com");
        HWND ask = nullptr;
        auto findAsk = [&] {
            FindBox f = {pid_, "Watchkeep - Virus Found", 0, nullptr};
            EnumWindows(FindBoxProc, LPARAM(&f));
            ask = f.found;
            return ask != nullptr;
        };
        ASSERT_TRUE(WaitFor(findAsk));
        DeleteFileA(rep.c_str());
        Sample("REPGONE.COM", "infected\\com-append-small.com");
        Sleep(3000);  // turned away as busy
        DeleteFileA(rep.c_str());
        Sleep(3000);  // the retry finds no file
        Click(ask, 101);  // Ignore
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(ask) || !IsWindowVisible(ask); }));
        Sample("REPGONE.COM", "infected\\com-append-small.com");
        ASSERT_TRUE(WaitFor(findAsk)) << "a new copy after the Ignore was not asked about";
        Click(ask, 103);
        EXPECT_NE(AnswerResultBox().find("has been deleted"), std::string::npos);
        EXPECT_FALSE(Exists(rep));
    }
}

// Signature data lacking a virus, then the full data put in place as an
// update installs it, while guardmon and its driver run: the driver loads
// the new pair within seconds and a sample of that virus is reported. A
// damaged VIRSIG.DAT put in place then leaves the loaded data in use.
TEST_F(GuardmonDriver, NewDataReachTheRunningDriver) {
    KillDriver();
    const std::string full = ReadAll(dir_ + "VIRSIG.DAT");
    ASSERT_FALSE(full.empty());
    ASSERT_TRUE(CopyFileA((ProgramDir() + "VIRSIG-NOPREPEND.DAT").c_str(), (dir_ + "VIRSIG.DAT").c_str(), FALSE));
    SetDword("How to handle virus", 2);
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string before = Sample("PREP1.COM", "infected\\com-prepend-small.com");
    Sleep(3000);
    EXPECT_TRUE(Exists(before)) << "the data without the virus found it";
    // The download staged beside the installed file and renamed into place.
    std::ofstream(dir_ + "VIRSIG._DW", std::ios::binary) << full;
    ASSERT_TRUE(MoveFileExA((dir_ + "VIRSIG._DW").c_str(), (dir_ + "VIRSIG.DAT").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(WaitFor([&] {
        return ReadAll(dir_ + "GUARDDRV.LOG").find("loaded the new engine and data") != std::string::npos;
    }));
    Sleep(10000);
    const std::string after = Sample("PREP2.COM", "infected\\com-prepend-small.com");
    std::string text = AnswerResultBox();
    EXPECT_NE(text.find(after), std::string::npos) << text;
    EXPECT_NE(text.find("has been deleted"), std::string::npos) << text;
    EXPECT_FALSE(Exists(after));

    // A damaged data file: logged, the loaded data stay in use.
    std::ofstream(dir_ + "VIRSIG.DAT", std::ios::binary) << full.substr(0, full.size() / 2);
    EXPECT_TRUE(WaitFor([&] {
        return ReadAll(dir_ + "GUARDDRV.LOG").find("the ones loaded before stay in use") != std::string::npos;
    }));
    const std::string damaged = Sample("PREP3.COM", "infected\\com-prepend-small.com");
    text = AnswerResultBox();
    EXPECT_NE(text.find(damaged), std::string::npos) << text;
    EXPECT_FALSE(Exists(damaged));
    std::ofstream(dir_ + "VIRSIG.DAT", std::ios::binary) << full;
    TearDown();
    KillDriver();
}

// guardmon killed; a sample copied in; the driver ends for want of a
// registration with the file still queued; the next guardmon (and driver)
// handles it.
TEST_F(GuardmonDriver, FilesQueuedWhileGuardmonIsAwayAreScannedAtTheNextStart) {
    SetDword("How to handle virus", 2);
    ASSERT_NO_FATAL_FAILURE(Start());
    const DWORD driver = DriverPid();
    ASSERT_NE(driver, 0u);
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, kWaitMs);
    CloseHandle(process_);
    process_ = nullptr;
    EXPECT_TRUE(WaitFor([&] { return Status().registered == 0; }));
    const std::string away = Sample("GMLONG.COM", "infected\\com-append-small.com");
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, driver);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(WaitForSingleObject(p, 60000), WAIT_OBJECT_0) << "the driver did not end by itself";
    CloseHandle(p);
    EXPECT_TRUE(Exists(away));
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string text = AnswerResultBox();
    EXPECT_NE(text.find(away), std::string::npos) << text;
    EXPECT_FALSE(Exists(away));
}

// Another program registers a window of its own, of guardmon's class or
// another: refused, and guardmon's registration stays; DriverRelease from
// any program still ends the registration.
TEST_F(GuardmonDriver, ForeignRegistrationIsRefused) {
    SetDword("How to handle virus", 2);
    ASSERT_NO_FATAL_FAILURE(Start());
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kWindowClass;  // guardmon's class, registered by this program
    RegisterClassA(&wc);
    for (const char* cls : {kWindowClass, "STATIC"}) {
        SCOPED_TRACE(cls);
        HWND mine = CreateWindowA(cls, "x", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(mine, nullptr);
        av::MonitorDriverHandle d;
        ASSERT_TRUE(av::OpenMonitorDriver(d));
        EXPECT_NE(av::DriverRegister(d, reinterpret_cast<uintptr_t>(mine)), av::kDriverStatusOk);
        av::CloseMonitorDriver(d);
        EXPECT_EQ(Status().window, uint64_t(uintptr_t(window_)));
        EXPECT_EQ(Status().registered, 1u);
        DestroyWindow(mine);
    }
    const std::string bad = Sample("FOREIGN.COM", "infected\\com-append-small.com");
    EXPECT_NE(AnswerResultBox().find(bad), std::string::npos);
    EXPECT_FALSE(Exists(bad));
    av::MonitorDriverHandle d;
    ASSERT_TRUE(av::OpenMonitorDriver(d));
    EXPECT_EQ(av::DriverRelease(d), av::kDriverStatusOk);
    av::CloseMonitorDriver(d);
    EXPECT_EQ(Status().registered, 0u);
}

// An installation on C:, which its driver watches: once something was
// written and handled, the idle driver writes nothing (its state file stays
// as it is) and never scans its own files.
TEST_F(GuardmonDriver, IdleDriverOnItsOwnDriveWritesNothing) {
    KillDriver();
    const std::string trace = dir_ + "scan-trace.txt";
    SetEnvironmentVariableA("AV_DRIVER_SCAN_LOG", trace.c_str());
    SetDword("How to handle virus", 4);
    Start();
    SetEnvironmentVariableA("AV_DRIVER_SCAN_LOG", nullptr);
    if (HasFatalFailure()) return;
    Sample("IDLE.COM", "clean\\small.com");
    const std::string state = dir_ + "GUARDDRV.STA";
    // Scanned, and the queue ran empty (the trace's counts line); the state
    // file is written a few seconds after that.
    ASSERT_TRUE(WaitFor([&] {
        const std::string t = ReadAll(trace);
        const size_t at = t.find("IDLE.COM");
        return at != std::string::npos && t.find("counts\t", at) != std::string::npos;
    }));
    ASSERT_TRUE(WaitFor([&] { return Exists(state); }));
    Sleep(5000);
    auto stamp = [&] {
        WIN32_FILE_ATTRIBUTE_DATA a{};
        GetFileAttributesExA(state.c_str(), GetFileExInfoStandard, &a);
        return (uint64_t(a.ftLastWriteTime.dwHighDateTime) << 32) | a.ftLastWriteTime.dwLowDateTime;
    };
    const uint64_t first = stamp();
    Sleep(20000);
    EXPECT_EQ(stamp(), first) << "the idle driver rewrote its state file\n" << ReadAll(trace);
    const std::string scans = ReadAll(trace);
    EXPECT_NE(scans.find("IDLE.COM"), std::string::npos) << scans;
    std::string upper = scans;
    CharUpperBuffA(&upper[0], DWORD(upper.size()));
    EXPECT_EQ(upper.find("GUARDDRV_TEST\\GUARDDRV."), std::string::npos) << scans;
    EXPECT_EQ(upper.find("SCAN-TRACE"), std::string::npos) << scans;
    TearDown();
    KillDriver();
}

// A written file whose name has no ANSI form: scanned by its short name
// and handled; where there is no short name, guardmon names the file.
TEST_F(GuardmonDriver, NameWithoutAnsiFormIsScannedOrShown) {
    SetDword("How to handle virus", 2);
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::wstring wide = L"C:\\\x0432\x0438\x0440\x0443\x0441.com";
    const std::string narrow = Fixture("infected\\com-append-small.com");
    const std::wstring fixture(narrow.begin(), narrow.end());
    ASSERT_TRUE(CopyFileW(fixture.c_str(), wide.c_str(), FALSE));
    const std::string text = AnswerResultBox();
    EXPECT_NE(text.find("has been deleted"), std::string::npos) << text;
    EXPECT_EQ(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    TearDown();

    KillDriver();
    SetEnvironmentVariableA("AV_DRIVER_NO_SHORT_NAMES", "1");
    Start();
    SetEnvironmentVariableA("AV_DRIVER_NO_SHORT_NAMES", nullptr);
    if (HasFatalFailure()) return;
    const std::wstring other = L"C:\\\x0432\x0438\x0440\x0443\x0441" L"2.com";
    ASSERT_TRUE(CopyFileW(fixture.c_str(), other.c_str(), FALSE));
    const std::string told = AnswerResultBox();
    EXPECT_NE(told.find("could not be scanned"), std::string::npos) << told;
    EXPECT_NE(told.find("2.com"), std::string::npos) << told;
    DeleteFileW(other.c_str());
    TearDown();
    KillDriver();
}

// A request whose header announces more than the driver takes: the
// connection is closed, no reply.
TEST_F(GuardmonDriver, OversizedRequestHeaderClosesThePipe) {
    ASSERT_NO_FATAL_FAILURE(Start());
    av::MonitorDriverHandle d;
    ASSERT_TRUE(av::OpenMonitorDriver(d));
    uint8_t header[av::kStandinHeaderSize];
    av::EncodeRequestHeader(av::kCodeDriverGetVersions, av::kStandinMaxPayload + 1, 4, header);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(static_cast<HANDLE>(d.handle), header, sizeof header, &done, nullptr));
    uint8_t reply[64];
    EXPECT_FALSE(ReadFile(static_cast<HANDLE>(d.handle), reply, sizeof reply, &done, nullptr));
    const DWORD e = GetLastError();
    EXPECT_TRUE(e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED) << e;
    av::CloseMonitorDriver(d);
    EXPECT_EQ(Status().registered, 1u);  // the driver serves on
}

}  // namespace
