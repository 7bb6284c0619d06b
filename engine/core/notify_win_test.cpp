// Notifications to a real window: every code arrives as message 2024 with the
// handle, the payload getters work inside the window procedure, and the
// window procedure's result is the answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "context.h"
#include "notify.h"
#include "port.h"
#include "scaneng.h"

namespace {

// One notification as the window procedure saw it. The texts are copied into strings there and
// then, so a test can compare them after the sending call has returned.
struct Seen {
    WPARAM code;
    AvBuffer* handle;
    AvUPtr value;
    std::string object, virus, path;
    AvI16 drive, head, cylinder;
};

std::vector<Seen> g_seen;
// Returned for every notification until a test changes it; SetUp puts it back to 0.
LRESULT g_answer = 0;

// Messages other than the engine's go to DefWindowProcA and are not recorded. Creating the window
// depends on this: a 0 returned for WM_NCCREATE would make CreateWindowA fail.
LRESULT CALLBACK HostProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != AV_NOTIFY_MESSAGE) return DefWindowProcA(w, msg, wp, lp);
    auto* h = reinterpret_cast<AvBuffer*>(lp);
    // The values follow the field order of Seen. A std::string cannot be built from a null
    // pointer, so the three text getters must return a string even for codes that carry no such
    // text.
    g_seen.push_back({wp, h, _DllAvDllGetExtraLParam(h), _DllAvDllGetFileName(h), _DllAvDllGetVirusName(h),
                      _DllAvDllGetPathName(h), _DllAvDllGetRealDrive(h), _DllAvDllGetHead(h),
                      _DllAvDllGetCylinder(h)});
    return g_answer;
}

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "AvNotifyTestHost";
        // The class stays registered between tests, so a later call in the same process fails
        // harmlessly and CreateWindowA uses the class already there.
        RegisterClassA(&wc);
        window = CreateWindowA("AvNotifyTestHost", "host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(_DllAvInitialize(&h), 0);
        _DllAvDllSetWindowHandle(h, reinterpret_cast<AvWindow>(window), nullptr);
        // Cleared last, so that nothing sent during the set-up counts in a test.
        g_seen.clear();
        g_answer = 0;
    }
    void TearDown() override {
        _DllAvTerminate(h);
        DestroyWindow(window);
    }
    HWND window = nullptr;
    AvBuffer* h = nullptr;
};

// The calls stand in the order of their codes, 1 to 20, with PollHost last as code 20; a call
// moved or added shifts every index checked below.
TEST_F(RealWindow, AllTwentyCodesWithTheirPayloads) {
    AvU8 sector[512] = {};
    const char* full = "C:\\DIR\\FILE.EXE";
    av::NotifyLoadProgress(h, 1, 2);
    av::NotifyMemoryProgress(h, 0, 640, 1, 4);
    av::NotifyScanDirectory(h, "C:\\DIR\\");
    av::NotifyScanFile(h, full);
    av::NotifyAskAction(h);
    av::NotifyVirusFound(h, "Test.Virus", full);
    av::NotifyIntegrityProgress(h, 1, 2);
    av::NotifyDataOutdated(h, 2);
    av::NotifyCleanError(h, 0x3000, full);
    av::NotifyCleanDirectory(h, "C:\\DIR\\");
    av::NotifyCleanFile(h, full);
    // "C:\\DIR\\" has 7 characters, so full + 7 points at "FILE.EXE" inside the same string.
    av::NotifyObjectScanned(h, full, full + 7, "Test.Virus", 0x101);
    av::NotifySectorProgress(h, 0x81, 4, 1000, 10);
    // An invented value with no open file behind it; it only has to come back unchanged as the
    // value of code 14.
    HANDLE file = reinterpret_cast<HANDLE>(0x12345678);
    av::NotifyBackupFile(h, full, reinterpret_cast<AvFileHandle>(file));
    av::NotifyHandlingError(h, 0x4020, full);
    av::NotifyDumpSector(h, sector, "Boot");
    av::NotifyAskCriticalDir(h);
    av::NotifyObjectResult(h, full, full + 7, nullptr, 0x202);
    av::NotifyFileError(h, full, 32);
    av::PollHost(h, 5);

    // An ASSERT, because at() and the loop index g_seen without a bounds check.
    ASSERT_EQ(g_seen.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(g_seen[i].code, i + 1);
        EXPECT_EQ(g_seen[i].handle, h);
    }
    auto at = [](int code) { return g_seen[code - 1]; };
    EXPECT_EQ(at(1).value, (1u << 16) | 2u);
    EXPECT_EQ(at(2).value, 25u);
    EXPECT_EQ(at(3).object, "C:\\DIR\\");
    EXPECT_EQ(at(6).virus, "Test.Virus");
    // 65538 is 0x10002: the 2 passed in is the low word, with 1 in the high word.
    EXPECT_EQ(at(8).value, 65538u);
    EXPECT_EQ(at(12).path, "C:\\DIR\\");
    EXPECT_EQ(at(12).object, "FILE.EXE");
    EXPECT_EQ(at(13).drive, 0x81);
    EXPECT_EQ(at(13).head, 4);
    // 1000 does not fit in a byte, so a cylinder cut to 8 bits would show here.
    EXPECT_EQ(at(13).cylinder, 1000);
    // Handles and pointers arrive whole, also in a 64-bit build.
    EXPECT_EQ(at(14).value, reinterpret_cast<AvUPtr>(file));
    EXPECT_EQ(at(16).value, reinterpret_cast<AvUPtr>(sector));
    EXPECT_EQ(at(18).object, "FILE.EXE");
    // The virus name was passed as null and reads back as an empty string.
    EXPECT_EQ(at(18).virus, "");
    EXPECT_EQ(at(20).value, 5u);
}

TEST_F(RealWindow, WindowProcedureResultIsTheAnswer) {
    g_answer = 0x10006;  // only the low 16 bits count
    EXPECT_EQ(av::NotifyAskAction(h), 6);
    // The same reply reads differently by question: 0 for the action, on which
    // HandleInfectedObject does nothing, but unchanged for the back-up, where any answer other
    // than 0 stops the action.
    g_answer = AV_REPLY_NONE;
    EXPECT_EQ(av::NotifyAskAction(h), 0);
    EXPECT_EQ(av::NotifyBackupFile(h, "C:\\X.EXE", AV_NO_FILE), AV_REPLY_NONE);  // a failed back-up
    g_answer = 0x8000;
    EXPECT_EQ(av::NotifyLoadProgress(h, 0, 0), 0x8000);
    EXPECT_EQ(av::PollHost(h, 0), 0x8000);
    // g_answer is still 0x8000, so the 0 from the next poll shows that the window was not asked.
    _DllAvDllEnableDisableMessages(h, 0);
    g_seen.clear();
    EXPECT_EQ(av::PollHost(h, 0), 0);
    EXPECT_TRUE(g_seen.empty());
    static const char dir[] = "C:\\SNAPS\\";
    g_answer = reinterpret_cast<LRESULT>(dir);
    // Compares addresses, not text: this answer is a whole pointer, not cut to 16 bits, and the
    // question still reaches the window with the messages switched off above.
    EXPECT_EQ(av::NotifyAskCriticalDir(h), dir);
}

// The windowless back-up on Windows: a name without extension gets ".AVB"
// appended, then ".AV0", also in a directory whose name has a dot.
TEST(WindowlessBackup, ANameWithoutExtensionGetsAvbAppended) {
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    // The dots are in the directory and none in the file name, so a search for the extension over
    // the whole path would cut at the wrong place.
    const std::string dir = std::string(temp) + "av.backup.test";
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string file = dir + "\\NOEXT";
    auto read = [](const std::string& name) {
        std::string bytes;
        const HANDLE f = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // A missing file gives a text of its own, so it cannot be taken for an empty one.
        if (f == INVALID_HANDLE_VALUE) return std::string("<none>");
        char buffer[64];
        DWORD got = 0;
        while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
        CloseHandle(f);
        return bytes;
    };
    const HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(out, "program", 7, &written, nullptr);
    // Opened with share mode 0, the file cannot be opened again until this handle is closed.
    CloseHandle(out);
    const AvFileHandle source = av::PortOpenFileRead(file.c_str());
    ASSERT_NE(source, AV_NO_FILE);
    EXPECT_EQ(av::BackupToAvbFile(file.c_str(), source), 0);
    // The second call finds ".AVB" taken and goes on to ".AV0". It uses the same source handle,
    // yet must again copy all 7 bytes from the start.
    EXPECT_EQ(av::BackupToAvbFile(file.c_str(), source), 0);
    av::PortCloseFile(source);
    EXPECT_EQ(read(file + ".AVB"), "program");
    EXPECT_EQ(read(file + ".AV0"), "program");
    // The empty suffix is the program file itself. All three must go first, since RemoveDirectoryA
    // removes only an empty directory.
    for (const char* name : {"", ".AVB", ".AV0"}) DeleteFileA((file + name).c_str());
    RemoveDirectoryA(dir.c_str());
}

}  // namespace
