// The X11 test road itself: real clicks and keys reach what is on the screen
// and nothing else, windows are shown and take the focus, screenshots are
// written. Every other X11 test leans on these.
#include "x11_desktop.h"

#include <gtest/gtest.h>

namespace {

using namespace x11_desktop;

// Opens a real window with one push button, drives it with simulated clicks and key presses, and
// reads a counter to see what arrived. The button notifies its parent through WM_COMMAND, and
// FrameProc then adds one to the Clicks object whose address the frame window carries in its user
// data. Each test but the first builds its own Frame and waits until it is shown and focused
// before going on.
constexpr int kButtonId = 101;

struct Clicks {
    int count = 0;
};

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) {
        reinterpret_cast<Clicks*>(GetWindowLongPtrA(window, GWLP_USERDATA))->count++;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class Frame {
public:
    explicit Frame(int x) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = FrameProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = "X11DesktopTestFrame";
        // From the second Frame in the process on, this fails because the class already exists,
        // and the first registration serves.
        RegisterClassA(&windowClass);
        frame_ = CreateWindowA("X11DesktopTestFrame", "Test frame", WS_OVERLAPPEDWINDOW, x, 100, 300, 200,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        // Must be set before the button can be clicked, since FrameProc follows this pointer on
        // each click. It stays valid because the destructor destroys the window before clicks_
        // goes.
        SetWindowLongPtrA(frame_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&clicks_));
        button_ = CreateWindowA("BUTTON", "Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 120, 40, frame_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), nullptr, nullptr);
        ShowWindow(frame_, SW_SHOWNORMAL);
        UpdateWindow(frame_);
    }
    ~Frame() { DestroyWindow(frame_); }
    HWND Window() const { return frame_; }
    HWND Button() const { return button_; }
    int ClickCount() const { return clicks_.count; }

private:
    Clicks clicks_;
    HWND frame_ = nullptr;
    HWND button_ = nullptr;
};

TEST(X11Desktop, RunsOnAnXScreen) { ASSERT_TRUE(OnXScreen()) << "run through tools/wine-x11-run"; }

TEST(X11Desktop, AShownWindowTakesTheFocusLate) {
    Frame frame(60);
    EXPECT_TRUE(WaitUntil([&] { return IsShownAndFocused(frame.Window()); }));
    EXPECT_EQ(FindShownWindow("X11DesktopTestFrame", "Test frame"), frame.Window());
}

TEST(X11Desktop, ClicksReachEnabledWindowsOnly) {
    Frame frame(60);
    ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(frame.Window()); }));
    ASSERT_TRUE(ClickWindow(frame.Button()));
    EXPECT_TRUE(WaitUntil([&] { return frame.ClickCount() == 1; }));

    // A disabled frame (as under a modal box) takes no click, although its
    // button is on the screen.
    EnableWindow(frame.Window(), FALSE);
    ASSERT_TRUE(ClickWindow(frame.Button()));
    // The condition never holds, so this only lets time pass; a wrongly delivered click could
    // otherwise arrive after the count is checked.
    WaitUntil([] { return false; }, 500);
    EXPECT_EQ(frame.ClickCount(), 1);
}

TEST(X11Desktop, KeysGoToTheFocusedButton) {
    Frame frame(60);
    ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(frame.Window()); }));
    // A push button turns the space bar into BN_CLICKED only while it has the keyboard focus
    // itself.
    SetFocus(frame.Button());
    ASSERT_TRUE(PressKeys("space"));
    EXPECT_TRUE(WaitUntil([&] { return frame.ClickCount() == 1; }));
}

TEST(X11Desktop, ScreenshotsAreWritten) {
    Frame frame(60);
    ASSERT_TRUE(WaitUntil([&] { return IsShownAndFocused(frame.Window()); }));
    ASSERT_TRUE(Screenshot("x11_desktop_test"));
    char directory[1024];
    DWORD n = GetEnvironmentVariableA("AV_X11_SCREENSHOTS", directory, sizeof directory);
    ASSERT_GT(n, 0u);
    // test -s succeeds only for a file that exists and is not empty.
    EXPECT_EQ(RunUnix(std::string("/usr/bin/test -s ") + directory + "/x11_desktop_test.png"), 0);
}

}  // namespace
