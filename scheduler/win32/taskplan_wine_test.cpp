// taskplan.exe itself under Wine: one copy runs, a scan job handed over
// through "AV.INI" is picked up on the wake message, a second copy wakes
// the first and ends, and closing with "SchedulerClose" = 1 ends the
// program and takes its WIN.INI keys away.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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
        if (HWND w = FindWindowA(nullptr, kSchedulerTitle)) return w;
        Sleep(50);
    }
    return nullptr;
}

TEST(TaskplanProgram, SingleInstanceWakeAndScanJobPickUp) {
    const std::string avIni = ProgramDir() + "AV.INI";
    // The program directory is shared with the other programs' tests, which
    // expect no AV.INI there: the file goes again at the end.
    struct RemoveIni {
        std::string path;
        ~RemoveIni() { DeleteFileA(path.c_str()); }
    } removeIni{avIni};
    WritePrivateProfileStringA(kScanJobSection, kScanJobKey, nullptr, avIni.c_str());
    WriteProfileStringA("AV", "SchedulerClose", nullptr);
    HANDLE first = StartTaskplan();
    ASSERT_NE(first, nullptr);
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
    char request[64] = {};
    GetPrivateProfileStringA(kScanJobSection, kScanJobKey, "gone", request, sizeof request, avIni.c_str());
    EXPECT_STREQ(request, "gone");

    // A second copy ends at once and leaves the first running.
    HANDLE second = StartTaskplan();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(WaitForSingleObject(second, kWaitMs), DWORD(WAIT_OBJECT_0));
    CloseHandle(second);
    EXPECT_EQ(WaitForSingleObject(first, 200), DWORD(WAIT_TIMEOUT));
    GetProfileStringA("AV", "SchedulerTitle", "", title, sizeof title);
    EXPECT_STREQ(title, kSchedulerTitle);

    WriteProfileStringA("AV", "SchedulerClose", "1");
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(first, kWaitMs), DWORD(WAIT_OBJECT_0));
    CloseHandle(first);
    GetProfileStringA("AV", "SchedulerTitle", "gone", title, sizeof title);
    EXPECT_STREQ(title, "gone");
    GetProfileStringA("AV", "SchedulerClose", "gone", title, sizeof title);
    EXPECT_STREQ(title, "gone");
}

}  // namespace
}  // namespace av::sched
