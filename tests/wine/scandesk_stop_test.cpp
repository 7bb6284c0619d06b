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
#include <cctype>
#include <cstdio>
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

// A PE program whose entry, in its last section (writable and executable),
// spins for the emulator's whole budget of rounds: the engine polls at the
// end of every round, and the program itself is clean.
bool MakeSpinningProgram(const std::string& path) {
    std::string b(0x800, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    Put16(b, 0x18, 0x40);
    Put32(b, 0x3C, 0x80);
    const size_t pe = 0x80;
    b.replace(pe, 4, std::string("PE\0\0", 4));
    Put16(b, pe + 4, 0x14C);
    Put16(b, pe + 6, 2);               // two sections
    Put16(b, pe + 20, 0xE0);
    Put16(b, pe + 22, 0x0102);
    Put16(b, pe + 24, 0x10B);
    Put32(b, pe + 24 + 16, 0x2000);    // entry: the last section
    Put32(b, pe + 24 + 28, 0x400000);
    Put32(b, pe + 24 + 32, 0x1000);
    Put32(b, pe + 24 + 36, 0x200);
    Put32(b, pe + 24 + 56, 0x3000);
    Put32(b, pe + 24 + 60, 0x400);
    Put16(b, pe + 24 + 68, 2);
    Put32(b, pe + 24 + 92, 16);
    const size_t table = pe + 24 + 0xE0;
    for (int i = 0; i < 2; ++i) {
        const size_t at = table + 40 * size_t(i);
        b[at] = '.';
        b[at + 1] = char('a' + i);
        Put32(b, at + 8, 0x1000);
        Put32(b, at + 12, 0x1000 * unsigned(i + 1));
        Put32(b, at + 16, 0x200);
        Put32(b, at + 20, 0x400 + 0x200 * unsigned(i));
        Put32(b, at + 36, 0xE0000020u);
    }
    std::fill(b.begin() + 0x400, b.begin() + 0x600, '\xCC');
    std::fill(b.begin() + 0x600, b.end(), '\xCC');
    b[0x600] = '\x41';  // spin: inc ecx
    b[0x601] = '\xEB';  // jmp spin
    b[0x602] = '\xFD';
    return WriteFileBytes(path, b);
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

// Stop clicked while a program is being emulated: the engine's poll at the
// end of an emulation round takes the Stop, and the program whose run it
// cut is neither reported nor counted, clean or otherwise; the scan ends
// there. The calls the program made tell, by its polls, which program the
// Stop cut: every program run to its end polls as often as the first.
TEST(ScandeskStop, StopClickedDuringAnEmulationLeavesThatFileWithoutAVerdict) {
    ASSERT_TRUE(x11_desktop::OnXScreen());
    constexpr int kPrograms = 150;
    for (int attempt = 1;; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        LongScan scan;
        ASSERT_TRUE(scan.dir.Ok());
        scan.target = scan.dir.File("EMU");
        ASSERT_TRUE(CreateDirectoryA(scan.target.c_str(), nullptr));
        for (int i = 0; i < kPrograms; ++i)
            ASSERT_TRUE(MakeSpinningProgram(scan.target + "\\P" + std::to_string(100 + i) + ".EXE"));
        av::OptionsRecord options;
        std::string report = scan.dir.Path();
        report.pop_back();
        ASSERT_TRUE(av::MakeUnattendedOptions(options, report.c_str(), "SCAN.REP"));
        ASSERT_TRUE(av::WriteOptionsFileTo(options, scan.dir.File("OPTS.OPT").c_str()));
        ASSERT_TRUE(WriteScanList(scan.dir.File("LIST.SCL"), {scan.target}));
        scan.calls = scan.dir.File("calls.txt");

        ProgramRun run(scan.dir, "LIST.SCL -OOPTS.OPT /X", {{"SCANDESK_TEST_CALLS", scan.calls}});
        ASSERT_TRUE(run.Started());
        HWND frame = run.WaitForWindow(kFrameClass, nullptr);
        ASSERT_NE(frame, nullptr);
        HWND fileText = nullptr;
        // A few programs in: the scan is under way and steady.
        ASSERT_TRUE(x11_desktop::WaitUntil([&] {
            fileText = ScanningControl(frame, IDC_SCAN_FILE);
            const std::string shown = fileText ? WindowText(fileText) : std::string();
            return shown.size() == 8 && shown[0] == 'P' && shown >= "P105.EXE";
        })) << "the scan window never showed the programs";
        HWND stop = ScanningControl(frame, IDC_STOP);
        ASSERT_NE(stop, nullptr);
        x11_desktop::Screenshot("scandesk_emulating_before_stop");
        ASSERT_TRUE(x11_desktop::ClickWindow(stop));
        x11_desktop::Screenshot("scandesk_stop_during_emulation");
        DWORD code = 99;
        ASSERT_TRUE(run.WaitForExit(&code, 10 * 60 * 1000)) << "the /X run did not end";

        // Polls per program, in the order the walk reached them.
        std::vector<std::pair<std::string, int>> programs;
        std::istringstream lines(ReadFileBytes(scan.calls));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("poll ", 0) == 0) {
                if (!programs.empty()) ++programs.back().second;
                continue;
            }
            const size_t at = line.rfind("\\P");
            if (line.rfind("engine ScanDirectoryNext", 0) == 0 && at != std::string::npos &&
                line.size() > 4 && line.compare(line.size() - 4, 4, ".EXE") == 0) {
                const std::string name = line.substr(at + 1);
                if (programs.empty() || programs.back().first != name) programs.push_back({name, 0});
            }
        }
        ASSERT_GE(programs.size(), 2u);
        const int full = programs.front().second;
        ASSERT_GT(full, 10) << "the programs are emulated round after round";
        // The walk ends in the program the Stop cut: every program before
        // it ran to its end.
        size_t cut = programs.size() - 1;
        for (size_t i = 0; i + 1 < programs.size(); ++i) {
            if (programs[i].second != full) {
                cut = i;
                break;
            }
        }
        if (cut + 1 != programs.size()) {
            ADD_FAILURE() << "the scan went on after the Stop cut " << programs[cut].first << " (" << programs[cut].second
                          << " of " << full << " polls): " << programs.size() - cut - 1 << " more programs";
            break;
        }
        const auto& last = programs.back();
        const std::string text = scan.dir.Read("SCAN.REP");
        ASSERT_FALSE(text.empty()) << "no report";
        EXPECT_LT(int(programs.size()), kPrograms) << "the scan went on after the Stop";
        if (last.second == full || last.second == 0) {
            // The click came between two programs: the walk stopped before
            // the next; nothing to see of a cut emulation. Try again.
            ASSERT_LT(attempt, 4) << "the Stop never landed inside an emulation";
            continue;
        }
        std::printf("note: the Stop cut %s after %d of %d polls\n", last.first.c_str(), last.second, full);
        // The cut program is not among the files scanned, nor named.
        const std::string scanned = "Files scanned:\t\t\t" + std::to_string(programs.size() - 1);
        const size_t at = text.find(scanned);
        EXPECT_TRUE(at != std::string::npos && !std::isdigit(static_cast<unsigned char>(text[at + scanned.size()])))
            << text;
        EXPECT_EQ(text.find(last.first), std::string::npos) << text;
        EXPECT_NE(text.find("Infected files:\t\t\t0"), std::string::npos) << text;
        break;
    }
}

}  // namespace
}  // namespace scandesk_test
