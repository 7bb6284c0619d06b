// Stop during one long file, as a user meets it under the X11 driver: the
// scan window shows the file being read, the user clicks Stop, and the scan
// ends inside that file (the engine polls every few megabytes, and the
// program answers the click at the next poll) instead of after it.
//
// The long file is a program whose last section is writable and executable,
// which the engine reads to the end of the file; most of it is a hole in a
// sparse file, so it costs no disk.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "job_files.h"
#include "resource.h"
#include "scandesk_harness.h"
#include "scandesk_scan_lists.h"
#include "x11_desktop.h"

namespace scandesk_test {
namespace {

constexpr const char* kFrameClass = "ZorvScannerWindowClass";
constexpr const char* kBigName = "BIG.EXE";
// 1 GiB: about 256 polls of 4 MB, and many seconds of reading under Wine,
// so a click answered only after the file would show in every assertion.
constexpr LONGLONG kBigSize = 1LL << 30;
constexpr int kPollBytes = 4 << 20;

void Put16(std::string& b, size_t at, unsigned v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(std::string& b, size_t at, unsigned v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A PE program of `size` bytes with one section (writable and executable)
// from 0x400 to the end of the file; sparse after its first page.
bool MakeLongProgram(const std::string& path, LONGLONG size) {
    std::string head(0x400, '\0');
    head[0] = 'M';
    head[1] = 'Z';
    Put32(head, 0x3C, 0x80);
    const size_t pe = 0x80;
    head.replace(pe, 4, std::string("PE\0\0", 4));
    Put16(head, pe + 4, 0x14C);       // i386
    Put16(head, pe + 6, 1);           // one section
    Put16(head, pe + 20, 0xE0);       // optional header size
    Put16(head, pe + 22, 0x0102);     // executable, 32-bit
    Put16(head, pe + 24, 0x10B);      // PE32
    Put32(head, pe + 24 + 16, 0x1000);  // entry
    Put32(head, pe + 24 + 28, 0x400000);
    Put32(head, pe + 24 + 32, 0x1000);
    Put32(head, pe + 24 + 36, 0x200);
    Put32(head, pe + 24 + 56, 0x1000 + unsigned(size));
    Put32(head, pe + 24 + 60, 0x400);
    const size_t section = pe + 24 + 0xE0;
    head.replace(section, 5, ".text");
    Put32(head, section + 8, unsigned(size - 0x400));
    Put32(head, section + 12, 0x1000);
    Put32(head, section + 16, unsigned(size - 0x400));
    Put32(head, section + 20, 0x400);
    Put32(head, section + 36, 0xE0000020u);  // code, execute, read, write
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    bool ok = WriteFile(file, head.data(), DWORD(head.size()), &written, nullptr) && written == head.size();
    LARGE_INTEGER end;
    end.QuadPart = size;
    ok = ok && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

class ChildSearch {
public:
    explicit ChildSearch(int id) : id_(id) {}
    HWND In(HWND root) {
        EnumChildWindows(root, Visit, reinterpret_cast<LPARAM>(this));
        return found_;
    }

private:
    static BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
        auto* self = reinterpret_cast<ChildSearch*>(parameter);
        if (GetDlgCtrlID(window) == self->id_ && IsWindowVisible(window)) {
            self->found_ = window;
            return FALSE;
        }
        return TRUE;
    }
    int id_;
    HWND found_ = nullptr;
};

// The scanning dialog's control `id` inside the frame, once visible.
HWND ScanningControl(HWND frame, int id) { return ChildSearch(id).In(frame); }

int CountPolls(const std::string& calls) {
    std::istringstream lines(calls);
    std::string line;
    int polls = 0;
    while (std::getline(lines, line)) polls += line.rfind("poll ", 0) == 0;
    return polls;
}

struct LongScan {
    ProgramDirectory dir{[] {
        DirectorySetup setup;
        setup.testBuild = true;
        return setup;
    }()};
    std::string target;
    std::string calls;
};

// Writes the long program, the scan list and the options of an /X run
// reporting into the program directory.
void Prepare(LongScan& scan) {
    ASSERT_TRUE(scan.dir.Ok());
    scan.target = scan.dir.File("LONG");
    ASSERT_TRUE(CreateDirectoryA(scan.target.c_str(), nullptr));
    ASSERT_TRUE(MakeLongProgram(scan.target + "\\" + kBigName, kBigSize));
    av::OptionsRecord options;
    std::string report = scan.dir.Path();
    report.pop_back();
    ASSERT_TRUE(av::MakeUnattendedOptions(options, report.c_str(), "SCAN.REP"));
    ASSERT_TRUE(av::WriteOptionsFileTo(options, scan.dir.File("OPTS.OPT").c_str()));
    ASSERT_TRUE(WriteScanList(scan.dir.File("LIST.SCL"), {scan.target}));
    scan.calls = scan.dir.File("calls.txt");
}

// Waits until the scan window shows the long program as the file being
// scanned; null when it does not.
HWND WaitForLongFile(ProgramRun& run, HWND* frame) {
    *frame = run.WaitForWindow(kFrameClass, nullptr);
    if (!*frame) return nullptr;
    HWND fileText = nullptr;
    x11_desktop::WaitUntil([&] {
        fileText = ScanningControl(*frame, IDC_SCAN_FILE);
        return fileText && WindowText(fileText) == kBigName;
    });
    return fileText && WindowText(fileText) == kBigName ? fileText : nullptr;
}

TEST(ScandeskStop, StopClickedDuringALongFileEndsTheScanInsideIt) {
    ASSERT_TRUE(x11_desktop::OnXScreen());
    LongScan scan;
    Prepare(scan);
    ProgramRun run(scan.dir, "LIST.SCL -OOPTS.OPT /X", {{"SCANDESK_TEST_CALLS", scan.calls}});
    ASSERT_TRUE(run.Started());
    HWND frame = nullptr;
    ASSERT_NE(WaitForLongFile(run, &frame), nullptr) << "the scan window never showed " << kBigName;
    x11_desktop::Screenshot("scandesk_stop_long_file");
    HWND stop = ScanningControl(frame, IDC_STOP);
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(x11_desktop::WaitUntilSteady(stop));
    ASSERT_TRUE(x11_desktop::ClickWindow(stop));

    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code, 10 * 60 * 1000)) << "the /X run did not end";
    const std::string report = scan.dir.Read("SCAN.REP");
    ASSERT_FALSE(report.empty()) << "no report";
    EXPECT_NE(report.find("Files scanned:\t\t\t0"), std::string::npos) << report;
    const int polls = CountPolls(ReadFileBytes(scan.calls));
    EXPECT_GT(polls, 0);
    EXPECT_LT(polls, int(kBigSize / kPollBytes) - 8) << "the scan read the file to its end";
}

// Close All during the long file: the scan stops at the next poll as Stop
// does, nothing the engine is using goes meanwhile, and the program goes on
// with its one new scan window. (Close All is a menu command: posted here,
// it reaches the program the way the menu's does, through the messages the
// program handles at a poll.)
TEST(ScandeskStop, CloseAllDuringALongFileStopsTheScan) {
    LongScan scan;
    Prepare(scan);
    // Without /S: the scan starts from the scan window's Scan Now, and the
    // Scanner 1 that Close All leaves waits for the user.
    ProgramRun run(scan.dir, "LIST.SCL -OOPTS.OPT", {{"SCANDESK_TEST_CALLS", scan.calls}});
    ASSERT_TRUE(run.Started());
    HWND frame = run.WaitForWindow(kFrameClass, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND scanNow = nullptr;
    ASSERT_TRUE(x11_desktop::WaitUntil([&] { return (scanNow = ScanningControl(frame, IDC_SCAN_NOW)) != nullptr; }));
    ASSERT_TRUE(x11_desktop::WaitUntil([&] { return x11_desktop::IsShownAndFocused(frame); }));
    ASSERT_TRUE(x11_desktop::WaitUntilSteady(scanNow));
    ASSERT_TRUE(x11_desktop::ClickWindow(scanNow));
    ASSERT_NE(WaitForLongFile(run, &frame), nullptr) << "the scan window never showed " << kBigName;
    ASSERT_TRUE(PostMessageA(frame, WM_COMMAND, CM_CLOSE_ALL, 0));
    EXPECT_TRUE(x11_desktop::WaitUntil([&] {
        const std::vector<std::string> texts = ChildTexts(frame);
        return ScanningControl(frame, IDC_SCAN_FILE) == nullptr &&
               std::find(texts.begin(), texts.end(), "Scanner 1") != texts.end();
    })) << "the scan did not end";
    EXPECT_FALSE(run.HasEnded());
    // The program ends only once the engine's call has returned, so the
    // polls counted then are all the engine made.
    PostMessageA(frame, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code, 10 * 60 * 1000));
    const int polls = CountPolls(ReadFileBytes(scan.calls));
    EXPECT_GT(polls, 0);
    EXPECT_LT(polls, int(kBigSize / kPollBytes) - 8) << "the scan read the file to its end";
}

}  // namespace
}  // namespace scandesk_test
