// guardmon on a screen of its own (Wine's X11 driver), as a user meets it:
// started from a copy of the run folder with its AV.INI, "How to handle
// virus" set to prompt, the installation's driver (guarddrv.exe, which
// guardmon starts) watching C:. An infected program copied onto C: brings
// up the prompt in front of the user, focused, naming the file's full path;
// real clicks on Delete, Cure and Ignore decide the file's fate on disk.
// A screenshot of the prompt goes to build/screenshots.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guardmon_test_support.h"
#include "monitor_driver.h"
#include "x11_desktop.h"

namespace {

using guardmon_test::CopyRunFolder;
using guardmon_test::Exists;
using guardmon_test::ProgramDir;
using guardmon_test::QueryDriver;
using guardmon_test::ReadAll;
using x11_desktop::ClickWindow;
using x11_desktop::IsShownAndFocused;
using x11_desktop::PressKeysOver;
using x11_desktop::Screenshot;
using x11_desktop::WaitForShownWindow;
using x11_desktop::WaitUntil;

// The run folder's own settings (data/run/AV.INI).
constexpr const char* kConfigKey = "Software\\zOrV AntiVirus\\Tarvine configuration";
constexpr const char* kProductKey = "Software\\zOrV AntiVirus";
constexpr const char* kTitle = "zOrV AntiVirus - Watchkeep";
constexpr const char* kPromptCaption = "Watchkeep - Virus Found";
constexpr const char* kWindowClass = "ZorvGuardmonWindow";
constexpr UINT kCloseMessage = 0x408;
constexpr int kText = 104;
constexpr int kIgnore = 101, kCure = 102, kDelete = 103;
constexpr int kMessageBoxText = 0xFFFF;
constexpr DWORD kPromptHow = 1;  // "How to handle virus": ask the user

std::string ItemText(HWND dialog, int id) {
    char text[1024] = {};
    SendDlgItemMessageA(dialog, id, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

std::string Fixture(const std::string& name) {
    return ProgramDir() + "..\\fixtures\\" + name;
}

class GuardmonPromptX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The run folder's programs, libraries and data, and its settings
        // as the build writes them.
        dir_ = "C:\\guardmon_x11_run\\";
        ASSERT_EQ(CopyRunFolder(dir_), "");
        ASSERT_TRUE(Exists(dir_ + "guardmon.exe") && Exists(dir_ + "guarddrv.exe"));
        // A pipe of the test's own; the test codes let the test read the
        // driver's state.
        const std::string pipe = "\\\\.\\pipe\\guardmon_x11_" + std::to_string(GetCurrentProcessId());
        SetEnvironmentVariableA(av::kStandinPipeVariable, pipe.c_str());
        SetEnvironmentVariableA("AV_DRIVER_TEST_CODES", "1");
    }

    static void TearDownTestSuite() {
        guardmon_test::KillDriver(10000);
        RegDeleteTreeA(HKEY_CURRENT_USER, kProductKey);
        std::system(("rmdir /s /q \"" + dir_ + "\" >nul 2>nul").c_str());
    }

    void SetUp() override {
        if (!x11_desktop::OnXScreen()) GTEST_SKIP() << "not on an X screen";
        RegDeleteTreeA(HKEY_CURRENT_USER, kProductKey);
    }

    void TearDown() override {
        if (HasFailure()) std::printf("GUARDDRV.LOG:\n%s\n", ReadAll(dir_ + "GUARDDRV.LOG").c_str());
        if (process_) {
            if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
                PostMessageA(window_, kCloseMessage, 0, 0);
                if (WaitForSingleObject(process_, 20000) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
            }
            CloseHandle(process_);
        }
        for (const std::string& f : samples_) {
            SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(f.c_str());
        }
        for (const std::string& d : folders_) RemoveDirectoryA(d.c_str());
    }

    // Starts guardmon from the folder as a user does; it starts its driver
    // and registers with it.
    void Start() {
        std::string cmd = "\"" + dir_ + "guardmon.exe\"";
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, dir_.c_str(), &si, &pi));
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        ASSERT_TRUE(WaitUntil([&] {
            window_ = FindWindowA(kWindowClass, nullptr);
            const av::StandinStatus s = QueryDriver();
            return window_ && s.registered == 1 && s.window == uint64_t(uintptr_t(window_)) && s.optionsSet > 0;
        })) << "guardmon did not register with its driver";
    }

    // A new file in the root of C: (the watched drive), copied as a user
    // copies one.
    std::string Sample(const std::string& name, const std::string& fixture) {
        const std::string path = "C:\\" + name;
        samples_.push_back(path);
        EXPECT_TRUE(CopyFileA(Fixture(fixture).c_str(), path.c_str(), FALSE)) << path;
        return path;
    }

    // guardmon's prompt for `path`, once it is shown and has the focus;
    // null when it did not come.
    HWND Prompt(const std::string& path, const char* screenshot) {
        HWND ask = WaitForShownWindow("#32770", kPromptCaption);
        if (!ask) {
            ADD_FAILURE() << "no prompt for " << path;
            return nullptr;
        }
        DWORD pid = 0;
        GetWindowThreadProcessId(ask, &pid);
        EXPECT_EQ(pid, GetProcessId(process_));
        EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(ask); })) << "the prompt is not in front";
        EXPECT_TRUE(x11_desktop::WaitUntilSteady(ask));
        const std::string text = ItemText(ask, kText);
        const std::string head = "What do you wish to do with the file " + path + "\nthat is infected with the ";
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        const std::string tail = " virus?";
        EXPECT_GT(text.size(), head.size() + tail.size()) << text;  // a virus name between
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << text;
        EXPECT_EQ(text.find("<Virus error name>"), std::string::npos) << text;
        EXPECT_EQ(ItemText(ask, kIgnore), "Ignore");
        EXPECT_EQ(ItemText(ask, kCure), "Cure");
        EXPECT_EQ(ItemText(ask, kDelete), "Delete");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(ask, kCure)));  // the engine can cure it
        if (screenshot) {
            EXPECT_TRUE(Screenshot(screenshot));
        }
        return ask;
    }

    // The result box after an answer: its text, then Enter on it.
    std::string AnswerResultBox(const char* screenshot = nullptr) {
        HWND box = WaitForShownWindow("#32770", kTitle);
        if (!box) return "<no box>";
        EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(box); })) << "the result box is not in front";
        if (screenshot) {
            EXPECT_TRUE(Screenshot(screenshot));
        }
        const std::string text = ItemText(box, kMessageBoxText);
        EXPECT_TRUE(PressKeysOver(box, "Return"));
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }));
        return text;
    }

    static std::string dir_;
    std::vector<std::string> samples_;
    std::vector<std::string> folders_;
    HANDLE process_ = nullptr;
    HWND window_ = nullptr;
};

std::string GuardmonPromptX11::dir_;

TEST_F(GuardmonPromptX11, PromptNamesTheCopiedFileAndItsAnswersAreDone) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "How to handle virus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kPromptHow),
                   sizeof kPromptHow);
    RegCloseKey(key);
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string infected = ReadAll(Fixture("infected\\com-append-small.com"));
    const std::string clean = ReadAll(Fixture("clean\\small.com"));
    ASSERT_FALSE(infected.empty());
    ASSERT_FALSE(clean.empty());

    // The user works in another program's window over the screen's middle
    // when the files come: the prompt must come in front of it and take the
    // keys (a click on a covered button would reach this window instead).
    HWND work = CreateWindowExA(0, "EDIT", "Other work", WS_OVERLAPPEDWINDOW | WS_VISIBLE | ES_MULTILINE, 150, 150,
                                980, 720, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(work, nullptr);
    ASSERT_TRUE(x11_desktop::WaitUntilSteady(work));
    ASSERT_TRUE(ClickWindow(work));
    ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(work); }));

    {
        SCOPED_TRACE("delete");
        const std::string path = Sample("ASKDEL.COM", "infected\\com-append-small.com");
        HWND ask = Prompt(path, "guardmon_driver_prompt");
        ASSERT_NE(ask, nullptr);
        ASSERT_TRUE(ClickWindow(GetDlgItem(ask, kDelete)));
        const std::string text = AnswerResultBox("guardmon_driver_deleted");
        EXPECT_EQ(text.rfind("The file " + path + "\nwhich contains ", 0), 0u) << text;
        EXPECT_NE(text.find("has been deleted."), std::string::npos) << text;
        EXPECT_FALSE(Exists(path));
    }
    {
        SCOPED_TRACE("cure");
        // In a folder made after the driver began to watch, with blanks in
        // its name: the prompt names the whole path.
        const std::string folder = "C:\\Files from a friend\\";
        std::system(("rmdir /s /q \"" + folder + "\" >nul 2>nul").c_str());  // left by a run that failed
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        folders_.push_back(folder);
        Sleep(500);
        const std::string path = Sample("Files from a friend\\ASKCURE.COM", "infected\\com-append-small.com");
        HWND ask = Prompt(path, "guardmon_driver_prompt_folder");
        ASSERT_NE(ask, nullptr);
        ASSERT_TRUE(ClickWindow(GetDlgItem(ask, kCure)));
        const std::string text = AnswerResultBox();
        EXPECT_EQ(text.rfind("The file " + path + "\nthat was infected with the ", 0), 0u) << text;
        EXPECT_NE(text.find("has been cured."), std::string::npos) << text;
        EXPECT_EQ(ReadAll(path), clean);
    }
    {
        SCOPED_TRACE("ignore");
        const std::string path = Sample("ASKIGN.COM", "infected\\com-append-small.com");
        HWND ask = Prompt(path, nullptr);
        ASSERT_NE(ask, nullptr);
        ASSERT_TRUE(ClickWindow(GetDlgItem(ask, kIgnore)));
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(ask) || !IsWindowVisible(ask); }));
        // No result box follows, and the file stays as it was.
        Sleep(1000);
        EXPECT_EQ(x11_desktop::FindShownWindow("#32770", kTitle), nullptr);
        EXPECT_EQ(ReadAll(path), infected);
    }
    DestroyWindow(work);
    // Three files, three events: the cured rewrite was not posted again.
    EXPECT_EQ(QueryDriver().detectionsPosted, 3u);
}

}  // namespace
