// Directory walks: one call, step by step, and slack cleaning.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "scantest_util.h"
#include "totals.h"
#include "walks_report_check.h"

namespace av::test {
namespace {

class Walks : public ScanFixture {
protected:
    // Paths of the files announced with code 4, in order.
    std::vector<std::string> Files() const {
        std::vector<std::string> r;
        for (const Seen& s : Codes(AvNotifyScanFile)) r.push_back(s.object);
        return r;
    }
    std::vector<std::string> Dirs() const {
        std::vector<std::string> r;
        for (const Seen& s : Codes(AvNotifyScanDirectory)) r.push_back(s.object);
        return r;
    }
    AvU16 StepAll(const std::string& start, int* steps = nullptr) {
        char buf[512] = {};
        std::strcpy(buf, start.c_str());
        if (_DllAvScanDirectoryFirst(h, buf) != 0) return 0xFFFF;
        AvU16 r;
        int n = 0;
        while ((r = _DllAvScanDirectoryNext(h, buf)) == 0)
            if (++n > 100000) break;
        if (steps) *steps = n;
        return r;
    }
    // The objects reported as scan errors (code 18 with 0x4010), each as
    // its full text: the directory part a report leaves out is the one the
    // report before it named, as a host keeps it.
    std::vector<std::string> Errors() const {
        std::vector<std::string> r;
        std::string dir;
        for (const Seen& s : Codes(AvNotifyObjectResult)) {
            if (!s.path.empty()) dir = s.path;
            if (s.value != AV_STATUS_SCAN_ERROR) continue;
            EXPECT_EQ(s.virus, "") << "an error report names no virus";
            r.push_back(s.object.empty() ? s.path : dir + s.object);
        }
        return r;
    }
    // Runs the one-call or the step walk from a fresh start of the totals.
    AvU16 Walk(const std::string& start, bool step) {
        seen.clear();
        _DllAvResetTotals(h);
        return step ? StepAll(start) : _DllAvScanDirectory(h, start.c_str());
    }
    // A chain of nested directories D1\D2\...\Dn, each holding one file.
    void MakeChain(int depth) {
        std::string rel = "T";
        for (int i = 1; i <= depth; ++i) {
            rel += "\\D" + std::to_string(i);
            Write(rel + "\\F.COM", "clean file");
        }
    }
};

TEST_F(Walks, OneCallWalkAnnouncesAndScans) {
    Write("W\\A.COM", With(kComMarker, 0, 100));
    Write("W\\SUB\\B.COM", "clean");
    Write("W\\.HIDDEN\\C.COM", With(kComMarker, 0, 100));
    Write("W\\EMPTY\\x", "");
    std::filesystem::remove(Host("W\\EMPTY\\x"));
    SetWords({{11, 0}});
    EXPECT_EQ(_DllAvScanDirectory(h, "C:\\W\\"), 0);
    const std::vector<std::string> scanned = Files();
    std::set<std::string> files(scanned.begin(), scanned.end());
    EXPECT_EQ(files, (std::set<std::string>{"C:\\W\\A.COM", "C:\\W\\SUB\\B.COM"}));
    // The parent is announced again after each of its subdirectories.
    const std::vector<std::string> dirs = Dirs();
    EXPECT_EQ(std::count(dirs.begin(), dirs.end(), "C:\\W\\"), 3);
    EXPECT_EQ(Total(kTotDirectories), 3u);
    EXPECT_EQ(Total(kTotFiles), 2u);
    EXPECT_EQ(Total(kTotFilesInfected), 1u);
    EXPECT_EQ(_DllAvScanDirectory(h, nullptr), AV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(_DllAvScanDirectory(nullptr, "C:\\W\\"), AV_ERR_BAD_ARGUMENT);
}

// Links to files: one that leads to a file the walk scans under its own
// name is passed over (the file is read once); every other one is scanned
// under its own name, as a file: to a file outside the tree (an infected one
// among them), below a folder whose name begins with a dot, deeper than the
// depth limit, to nothing.
TEST_F(Walks, ALinkToAFileTheWalkScansAnywayIsPassedOver) {
    Write("L\\W\\A.COM", With(kComMarker, 0, 100));
    Write("L\\W\\SUB\\B.COM", "clean");
    Write("L\\W\\.DOT\\C.COM", With(kComMarker, 0, 100));
    Write("L\\W\\S1\\S2\\F.COM", "clean");
    Write("L\\O\\D.COM", With(kComMarker, 0, 100));
    Write("L\\O\\E.COM", "clean");
    struct Link {
        const char* at;
        const char* to;
        bool scanned;       // with the default depth limit
        bool scannedAtThree;  // with a depth limit of 3 (one level below the start)
    };
    const Link links[] = {
        {"L\\W\\LA.COM", "A.COM", false, false},            // beside its file
        {"L\\W\\SUB\\LB.COM", "../A.COM", false, false},    // in another folder of the tree
        {"L\\W\\LB.COM", "SUB/B.COM", false, false},        // below it
        {"L\\W\\LC.COM", ".DOT/C.COM", true, true},         // below a folder the walk does not enter
        {"L\\W\\LD.COM", "../O/D.COM", true, true},         // outside the tree, infected
        {"L\\W\\SUB\\LE.COM", "../../O/E.COM", true, true}, // outside the tree
        {"L\\W\\LF.COM", "S1/S2/F.COM", false, true},       // two levels down
        {"L\\W\\LX.COM", "NOTHING.COM", true, true},        // to nothing
        {"L\\W\\SUB\\LS", "../SUB", false, false},          // to a folder: never walked into
    };
    for (const Link& l : links) std::filesystem::create_symlink(l.to, Host(l.at));
    for (int limit : {0, 3}) {
        if (limit) SetWords({{8, AvU16(limit)}});
        std::set<std::string> expected = {"C:\\L\\W\\A.COM", "C:\\L\\W\\SUB\\B.COM"};
        if (!limit) expected.insert("C:\\L\\W\\S1\\S2\\F.COM");
        for (const Link& l : links)
            if (limit ? l.scannedAtThree : l.scanned) expected.insert(std::string("C:\\") + l.at);
        for (bool step : {false, true}) {
            SCOPED_TRACE(std::string(step ? "step walk" : "one-call walk") + ", depth limit " + std::to_string(limit));
            EXPECT_EQ(Walk("C:\\L\\W\\", step), step ? AV_WALK_DONE : 0);
            const std::vector<std::string> files = Files();
            EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected);
            EXPECT_EQ(files.size(), expected.size()) << "a file announced twice";
            // A.COM where it stands, and the infected files outside the
            // tree and below the dotted folder through their links.
            EXPECT_EQ(Total(kTotFilesInfected), 3u);
            EXPECT_EQ(Total(kTotFiles), expected.size() - 1);  // LX.COM cannot be opened: an error
        }
    }
}

TEST_F(Walks, RecursionOffScansOnlyTheStartingDirectory) {
    Write("R\\A.COM", "a");
    Write("R\\SUB\\B.COM", "b");
    SetWords({{12, 0}});
    EXPECT_EQ(_DllAvScanDirectory(h, "C:\\R\\"), 0);
    EXPECT_EQ(Files(), std::vector<std::string>{"C:\\R\\A.COM"});
    seen.clear();
    EXPECT_EQ(StepAll("C:\\R\\"), AV_WALK_DONE);
    EXPECT_EQ(Files(), std::vector<std::string>{"C:\\R\\A.COM"});
}

TEST_F(Walks, DepthLimit) {
    MakeChain(15);
    // Fourteen levels below the start are walked completely: the starting
    // directory and the fourteen below it hold a file each.
    EXPECT_EQ(_DllAvScanDirectory(h, "C:\\T\\D1\\"), 0);
    EXPECT_EQ(Files().size(), 15u);
    seen.clear();
    EXPECT_EQ(StepAll("C:\\T\\D1\\"), AV_WALK_DONE);
    EXPECT_EQ(Files().size(), 15u);
    // A directory one level deeper is reported as one that cannot be
    // scanned, and the walk goes on with everything after it.
    Write("T\\Z.COM", "after");
    std::string deep = "C:\\T";
    for (int i = 1; i <= 15; ++i) deep += "\\D" + std::to_string(i);
    for (bool step : {false, true}) {
        SCOPED_TRACE(step ? "step walk" : "one-call walk");
        EXPECT_EQ(Walk("C:\\T\\", step), step ? AV_WALK_DONE : 0);
        const std::vector<std::string> files = Files();
        EXPECT_EQ(files.size(), 15u);  // D1 to D14 and Z.COM
        EXPECT_EQ(std::count(files.begin(), files.end(), "C:\\T\\Z.COM"), 1);
        EXPECT_EQ(Errors(), std::vector<std::string>{deep});
        EXPECT_EQ(Total(kTotFilesErrors), 1u);
        EXPECT_EQ(Total(kTotFiles), 15u);
    }
    // A smaller limit from the option words applies at once: one level
    // below the start is entered, the next is reported.
    SetWords({{8, 3}});
    EXPECT_EQ(Walk("C:\\T\\D1\\", false), 0);
    EXPECT_EQ(Files().size(), 2u);
    EXPECT_EQ(Errors(), std::vector<std::string>{"C:\\T\\D1\\D2\\D3"});
}

TEST_F(Walks, HostAnswersStopAndSkip) {
    Write("S\\A.COM", "a");
    Write("S\\B.COM", "b");
    Write("S\\SUB\\C.COM", "c");
    struct Case {
        AvU16 code;
        AvUPtr answer;
        AvU16 result;
        size_t files;
    };
    const Case cases[] = {
        {AvNotifyScanDirectory, 0xFFFF, AV_STATUS_STOPPED, 0},
        {AvNotifyScanFile, 0xFFFF, AV_STATUS_STOPPED, 1},
        {AvNotifyScanFile, 0x8000, 0, 3},  // every file skipped, all announced
    };
    for (const Case& c : cases) {
        for (bool step : {false, true}) {
            seen.clear();
            answer = [&c](AvU16 code) { return code == c.code ? c.answer : AvUPtr(0); };
            const AvU16 r = step ? StepAll("C:\\S\\") : _DllAvScanDirectory(h, "C:\\S\\");
            EXPECT_EQ(r, step && c.result == 0 ? AV_WALK_DONE : c.result) << c.code << " step " << step;
            EXPECT_EQ(Files().size(), c.files) << c.code << " step " << step;
        }
    }
    // Skipping the starting directory at its first announcement: no entries.
    seen.clear();
    answer = [](AvU16 code) { return code == AvNotifyScanDirectory ? AvUPtr(0x8000) : AvUPtr(0); };
    EXPECT_EQ(_DllAvScanDirectory(h, "C:\\S\\"), 0);
    EXPECT_TRUE(Files().empty());
    // A host that stops on the scanned file's action question stops the walk.
    answer = [](AvU16 code) { return code == AvNotifyAskAction ? AvUPtr(0x8000) : AvUPtr(0); };
    Write("S\\A.COM", With(kComMarker, 0, 50));
    seen.clear();
    EXPECT_EQ(_DllAvScanDirectory(h, "C:\\S\\"), AV_STATUS_STOPPED);
    EXPECT_EQ(Files().size(), 1u);
}

TEST_F(Walks, StepWalkOfAnEmptyDirectory) {
    // A drive's empty root yields no entries at all (other directories list
    // "." and "..").
    std::filesystem::create_directories(Host("E"));
    PortSetNativeDrive('E', Host("E").c_str(), AV_DRIVE_FIXED);
    char buf[512] = "E:\\";
    ASSERT_EQ(_DllAvScanDirectoryFirst(h, buf), 0);
    EXPECT_EQ(_DllAvScanDirectoryNext(h, buf), 0);  // opens it
    EXPECT_EQ(_DllAvScanDirectoryNext(h, buf), 0);  // notes its end
    EXPECT_EQ(_DllAvScanDirectoryNext(h, buf), AV_WALK_DONE);
    EXPECT_EQ(Codes(AvNotifyScanDirectory).size(), 1u);
    EXPECT_TRUE(Codes(AvNotifyScanFile).empty());
    PortSetNativeDrive('E', nullptr, 0);
}

TEST_F(Walks, StepWalkMatchesTheOneCallWalk) {
    Write("M\\A.COM", "a");
    Write("M\\X\\B.COM", "b");
    Write("M\\X\\Y\\C.COM", "c");
    Write("M\\Z\\D.COM", "d");
    EXPECT_EQ(_DllAvScanDirectory(h, "C:\\M\\"), 0);
    const std::vector<std::string> oneCall = Files();
    const size_t oneCallDirs = Dirs().size();
    seen.clear();
    EXPECT_EQ(StepAll("C:\\M\\"), AV_WALK_DONE);
    EXPECT_EQ(Files(), oneCall);
    // The step walk announces each directory once; the one-call walk
    // announces a parent again after each subdirectory.
    EXPECT_EQ(Dirs().size(), 4u);
    EXPECT_GT(oneCallDirs, 4u);
}

TEST_F(Walks, FilesVanishingDuringTheWalk) {
    Write("V\\A.COM", "a");
    Write("V\\B.COM", "b");
    answer = [this](AvU16 code) {
        if (code == AvNotifyScanFile) std::filesystem::remove(Host("V\\B.COM"));
        return AvUPtr(0);
    };
    EXPECT_EQ(_DllAvScanDirectory(h, "C:\\V\\"), 0);
    EXPECT_EQ(Files().size(), 2u);
    EXPECT_EQ(Total(kTotFiles), 1u);  // the vanished one could not be opened
    EXPECT_EQ(Total(kTotFilesErrors), 1u);  // and is reported
    EXPECT_EQ(Errors(), std::vector<std::string>{"C:\\V\\B.COM"});
}

// Every kind of object the walk reaches but cannot scan is reported once,
// as a scan error (code 18 with 0x4010, counted in total 19), and the walk
// goes on: announced files = scanned + those that could not be opened.
TEST_F(Walks, ObjectsThatCannotBeScannedAreReportedAndTheWalkGoesOn) {
    const std::string tooLong(200, 'n');
    struct Row {
        const char* what;
        std::function<void()> make;     // sets up C:\U\ (A.COM and Z.COM are always there)
        std::string start;              // where the walk starts
        std::vector<std::string> errors;
        size_t failedFiles;             // announced files that could not be opened
        bool stepOnly;                  // only the step walk's 512-byte buffer is too small
    };
    AvFileHandle locked = AV_NO_FILE;
    const std::vector<Row> rows = {
        {"locked by another handle", [&] {
             Write("U\\LOCKED.COM", "locked");
             locked = PortOpenExclusive("C:\\U\\LOCKED.COM");
             ASSERT_NE(locked, AV_NO_FILE);
         }, "C:\\U\\", {"C:\\U\\LOCKED.COM"}, 1, false},
        {"no read permission", [&] {
             Write("U\\NOREAD.COM", "secret");
             std::filesystem::permissions(Host("U\\NOREAD.COM"), std::filesystem::perms::none);
         }, "C:\\U\\", {"C:\\U\\NOREAD.COM"}, 1, false},
        {"directory without read permission", [&] {
             Write("U\\SHUT\\IN.COM", "inside");
             std::filesystem::permissions(Host("U\\SHUT"), std::filesystem::perms::none);
         }, "C:\\U\\", {"C:\\U\\SHUT"}, 0, false},
        {"vanished after the listing", [&] {
             Write("U\\GONE.COM", "going");
             answer = [this](AvU16 code) {
                 if (code == AvNotifyScanFile) std::filesystem::remove(Host("U\\GONE.COM"));
                 return AvUPtr(0);
             };
         }, "C:\\U\\", {"C:\\U\\GONE.COM"}, 1, false},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(Host("U\\PIPE").c_str(), 0666), 0); },
         "C:\\U\\", {"C:\\U\\PIPE"}, 1, false},
        {"too deep", [&] {
             std::string rel = "U";
             for (int i = 1; i <= 15; ++i) rel += "\\D" + std::to_string(i);
             Write(rel + "\\F.COM", "deep");
         }, "C:\\U\\", {"C:\\U\\D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8\\D9\\D10\\D11\\D12\\D13\\D14\\D15"}, 0, false},
        {"missing start directory", [] {}, "C:\\U\\MISSING\\", {"C:\\U\\MISSING"}, 0, false},
        {"missing drive", [] {}, "Q:\\", {"Q:"}, 0, false},
        {"path longer than the path buffer", [&] {
             Write("U\\" + tooLong + "\\" + tooLong + "\\" + std::string(120, 'f') + ".COM", "far");
         }, "C:\\U\\", {"C:\\U\\" + tooLong + "\\" + tooLong + "\\" + std::string(120, 'f') + ".COM"}, 0, true},
    };
    for (const Row& row : rows) {
        for (bool step : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (step ? ", step walk" : ", one-call walk"));
            std::filesystem::remove_all(Host("U"));
            Write("U\\A.COM", "first");
            Write("U\\Z.COM", With(kAnyMarker, 0, 64));
            answer = nullptr;
            row.make();
            const AvU16 r = Walk(row.start, step);
            if (locked != AV_NO_FILE) PortCloseFile(locked);
            locked = AV_NO_FILE;
            if (std::filesystem::exists(Host("U\\SHUT")))
                std::filesystem::permissions(Host("U\\SHUT"), std::filesystem::perms::owner_all);
            EXPECT_EQ(r, step ? AV_WALK_DONE : 0);
            const bool reported = step || !row.stepOnly;
            EXPECT_EQ(Errors(), reported ? row.errors : std::vector<std::string>{});
            EXPECT_EQ(Total(kTotFilesErrors), reported ? row.errors.size() : 0u);
            EXPECT_EQ(Files().size(), Total(kTotFiles) + row.failedFiles);
            if (row.start == "C:\\U\\") {
                // The walk went on: Z.COM, after the object, was scanned.
                const std::vector<std::string> files = Files();
                EXPECT_EQ(std::count(files.begin(), files.end(), "C:\\U\\Z.COM"), 1);
                EXPECT_EQ(Total(kTotFilesInfected), 1u);
            } else {
                EXPECT_EQ(Total(kTotDirectories), 0u);  // nothing was listed
            }
        }
    }
}

// A start directory given without its trailing backslash is that directory.
TEST_F(Walks, StartWithoutTrailingBackslash) {
    Write("B\\A.COM", "a");
    Write("B\\SUB\\C.COM", "c");
    for (bool step : {false, true}) {
        EXPECT_EQ(Walk("C:\\B", step), step ? AV_WALK_DONE : 0);
        std::vector<std::string> files = Files();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"C:\\B\\A.COM", "C:\\B\\SUB\\C.COM"})) << step;
    }
    EXPECT_EQ(_DllAvScanDirectory(h, ""), AV_ERR_BAD_ARGUMENT);
}

// Without signature data nothing can be found: every object a scan or walk
// reaches is reported as one that could not be scanned, never as clean.
TEST_F(Walks, WithoutSignatureDataNothingIsReportedClean) {
    Write("N\\A.COM", "a");
    Write("N\\B.COM", With(kAnyMarker, 0, 64));
    AvBuffer* bare = nullptr;
    ASSERT_EQ(_DllAvInitialize(&bare), 0);
    _DllAvDllSetWindowHandle(bare, reinterpret_cast<AvWindow>(&window), "C:\\");
    AvU16 words[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255};
    ASSERT_EQ(_DllAvSetFlags(bare, words, 17), 0);
    AvBuffer* dup = nullptr;
    ASSERT_EQ(_DllAvDupAvBuffer(&dup, bare), 0);  // made before any data was loaded
    seen.clear();
    EXPECT_EQ(_DllAvScanFile(bare, "C:\\N\\A.COM", AV_NO_FILE), AV_STATUS_SCAN_ERROR);
    EXPECT_EQ(_DllAvScanDirectory(dup, "C:\\N\\"), 0);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"C:\\N\\A.COM", "C:\\N\\A.COM", "C:\\N\\B.COM"}));
    EXPECT_EQ(_DllAvGetTotals(dup, kTotFilesErrors), 2u);
    EXPECT_EQ(_DllAvGetTotals(dup, kTotFilesClean), 0u);
    _DllAvFreeDupAvBuffer(dup);
    _DllAvTerminate(bare);
}

TEST_F(Walks, WithoutWalkBuffers) {
    _DllAvUnloadData(h);
    char buf[512] = "C:\\";
    EXPECT_EQ(_DllAvScanDirectory(h, "C:\\"), 0xFFFF);
    EXPECT_EQ(_DllAvScanDirectoryFirst(h, buf), 0xFFFF);
    EXPECT_EQ(_DllAvScanDirectoryNext(h, buf), 0xFFFF);
}

TEST_F(Walks, LongNamesStayInsideThePathBuffer) {
    const std::string longName(250, 'n');
    Write("L\\" + longName + "\\" + longName + "\\F.COM", "f");
    Write("L\\A.COM", "a");
    char buf[512 + 16];
    std::memset(buf, 0x7E, sizeof buf);
    std::strcpy(buf, "C:\\L\\");
    ASSERT_EQ(_DllAvScanDirectoryFirst(h, buf), 0);
    AvU16 r;
    while ((r = _DllAvScanDirectoryNext(h, buf)) == 0) {
    }
    EXPECT_EQ(r, AV_WALK_DONE);
    for (size_t i = 512; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0x7E);  // nothing written past 512
    EXPECT_EQ(Files().size(), 1u);                                       // F.COM's path does not fit
    // ... and is reported as an object that cannot be scanned.
    EXPECT_EQ(Errors(), std::vector<std::string>{"C:\\L\\" + longName + "\\" + longName + "\\F.COM"});
    EXPECT_EQ(Total(kTotFilesErrors), 1u);
}

TEST_F(Walks, EveryReportNamesItsFile) {
    SetWords({{11, 0}});  // infected files are left; codes 12 and 18 both go out
    for (const ReportPathRow& row : kReportPathRows) {
        const std::string dir = LongDirectory("C:\\P\\", row.directory);
        ASSERT_EQ(dir.size(), row.directory);
        const std::string name = std::string(row.name - 4, 'n') + ".COM";
        const std::string full = dir + name;
        std::filesystem::remove_all(Host("P"));
        Write(full.substr(3), With(kComMarker, 0, 64));
        for (bool walk : {true, false}) {
            SCOPED_TRACE(std::to_string(row.directory) + " + " + std::to_string(row.name) +
                         (walk ? ", one-call walk" : ", one file"));
            seen.clear();
            _DllAvResetTotals(h);  // forgets the directory parts reported last
            if (walk) {
                EXPECT_EQ(_DllAvScanDirectory(h, "C:\\P\\"), 0);
            } else {
                EXPECT_EQ(Scan(full) & 0x4007, 2);  // infected, no repair data
                // The file's own directory is announced, shortened as the
                // reports shorten it.
                const std::vector<Seen> dirs = Codes(AvNotifyScanDirectory);
                ASSERT_EQ(dirs.size(), 1u);
                EXPECT_LE(dirs[0].object.size(), 254u);
                const std::string last = dir.substr(dir.rfind('\\', dir.size() - 2));
                EXPECT_EQ(dirs[0].object.substr(dirs[0].object.size() - std::min(last.size(), dirs[0].object.size())),
                          last);
            }
            EXPECT_EQ(Total(kTotFilesInfected), 1u);
            for (AvU16 code : {AvNotifyScanFile, AvNotifyVirusFound, AvNotifyObjectScanned, AvNotifyObjectResult}) {
                const std::vector<Seen> reports = Codes(code);
                ASSERT_EQ(reports.size(), 1u) << "code " << code;
                SCOPED_TRACE("code " + std::to_string(code));
                ExpectReportNamesFile(code, reports[0].path, reports[0].object, full, name);
            }
        }
    }
}

// A shortened path names no file, even where a directory is literally
// called as the mark is: the port refuses it.
TEST_F(Walks, AShortenedPathNamesNoFile) {
    const std::string dir = "C:\\Q\\" + std::string(200, 'a') + "\\" + std::string(200, 'b') + "\\" +
                            std::string(200, 'c') + "\\";
    Write(dir.substr(3) + "X.COM", With(kComMarker, 0, 64));
    seen.clear();
    EXPECT_EQ(Scan(dir + "X.COM") & 0x4007, 2);
    const std::string shortened = Codes(AvNotifyScanFile).at(0).object;
    ASSERT_NE(shortened.find(kShortenedPathMark), std::string::npos);
    Write(shortened.substr(3), With(kComMarker, 0, 64));  // "<...>" is a name natively
    ASSERT_TRUE(std::filesystem::exists(Host(shortened.substr(3))));
    EXPECT_EQ(PortFileExists(shortened.c_str()), 0);
    EXPECT_EQ(PortOpenFileRead(shortened.c_str()), AV_NO_FILE);
    EXPECT_NE(PortDeleteFile(shortened.c_str()), 0);
    EXPECT_EQ(Scan(shortened), AV_STATUS_OPEN_ERROR);
    EXPECT_TRUE(std::filesystem::exists(Host(shortened.substr(3))));
}

// A directory that shows another one already on the walk's path (here a
// bind mount of the tree inside itself, as a link that the system follows
// would) is not walked again: every file is scanned once, by both walks.
// The mount is made in a child process with mount and user namespaces of
// its own; the child walks and hands back what it saw.
TEST_F(Walks, ADirectoryAlreadyOnThePathIsNotWalkedAgain) {
    Write("T\\F.COM", With(kComMarker, 0, 64));
    Write("T\\A\\G.COM", "clean");
    std::filesystem::create_directories(Host("T\\A\\LOOP"));
    SetWords({{11, 0}});
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        auto say = [&](const std::string& line) {
            const std::string l = line + "\n";
            (void)!::write(out[1], l.data(), l.size());
        };
        if (::unshare(CLONE_NEWNS) != 0) {
            const uid_t uid = ::getuid();
            const gid_t gid = ::getgid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                say("skip: no mount namespace here (" + std::string(std::strerror(errno)) + ")");
                ::_exit(0);
            }
            auto put = [](const char* file, const std::string& text) {
                const int fd = ::open(file, O_WRONLY);
                const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
                if (fd >= 0) ::close(fd);
                return ok;
            };
            put("/proc/self/setgroups", "deny");
            put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(Host("T").c_str(), Host("T\\A\\LOOP").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            say("skip: cannot bind-mount here (" + std::string(std::strerror(errno)) + ")");
            ::_exit(0);
        }
        for (bool step : {false, true}) {
            const AvU16 r = Walk("C:\\T\\", step);
            say(std::string(step ? "step " : "one-call ") + std::to_string(r) + " " +
                std::to_string(Total(kTotFiles)) + " " + std::to_string(Total(kTotDirectories)));
            for (const std::string& f : Files()) say("4 " + f);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    if (text.rfind("skip:", 0) == 0) GTEST_SKIP() << text;
    const std::string files = "4 C:\\T\\A\\G.COM\n4 C:\\T\\F.COM\n";
    std::string expected = "one-call 0 2 2\n" + files + "step 256 2 2\n" + files;
    // Directory order is the listing's; the files of each walk are compared
    // as a sorted list.
    auto sortWalks = [](const std::string& t) {
        std::vector<std::string> lines, sorted;
        std::stringstream in(t);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        std::vector<std::string> group;
        auto flush = [&] {
            std::sort(group.begin(), group.end());
            sorted.insert(sorted.end(), group.begin(), group.end());
            group.clear();
        };
        for (const std::string& l : lines) {
            if (l.rfind("4 ", 0) == 0) {
                group.push_back(l);
            } else {
                flush();
                sorted.push_back(l);
            }
        }
        flush();
        return sorted;
    };
    EXPECT_EQ(sortWalks(text), sortWalks(expected));
}

TEST_F(Walks, SlackCleaningReportsAnInitializationErrorPerFile) {
    Write("K\\A.COM", "aaaa");
    Write("K\\B.COM", "bbbb");
    char dir[512] = "C:\\K\\";
    EXPECT_EQ(_DllAvCleanDirectoryExcess(h, dir), 0);
    auto errors = Codes(AvNotifyCleanError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].value, 0x1000u);
    EXPECT_EQ(Codes(AvNotifyCleanDirectory).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyCleanFile).size(), 2u);
    EXPECT_EQ(Read("K\\A.COM"), "aaaa");  // never changed
    // Stop after the first file.
    seen.clear();
    answer = [](AvU16 code) { return code == AvNotifyCleanError ? AvUPtr(0x8000) : AvUPtr(0); };
    std::strcpy(dir, "C:\\K\\");
    _DllAvCleanDirectoryExcess(h, dir);
    EXPECT_EQ(Codes(AvNotifyCleanError).size(), 1u);
    // One file outside a walk.
    answer = nullptr;
    EXPECT_EQ(_DllAvCleanFileExcess(h, "C:\\K\\A.COM", AV_NO_FILE), AV_CLEAN_FAILED);
    seen.clear();
    EXPECT_EQ(_DllAvCleanFileExcess(h, "C:\\K\\MISSING", AV_NO_FILE), AV_CLEAN_FAILED);
    EXPECT_EQ(Codes(AvNotifyCleanError)[0].value, 0x4000u);
}

// A host name holding a backslash ("e\f.com" beside the folder "e" that
// holds "f.com") is never joined into a path as it stands, where it would
// name the other file: it is reported once as an object that cannot be
// scanned, under a '?' name, and never acted on, while "e\f.com" the
// folder's file is scanned once. On ext4 (the scratch tree) and tmpfs.
TEST_F(Walks, AListedNameHoldingABackslashIsNeverScannedAsAnotherEntry) {
    std::vector<std::pair<std::string, std::string>> roots = {{"ext4 scratch tree", dir.path}};
    char shm[] = "/dev/shm/avwalkXXXXXX";
    const bool tmpfs = std::filesystem::is_directory("/dev/shm") && mkdtemp(shm) != nullptr;
    if (tmpfs) roots.push_back({"tmpfs", shm});
    const std::string clean = "\xB4\x4C\xCD\x21" + std::string(100, '\x90');
    const std::string infected = With(kComMarker, 0, 100);
    SetWords({{11, 2}, {16, 2}});  // delete what is infected
    for (const auto& root : roots) {
        PortSetNativeDrive('T', root.second.c_str(), AV_DRIVE_FIXED);
        for (const bool step : {false, true}) {
            SCOPED_TRACE(root.first + (step ? ", step walk" : ", one-call walk"));
            const std::filesystem::path base = std::filesystem::path(root.second) / "S9";
            std::filesystem::remove_all(base);
            std::filesystem::create_directories(base / "e");
            std::ofstream(base / "e" / "f.com", std::ios::binary) << clean;
            std::ofstream(base / "e\\f.com", std::ios::binary) << infected;
            EXPECT_EQ(Walk("T:\\S9\\", step), step ? AV_WALK_DONE : 0);
            const std::vector<std::string> files = Files();
            EXPECT_EQ(std::count(files.begin(), files.end(), "T:\\S9\\e\\f.com"), 1);
            EXPECT_EQ(Errors(), (std::vector<std::string>{"T:\\S9\\e?f.com"}));
            EXPECT_TRUE(Codes(AvNotifyVirusFound).empty());
            EXPECT_EQ(Total(kTotFiles), 1u);
            EXPECT_EQ(Total(kTotFilesInfected), 0u);
            // Neither file was touched.
            std::ifstream a(base / "e" / "f.com", std::ios::binary), b(base / "e\\f.com", std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), clean);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), infected);
        }
        PortSetNativeDrive('T', nullptr, 0);
    }
    if (tmpfs) std::filesystem::remove_all(shm);
}

}  // namespace
}  // namespace av::test
