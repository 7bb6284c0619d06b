// The monitor-driver interface under Wine: no device exists, so requests go
// to the stand-in (monitor/guarddrv, monitor_standin.exe), which several
// processes share: this test registers a window, other processes pause,
// resume, deliver detections and release.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "monitor_driver.h"

namespace av {
namespace {

// Longer than the 15000 ms the detection waits below use, so a slow delivery is not mistaken for a
// hung helper.
constexpr DWORD kProcessTimeoutMs = 30000;

std::string ProgramDir() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p = path;
    // Keeps the trailing backslash. With no backslash in the path, npos + 1 wraps to 0 and the
    // result is empty, leaving a bare program name.
    return p.substr(0, p.rfind('\\') + 1);
}

// Starts the helper without waiting for it. The caller owns the returned process handle and passes
// it to Finish or closes it; null means the start failed.
HANDLE Start(const std::string& args) {
    std::string cmd = "\"" + ProgramDir() + "monitor_standin.exe\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The null environment argument hands down this process's variables, among them the pipe name
    // set in SetUpTestSuite.
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Waits for the helper, closes its handle and returns its exit code. A null handle or a timeout
// gives 0xDEAD, which none of the expected codes below equals.
DWORD Finish(HANDLE process) {
    DWORD code = 0xDEAD;
    if (process && WaitForSingleObject(process, kProcessTimeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    if (process) CloseHandle(process);
    return code;
}

DWORD RunStandin(const std::string& args) { return Finish(Start(args)); }

// What the test window received with DriverDetectionMessage.
struct Seen {
    int count = 0;
    bool hasName = false;
    std::string name, object;
    uint16_t type = 0;
    uint8_t flags = 0;
} gSeen;

// Runs on the test's own thread, from DispatchMessage in PumpUntil, so gSeen needs no lock.
LRESULT CALLBACK DetectionWindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kDriverDetectionMessage) {
        DetectionBlock* block = reinterpret_cast<DetectionBlock*>(lp);
        gSeen.hasName = block->virusName != nullptr;
        gSeen.name = block->virusName ? block->virusName : "";
        gSeen.object = block->object ? block->object : "";
        gSeen.type = block->type;
        gSeen.flags = block->flags;
        // Written only after the texts are copied: the block belongs to the sender, which may
        // reuse it once it sees this status.
        block->status = kDetectionTaken;
        ++gSeen.count;
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

// Must run on the thread that later pumps, because posted messages go to the queue of the thread
// that created the window. The window is never shown.
HWND MakeWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DetectionWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "AvDriverTestWindow";
    RegisterClassA(&wc);
    return CreateWindowA("AvDriverTestWindow", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

// Pumps this thread's messages until the window saw `count` detections.
bool PumpUntil(int count, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    // The count is the total since the program started, not since this call, so the second
    // detection is awaited with 2.
    while (gSeen.count < count) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(10);
    }
    return true;
}

class MonitorDriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char name[64];
        std::snprintf(name, sizeof name, "\\\\.\\pipe\\TARVIN32-test-%lu", GetCurrentProcessId());
        SetEnvironmentVariableA(kStandinPipeVariable, name);  // inherited by the helpers
    }
};

TEST_F(MonitorDriverTest, WithoutDriverEveryRequestFails) {
    MonitorDriverHandle d;
    EXPECT_FALSE(OpenMonitorDriver(d));
    EXPECT_FALSE(IsMonitorDriverOpen(d));
    EXPECT_EQ(DriverPause(d), 0u);
    EXPECT_EQ(DriverResume(d), 0u);
    EXPECT_EQ(DriverRegister(d, 1), 0u);
    EXPECT_EQ(DriverRelease(d, false), 0u);
    DriverVersionBlock v;
    EXPECT_EQ(DriverGetVersions(d, v), 0u);
    EXPECT_EQ(RunStandin("pause"), 255u);
}

TEST_F(MonitorDriverTest, StandinIsSharedByProcesses) {
    HANDLE server = Start("serve 120");
    ASSERT_NE(server, nullptr);
    // The server starts in its own time. Without this wait the second server below could claim the
    // pipe first.
    ASSERT_TRUE(WaitForMonitorStandin(15000));
    EXPECT_EQ(RunStandin("serve 5"), 3u);  // a second server is refused

    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    MonitorDriverHandle d;
    ASSERT_TRUE(OpenMonitorDriver(d));
    EXPECT_TRUE(d.standin);
    DriverVersionBlock v;
    ASSERT_EQ(DriverGetVersions(d, v), 1u);
    EXPECT_EQ(v.format, 1);
    EXPECT_EQ(v.engineVersion, 2216);
    ASSERT_EQ(DriverRegister(d, reinterpret_cast<uintptr_t>(window)), 1u);
    DriverOptionBlock o;
    o.words[0] = 0xFFFFFFFF;
    o.words[1] = 0xFFFFF7FE;
    EXPECT_EQ(DriverSetOptions(d, o), 1u);

    StandinStatus s;
    // The registration and options are read back from the server, which shows that they arrived
    // there intact.
    ASSERT_TRUE(StandinQuery(d, s));
    EXPECT_EQ(s.registered, 1u);
    EXPECT_EQ(s.window, uint64_t(reinterpret_cast<uintptr_t>(window)));
    EXPECT_EQ(s.message, kDriverDetectionMessage);
    EXPECT_EQ(s.options.words[1], 0xFFFFF7FEu);

    // Another process pauses and stays: detections are not delivered.
    HANDLE holder = Start("pause 60000");
    // The holder also needs time to start, so its pause is polled for up to 200 times 50 ms, about
    // 10 seconds. A failed query ends the loop early.
    for (int i = 0; i < 200 && StandinQuery(d, s) && s.paused == 0; ++i) Sleep(50);
    EXPECT_EQ(s.paused, 1u);
    EXPECT_EQ(RunStandin("inject 3 1 EICAR C:\\X.COM 100"), kInjectNotDelivered);

    // A third resumes, giving back the holder's pause: a detection reaches
    // the window in this process.
    EXPECT_EQ(RunStandin("resume"), 1u);
    // A process ended by force runs no more of its code, so the single resume counted below is the
    // one sent by the helper above.
    TerminateProcess(holder, 0);
    CloseHandle(holder);
    // Started without waiting, unlike the injection above: this thread must pump messages for the
    // window to take the detection. Waiting for the helper first would leave the block pending.
    HANDLE injector = Start("inject 3 1 EICAR-Test C:\\TEMP\\EICAR.COM 15000");
    ASSERT_TRUE(PumpUntil(1, 15000));
    // The injector's exit code carries the outcome back, here that the window marked the block as
    // taken.
    EXPECT_EQ(Finish(injector), kInjectTaken);
    EXPECT_TRUE(gSeen.hasName);
    EXPECT_EQ(gSeen.name, "EICAR-Test");
    EXPECT_EQ(gSeen.object, "C:\\TEMP\\EICAR.COM");
    EXPECT_EQ(gSeen.type, kDetectionFile);
    EXPECT_EQ(gSeen.flags, 1);

    // The "-" stands for no virus name, which reaches the window as a null pointer.
    injector = Start("inject 2 0 - A: 15000");
    ASSERT_TRUE(PumpUntil(2, 15000));
    EXPECT_EQ(Finish(injector), kInjectTaken);
    EXPECT_FALSE(gSeen.hasName);
    EXPECT_EQ(gSeen.object, "A:");
    EXPECT_EQ(gSeen.type, kDetectionBoot);

    // A third process releases, without an output buffer (as procstop does).
    EXPECT_EQ(RunStandin("release-bare"), 1u);
    ASSERT_TRUE(StandinQuery(d, s));
    EXPECT_EQ(s.registered, 0u);
    EXPECT_EQ(s.releases, 1u);
    EXPECT_EQ(s.pauses, 1u);
    EXPECT_EQ(s.resumes, 1u);
    // The injection tried during the pause is not among the 2, since it was never posted.
    EXPECT_EQ(s.detectionsPosted, 2u);
    // The pause count is back at 0 here, so it is the missing registration that stops the
    // delivery.
    EXPECT_EQ(RunStandin("inject 3 0 V C:\\Y 100"), kInjectNotDelivered);

    // Goes through the open handle, so it has to come before the close. The server's exit code 0
    // then shows that it ended by itself within the time limit.
    EXPECT_TRUE(StandinStopServer(d));
    CloseMonitorDriver(d);
    EXPECT_EQ(Finish(server), 0u);
    DestroyWindow(window);
}

}  // namespace
}  // namespace av
