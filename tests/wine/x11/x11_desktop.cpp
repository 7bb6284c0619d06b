/*
 * Drives the X screen from a Windows test: clicks, keys and screenshots become shell command lines
 * that RunUnix hands to /bin/sh, while windows are looked up and judged through the Win32 API.
 * Waits on windows go through WaitUntil, which handles this thread's messages between checks;
 * RunUnix waits in a loop of its own that does not. Without AV_X11_WORK in the environment no
 * command runs, so clicks and keys return false. A true result from an input call means that
 * xdotool ended with code 0, not that the program has reacted, so callers wait for the effect
 * afterwards.
 */
#include "x11_desktop.h"

#include <cstdlib>
#include <vector>

namespace x11_desktop {

namespace {

std::string Env(const char* name) {
    char buffer[1024];
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    // A value too long for the buffer makes the call return the size it needs, so unset, empty and
    // oversized variables all come back as an empty string.
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    // Sharing everything lets the open succeed while another process still has the file open for
    // writing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes->clear();
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes->append(buffer, got);
    CloseHandle(file);
    return true;
}

void PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

struct FindRequest {
    const char* className;
    const char* caption;
    HWND found;
};

// Returning TRUE goes on to the next window; FALSE ends the enumeration, so the first match is the
// one kept.
BOOL CALLBACK MatchShown(HWND window, LPARAM parameter) {
    auto* request = reinterpret_cast<FindRequest*>(parameter);
    if (!IsShown(window)) return TRUE;
    char text[512];
    if (request->className) {
        if (!GetClassNameA(window, text, sizeof text) || lstrcmpA(text, request->className) != 0) return TRUE;
    }
    if (request->caption) {
        GetWindowTextA(window, text, sizeof text);
        if (lstrcmpA(text, request->caption) != 0) return TRUE;
    }
    request->found = window;
    return FALSE;
}

// xdotool's command that moves the pointer to a screen point.
std::string MoveTo(POINT screen) {
    return "/usr/bin/xdotool mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y);
}

}  // namespace

bool OnXScreen() { return !Env("DISPLAY").empty(); }

// Wine starts a Unix program given by its Unix path, but its process handle
// cannot be waited for and the program writes to Wine's own output. So the
// command goes into a script in the run's work directory (a Unix directory,
// reached through Wine's Z: drive) that notes its output and, last, its exit
// code; the wait is for that note.
int RunUnix(const std::string& commandLine, std::string* output, DWORD limitMs) {
    // With the process id this keeps the file names of each call apart; a reused name could find
    // an earlier call's .rc and end the wait at once.
    static int serial = 0;
    std::string work = Env("AV_X11_WORK");
    if (work.empty()) return -1;
    std::string stem = work + "/run-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    auto windowsPath = [](std::string unixPath) {
        for (char& c : unixPath) {
            if (c == '/') c = '\\';
        }
        return "Z:" + unixPath;
    };
    // The code is written to .tmp and then renamed, so .rc appears only once it is complete. Read
    // while still empty, it would turn into 0, which means success.
    std::string script = commandLine + " >" + stem + ".out 2>&1\necho $? >" + stem + ".tmp && mv " + stem +
                         ".tmp " + stem + ".rc\n";
    if (!WriteWholeFile(windowsPath(stem + ".sh"), script)) return -1;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string command = "/bin/sh " + stem + ".sh";
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    // Closing the handles does not stop the program; its end is learned from the .rc file alone.
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    std::string code;
    DWORD start = GetTickCount();
    while (!ReadWholeFile(windowsPath(stem + ".rc"), &code)) {
        // The unsigned difference stays right when the tick count wraps. At the limit the script
        // is left running.
        if (GetTickCount() - start > limitMs) return -1;
        Sleep(10);
    }
    if (output) ReadWholeFile(windowsPath(stem + ".out"), output);
    return std::atoi(code.c_str());
}

// The X server handles the fake motion before the fake press, so the click
// lands where the pointer was moved; xdotool's --sync would wait out its
// time limit when the pointer is there already.
bool ClickAt(POINT screen, int button) { return RunUnix(MoveTo(screen) + " click " + std::to_string(button)) == 0; }

bool ClickWindow(HWND window) {
    RECT area;
    if (!window || !GetWindowRect(window, &area)) return false;
    POINT middle = {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    return ClickAt(middle);
}

bool PressKeys(const std::string& keys) {
    return RunUnix("/usr/bin/xdotool key --clearmodifiers --delay 40 " + keys) == 0;
}

// The pointer move is a finished command of its own before the first key is sent, and a failed
// move sends no keys.
bool PressKeysOver(HWND top, const std::string& keys) {
    if (!WaitUntil([&] { return IsShownAndFocused(top); })) return false;
    RECT area;
    GetClientRect(top, &area);
    POINT middle = {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    ClientToScreen(top, &middle);
    return RunUnix(MoveTo(middle)) == 0 && PressKeys(keys);
}

bool Screenshot(const std::string& name) {
    std::string directory = Env("AV_X11_SCREENSHOTS");
    if (directory.empty()) return false;
    return RunUnix("/usr/bin/import -window root " + directory + "/" + name + ".png") == 0;
}

bool IsShown(HWND window) { return window && IsWindowVisible(window) && !IsIconic(window); }

bool IsShownAndFocused(HWND window) {
    if (!IsShown(window)) return false;
    HWND foreground = GetForegroundWindow();
    // GA_ROOT follows parents, not owners: a control passes when its dialog is in front, but a
    // window behind its own modal dialog does not.
    return foreground && (foreground == window || foreground == GetAncestor(window, GA_ROOT));
}

// The condition is tested before the time, so it gets at least one check even with a limit of 0.
bool WaitUntil(const std::function<bool()>& done, DWORD limitMs) {
    DWORD start = GetTickCount();
    for (;;) {
        PumpMessages();
        if (done()) return true;
        if (GetTickCount() - start > limitMs) return false;
        Sleep(20);
    }
}

// The first look only records the place, and each move restarts the count: with 500 ms, a window
// last seen moving at 200 ms passes at about 700. A destroyed window does not end the wait early.
bool WaitUntilSteady(HWND window, DWORD steadyMs, DWORD limitMs) {
    RECT last = {};
    DWORD since = GetTickCount();
    bool known = false;
    return WaitUntil(
        [&] {
            RECT now;
            if (!IsWindow(window) || !GetWindowRect(window, &now)) return false;
            if (!known || !EqualRect(&now, &last)) {
                last = now;
                known = true;
                since = GetTickCount();
                return false;
            }
            return GetTickCount() - since >= steadyMs;
        },
        limitMs);
}

HWND FindShownWindow(const char* className, const char* caption) {
    FindRequest request = {className, caption, nullptr};
    EnumWindows(MatchShown, reinterpret_cast<LPARAM>(&request));
    return request.found;
}

HWND WaitForShownWindow(const char* className, const char* caption, DWORD limitMs) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindShownWindow(className, caption)) != nullptr; }, limitMs);
    return found;
}

}  // namespace x11_desktop
