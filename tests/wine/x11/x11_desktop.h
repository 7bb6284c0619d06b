// What a user at the screen does and sees, for Windows tests run by
// tools/wine-x11-run (Wine's X11 driver on a virtual screen of their own).
//
// Input goes through the X server with xdotool, as a real mouse and keyboard
// would: Wine routes it by what is on the screen, so a click on a disabled
// or covered window reaches nothing, and keys go to the window that has the
// focus. Activation arrives late (through the X server), so every check of
// what is shown or focused waits, with a time limit, instead of looking once.
//
// Screen coordinates of Windows and of the X screen are the same here (no
// window manager, no scaling).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace x11_desktop {

// Time limit of each wait (a loaded machine runs several Wine programs).
inline constexpr DWORD kWaitLimitMs = 30000;

// True when the test runs on an X screen (DISPLAY set by tools/wine-x11-run).
bool OnXScreen();

// Runs a Unix shell command line (programs by their Unix paths), waits for
// its end and gives its exit code, -1 when it could not be started or did not
// end within `limitMs`. Its output is put into `output` when that is given.
int RunUnix(const std::string& commandLine, std::string* output = nullptr, DWORD limitMs = kWaitLimitMs);

// Real pointer input: moves the pointer to the screen point and clicks
// (button 1 = left). False when xdotool failed.
bool ClickAt(POINT screen, int button = 1);
// Clicks the middle of a window's visible rectangle (a control or a window).
bool ClickWindow(HWND window);
// Real key input to whatever has the focus: xdotool key names separated by
// blanks, chords with '+' ("Return", "Escape", "alt+x", "Tab Tab Return").
// The display has no window manager: X gives the keyboard to the window
// under the pointer, so the keys reach Wine only while the pointer is over
// one of its windows (click the window first, or use PressKeysOver).
bool PressKeys(const std::string& keys);
// The same keys to a top-level window once it is shown and active, with the
// pointer moved over its client area first (the X window of a top-level
// window holds only its client area; the caption would be the manager's).
bool PressKeysOver(HWND top, const std::string& keys);

// Saves the whole screen as AV_X11_SCREENSHOTS/<name>.png (a Unix path the
// log prints), for a person to look at; false when it could not be saved.
bool Screenshot(const std::string& name);

// The top-level window that a user would call shown: visible and not
// minimised.
bool IsShown(HWND window);
// Shown, and it (or its top-level window) is the foreground window that
// takes the keys.
bool IsShownAndFocused(HWND window);

// Waits until `done` holds (checked every 20 ms while this thread's messages
// are handled) or the limit passes; gives whether it held.
bool WaitUntil(const std::function<bool()>& done, DWORD limitMs = kWaitLimitMs);

// Waits until the window has kept its place on the screen for `steadyMs`
// (a program that is still laying itself out moves its controls; a click
// aimed at where a control was would miss it); false at the limit.
bool WaitUntilSteady(HWND window, DWORD steadyMs = 500, DWORD limitMs = kWaitLimitMs);

// The first top-level window of the desktop that is visible and matches the
// class (null: any) and caption (null: any), or null.
HWND FindShownWindow(const char* className, const char* caption);
// Waits for such a window; null at the limit.
HWND WaitForShownWindow(const char* className, const char* caption, DWORD limitMs = kWaitLimitMs);

}  // namespace x11_desktop
