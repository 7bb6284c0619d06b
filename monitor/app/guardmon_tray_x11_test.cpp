// guardmon's window out of the notification area, on a screen of its own
// (Wine's X11 driver), as a user gets it back: guardmon starts minimised
// into its tray icon; a real double click on the icon, the tray menu's
// Restore (a real right click on the icon, then a click on the item) and a
// second start of guardmon each bring the window back whole on the screen,
// centred, in front and taking the keys. Run once on a bare screen and once
// with a window manager (AV_X11_WINDOW_MANAGER). Screenshots go to
// build/screenshots.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "guardmon_test_support.h"
#include "monitor_driver.h"
#include "x11_desktop.h"

namespace {

using guardmon_test::CopyRunFolder;
using guardmon_test::Exists;
using guardmon_test::ProgramDir;
using guardmon_test::QueryDriver;
using x11_desktop::IsShownAndFocused;
using x11_desktop::RunUnix;
using x11_desktop::Screenshot;
using x11_desktop::WaitUntil;

constexpr const char* kProductKey = "Software\\zOrV AntiVirus";
constexpr const char* kWindowClass = "ZorvGuardmonWindow";
constexpr UINT kCloseMessage = 0x408;

std::string Describe(HWND window) {
    char text[512] = {};
    RECT r = {};
    GetWindowRect(window, &r);
    WINDOWPLACEMENT place = {};
    place.length = sizeof place;
    GetWindowPlacement(window, &place);
    std::snprintf(text, sizeof text,
                  "visible %d iconic %d rect (%ld,%ld)-(%ld,%ld) showCmd %u normal (%ld,%ld)-(%ld,%ld) foreground %p",
                  IsWindowVisible(window), IsIconic(window), r.left, r.top, r.right, r.bottom, place.showCmd,
                  place.rcNormalPosition.left, place.rcNormalPosition.top, place.rcNormalPosition.right,
                  place.rcNormalPosition.bottom, static_cast<void*>(GetForegroundWindow()));
    return text;
}

// The notification area's window that shows guardmon's icon, and the
// icon's middle on the screen. Without a tray of the X desktop, Wine's X11
// driver shows the icons in a window of its own ("Wine System Tray").
struct TrayIcon {
    HWND tray = nullptr;
    POINT at = {};
};

BOOL CALLBACK FindTray(HWND window, LPARAM parameter) {
    auto* found = reinterpret_cast<TrayIcon*>(parameter);
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpA(name, "__winex11_standalone_tray") != 0 || !IsWindowVisible(window)) return TRUE;
    RECT client = {};
    GetClientRect(window, &client);
    if (client.right <= 0 || client.bottom <= 0) return TRUE;
    // One icon in the tray: the first place, a square as high as the area.
    POINT at = {client.bottom / 2, client.bottom / 2};
    ClientToScreen(window, &at);
    found->tray = window;
    found->at = at;
    return FALSE;
}

TrayIcon FindTrayIcon() {
    TrayIcon found;
    EnumWindows(FindTray, reinterpret_cast<LPARAM>(&found));
    return found;
}

BOOL CALLBACK ListWindow(HWND window, LPARAM parameter) {
    auto* out = reinterpret_cast<std::string*>(parameter);
    char name[256] = {}, text[256] = {}, line[800] = {};
    GetClassNameA(window, name, sizeof name);
    GetWindowTextA(window, text, sizeof text);
    RECT r = {};
    GetWindowRect(window, &r);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    std::snprintf(line, sizeof line, "  %p %s \"%s\" visible %d (%ld,%ld)-(%ld,%ld) pid %lu\n", static_cast<void*>(window),
                  name, text, IsWindowVisible(window), r.left, r.top, r.right, r.bottom, static_cast<unsigned long>(pid));
    *out += line;
    return TRUE;
}

// The desktop's top-level windows, for a failure's message.
std::string Windows() {
    std::string out = "top-level windows:\n";
    EnumWindows(ListWindow, reinterpret_cast<LPARAM>(&out));
    return out;
}

// guardmon's windows as the X server has them.
std::string XState() {
    std::string out;
    RunUnix("for w in $(/usr/bin/xdotool search --name Watchkeep); do echo \"X window $w:\"; "
            "/usr/bin/xwininfo -id $w | grep -E 'Absolute|Width|Height|Map State'; "
            "/usr/bin/xprop -id $w WM_STATE WM_HINTS _NET_WM_STATE; done",
            &out);
    return out;
}

// True when a window manager runs on the screen (tools/wine-x11-run with
// AV_X11_WINDOW_MANAGER).
bool ManagedScreen() {
    char name[MAX_PATH] = {};
    return GetEnvironmentVariableA("AV_X11_WINDOW_MANAGER", name, sizeof name) > 0;
}

// A screenshot's name, marked when a window manager runs.
std::string ShotName(const std::string& name) {
    return ManagedScreen() ? name + "_wm" : name;
}

std::string Point(POINT p) {
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

class GuardmonTrayX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The run folder's programs, libraries, data and settings.
        dir_ = "C:\\guardmon_tray_run\\";
        ASSERT_EQ(CopyRunFolder(dir_), "");
        ASSERT_TRUE(Exists(dir_ + "guardmon.exe"));
        const std::string pipe = "\\\\.\\pipe\\guardmon_tray_" + std::to_string(GetCurrentProcessId());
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
        if (process_) {
            if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
                PostMessageA(window_, kCloseMessage, 0, 0);
                if (WaitForSingleObject(process_, 20000) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
            }
            CloseHandle(process_);
        }
    }

    // Starts guardmon from the folder as a user does; gives the process.
    HANDLE Launch() {
        std::string cmd = "\"" + dir_ + "guardmon.exe\"";
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, dir_.c_str(), &si, &pi)) {
            return nullptr;
        }
        CloseHandle(pi.hThread);
        return pi.hProcess;
    }

    // guardmon started, registered with its driver and hidden in the tray.
    void StartIntoTray() {
        process_ = Launch();
        ASSERT_NE(process_, nullptr);
        ASSERT_TRUE(WaitUntil([&] {
            window_ = FindWindowA(kWindowClass, nullptr);
            const av::StandinStatus s = QueryDriver();
            return window_ && s.registered == 1 && s.window == uint64_t(uintptr_t(window_)) && s.optionsSet > 0;
        })) << "guardmon did not register with its driver";
        ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(window_) && FindTrayIcon().tray; }))
            << "guardmon is not in the tray: " << Describe(window_) << "\n" << Windows();
    }

    // The window as a user would call it back: shown, not minimised, whole
    // on the screen and centred on it, the foreground window; its middle is
    // the window's own on the screen (nothing covers it), and the
    // screenshot shows more than the bare screen there.
    void ExpectShownCentredInFront(const std::string& name) {
        const std::string screenshot = ShotName(name);
        const bool focused = WaitUntil([&] { return IsShownAndFocused(window_); });
        EXPECT_TRUE(focused) << "not shown in front: " << Describe(window_);
        EXPECT_TRUE(x11_desktop::WaitUntilSteady(window_));
        RECT r = {};
        ASSERT_TRUE(GetWindowRect(window_, &r));
        RECT work = {};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        const std::string where = Describe(window_);
        EXPECT_GE(r.left, work.left) << where;
        EXPECT_GE(r.top, work.top) << where;
        EXPECT_LE(r.right, work.right) << where;
        EXPECT_LE(r.bottom, work.bottom) << where;
        EXPECT_GT(r.right - r.left, 200) << where;
        EXPECT_GT(r.bottom - r.top, 150) << where;
        // Centred: equal room on either side, give or take a pixel; a
        // window manager draws a frame of its own size around the client
        // area and may shift the window by the difference.
        const int slack = ManagedScreen() ? 8 : 1;
        EXPECT_LE(std::abs((r.left - work.left) - (work.right - r.right)), slack) << where;
        EXPECT_LE(std::abs((r.top - work.top) - (work.bottom - r.bottom)), slack) << where;
        const POINT middle = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        EXPECT_EQ(GetAncestor(WindowFromPoint(middle), GA_ROOT), window_) << where;
        ASSERT_TRUE(Screenshot(screenshot));
        // The screenshot's pixels where the client area is: guardmon's
        // hatch, panels, texts and button, many colours (an empty X screen
        // is one or two; a window drawn elsewhere or at another size leaves
        // this area bare).
        char work_dir[MAX_PATH] = {};
        ASSERT_GT(GetEnvironmentVariableA("AV_X11_SCREENSHOTS", work_dir, sizeof work_dir), 0u);
        RECT client = {};
        ASSERT_TRUE(GetClientRect(window_, &client));
        MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&client), 2);
        std::string colours;
        const std::string crop = std::to_string(client.right - client.left) + "x" +
                                 std::to_string(client.bottom - client.top) + "+" + std::to_string(client.left) + "+" +
                                 std::to_string(client.top);
        ASSERT_EQ(RunUnix("/usr/bin/convert " + std::string(work_dir) + "/" + screenshot + ".png -crop " + crop +
                              " -format %k info:",
                          &colours),
                  0);
        EXPECT_GE(std::atoi(colours.c_str()), 8) << "the screenshot shows no window there: " << colours;
    }

    // Hidden into the tray again, as the user does with the minimise box.
    void BackIntoTray() {
        ShowWindowAsync(window_, SW_MINIMIZE);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(window_) && FindTrayIcon().tray; }))
            << "not back in the tray: " << Describe(window_);
    }

    static std::string dir_;
    HANDLE process_ = nullptr;
    HWND window_ = nullptr;
};

std::string GuardmonTrayX11::dir_;

TEST_F(GuardmonTrayX11, DoubleClickRestoreAndSecondStartShowTheWindow) {
    ASSERT_NO_FATAL_FAILURE(StartIntoTray());
    std::printf("in the tray: %s\n%s", Describe(window_).c_str(), XState().c_str());
    {
        SCOPED_TRACE("double click on the tray icon");
        const TrayIcon icon = FindTrayIcon();
        ASSERT_NE(icon.tray, nullptr);
        ASSERT_EQ(RunUnix("/usr/bin/xdotool mousemove " + Point(icon.at) + " click --repeat 2 --delay 80 1"), 0);
        ExpectShownCentredInFront("guardmon_tray_double_click");
        std::printf("after the double click: %s\n%s", Describe(window_).c_str(), XState().c_str());
    }
    ASSERT_NO_FATAL_FAILURE(BackIntoTray());
    {
        SCOPED_TRACE("the tray menu's Restore");
        const TrayIcon icon = FindTrayIcon();
        ASSERT_NE(icon.tray, nullptr);
        ASSERT_EQ(RunUnix("/usr/bin/xdotool mousemove " + Point(icon.at) + " click 3"), 0);
        HWND menu = x11_desktop::WaitForShownWindow("#32768", nullptr);
        ASSERT_NE(menu, nullptr) << "no tray menu";
        EXPECT_TRUE(Screenshot(ShotName("guardmon_tray_menu")));
        // A click on "Restore", the fifth of the menu's six items of equal
        // height.
        RECT m = {};
        GetWindowRect(menu, &m);
        const POINT item = {(m.left + m.right) / 2, m.top + (m.bottom - m.top) * 9 / 12};
        ASSERT_TRUE(x11_desktop::ClickAt(item));
        ExpectShownCentredInFront("guardmon_tray_restore");
        std::printf("after Restore: %s\n", Describe(window_).c_str());
    }
    ASSERT_NO_FATAL_FAILURE(BackIntoTray());
    {
        SCOPED_TRACE("a second start");
        HANDLE second = Launch();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(WaitForSingleObject(second, x11_desktop::kWaitLimitMs), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(second, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(second);
        ExpectShownCentredInFront("guardmon_tray_second_start");
        std::printf("after a second start: %s\n", Describe(window_).c_str());
    }
}

}  // namespace
