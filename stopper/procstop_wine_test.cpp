// procstop under Wine, always run from a scratch directory of its own, so
// that it can end no program but those this test starts there. In one such
// directory, copies of this test program named as the suite's programs
// hold windows with the suite's titles; copies elsewhere, and under other
// names, hold look-alike titles (an editor's "zOrV notes.txt - Notepad", a
// folder "Tovo reports", a document "Scandesk manual.doc - WordPad").
// procstop must end exactly the suite's programs in its directory, each
// once, and release the monitor driver's stand-in.
//
//   procstop_wine_test --hold TITLE COUNT   holds COUNT windows titled TITLE
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "monitor_driver.h"
#include "stop_list.h"

namespace {

constexpr DWORD kWaitMs = 30000;
constexpr DWORD kHoldLimitMs = 60000;

std::string ProgramPath() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

std::string ProgramDir() {
    std::string p = ProgramPath();
    return p.substr(0, p.rfind('\\') + 1);
}

HANDLE StartAt(const std::string& path, const std::string& args) {
    std::string cmd = "\"" + path + "\" " + args;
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

bool WaitForWindows(const char* title, DWORD process, int count) {
    for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
        int found = 0;
        for (HWND w = FindWindowExA(nullptr, nullptr, nullptr, title); w;
             w = FindWindowExA(nullptr, w, nullptr, title)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == process) ++found;
        }
        if (found >= count) return true;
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

// A scratch directory with its files, removed at the end.
class Scratch {
public:
    explicit Scratch(const char* name) {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        dir_ = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    ~Scratch() {
        for (const std::string& f : files_) DeleteFileA(f.c_str());
        RemoveDirectoryA(dir_.c_str());
    }
    // A copy of `source` under `name`; its path.
    std::string Copy(const std::string& source, const char* name) {
        std::string path = dir_ + name;
        if (CopyFileA(source.c_str(), path.c_str(), FALSE)) files_.push_back(path);
        return path;
    }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

// A program this test starts to hold windows, and what procstop must do
// with it.
struct Holder {
    bool inSuite;  // in procstop's directory (else in another one)
    const char* name;
    const char* title;
    int windows;
    bool ended;
    HANDLE process = nullptr;
};

TEST(Procstop, EndsTheSuitesProgramsInItsDirectoryAndSparesLookAlikes) {
    UsePrivatePipe("none");
    Scratch suite("procstop_suite"), elsewhere("procstop_elsewhere");
    const std::string stopper = suite.Copy(ProgramDir() + "procstop.exe", "procstop.exe");
    std::vector<Holder> holders = {
        {true, "taskplan.exe", "zOrV AntiVirus Job Manager", 2, true},
        {true, "guardmon.exe", "Watchkeep for Windows 95/98", 1, true},
        {true, "scandesk.exe", "Tovo for Windows", 1, true},
        {true, "FETCHUPD.EXE", "zOrV AntiVirus Update", 1, true},
        {true, "GUARDMON.EXE", "ZORV Setup - Install", 1, false},  // a second copy showing a set-up window only
        {true, "readme.exe", "zOrV readme", 1, false},             // not one of the suite's programs
        {false, "notepad.exe", "zOrV notes.txt - Notepad", 1, false},
        {false, "explorer.exe", "Tovo reports", 1, false},
        {false, "wordpad.exe", "Scandesk manual.doc - WordPad", 1, false},
        {false, "taskplan.exe", "zOrV AntiVirus Job Manager", 1, false},  // a scheduler of another directory
    };
    for (Holder& h : holders) {
        Scratch& dir = h.inSuite ? suite : elsewhere;
        std::string path = dir.Dir() + h.name;
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) path = dir.Copy(ProgramPath(), h.name);
        h.process = StartAt(path, std::string("--hold \"") + h.title + "\" " + std::to_string(h.windows));
    }
    struct EndAll {
        std::vector<Holder>& holders;
        ~EndAll() {
            for (Holder& h : holders) {
                if (!h.process) continue;
                if (WaitForSingleObject(h.process, 0) == WAIT_TIMEOUT) TerminateProcess(h.process, 0);
                WaitForSingleObject(h.process, kWaitMs);  // its file can go only then
                CloseHandle(h.process);
            }
        }
    } endAll{holders};
    for (const Holder& h : holders) {
        ASSERT_NE(h.process, nullptr) << h.name;
        ASSERT_TRUE(WaitForWindows(h.title, GetProcessId(h.process), h.windows)) << h.name;
    }

    EXPECT_EQ(Finish(StartAt(stopper, "")), DWORD(av::stop::kExitNoDriver));
    for (const Holder& h : holders) {
        if (h.ended)
            EXPECT_EQ(Finish(h.process), av::stop::kTerminateExitCode) << h.name << ": " << h.title;
        else
            EXPECT_EQ(WaitForSingleObject(h.process, 0), DWORD(WAIT_TIMEOUT)) << h.name << ": " << h.title;
    }
}

TEST(Procstop, ReleasesTheMonitorDriver) {
    UsePrivatePipe("standin");
    HANDLE server = StartAt(ProgramDir() + "monitor_standin.exe", "serve 120");
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(av::WaitForMonitorStandin(15000));
    av::MonitorDriverHandle d;
    ASSERT_TRUE(av::OpenMonitorDriver(d));
    ASSERT_EQ(av::DriverRegister(d, 0x1234), 1u);

    Scratch alone("procstop_release");
    EXPECT_EQ(Finish(StartAt(alone.Copy(ProgramDir() + "procstop.exe", "procstop.exe"), "")),
              DWORD(av::stop::kExitReleased));
    av::StandinStatus s;
    ASSERT_TRUE(av::StandinQuery(d, s));
    EXPECT_EQ(s.registered, 0u);
    EXPECT_EQ(s.releases, 1u);

    EXPECT_TRUE(av::StandinStopServer(d));
    av::CloseMonitorDriver(d);
    EXPECT_EQ(Finish(server), 0u);
    CloseHandle(server);
}

// A driver that takes the release request and drops it unanswered.
DWORD WINAPI RefuseOneRequest(void* context) {
    HANDLE pipe = static_cast<HANDLE>(context);
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        char request[64];
        DWORD got = 0;
        ReadFile(pipe, request, sizeof request, &got, nullptr);
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
    return 0;
}

TEST(Procstop, AFailedReleaseGivesExitCodeZero) {
    UsePrivatePipe("refusing");
    char name[MAX_PATH];
    av::StandinPipeName(name, sizeof name);
    HANDLE pipe = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    HANDLE refuser = CreateThread(nullptr, 0, RefuseOneRequest, pipe, 0, nullptr);
    ASSERT_NE(refuser, nullptr);
    Scratch alone("procstop_refused");
    EXPECT_EQ(Finish(StartAt(alone.Copy(ProgramDir() + "procstop.exe", "procstop.exe"), "")),
              DWORD(av::stop::kExitReleaseFailed));
    // Should procstop never have come, the refuser still waits: come once.
    HANDLE unblock = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (unblock != INVALID_HANDLE_VALUE) CloseHandle(unblock);
    EXPECT_EQ(WaitForSingleObject(refuser, kWaitMs), DWORD(WAIT_OBJECT_0));
    CloseHandle(refuser);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) return HoldWindows(argv[2], std::atoi(argv[3]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
