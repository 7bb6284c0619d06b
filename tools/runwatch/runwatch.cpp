// runwatch: runs a Windows program and watches its windows, so that an
// unattended run never waits unseen on a box nobody can answer.
//
//   runwatch.exe SECONDS PROGRAM [ARGS...]
//
// When a box of the program (a dialog or message box waiting for an answer:
// its owner disabled, or the only window of the program that takes input)
// has stayed up for SECONDS, its caption and text are printed, the program
// is ended and runwatch exits with 3. Otherwise runwatch ends with the
// program and gives its exit code (a code other than 0 is also printed).
// The program runs in a job that ends with runwatch, so a time limit that
// ends runwatch ends the program as well.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPollMs = 500;
constexpr int kBoxShownExit = 3;
constexpr int kUsageExit = 2;
// A day: the wait in milliseconds stays within a DWORD.
constexpr DWORD kMaxBoxSeconds = 86400;

std::wstring Quoted(const wchar_t* arg)
{
    if (*arg && !std::wcspbrk(arg, L" \t\"")) {
        return arg;
    }
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (const wchar_t* p = arg; *p; ++p) {
        if (*p == L'\\') {
            ++slashes;
            continue;
        }
        out.append(*p == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += *p;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

std::wstring TextOf(HWND window)
{
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return text;
}

// Printed as UTF-8 whatever the console's code page.
void PrintLine(const std::wstring& label, const std::wstring& text)
{
    const std::wstring line = label + text + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size, nullptr,
                            nullptr);
    }
    std::fputs(bytes.c_str(), stdout);
}

// A dialog: the system's dialog class or a class of its own made for
// dialogs (the dialog manager's extra window bytes), as the desktop's boxes
// are.
bool IsDialog(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return std::wcscmp(name, L"#32770") == 0 || GetClassLongPtrW(window, GCL_CBWNDEXTRA) >= DLGWINDOWEXTRA;
}

struct Scan {
    DWORD process;
    std::vector<HWND> shown;  // visible top-level windows of the process
};

BOOL CALLBACK CollectShown(HWND window, LPARAM param)
{
    auto* scan = reinterpret_cast<Scan*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == scan->process && IsWindowVisible(window)) {
        scan->shown.push_back(window);
    }
    return TRUE;
}

// The box the program waits on, or none: a shown, enabled window whose owner
// is disabled (a modal dialog), or a dialog that is the program's only shown
// window taking input (a message box without an owner).
HWND WaitingBox(DWORD process)
{
    Scan scan{process, {}};
    EnumWindows(CollectShown, reinterpret_cast<LPARAM>(&scan));
    int enabled = 0;
    for (HWND w : scan.shown) {
        enabled += IsWindowEnabled(w) ? 1 : 0;
    }
    for (HWND w : scan.shown) {
        if (!IsWindowEnabled(w)) {
            continue;
        }
        HWND owner = GetWindow(w, GW_OWNER);
        if (owner && !IsWindowEnabled(GetAncestor(owner, GA_ROOT))) {
            return w;
        }
        if (!owner && enabled == 1 && IsDialog(w)) {
            return w;
        }
    }
    return nullptr;
}

BOOL CALLBACK PrintText(HWND child, LPARAM)
{
    wchar_t name[64] = {};
    GetClassNameW(child, name, static_cast<int>(std::size(name)));
    if (!IsWindowVisible(child) || (_wcsicmp(name, L"Static") != 0 && _wcsicmp(name, L"Edit") != 0)) {
        return TRUE;
    }
    const std::wstring text = TextOf(child);
    if (!text.empty()) {
        PrintLine(L"  text: ", text);
    }
    return TRUE;
}

// The seconds of the box wait: digits only, 1 to kMaxBoxSeconds; 0 for
// anything else.
DWORD BoxSeconds(const wchar_t* text)
{
    DWORD value = 0;
    if (!*text) return 0;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p < L'0' || *p > L'9') return 0;
        value = value * 10 + static_cast<DWORD>(*p - L'0');
        if (value > kMaxBoxSeconds) return 0;
    }
    return value;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const DWORD seconds = argc >= 3 ? BoxSeconds(argv[1]) : 0;
    if (seconds == 0) {
        std::fwprintf(stderr, L"runwatch: usage: runwatch SECONDS PROGRAM [ARGS...] (SECONDS: a whole number from 1 to %lu)\n",
                      static_cast<unsigned long>(kMaxBoxSeconds));
        return kUsageExit;
    }
    const DWORD limitMs = seconds * 1000;
    std::wstring command;
    for (int i = 2; i < argc; ++i) {
        command += (i > 2 ? L" " : L"") + Quoted(argv[i]);
    }

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job) {
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    // The program is taken from the current directory when it is there, not
    // from runwatch's own directory (where CreateProcess would look first).
    wchar_t full[MAX_PATH] = {};
    const DWORD fullLength = GetFullPathNameW(argv[2], MAX_PATH, full, nullptr);
    const bool here = fullLength > 0 && fullLength < MAX_PATH && GetFileAttributesW(full) != INVALID_FILE_ATTRIBUTES;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(here ? full : nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &start,
                        &child)) {
        std::fwprintf(stderr, L"runwatch: cannot start %ls (error %lu)\n", argv[2], GetLastError());
        return 1;
    }
    if (job) {
        AssignProcessToJobObject(job, child.hProcess);
    }
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);

    HWND box = nullptr;
    DWORD since = 0;
    while (WaitForSingleObject(child.hProcess, kPollMs) == WAIT_TIMEOUT) {
        HWND now = WaitingBox(child.dwProcessId);
        if (now != box) {
            box = now;
            since = GetTickCount();
            continue;
        }
        if (!box || GetTickCount() - since < limitMs) {
            continue;
        }
        PrintLine(L"runwatch: ", std::wstring(argv[2]) + L" has shown a box for " + std::to_wstring(limitMs / 1000) +
                                     L" s that nobody can answer here; the program was ended:");
        PrintLine(L"  caption: ", TextOf(box));
        EnumChildWindows(box, PrintText, 0);
        std::fflush(stdout);
        TerminateProcess(child.hProcess, kBoxShownExit);
        WaitForSingleObject(child.hProcess, 5000);
        return kBoxShownExit;
    }
    DWORD code = 1;
    if (!GetExitCodeProcess(child.hProcess, &code)) {
        PrintLine(L"runwatch: ", std::wstring(argv[2]) + L" ended; its exit code cannot be read (error " +
                                     std::to_wstring(GetLastError()) + L")");
        code = 1;
    } else if (code != 0) {
        // Said here, so that a caller can tell the program's own code from
        // a start that failed before runwatch ran.
        wchar_t hex[16] = {};
        if (code > 0xFFFF) std::swprintf(hex, std::size(hex), L" (0x%08lX)", static_cast<unsigned long>(code));
        PrintLine(L"runwatch: ", std::wstring(argv[2]) + L" ended with exit code " + std::to_wstring(code) + hex);
    }
    std::fflush(stdout);
    return static_cast<int>(code);
}
