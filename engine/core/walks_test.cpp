// Directory walks: one call, step by step, and slack cleaning.
#include <gtest/gtest.h>

#include <set>

#include "scantest_util.h"
#include "totals.h"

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
    // One more level ends the walk with 0xFFFF, and nothing after it is scanned.
    Write("T\\Z.COM", "after");
    seen.clear();
    EXPECT_EQ(_DllAvScanDirectory(h, "C:\\T\\"), 0xFFFF);
    for (const std::string& f : Files()) EXPECT_EQ(f.find("Z.COM"), std::string::npos);
    seen.clear();
    char buf[512] = "C:\\T\\";
    ASSERT_EQ(_DllAvScanDirectoryFirst(h, buf), 0);
    AvU16 r;
    while ((r = _DllAvScanDirectoryNext(h, buf)) == 0) {
    }
    EXPECT_EQ(r, 0xFFFF);
    EXPECT_EQ(_DllAvScanDirectoryNext(h, buf), AV_WALK_DONE);  // the walk is over
    // A smaller limit from the option words applies at once.
    SetWords({{8, 3}});
    seen.clear();
    EXPECT_EQ(_DllAvScanDirectory(h, "C:\\T\\D1\\"), 0xFFFF);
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

}  // namespace
}  // namespace av::test
