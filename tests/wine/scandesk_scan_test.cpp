// scandesk scanning end to end, as separate processes under Wine with the
// real engine and our VIRSIG.DAT, over a tree of the test's own on drive T:
// (a dedicated drive of the prefix that ctest maps before this test runs:
// tests/wine/map-drive). The scan list and the options are written with the
// desktop's own writers (desktop/app/core/job_files.h).
//
// The golden report (testdata/scan_report.golden, names and times masked)
// is regenerated, after checking a change by eye, with
//   cd build/win64 && SCANDESK_REGENERATE=1 ctest -R 'scandesk_(scan|drive)'
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "desk_win32.h"
#include "job_files.h"
#include "options_record.h"
#include "resource.h"
#include "scandesk_harness.h"
#include "scandesk_scan_lists.h"

namespace scandesk_test {
namespace {

constexpr const char* kFrameClass = "ZorvScannerWindowClass";
constexpr const char* kVirusCaption = "A VIRUS WAS FOUND";
constexpr const char* kDrive = "T:";
constexpr const char* kDriveRoot = "T:\\";
constexpr DWORD kPollMs = 50;

std::string Fixture(const std::string& name) { return BinDirectory() + "..\\fixtures\\" + name; }

// A directory of the host as Wine sees it (the whole file system is Z:),
// from an environment variable that ctest sets; empty without it.
std::string HostDirectory(const char* variable, const char* below = "") {
    const char* unix = std::getenv(variable);
    if (!unix) return std::string();
    std::string path = std::string("Z:") + unix + below;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path + "\\";
}

std::string SourceDirectory() { return HostDirectory("AV_SOURCE_DIR"); }

void RemoveContents(const std::string& directory) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = directory + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveContents(path + "\\");
            RemoveDirectoryA(path.c_str());
        } else {
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// Drive T: emptied; false when it is not mapped. Wine reaches a drive's
// files through the prefix's dosdevices link at once, but lists the drive
// (GetLogicalDrives, which the scan windows' trees use) only from its
// device names, read when its session started: a drive mapped later is
// named here too, for this session.
bool FreshDrive() {
    if (GetFileAttributesA(kDriveRoot) == INVALID_FILE_ATTRIBUTES) return false;
    constexpr DWORD kDriveBit = 1u << ('T' - 'A');
    if (!(GetLogicalDrives() & kDriveBit)) {
        const std::string target = HostDirectory("AV_BINARY_DIR", "/tests/wine/scandesk_drive_t");
        if (!target.empty()) DefineDosDeviceA(0, kDrive, target.c_str());
    }
    if (!(GetLogicalDrives() & kDriveBit)) return false;
    RemoveContents(kDriveRoot);
    return true;
}

// Options that ask about every virus, scan files only (no boot sectors, no
// memory), report to `reportDirectory`\SCAN.REP when a directory is given
// and keep samples in `samplesDirectory` when one is given.
bool WriteAskingOptions(const std::string& path, const std::string& reportDirectory,
                        const std::string& samplesDirectory = std::string()) {
    av::OptionsRecord options;
    if (!av::MakeUnattendedOptions(options, reportDirectory.c_str(), "SCAN.REP")) return false;
    options.virusAction = av::kVirusAsk;
    options.cannotHandleAction = av::kCannotAsk;
    options.scanAlsoFor = 0;
    if (reportDirectory.empty()) options.reportTo = 0;
    if (!samplesDirectory.empty()) {
        if (samplesDirectory.size() >= sizeof options.samplesDirectory) return false;
        options.samples = av::kSamplesCopy;
        samplesDirectory.copy(options.samplesDirectory, samplesDirectory.size());
    }
    return av::WriteOptionsFileTo(options, path.c_str());
}

std::string WithoutTrailingBackslash(std::string path) {
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

// The report with what changes from run to run masked: the digits of the
// version, date and time lines and of the elapsed time.
std::string MaskReport(const std::string& report) {
    static const char* const kMasked[] = {"Engine version", "Data file version", "Scanning date",
                                          "Total time of scanning"};
    std::string out;
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        end = end == std::string::npos ? report.size() : end + 1;
        std::string line = report.substr(start, end - start);
        for (const char* prefix : kMasked) {
            if (line.rfind(prefix, 0) == 0) {
                for (char& c : line) {
                    if (std::isdigit(static_cast<unsigned char>(c))) c = '#';
                }
            }
        }
        out += line;
        start = end;
    }
    return out;
}

std::string Golden(const char* name, const std::string& made) {
    const std::string path = SourceDirectory() + "tests\\wine\\testdata\\" + name;
    if (std::getenv("SCANDESK_REGENERATE")) {
        WriteFileBytes(path, made);
        return made;
    }
    return ReadFileBytes(path);
}

// Waits until `window` is gone (the program answered it).
bool WaitGone(HWND window) {
    for (DWORD waited = 0; IsWindow(window); waited += kPollMs) {
        if (waited > kWaitLimitMs) return false;
        Sleep(kPollMs);
    }
    return true;
}

// The texts of every window inside the frame (MDI children and their
// dialogs included).
size_t CountInside(HWND frame, const std::string& text) {
    const std::vector<std::string> texts = ChildTexts(frame);
    return size_t(std::count(texts.begin(), texts.end(), text));
}

bool WaitInside(HWND frame, const std::string& text, size_t count) {
    for (DWORD waited = 0; CountInside(frame, text) != count; waited += kPollMs) {
        if (waited > kWaitLimitMs || !IsWindow(frame)) return false;
        Sleep(kPollMs);
    }
    return true;
}

// /X over T: with two infected programs and a clean one, samples on: the
// questions are answered "remove" for one and "delete" for the other; each
// is first copied into the samples directory (read through the engine's open
// handle; an older sample of the same name is kept and the new one numbered);
// the repaired file is its clean original byte for byte, the deleted one is
// gone, the report copies the result list, and the program ends with 0 by
// itself.
TEST(ScandeskScan, ExitAfterScanRepairsDeletesAndReports) {
    ASSERT_TRUE(FreshDrive()) << "drive T: is not mapped (run through ctest, or tests/wine/map-drive t DIR)";
    const std::string cleanCom = ReadFileBytes(Fixture("clean\\small.com"));
    ASSERT_FALSE(cleanCom.empty());
    ASSERT_TRUE(CopyFileA(Fixture("infected\\com-append-small.com").c_str(), "T:\\COM.COM", FALSE));
    ASSERT_TRUE(CopyFileA(Fixture("infected\\exe-append-small.exe").c_str(), "T:\\EXE.EXE", FALSE));
    ASSERT_TRUE(WriteFileBytes("T:\\CLEAN.COM", cleanCom));

    const std::string infectedCom = ReadFileBytes("T:\\COM.COM");
    const std::string infectedExe = ReadFileBytes("T:\\EXE.EXE");

    ProgramDirectory dir;
    ASSERT_TRUE(dir.Ok());
    const std::string samples = dir.File("SAMPLES");
    ASSERT_TRUE(CreateDirectoryA(samples.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(samples + "\\COM.COM", "an older sample"));
    ASSERT_TRUE(WriteScanList(dir.File("LIST.SCL"), {kDrive}));
    ASSERT_TRUE(WriteAskingOptions(dir.File("OPTS.OPT"), WithoutTrailingBackslash(dir.Path()), samples));
    ProgramRun run(dir, "LIST.SCL -Oopts /X");
    ASSERT_TRUE(run.Started());

    std::vector<std::string> asked;
    for (int question = 0; question < 2; ++question) {
        HWND box = run.WaitForWindow(nullptr, kVirusCaption);
        ASSERT_NE(box, nullptr) << "question " << question << " did not come";
        // The status is the last text the question sets up.
        for (DWORD waited = 0; WindowText(GetDlgItem(box, IDC_FOUND_STATUS)).empty(); waited += kPollMs) {
            ASSERT_LT(waited, kWaitLimitMs) << "the question shows no status";
            Sleep(kPollMs);
        }
        EXPECT_EQ(WindowText(GetDlgItem(box, IDC_FOUND_STATUS)), "Cureable");
        const std::string file = WindowText(GetDlgItem(box, IDC_FOUND_FILE_NAME));
        const std::string virus = WindowText(GetDlgItem(box, IDC_FOUND_VIRUS_NAME));
        asked.push_back(file + " " + virus);
        const bool isCom = file.find("COM.COM") != std::string::npos;
        ASSERT_TRUE(isCom || file.find("EXE.EXE") != std::string::npos) << file;
        run.Press(box, isCom ? IDC_REMOVE : IDC_DELETE);
        ASSERT_TRUE(WaitGone(box));
    }
    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code)) << "did not end after the scan";
    EXPECT_EQ(code, 0u);

    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"T:\\COM.COM Zorv.Test.Com", "T:\\EXE.EXE Zorv.Test.Exe"}));
    EXPECT_TRUE(ReadFileBytes("T:\\COM.COM") == cleanCom) << "the repair did not give the clean original back";
    EXPECT_FALSE(FileExists("T:\\EXE.EXE"));
    EXPECT_TRUE(ReadFileBytes("T:\\CLEAN.COM") == cleanCom);
    EXPECT_EQ(ReadFileBytes(samples + "\\COM.COM"), "an older sample");
    EXPECT_TRUE(ReadFileBytes(samples + "\\COM.COM.001") == infectedCom);
    EXPECT_TRUE(ReadFileBytes(samples + "\\EXE.EXE") == infectedExe);
    const std::string report = dir.Read("SCAN.REP");
    ASSERT_FALSE(report.empty()) << "no report";
    const std::string masked = MaskReport(report);
    EXPECT_EQ(masked, Golden("scan_report.golden", masked));
}

// What the scan could not reach is in the results: over a drive with a
// file another program holds without sharing and a folder 15 levels deep
// (one past the default depth limit), the /X run scans everything else and
// its report lists both as "Cannot scan", with no virus name.
TEST(ScandeskScan, TheReportListsWhatCouldNotBeScanned) {
    ASSERT_TRUE(FreshDrive()) << "drive T: is not mapped";
    const std::string cleanCom = ReadFileBytes(Fixture("clean\\small.com"));
    ASSERT_FALSE(cleanCom.empty());
    ASSERT_TRUE(WriteFileBytes("T:\\A.COM", cleanCom));
    ASSERT_TRUE(WriteFileBytes("T:\\LOCKED.COM", cleanCom));
    ASSERT_TRUE(WriteFileBytes("T:\\Z.COM", cleanCom));
    std::string deep = "T:";
    std::string tooDeep;
    for (int level = 1; level <= 16; ++level) {
        deep += level == 1 ? "\\DEEP" : "\\D" + std::to_string(level);
        ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr));
        ASSERT_TRUE(WriteFileBytes(deep + "\\F.COM", cleanCom));
        if (level == 15) tooDeep = deep;
    }
    HANDLE held = CreateFileA("T:\\LOCKED.COM", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    ProgramDirectory dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(WriteScanList(dir.File("LIST.SCL"), {kDrive}));
    av::OptionsRecord options;
    ASSERT_TRUE(av::MakeUnattendedOptions(options, WithoutTrailingBackslash(dir.Path()).c_str(), "SCAN.REP"));
    ASSERT_TRUE(av::WriteOptionsFileTo(options, dir.File("OPTS.OPT").c_str()));
    ProgramRun run(dir, "LIST.SCL -OOPTS.OPT /X");
    ASSERT_TRUE(run.Started());
    DWORD code = 99;
    const bool ended = run.WaitForExit(&code);
    CloseHandle(held);
    ASSERT_TRUE(ended) << "did not end after the scan";
    EXPECT_EQ(code, 0u);

    const std::string report = dir.Read("SCAN.REP");
    ASSERT_FALSE(report.empty()) << "no report";
    // Each error is an entry line under its directory's line: the name, no
    // virus, "Cannot scan".
    auto entryUnder = [&](const std::string& directory, const std::string& name) {
        const size_t at = report.find("\n" + directory + " ");
        if (at == std::string::npos) return std::string("no line for ") + directory;
        const size_t line = report.find("\n  " + name, at);
        if (line == std::string::npos) return std::string("no entry ") + name;
        const size_t end = report.find('\n', line + 1);
        std::string entry = report.substr(line + 1, end - line - 1);
        while (!entry.empty() && (entry.back() == '\r' || entry.back() == ' ')) entry.pop_back();
        return entry;
    };
    const size_t cut = tooDeep.rfind('\\');
    const std::string deepName = tooDeep.substr(cut + 1);
    const auto padded = [](std::string s) {
        s.resize(25, ' ');
        return s;
    };
    EXPECT_EQ(entryUnder("T:\\", "LOCKED.COM"), "  " + padded("LOCKED.COM ") + padded("  ") + " Cannot scan");
    EXPECT_EQ(entryUnder(tooDeep.substr(0, cut + 1), deepName), "  " + padded(deepName + " ") + padded("  ") + " Cannot scan");
    size_t errors = 0;
    for (size_t at = report.find("Cannot scan"); at != std::string::npos; at = report.find("Cannot scan", at + 1)) ++errors;
    EXPECT_EQ(errors, 2u) << report;
    // Everything else was scanned: the 14 F.COM above the limit, A.COM and Z.COM.
    EXPECT_NE(report.find("Files scanned:\t\t\t16"), std::string::npos) << report;
}

// Two scan windows scanning at once take their steps in turn: the first
// scan waits in a virus question while the second window opens and starts;
// from then on the engine's scan calls alternate between the two windows'
// handles until the first scan ends.
TEST(ScandeskScan, TwoScanWindowsAlternateTheirSteps) {
    ASSERT_TRUE(FreshDrive()) << "drive T: is not mapped";
    const std::string clean = ReadFileBytes(Fixture("clean\\small.com"));
    // T:\C stays unticked, so the list names A and B (scanned in that
    // order) and not the whole drive.
    ASSERT_TRUE(CreateDirectoryA("T:\\A", nullptr) && CreateDirectoryA("T:\\B", nullptr) &&
                CreateDirectoryA("T:\\C", nullptr));
    ASSERT_TRUE(WriteFileBytes("T:\\C\\OTHER.COM", clean));
    ASSERT_TRUE(CopyFileA(Fixture("infected\\com-append-small.com").c_str(), "T:\\A\\V.COM", FALSE));
    constexpr int kCleanFiles = 20;
    for (int i = 0; i < kCleanFiles; ++i) {
        ASSERT_TRUE(WriteFileBytes("T:\\B\\F" + std::to_string(100 + i) + ".COM", clean));
    }

    DirectorySetup setup;
    setup.testBuild = true;
    ProgramDirectory dir(setup);
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(WriteScanList(dir.File("LIST.SCL"), {"T:\\A", "T:\\B"}));
    ASSERT_TRUE(WriteAskingOptions(dir.File("OPTS.OPT"), std::string()));
    const std::string calls = dir.File("calls.txt");
    ProgramRun run(dir, "LIST.SCL -OOPTS.OPT /S", {{"SCANDESK_TEST_CALLS", calls}});
    ASSERT_TRUE(run.Started());

    HWND frame = run.WaitForWindow(kFrameClass, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND box = run.WaitForWindow(nullptr, kVirusCaption);
    ASSERT_NE(box, nullptr) << "the first scan did not ask";
    // A second scan window while the first waits for the answer; with /S it
    // starts at once.
    PostMessageA(frame, WM_COMMAND, CM_NEW_SCAN, 0);
    ASSERT_TRUE(WaitInside(frame, "Scanner - Scanning", 2)) << "the second scan did not start";
    run.Press(box, IDC_REMOVE);
    ASSERT_TRUE(WaitInside(frame, "Scan Results of <Scanner 1>", 1));
    ASSERT_TRUE(WaitInside(frame, "Scan Results of <Scanner 2>", 1));
    EXPECT_EQ(CountInside(frame, "Scanner - Scanning"), 0u);
    PostMessageA(frame, WM_COMMAND, CM_EXIT, 0);
    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(ReadFileBytes("T:\\A\\V.COM") == clean);

    // The handles of the engine's scan calls, in order.
    std::vector<std::string> handles;
    std::istringstream log(ReadFileBytes(calls));
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        std::string word, call, handle;
        if (fields >> word >> call >> handle && word == "engine") handles.push_back(handle);
    }
    ASSERT_FALSE(handles.empty());
    // The first window's first call is the walk of T:\A, where it asks.
    ASSERT_NE(ReadFileBytes(calls).find("ScanDirectoryFirst"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(calls).find("T:\\C"), std::string::npos) << "an unticked directory was scanned";
    const std::string first = handles.front();
    const auto secondStart = std::find_if(handles.begin(), handles.end(), [&](const std::string& h) { return h != first; });
    ASSERT_NE(secondStart, handles.end()) << "only one window scanned";
    const auto firstEnd = std::find(handles.rbegin(), handles.rend(), first).base();
    ASSERT_GT(firstEnd - secondStart, kCleanFiles) << "the scans did not overlap";
    for (auto it = secondStart; it + 1 < firstEnd; ++it) {
        EXPECT_NE(*it, *(it + 1)) << "call " << (it - handles.begin()) << ": one window took two steps in a row";
    }
    // Each window scanned every file: the first from its question on, the
    // second all of them.
    const auto countOf = [&](const std::string& h) { return std::count(handles.begin(), handles.end(), h); };
    EXPECT_GE(countOf(first), kCleanFiles);
    EXPECT_GE(countOf(*secondStart), kCleanFiles);
}

// The frame closed from outside (WM_CLOSE, as a shutdown or another program
// sends it) while a scan waits in a virus question: the question goes with
// its scan window, the scan stops, the object stays as it was and the
// program ends by itself with 0.
TEST(ScandeskScan, ClosingTheFrameWhileAQuestionWaitsEndsCleanly) {
    ASSERT_TRUE(FreshDrive()) << "drive T: is not mapped";
    const std::string infected = ReadFileBytes(Fixture("infected\\com-append-small.com"));
    ASSERT_TRUE(WriteFileBytes("T:\\V.COM", infected));
    ProgramDirectory dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(WriteScanList(dir.File("LIST.SCL"), {kDrive}));
    ASSERT_TRUE(WriteAskingOptions(dir.File("OPTS.OPT"), std::string()));
    ProgramRun run(dir, "LIST.SCL -OOPTS.OPT /S");
    ASSERT_TRUE(run.Started());
    HWND frame = run.WaitForWindow(kFrameClass, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND box = run.WaitForWindow(nullptr, kVirusCaption);
    ASSERT_NE(box, nullptr);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code)) << "did not end after WM_CLOSE";
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(ReadFileBytes("T:\\V.COM") == infected);
}

// An unattended run (/X) with an options file whose virus action and
// samples byte are out of range: both take their defaults, so the virus is
// asked about (not silently "continued and reported"), and no box says
// anything about the reset (nothing may wait for a click).
TEST(ScandeskScan, OutOfRangeOptionsAreResetSilentlyInAnUnattendedRun) {
    ASSERT_TRUE(FreshDrive()) << "drive T: is not mapped";
    const std::string infected = ReadFileBytes(Fixture("infected\\com-append-small.com"));
    ASSERT_TRUE(WriteFileBytes("T:\\V.COM", infected));
    ProgramDirectory dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(WriteScanList(dir.File("LIST.SCL"), {kDrive}));
    ASSERT_TRUE(WriteAskingOptions(dir.File("OPTS.OPT"), std::string()));
    std::string options = dir.Read("OPTS.OPT");
    ASSERT_EQ(options.size(), av::kOptionsFileSize);
    options[av::kOptionsHeaderSize + 0] = char(0x77);  // virus action
    options[av::kOptionsHeaderSize + 3] = char(7);     // samples
    ASSERT_TRUE(dir.Put("OPTS.OPT", options));
    ProgramRun run(dir, "LIST.SCL -OOPTS.OPT /X");
    ASSERT_TRUE(run.Started());
    HWND question = nullptr;
    bool errorBox = false;
    for (DWORD waited = 0; !question && !run.HasEnded(); waited += kPollMs) {
        ASSERT_LT(waited, kWaitLimitMs) << "no virus question";
        errorBox = errorBox || run.Find(kDialogClass, "Error") != nullptr;
        question = run.Find(nullptr, kVirusCaption);
        Sleep(kPollMs);
    }
    ASSERT_NE(question, nullptr) << "the virus was not asked about: the action stayed out of range";
    EXPECT_FALSE(errorBox);
    run.Press(question, IDC_REMOVE);
    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(ReadFileBytes("T:\\V.COM") == infected);
}

// A downloaded data file that the engine refuses is not installed; an
// unattended run (/X) says nothing about it (nothing may wait for a click)
// and scans with the installed data to its end.
TEST(ScandeskDownloads, RefusedDataSaysNothingInAnUnattendedRun) {
    ASSERT_TRUE(FreshDrive()) << "drive T: is not mapped";
    ASSERT_TRUE(WriteFileBytes("T:\\CLEAN.TXT", "nothing to find"));
    ProgramDirectory dir;
    ASSERT_TRUE(dir.Ok());
    const std::string data = dir.Read("VIRSIG.DAT");
    ASSERT_GT(data.size(), 1000u);
    ASSERT_TRUE(dir.Put("VIRSIG._DW", data.substr(0, data.size() / 2)));
    ASSERT_TRUE(WriteScanList(dir.File("LIST.SCL"), {kDrive}));
    ASSERT_TRUE(WriteAskingOptions(dir.File("OPTS.OPT"), std::string()));
    ProgramRun run(dir, "LIST.SCL -OOPTS.OPT /X");
    ASSERT_TRUE(run.Started());
    bool boxSeen = false;
    DWORD code = 99;
    for (DWORD waited = 0; !run.HasEnded(); waited += kPollMs) {
        ASSERT_LT(waited, kWaitLimitMs) << "the unattended run did not end";
        boxSeen = boxSeen || run.Find(kDialogClass, "Update") != nullptr;
        Sleep(kPollMs);
    }
    ASSERT_TRUE(run.WaitForExit(&code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(boxSeen);
    EXPECT_TRUE(dir.Read("VIRSIG.DAT") == data);
    EXPECT_FALSE(dir.Exists("VIRSIG._DW"));
}

// A program file that no longer yields the integrity value gets the
// warning; No ends the program.
TEST(ScandeskIntegrity, ATamperedProgramIsWarned) {
    ProgramDirectory dir;
    ASSERT_TRUE(dir.Ok());
    std::string program = dir.Read(dir.ExeName());
    ASSERT_GT(program.size(), 4u);
    program.back() ^= 0x01;  // one bit of the sealing word
    ASSERT_TRUE(dir.Put(dir.ExeName(), program));
    ProgramRun run(dir, "");
    ASSERT_TRUE(run.Started());
    HWND box = run.WaitForWindow(nullptr, "Warning");
    ASSERT_NE(box, nullptr) << "no integrity warning";
    const std::vector<std::string> texts = ChildTexts(box);
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "The program you are running has been modified. It may have been caused by a virus. Do "
                        "you wish to continue loading the program?"),
              texts.end());
    run.Press(box, IDC_NO_BUTTON);
    DWORD code = 99;
    ASSERT_TRUE(run.WaitForExit(&code)) << "did not end after No";
    EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace scandesk_test
