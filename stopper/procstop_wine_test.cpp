// procstop under Wine: helper copies of this program hold windows with the
// suite's titles; procstop must end exactly the matching ones and release
// the monitor driver's stand-in.
//
//   procstop_wine_test --hold TITLE COUNT   holds COUNT windows titled TITLE
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "monitor_driver.h"
#include "stop_list.h"

namespace {

constexpr DWORD kWaitMs = 30000;
constexpr DWORD kHoldLimitMs = 60000;

std::string ProgramDir() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p = path;
    return p.substr(0, p.rfind('\\') + 1);
}

HANDLE Start(const std::string& program, const std::string& args) {
    std::string cmd = "\"" + ProgramDir() + program + "\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

DWORD Finish(HANDLE process, DWORD waitMs = kWaitMs) {
    DWORD code = 0xDEAD;
    if (process && WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
    return code;
}

bool WaitForWindow(const char* title) {
    for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
        if (FindWindowA(nullptr, title)) return true;
        Sleep(50);
    }
    return false;
}

int HoldWindows(const char* title, int count) {
    for (int i = 0; i < count; ++i)
        CreateWindowA("STATIC", title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetTimer(nullptr, 0, kHoldLimitMs, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) return 2;  // never ended: give up
        DispatchMessageA(&msg);
    }
    return 0;
}

void UsePrivatePipe(const char* tag) {
    char name[96];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\TARVIN32-procstop-%s-%lu", tag, GetCurrentProcessId());
    SetEnvironmentVariableA(av::kStandinPipeVariable, name);
}

TEST(Procstop, EndsMatchingProgramsOnceAndSparesSetUpWindows) {
    UsePrivatePipe("none");
    HANDLE scheduler = Start("procstop_wine_test.exe", "--hold \"zOrV AntiVirus Job Manager\" 2");
    HANDLE setup = Start("procstop_wine_test.exe", "--hold \"ZORV Setup - Install\" 1");
    ASSERT_TRUE(scheduler && setup);
    ASSERT_TRUE(WaitForWindow("zOrV AntiVirus Job Manager"));
    ASSERT_TRUE(WaitForWindow("ZORV Setup - Install"));

    EXPECT_EQ(Finish(Start("procstop.exe", "")), DWORD(av::stop::kExitNoDriver));
    EXPECT_EQ(Finish(scheduler), av::stop::kTerminateExitCode);
    EXPECT_EQ(WaitForSingleObject(setup, 500), DWORD(WAIT_TIMEOUT));

    TerminateProcess(setup, 0);
    CloseHandle(setup);
    CloseHandle(scheduler);
}

TEST(Procstop, ReleasesTheMonitorDriver) {
    UsePrivatePipe("standin");
    HANDLE server = Start("monitor_standin.exe", "serve 120");
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(av::WaitForMonitorStandin(15000));
    av::MonitorDriverHandle d;
    ASSERT_TRUE(av::OpenMonitorDriver(d));
    ASSERT_EQ(av::DriverRegister(d, 0x1234), 1u);

    EXPECT_EQ(Finish(Start("procstop.exe", "")), 1u);
    av::StandinStatus s;
    ASSERT_TRUE(av::StandinQuery(d, s));
    EXPECT_EQ(s.registered, 0u);
    EXPECT_EQ(s.releases, 1u);

    EXPECT_TRUE(av::StandinStopServer(d));
    av::CloseMonitorDriver(d);
    EXPECT_EQ(Finish(server), 0u);
    CloseHandle(server);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) return HoldWindows(argv[2], std::atoi(argv[3]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
