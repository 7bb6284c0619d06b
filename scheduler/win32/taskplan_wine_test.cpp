// taskplan.exe itself under Wine: one copy runs, a scan job handed over
// through "AV.INI" is picked up on the wake message (also while a job's
// message box, which bears the scheduler's title, is open), a second copy
// wakes the first and ends, two copies started together leave one, and
// closing with "SchedulerClose" = 1 ends the program and takes its WIN.INI
// keys away.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "job.h"
#include "pages_dlg.h"
#include "scan_request.h"

namespace av::sched {
namespace {

constexpr DWORD kWaitMs = 30000;

std::string ProgramDir() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p = path;
    return p.substr(0, p.rfind('\\') + 1);
}

HANDLE StartTaskplan() {
    std::string cmd = "\"" + ProgramDir() + "taskplan.exe\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

HWND WaitForScheduler() {
    for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
        if (HWND w = FindWindowA(kSchedulerWindowClass, nullptr)) return w;
        Sleep(50);
    }
    return nullptr;
}

// The program directory is shared with the other programs' tests, which
// expect no AV.INI there: the file goes again at the end, as do the job
// file and the WIN.INI keys the test set.
struct ProgramFiles {
    std::string avIni = ProgramDir() + "AV.INI";
    std::string jobFile;
    ProgramFiles() {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        jobFile = std::string(temp) + "taskplan_test_" + std::to_string(GetCurrentProcessId()) + ".ini";
        DeleteFileA(avIni.c_str());
        DeleteFileA(jobFile.c_str());
        WriteProfileStringA("AV", "SchedulerClose", nullptr);
    }
    ~ProgramFiles() {
        DeleteFileA(avIni.c_str());
        DeleteFileA(jobFile.c_str());
        WriteProfileStringA("AV", "SchedulerClose", nullptr);
    }
    std::string Request() const {
        char value[64] = {};
        GetPrivateProfileStringA(kScanJobSection, kScanJobKey, "gone", value, sizeof value, avIni.c_str());
        return value;
    }
    void PutRequest() const {
        WritePrivateProfileStringA(kScanJobSection, kScanJobKey, "C:\\AV\\SCANDESK.EXE*C:\\AV\\S.SCL", avIni.c_str());
    }
};

bool WaitForRequestGone(const ProgramFiles& files) {
    for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
        if (files.Request() == "gone") return true;
        Sleep(50);
    }
    return false;
}

struct BoxSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindMessageBox(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<BoxSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char cls[16] = {}, title[64] = {};
    GetClassNameA(window, cls, sizeof cls);
    GetWindowTextA(window, title, sizeof title);
    if (process == search->process && IsWindowVisible(window) && std::string(cls) == "#32770" &&
        std::string(title) == kSchedulerTitle) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A visible message box of the process, captioned with the scheduler's title.
HWND WaitForMessageBox(HANDLE process) {
    BoxSearch search = {GetProcessId(process), nullptr};
    for (DWORD waited = 0; waited < 3 * kWaitMs && !search.found; waited += 100) {
        EnumWindows(FindMessageBox, reinterpret_cast<LPARAM>(&search));
        if (!search.found) Sleep(100);
    }
    return search.found;
}

// A copy of taskplan this test started; one that a failed test leaves
// running is ended.
struct Started {
    HANDLE process = nullptr;
    Started() = default;
    explicit Started(HANDLE h) : process(h) {}
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        if (!process) return;
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 1);
        CloseHandle(process);
    }
};

void EndScheduler(const Started& copy, HWND window) {
    WriteProfileStringA("AV", "SchedulerClose", "1");
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(copy.process, kWaitMs), DWORD(WAIT_OBJECT_0));
}

TEST(TaskplanProgram, SingleInstanceWakeAndScanJobPickUp) {
    ProgramFiles files;
    const std::string& avIni = files.avIni;
    Started first(StartTaskplan());
    ASSERT_NE(first.process, nullptr);
    HWND window = WaitForScheduler();
    ASSERT_NE(window, nullptr);
    // The title reaches WIN.INI just after the window is made.
    char title[128] = {};
    for (DWORD waited = 0; waited < kWaitMs && !title[0]; waited += 50) {
        GetProfileStringA("AV", "SchedulerTitle", "", title, sizeof title);
        if (!title[0]) Sleep(50);
    }
    EXPECT_STREQ(title, kSchedulerTitle);

    // The desktop scanner's hand-over.
    WritePrivateProfileStringA(kScanJobSection, kScanJobKey, "C:\\AV\\SCANDESK.EXE*C:\\AV\\S.SCL*C:\\AV\\S.OPT",
                               avIni.c_str());
    SendMessageA(window, kSchedulerWakeMessage, 0, kWakeRestore);
    // Picked up during the wake, or, when the wake came while the scheduler
    // was still starting, as soon as it has started.
    EXPECT_TRUE(WaitForRequestGone(files));

    // A second copy ends at once and leaves the first running.
    Started second(StartTaskplan());
    ASSERT_NE(second.process, nullptr);
    EXPECT_EQ(WaitForSingleObject(second.process, kWaitMs), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(first.process, 200), DWORD(WAIT_TIMEOUT));
    GetProfileStringA("AV", "SchedulerTitle", "", title, sizeof title);
    EXPECT_STREQ(title, kSchedulerTitle);

    EndScheduler(first, window);
    GetProfileStringA("AV", "SchedulerTitle", "gone", title, sizeof title);
    EXPECT_STREQ(title, "gone");
    GetProfileStringA("AV", "SchedulerClose", "gone", title, sizeof title);
    EXPECT_STREQ(title, "gone");
}

// Three hourly message jobs, at this minute and the next two: whichever
// minute the program's first tick falls in, one of them is due.
void PutMessageJobs(const ProgramFiles& files) {
    WritePrivateProfileStringA("Options Job Manager", "Data file name", files.jobFile.c_str(), files.avIni.c_str());
    WritePrivateProfileStringA("Options Job Manager", "Write log", "0", files.avIni.c_str());
    SYSTEMTIME now;
    GetLocalTime(&now);
    for (int i = 0; i < 3; ++i) {
        char section[16], time[16];
        std::snprintf(section, sizeof section, "Event %d", i);
        std::snprintf(time, sizeof time, "%02d:%02d", now.wHour, (now.wMinute + i) % 60);
        const char* file = files.jobFile.c_str();
        WritePrivateProfileStringA(section, "Timing", "1", file);
        WritePrivateProfileStringA(section, "Mode", "2", file);
        WritePrivateProfileStringA(section, "Start date", "01/01/1999", file);
        WritePrivateProfileStringA(section, "Start time", time, file);
        WritePrivateProfileStringA(section, "Prog/Mess", "Time for a break", file);
        WritePrivateProfileStringA(section, "Audible job", "0", file);
        WritePrivateProfileStringA(section, "Gap", "1", file);
    }
}

// A job's message box bears the scheduler's title, as do its other boxes
// and forms: the hand-over and a second copy still reach the main window.
TEST(TaskplanProgram, HandOverReachesTheWindowWhileAJobMessageIsOpen) {
    ProgramFiles files;
    PutMessageJobs(files);
    Started first(StartTaskplan());
    ASSERT_NE(first.process, nullptr);
    HWND window = WaitForScheduler();
    ASSERT_NE(window, nullptr);
    HWND box = WaitForMessageBox(first.process);
    ASSERT_NE(box, nullptr);

    // The desktop scanner's way: the request, then the window by its class.
    files.PutRequest();
    HWND found = FindWindowA(kSchedulerWindowClass, nullptr);
    ASSERT_EQ(found, window);
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutA(found, kSchedulerWakeMessage, 0, kWakeRestore, SMTO_NORMAL, kWaitMs, &answer), 0);
    EXPECT_EQ(files.Request(), "gone");

    // A second copy's wake is picked up too.
    files.PutRequest();
    Started second(StartTaskplan());
    ASSERT_NE(second.process, nullptr);
    EXPECT_EQ(WaitForSingleObject(second.process, kWaitMs), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(WaitForRequestGone(files));
    EXPECT_TRUE(IsWindow(box));

    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EndScheduler(first, window);
}

TEST(TaskplanProgram, TwoCopiesStartedTogetherLeaveOne) {
    ProgramFiles files;
    Started copies[2];
    copies[0].process = StartTaskplan();
    copies[1].process = StartTaskplan();
    ASSERT_TRUE(copies[0].process && copies[1].process);
    HANDLE both[2] = {copies[0].process, copies[1].process};
    DWORD ended = WaitForMultipleObjects(2, both, FALSE, kWaitMs);
    ASSERT_TRUE(ended == WAIT_OBJECT_0 || ended == WAIT_OBJECT_0 + 1);
    int gone = int(ended - WAIT_OBJECT_0);
    DWORD code = 0xDEAD;
    GetExitCodeProcess(both[gone], &code);
    EXPECT_EQ(code, 0u);
    const Started& survivor = copies[1 - gone];
    HWND window = WaitForScheduler();
    ASSERT_NE(window, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    EXPECT_EQ(owner, GetProcessId(survivor.process));
    EXPECT_EQ(FindWindowExA(nullptr, window, kSchedulerWindowClass, nullptr), nullptr);
    EXPECT_EQ(WaitForSingleObject(survivor.process, 200), DWORD(WAIT_TIMEOUT));
    EndScheduler(survivor, window);
}

}  // namespace
}  // namespace av::sched
