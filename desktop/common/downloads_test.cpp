// Native tests of installing downloaded files: the order, the trial load of
// the data in its own directory, refusals, interrupted trials, and the trial
// through the real (linked) engine with our signature data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "downloads.h"
#include "file_system_host.h"
#include "port.h"
#include "sigcompile.h"

namespace av {
namespace {

// Accepts programs whose contents start with "SIGNED".
class FakeVerifier : public ProgramVerifier {
public:
    explicit FakeVerifier(HostFileSystem& fs) : fs_(fs) {}
    bool Verify(const char* path) const override {
        std::string data;
        return fs_.Read(path, data, 1 << 20) && data.compare(0, 6, "SIGNED") == 0;
    }

private:
    HostFileSystem& fs_;
};

// Gives the verdict its table names for the copy's contents, and records
// what it saw: the directory, the copy, the engine installed at that moment.
class FakeChecker : public DataFileChecker {
public:
    explicit FakeChecker(HostFileSystem& fs) : fs_(fs) {}
    DataTrial TrialLoad(const char* directory) override {
        ++calls;
        seenDirectory = directory;
        fs_.Read((std::string(directory) + "VIRSIG.DAT").c_str(), seenCopy, 1 << 20);
        fs_.Read("C:\\AV\\SCANENG.DLL", engineAtTrial, 1 << 20);
        if (seenCopy.compare(0, 4, "GOOD") == 0) return DataTrial::kAccepted;
        if (seenCopy.compare(0, 4, "WAIT") == 0) return DataTrial::kUnknown;
        return DataTrial::kRefused;
    }
    int calls = 0;
    std::string seenDirectory, seenCopy, engineAtTrial;

private:
    HostFileSystem& fs_;
};

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/av_downloads_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs_.SetDrive('C', root_);
        ASSERT_TRUE(fs_.MakeDirectory("C:\\AV"));
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    void Put(const char* dosPath, const std::string& data) {
        ASSERT_TRUE(fs_.Write(dosPath, data.data(), data.size())) << dosPath;
    }
    std::string Get(const char* dosPath) {
        std::string data;
        return fs_.Read(dosPath, data, 1 << 24) ? data : std::string("<missing>");
    }
    bool Exists(const char* dosPath) {
        FileInfo info;
        return fs_.Stat(dosPath, info);
    }

    std::string root_;
    HostFileSystem fs_;
};

using DataDownloads = InstallTest;

// The data is tried after the libraries are in place, in a directory of its
// own that is gone afterwards; the verdict decides what happens to it.
TEST_F(DataDownloads, TrialLoadDecidesAfterTheLibraries) {
    struct Case {
        const char* download;
        DownloadSet set;
        int installed;
        bool refused;
        const char* data;      // VIRSIG.DAT afterwards
        bool downloadStays;    // VIRSIG._DW afterwards
    } cases[] = {
        {"GOOD new data", DownloadSet::kDesktop, 3, false, "GOOD new data", false},
        {"GOOD new data", DownloadSet::kMonitor, 2, false, "GOOD new data", false},
        {"garbage", DownloadSet::kDesktop, 2, true, "old data", false},
        {"garbage", DownloadSet::kMonitor, 1, true, "old data", false},
        {"WAIT no engine to try with", DownloadSet::kDesktop, 2, false, "old data", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.download) + (c.set == DownloadSet::kMonitor ? " (monitor)" : " (desktop)"));
        Put("C:\\AV\\VIRSIG.DAT", "old data");
        Put("C:\\AV\\VIRSIG._DW", c.download);
        Put("C:\\AV\\SCANENG.DLL", "old engine");
        Put("C:\\AV\\SCANENG._DW", "SIGNED new engine");
        Put("C:\\AV\\DOSSCAN.DLL", "old dos");
        Put("C:\\AV\\DOSSCAN._DW", "SIGNED new dos");
        FakeVerifier verifier(fs_);
        FakeChecker checker(fs_);
        const DownloadReport r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", c.set);
        EXPECT_EQ(r.installed, c.installed);
        EXPECT_EQ(r.dataRefused, c.refused);
        EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), c.data);
        EXPECT_EQ(Exists("C:\\AV\\VIRSIG._DW"), c.downloadStays);
        EXPECT_EQ(checker.calls, 1);
        EXPECT_EQ(checker.seenDirectory, "C:\\AV\\VIRSIG.TRY\\");
        EXPECT_EQ(checker.seenCopy, c.download);
        EXPECT_EQ(checker.engineAtTrial, "SIGNED new engine");  // the engine that will run
        EXPECT_FALSE(Exists("C:\\AV\\VIRSIG.TRY"));
        EXPECT_EQ(Get("C:\\AV\\DOSSCAN.DLL"), c.set == DownloadSet::kDesktop ? "SIGNED new dos" : "old dos");
        fs_.Remove("C:\\AV\\VIRSIG._DW");
        fs_.Remove("C:\\AV\\DOSSCAN._DW");
    }
}

TEST_F(DataDownloads, NoDataDownloadMeansNoTrial) {
    Put("C:\\AV\\VIRSIG.DAT", "old data");
    FakeVerifier verifier(fs_);
    FakeChecker checker(fs_);
    const DownloadReport r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kDesktop);
    EXPECT_EQ(r.installed, 0);
    EXPECT_FALSE(r.dataRefused);
    EXPECT_EQ(checker.calls, 0);
    EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "old data");
}

// A start that ended inside the trial (the engine went down on the file)
// left the trial directory: the same file is refused without another trial;
// a newer download is tried as usual.
TEST_F(DataDownloads, InterruptedTrialRefusesTheSameFileOnly) {
    Put("C:\\AV\\VIRSIG.DAT", "old data");
    Put("C:\\AV\\VIRSIG._DW", "GOOD but it brought the engine down");
    ASSERT_TRUE(fs_.MakeDirectory("C:\\AV\\VIRSIG.TRY"));
    ASSERT_TRUE(fs_.Copy("C:\\AV\\VIRSIG._DW", "C:\\AV\\VIRSIG.TRY\\VIRSIG.DAT"));
    Put("C:\\AV\\VIRSIG.TRY\\README.TXT", "written by a package");
    FakeVerifier verifier(fs_);
    FakeChecker checker(fs_);
    DownloadReport r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
    EXPECT_TRUE(r.dataRefused);
    EXPECT_EQ(checker.calls, 0);
    EXPECT_FALSE(Exists("C:\\AV\\VIRSIG._DW"));
    EXPECT_FALSE(Exists("C:\\AV\\VIRSIG.TRY"));
    EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "old data");

    ASSERT_TRUE(fs_.MakeDirectory("C:\\AV\\VIRSIG.TRY"));
    Put("C:\\AV\\VIRSIG.TRY\\VIRSIG.DAT", "an older download");
    Put("C:\\AV\\VIRSIG._DW", "GOOD newer download");
    r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
    EXPECT_FALSE(r.dataRefused);
    EXPECT_EQ(checker.calls, 1);
    EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "GOOD newer download");
    EXPECT_FALSE(Exists("C:\\AV\\VIRSIG.TRY"));
}

// An installed data file in use: the accepted download waits for the next
// start, the installed file stays.
TEST_F(DataDownloads, BusyTargetKeepsBoth) {
    Put("C:\\AV\\VIRSIG.DAT", "old data");
    Put("C:\\AV\\VIRSIG._DW", "GOOD new data");
    fs_.busyTargets.push_back("C:\\AV\\VIRSIG.DAT");
    FakeVerifier verifier(fs_);
    FakeChecker checker(fs_);
    const DownloadReport r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kDesktop);
    EXPECT_EQ(r.installed, 0);
    EXPECT_FALSE(r.dataRefused);
    EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "old data");
    EXPECT_EQ(Get("C:\\AV\\VIRSIG._DW"), "GOOD new data");
}

std::string ReadHostFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Unbind(EngineBinding&) {}

// The trial through the engine itself, with our compiled signature data:
// damaged and foreign files are refused with the checks of a normal load;
// a data file that carries an update package is accepted, and its package
// writes nothing into the program directory during the trial.
TEST_F(DataDownloads, TrialThroughTheEngine) {
    PortSetNativeDrive('C', root_.c_str(), 80);
    const std::string good = ReadHostFile(AV_VIRSIG_DAT);
    ASSERT_GT(good.size(), 1000u);
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x40;
    sigc::PackageEntry readme{"README.TXT", std::vector<uint8_t>(300, 'r'), false};
    sigc::PackageEntry data{"VIRSIG.DAT", std::vector<uint8_t>(good.begin(), good.end()), false};
    const std::vector<uint8_t> package = sigc::MakePackageFile({}, {readme, data});
    struct Case {
        const char* what;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"our data", good, true},
        {"truncated", good.substr(0, good.size() - 700), false},
        {"one bit changed", flipped, false},
        {"empty", "", false},
        {"not data at all", std::string(5000, 'x'), false},
        {"an older file with an update package", std::string(package.begin(), package.end()), true},
    };
    EngineDataChecker checker(BindLinkedEngine, Unbind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("C:\\AV\\VIRSIG.DAT", "old data");
        Put("C:\\AV\\VIRSIG._DW", c.bytes);
        FakeVerifier verifier(fs_);
        const DownloadReport r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
        EXPECT_EQ(r.dataRefused, !c.accepted);
        EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), c.accepted ? c.bytes : "old data");
        EXPECT_FALSE(Exists("C:\\AV\\VIRSIG._DW"));
        EXPECT_FALSE(Exists("C:\\AV\\VIRSIG.TRY"));
        EXPECT_FALSE(Exists("C:\\AV\\README.TXT"));
    }
}

}  // namespace
}  // namespace av
