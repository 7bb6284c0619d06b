// Native tests of the private INI functions, the server update and the
// downloaded-file installation (with the data's trial load, also through
// the linked engine and our signature data), on a temporary tree mapped to
// drive C:.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <iterator>

#include "downloads.h"
#include "placing.h"
#include "file_system_host.h"
#include "port.h"
#include "private_ini.h"
#include "server_update.h"
#include "sigcompile.h"
#include "testdata/accepting_checker.h"

namespace av {
namespace {

// Accepts files whose contents start with "SIGNED".
class FakeVerifier : public ProgramVerifier {
public:
    explicit FakeVerifier(HostFileSystem& fs) : fs_(fs) {}
    bool Verify(const char* path) const override {
        ++calls;
        std::string data;
        return fs_.Read(path, data, 1 << 20) && data.compare(0, 6, "SIGNED") == 0;
    }
    mutable int calls = 0;

private:
    HostFileSystem& fs_;
};

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/av_common_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs_.SetDrive('C', root_);
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    void Put(const char* dosPath, const std::string& data) {
        ASSERT_TRUE(fs_.Write(dosPath, data.data(), data.size())) << dosPath;
    }
    std::string Get(const char* dosPath) {
        std::string data;
        return fs_.Read(dosPath, data, 1 << 20) ? data : std::string("<missing>");
    }
    bool Exists(const char* dosPath) {
        FileInfo info;
        return fs_.Stat(dosPath, info);
    }
    void Mkdir(const char* dosPath) { ASSERT_TRUE(fs_.MakeDirectory(dosPath)) << dosPath; }
    // Sets the last-write time in seconds since 1970.
    void SetTime(const char* dosPath, time_t seconds) {
        struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimes(fs_.HostPath(dosPath).c_str(), tv), 0) << dosPath;
    }

    std::string root_;
    HostFileSystem fs_;
};

using PrivateIni = TreeTest;

TEST_F(PrivateIni, ReadsRawValuesInTheirSection) {
    Put("C:\\AV.INI",
        "[Update]\r\n"
        "Method = server \r\n"
        "Source Dir = C:\\SRV\r\n"
        "DestinationDir=\r\n"
        "[Server]\r\n"
        "Path=\\\\SRV\\AV\r\n"
        "  [ update ] \r\n"
        "Late=1\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;  // null: missing (the default stays)
    } cases[] = {
        {"Update", "SourceDir", " C:\\SRV"},
        {"update", "METHOD", " server "},
        {"Update", "DestinationDir", nullptr},  // empty counts as missing
        {"Server", "Path", "\\\\SRV\\AV"},
        {"Update", "Path", nullptr},            // the search ends at [Server]
        {"Update", "Late", nullptr},            // only the first section counts
        {"Nowhere", "Path", nullptr},
    };
    for (const Case& c : cases) {
        char value[64];
        size_t n = ReadIniValue(fs_, c.section, c.key, "dflt", value, sizeof value, "C:\\AV.INI");
        EXPECT_STREQ(value, c.value ? c.value : "dflt") << c.section << "/" << c.key;
        EXPECT_EQ(n, c.value ? std::strlen(c.value) : 0u) << c.key;
    }
    char value[8];
    EXPECT_EQ(ReadIniValue(fs_, "Server", "Path", "", value, sizeof value, "C:\\AV.INI"), 7u);
    EXPECT_STREQ(value, "\\\\SRV\\A");  // cut to the buffer
    EXPECT_EQ(ReadIniValue(fs_, "Server", "Path", "d", value, sizeof value, "C:\\NONE.INI"), 0u);
    EXPECT_STREQ(value, "d");

    // A line longer than 511 characters is read as pieces of 511.
    Put("C:\\LONG.INI", "[S]\nKey=" + std::string(600, 'v') + "\n");
    char big[1024];
    EXPECT_EQ(ReadIniValue(fs_, "S", "Key", "", big, sizeof big, "C:\\LONG.INI"), 511u - 4);
}

TEST_F(PrivateIni, WritesValuesThroughATemporaryFile) {
    struct Case {
        const char* what;
        const char* before;  // null: no file
        const char* section;
        const char* key;
        const char* after;
    } cases[] = {
        {"new file", nullptr, "Update", "Method", "[Update]\r\nMethod=Server\r\n"},
        {"new section", "[Other]\r\nA=1\r\n", "Update", "Method",
         "[Other]\r\nA=1\r\n\r\n[Update]\r\nMethod=Server\r\n\r\n"},
        {"key replaced", "[Update]\r\nSourceDir=X\r\nMethod=Old\r\n\r\nZ=1\r\n[Server]\r\nPath=P\r\n",
         "Update", "Method",
         "[Update]\r\nSourceDir=X\r\nMethod=Server\r\n\r\nZ=1\r\n[Server]\r\nPath=P\r\n"},
        {"key added before the next section", "; top\n[update]\n\nSourceDir=X\n\n[Server]\nPath=P\n",
         "Update", "Method",
         "; top\r\n[Update]\r\nSourceDir=X\r\nMethod=Server\r\n\r\n[Server]\r\nPath=P\r\n"},
        // The last line had no line end: it gets one rather than running on
        // into the new key.
        {"key added after a last line without its end", "[Update]\r\nSourceDir=X", "Update", "Method",
         "[Update]\r\nSourceDir=X\r\nMethod=Server\r\n\r\n"},
        {"section added after a last line without its end", "[Other]\r\nA=1", "Update", "Method",
         "[Other]\r\nA=1\r\n\r\n[Update]\r\nMethod=Server\r\n\r\n"},
    };
    for (const Case& c : cases) {
        fs_.Remove("C:\\AV.INI");
        if (c.before) Put("C:\\AV.INI", c.before);
        EXPECT_EQ(WriteIniValue(fs_, c.section, c.key, "Server", "C:\\AV.INI"), 1) << c.what;
        EXPECT_EQ(Get("C:\\AV.INI"), c.after) << c.what;
        EXPECT_FALSE(Exists("C:\\$INI$.&$&")) << c.what;
    }
    // A rewrite that cannot replace the file leaves it as it was.
    Put("C:\\AV.INI", "[Update]\r\nMethod=Old\r\n");
    fs_.busyTargets.push_back("C:\\AV.INI");
    EXPECT_EQ(WriteIniValue(fs_, "Update", "Method", "Server", "C:\\AV.INI"), 0);
    EXPECT_EQ(Get("C:\\AV.INI"), "[Update]\r\nMethod=Old\r\n");
    EXPECT_FALSE(Exists("C:\\$INI$.&$&"));
    EXPECT_EQ(IniTempPath("AV.INI"), "$INI$.&$&");
    EXPECT_EQ(IniTempPath("C:\\DIR\\AV.INI"), "C:\\DIR\\$INI$.&$&");
}

TEST_F(PrivateIni, AddLineOnceIsIdempotent) {
    EXPECT_EQ(AddLineOnce(fs_, "C:\\Autoexec.Bat", "CALL C:\\AV\\ZORVUPD.BAT\n"), 1);
    EXPECT_EQ(Get("C:\\Autoexec.Bat"), "CALL C:\\AV\\ZORVUPD.BAT\r\n");

    Put("C:\\Autoexec.Bat", "@ECHO OFF\r\nPATH C:\\DOS");
    EXPECT_EQ(AddLineOnce(fs_, "C:\\Autoexec.Bat", "CALL C:\\AV\\ZORVUPD.BAT\n"), 1);
    EXPECT_EQ(Get("C:\\Autoexec.Bat"), "CALL C:\\AV\\ZORVUPD.BAT\r\n@ECHO OFF\r\nPATH C:\\DOS\r\n");
    // Blanks and case do not make a second line; the file is not rewritten.
    fs_.busyTargets.push_back("C:\\Autoexec.Bat");
    EXPECT_EQ(AddLineOnce(fs_, "C:\\Autoexec.Bat", "call  c:\\av\\zorvupd.bat\n"), 1);
    EXPECT_EQ(Get("C:\\Autoexec.Bat"), "CALL C:\\AV\\ZORVUPD.BAT\r\n@ECHO OFF\r\nPATH C:\\DOS\r\n");
    // A new line that cannot be put in leaves the file whole.
    EXPECT_EQ(AddLineOnce(fs_, "C:\\Autoexec.Bat", "REM other\n"), 0);
    EXPECT_EQ(Get("C:\\Autoexec.Bat"), "CALL C:\\AV\\ZORVUPD.BAT\r\n@ECHO OFF\r\nPATH C:\\DOS\r\n");
    EXPECT_FALSE(Exists("C:\\$INI$.&$&"));

    char text[] = " a\tb\r\nc ";
    RemoveBlanks(text);
    EXPECT_STREQ(text, "abc");
}

using ServerUpdate = TreeTest;

TEST_F(ServerUpdate, ConfiguredByMethodOrSource) {
    struct Case {
        const char* ini;  // null: no AV.INI
        int result;
        const char* methodAfter;
    } cases[] = {
        {"[Update]\nMethod=server \n", 1, "server "},
        {"[Update]\nMethod=Ser ver\n", 1, "Ser ver"},
        {"[Update]\nMethod=No\nSourceDir=C:\\SRV\n", 0, "No"},
        {"[Update]\nSourceDir=C:\\SRV\n", 1, "Server"},
        {"[Server]\nPath=C:\\SRV\n", 1, "Server"},
        {"[Update]\nMethod=\n", 0, nullptr},
        {"[Other]\nx=1\n", 0, nullptr},
        {nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        fs_.Remove("C:\\AV\\AV.INI");
        fs_.MakeDirectory("C:\\AV");
        if (c.ini) Put("C:\\AV\\AV.INI", c.ini);
        EXPECT_EQ(IsServerUpdateConfigured(fs_, "C:\\AV\\AV.INI"), c.result) << (c.ini ? c.ini : "none");
        char method[32];
        size_t n = ReadIniValue(fs_, "Update", "Method", "", method, sizeof method, "C:\\AV\\AV.INI");
        if (c.methodAfter) {
            EXPECT_STREQ(method, c.methodAfter);
        } else {
            EXPECT_EQ(n, 0u);
        }
    }
    EXPECT_FALSE(Exists("C:\\AV\\AV.INI") && Get("C:\\AV\\AV.INI").empty());
}

TEST_F(ServerUpdate, FirstStartWithServerPathStagesAndWritesTheBatch) {
    Mkdir("C:\\AV");
    Mkdir("C:\\SRV");
    Put("C:\\AV\\AV.INI", "[Server]\r\nPath=C:\\SRV\r\n");
    Put("C:\\SRV\\VIRSIG.DAT", "new data");
    Put("C:\\SRV\\SCANDESK.EXE", "SIGNED new program");
    Put("C:\\SRV\\AV.INI", "[Server]\r\nPath=elsewhere\r\n");
    Put("C:\\AV\\VIRSIG.DAT", "old data");
    SetTime("C:\\SRV\\VIRSIG.DAT", 1000000000);
    SetTime("C:\\AV\\VIRSIG.DAT", 900000000);
    FakeVerifier verifier(fs_);

    ASSERT_EQ(IsServerUpdateConfigured(fs_, "C:\\AV\\AV.INI"), 1);
    EXPECT_EQ(InstallServerUpdate(fs_, verifier, "C:\\AV\\AV.INI"), kServerUpdateStaged);

    char v[64];
    ReadIniValue(fs_, "Update", "Method", "", v, sizeof v, "C:\\AV\\AV.INI");
    EXPECT_STREQ(v, "Server");
    ReadIniValue(fs_, "Update", "SourceDir", "", v, sizeof v, "C:\\AV\\AV.INI");
    EXPECT_STREQ(v, "C:\\SRV");
    ReadIniValue(fs_, "Update", "DestinationDir", "", v, sizeof v, "C:\\AV\\AV.INI");
    EXPECT_STREQ(v, "C:\\AV");

    EXPECT_EQ(Get("C:\\AV\\UPDATE\\VIRSIG.DAT"), "new data");
    EXPECT_EQ(Get("C:\\AV\\UPDATE\\SCANDESK.EXE"), "SIGNED new program");
    EXPECT_FALSE(Exists("C:\\AV\\UPDATE\\AV.INI"));
    EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "old data");  // in place only at the restart
    EXPECT_EQ(Get("C:\\AV\\ZORVUPD.BAT"),
              "COPY C:\\AV\\UPDATE\\*.* C:\\AV\\*.*\r\n"
              "for %%f in (C:\\AV\\UPDATE\\*.*) do del %%f\r\n");
    EXPECT_EQ(Get("C:\\Autoexec.Bat"), "CALL C:\\AV\\ZORVUPD.BAT\r\n");
    ASSERT_EQ(fs_.rebootMoves.size(), 2u);
    EXPECT_EQ(fs_.rebootMoves[0].first, "C:\\AV\\UPDATE\\SCANDESK.EXE");
    EXPECT_EQ(fs_.rebootMoves[0].second, "C:\\AV\\SCANDESK.EXE");
    EXPECT_EQ(fs_.rebootMoves[1].second, "C:\\AV\\VIRSIG.DAT");
    EXPECT_EQ(verifier.calls, 1);  // the program only

    // A second run before the restart: the batch is written again and
    // "C:\Autoexec.Bat" keeps its single CALL line.
    fs_.Remove("C:\\AV\\ZORVUPD.BAT");
    EXPECT_EQ(InstallServerUpdate(fs_, verifier, "C:\\AV\\AV.INI"), kServerUpdateStaged);
    EXPECT_TRUE(Exists("C:\\AV\\ZORVUPD.BAT"));
    EXPECT_EQ(Get("C:\\Autoexec.Bat"), "CALL C:\\AV\\ZORVUPD.BAT\r\n");

    // After the restart (the staged files in place) nothing is staged again.
    ASSERT_TRUE(fs_.Replace("C:\\AV\\UPDATE\\VIRSIG.DAT", "C:\\AV\\VIRSIG.DAT"));
    ASSERT_TRUE(fs_.Replace("C:\\AV\\UPDATE\\SCANDESK.EXE", "C:\\AV\\SCANDESK.EXE"));
    EXPECT_EQ(InstallServerUpdate(fs_, verifier, "C:\\AV\\AV.INI"), kServerUpdateNothing);
    EXPECT_EQ(Get("C:\\AV\\ZORVUPD.BAT"), "");
}

TEST_F(ServerUpdate, StagingDecisions) {
    Mkdir("C:\\AV");
    Mkdir("C:\\SRV");
    Mkdir("C:\\SRV\\SUBDIR");
    const time_t t = 1000000000;
    struct File {
        const char* name;
        const char* source;        // contents in the source
        time_t sourceTime;
        const char* installed;     // null: not installed
        time_t installedTime;
        bool staged;
    } files[] = {
        {"SAME.DAT", "a", t, "a", t, false},
        {"FAT.DAT", "a", t, "a", t + 1, false},       // within FAT's two seconds
        {"FAT2.DAT", "a", t, "a", t - 2, false},
        {"OLDER.DAT", "a", t, "a", t - 3, true},
        {"NEWER.DAT", "a", t, "a", t + 60, true},     // times only have to differ
        {"NEW.DAT", "a", t, nullptr, 0, true},
        {"GOOD.DLL", "SIGNED", t, nullptr, 0, true},
        {"BAD.DLL", "unsigned", t, nullptr, 0, false}, // refused by the check
        {"SCANENG._DW", "tampered", t, nullptr, 0, false},
        {"av.ini", "x", t, nullptr, 0, false},        // never staged
    };
    for (const File& f : files) {
        std::string src = std::string("C:\\SRV\\") + f.name, dst = std::string("C:\\AV\\") + f.name;
        Put(src.c_str(), f.source);
        SetTime(src.c_str(), f.sourceTime);
        if (f.installed) {
            Put(dst.c_str(), f.installed);
            SetTime(dst.c_str(), f.installedTime);
        }
    }
    FakeVerifier verifier(fs_);
    EXPECT_EQ(CopyUpdatedFiles(fs_, verifier, "C:\\SRV", "C:\\AV"), kServerUpdateStaged);
    for (const File& f : files) {
        std::string staged = std::string("C:\\AV\\UPDATE\\") + f.name;
        EXPECT_EQ(Exists(staged.c_str()), f.staged) << f.name;
    }
    EXPECT_FALSE(Exists("C:\\AV\\UPDATE\\SUBDIR"));
    EXPECT_EQ(fs_.rebootMoves.size(), 4u);

    // DOS-based Windows runs the batch only: no reboot moves.
    HostFileSystem dosFs;
    dosFs.SetDrive('C', root_);
    dosFs.ntFamily = false;
    FakeVerifier dosVerifier(dosFs);
    EXPECT_EQ(CopyUpdatedFiles(dosFs, dosVerifier, "C:\\SRV", "C:\\AV"), kServerUpdateStaged);
    EXPECT_TRUE(dosFs.rebootMoves.empty());
}

TEST_F(ServerUpdate, NothingToCopyAndFailures) {
    Mkdir("C:\\AV");
    Mkdir("C:\\SRV");
    FakeVerifier verifier(fs_);
    Put("C:\\AV\\ZORVUPD.BAT", "stale");
    // Empty source: result 2, an empty batch, no Autoexec line.
    EXPECT_EQ(CopyUpdatedFiles(fs_, verifier, "C:\\SRV", "C:\\AV"), kServerUpdateNothing);
    EXPECT_EQ(Get("C:\\AV\\ZORVUPD.BAT"), "");
    EXPECT_FALSE(Exists("C:\\Autoexec.Bat"));
    // Missing source: the same.
    EXPECT_EQ(CopyUpdatedFiles(fs_, verifier, "C:\\NOWHERE", "C:\\AV"), kServerUpdateNothing);

    EXPECT_EQ(CopyUpdatedFiles(fs_, verifier, "", "C:\\AV"), kServerUpdateFailed);
    EXPECT_EQ(CopyUpdatedFiles(fs_, verifier, "C:\\SRV", nullptr), kServerUpdateFailed);
    std::string longSource = "C:\\" + std::string(252, 'S');  // 256 with its backslash
    EXPECT_EQ(CopyUpdatedFiles(fs_, verifier, longSource.c_str(), "C:\\AV"), kServerUpdateNothing);
    longSource += "S";  // 257 with its backslash: leaves only 3 free
    EXPECT_EQ(CopyUpdatedFiles(fs_, verifier, longSource.c_str(), "C:\\AV"), kServerUpdateFailed);

    // "C:\Autoexec.Bat" cannot be rewritten: nothing is staged.
    Put("C:\\SRV\\NEW.DAT", "x");
    Mkdir("C:\\Autoexec.Bat");
    EXPECT_EQ(CopyUpdatedFiles(fs_, verifier, "C:\\SRV", "C:\\AV"), kServerUpdateFailed);
    EXPECT_FALSE(Exists("C:\\AV\\UPDATE\\NEW.DAT"));
}

TEST_F(ServerUpdate, BatchLinesUseTheShortPathOrQuotes) {
    Mkdir("C:\\SRV");
    Put("C:\\SRV\\NEW.DAT", "x");
    FakeVerifier verifier(fs_);

    Mkdir("C:\\Long Dir");
    EXPECT_EQ(CopyUpdatedFiles(fs_, verifier, "C:\\SRV", "C:\\Long Dir"), kServerUpdateStaged);
    EXPECT_EQ(Get("C:\\Long Dir\\ZORVUPD.BAT"),
              "COPY \"C:\\Long Dir\\UPDATE\\*.*\" \"C:\\Long Dir\\*.*\"\r\n"
              "for %%f in (\"C:\\Long Dir\\UPDATE\\*.*\") do del \"%%~f\"\r\n");
    EXPECT_EQ(Get("C:\\Autoexec.Bat"), "CALL \"C:\\Long Dir\\ZORVUPD.BAT\"\r\n");

    fs_.Remove("C:\\Autoexec.Bat");
    fs_.shortNames["C:\\Long Dir"] = "C:\\LONGDI~1";
    EXPECT_EQ(CopyUpdatedFiles(fs_, verifier, "C:\\SRV", "C:\\Long Dir"), kServerUpdateStaged);
    EXPECT_EQ(Get("C:\\Long Dir\\ZORVUPD.BAT"),
              "COPY C:\\LONGDI~1\\UPDATE\\*.* C:\\LONGDI~1\\*.*\r\n"
              "for %%f in (C:\\LONGDI~1\\UPDATE\\*.*) do del %%f\r\n");
    EXPECT_EQ(Get("C:\\Autoexec.Bat"), "CALL C:\\LONGDI~1\\ZORVUPD.BAT\r\n");

    struct Case { const char* path; bool dos83; } paths[] = {
        {"C:\\AV\\", true}, {"C:\\PROGRA~1\\ZORV\\", true}, {"C:\\A.B\\X.EXE", true},
        {"C:\\Long Dir\\", false}, {"C:\\TOOLONGNAME\\", false}, {"C:\\A.LONG\\", false},
        {"C:\\A+B\\", false},
    };
    for (const Case& c : paths) EXPECT_EQ(IsDos83Path(c.path), c.dos83) << c.path;
}

using Downloads = TreeTest;

TEST_F(Downloads, InstallsReplacingAtomically) {
    Mkdir("C:\\AV");
    FakeVerifier verifier(fs_);
    // No "._DW" files: nothing happens.
    Put("C:\\AV\\SCANENG.DLL", "old engine");
    EXPECT_EQ(InstallAccepting(fs_, verifier, "C:\\AV\\"), 0);
    EXPECT_EQ(Get("C:\\AV\\SCANENG.DLL"), "old engine");

    // Data with no installed file; a good engine; a refused DOS library.
    Put("C:\\AV\\VIRSIG._DW", "new data");
    Put("C:\\AV\\SCANENG._DW", "SIGNED engine");
    Put("C:\\AV\\DOSSCAN._DW", "tampered");
    Put("C:\\AV\\DOSSCAN.DLL", "old dos");
    EXPECT_EQ(InstallAccepting(fs_, verifier, "C:\\AV\\"), 2);
    EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "new data");
    EXPECT_EQ(Get("C:\\AV\\SCANENG.DLL"), "SIGNED engine");
    EXPECT_EQ(Get("C:\\AV\\DOSSCAN.DLL"), "old dos");
    EXPECT_FALSE(Exists("C:\\AV\\VIRSIG._DW"));
    EXPECT_FALSE(Exists("C:\\AV\\SCANENG._DW"));
    EXPECT_FALSE(Exists("C:\\AV\\DOSSCAN._DW"));  // deleted
    EXPECT_EQ(verifier.calls, 2);                   // not the data file

    // A target in use: both files stay for the next start.
    Put("C:\\AV\\SCANENG._DW", "SIGNED newer engine");
    fs_.busyTargets.push_back("C:\\AV\\SCANENG.DLL");
    EXPECT_EQ(InstallAccepting(fs_, verifier, "C:\\AV\\"), 0);
    EXPECT_EQ(Get("C:\\AV\\SCANENG.DLL"), "SIGNED engine");
    EXPECT_EQ(Get("C:\\AV\\SCANENG._DW"), "SIGNED newer engine");
}


// Gives the verdict its table names for the copy's contents, and records
// what it saw: the directory, the copy, the engine installed at that moment.
class FakeChecker : public DataFileChecker {
public:
    explicit FakeChecker(HostFileSystem& fs) : fs_(fs) {}
    DataTrial TrialLoad(const char* directory, const char* engineFile) override {
        ++calls;
        seenDirectory = directory;
        fs_.Read((std::string(directory) + "VIRSIG.DAT").c_str(), seenCopy, 1 << 20);
        fs_.Read(engineFile ? engineFile : "C:\\AV\\SCANENG.DLL", engineAtTrial, 1 << 20);
        if (engineFile && engineAtTrial.find("no engine") != std::string::npos) return DataTrial::kEngineUnusable;
        // An engine that reads only its own data.
        if (engineAtTrial.find("reads NEW only") != std::string::npos)
            return seenCopy.find("NEW") != std::string::npos ? DataTrial::kAccepted : DataTrial::kRefused;
        if (seenCopy.find("only NEW engines read") != std::string::npos)
            return engineAtTrial.find("reads NEW") != std::string::npos ? DataTrial::kAccepted : DataTrial::kRefused;
        if (seenCopy.compare(0, 4, "GOOD") == 0) return DataTrial::kAccepted;
        if (seenCopy.compare(0, 4, "WAIT") == 0) return DataTrial::kUnknown;
        return DataTrial::kRefused;
    }
    int calls = 0;
    std::string seenDirectory, seenCopy, engineAtTrial;

private:
    HostFileSystem& fs_;
};

// The data tests run in C:\AV of the tree.
class DataDownloads : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        Mkdir("C:\\AV");
    }
};


// The data is tried with the engine it will run with (the downloaded one),
// in a directory of its own that is gone afterwards; the verdict decides
// what happens to the pair. Refused data leaves the engine to be tried
// alone with the installed data; no verdict keeps both waiting.
TEST_F(DataDownloads, TrialLoadDecidesThePair) {
    struct Case {
        const char* download;
        DownloadSet set;
        int installed;
        bool refused;
        const char* data;      // VIRSIG.DAT afterwards
        bool downloadStays;    // VIRSIG._DW afterwards
        bool engineIn;         // SCANENG.DLL is the new engine afterwards
        int trials;
    } cases[] = {
        {"GOOD new data", DownloadSet::kDesktop, 3, false, "GOOD new data", false, true, 1},
        {"GOOD new data", DownloadSet::kMonitor, 2, false, "GOOD new data", false, true, 1},
        {"garbage", DownloadSet::kDesktop, 2, true, "GOOD old data", false, true, 2},
        {"garbage", DownloadSet::kMonitor, 1, true, "GOOD old data", false, true, 2},
        {"WAIT no engine to try with", DownloadSet::kDesktop, 1, false, "GOOD old data", true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.download) + (c.set == DownloadSet::kMonitor ? " (monitor)" : " (desktop)"));
        Put("C:\\AV\\VIRSIG.DAT", "GOOD old data");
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
        EXPECT_EQ(Get("C:\\AV\\SCANENG.DLL"), c.engineIn ? "SIGNED new engine" : "old engine");
        EXPECT_EQ(Exists("C:\\AV\\SCANENG._DW"), !c.engineIn);
        EXPECT_EQ(checker.calls, c.trials);
        EXPECT_EQ(checker.seenDirectory, "C:\\AV\\VIRSIG.TRY\\");
        EXPECT_EQ(checker.seenCopy, c.trials == 1 ? c.download : "GOOD old data");
        EXPECT_EQ(checker.engineAtTrial, "SIGNED new engine");  // the engine that will run
        EXPECT_FALSE(Exists("C:\\AV\\VIRSIG.TRY"));
        EXPECT_EQ(Get("C:\\AV\\DOSSCAN.DLL"), c.set == DownloadSet::kDesktop ? "SIGNED new dos" : "old dos");
        fs_.Remove("C:\\AV\\VIRSIG._DW");
        fs_.Remove("C:\\AV\\SCANENG._DW");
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

// A plain file named like the trial directory is in no trial's way: it is
// removed and the download is tried. A directory that cannot be emptied (it
// holds a directory) keeps the download waiting, and the report says why.
TEST_F(DataDownloads, TheTrialDirectorysNameIsFreedOrReported) {
    Put("C:\\AV\\VIRSIG.DAT", "old data");
    Put("C:\\AV\\VIRSIG._DW", "GOOD new data");
    Put("C:\\AV\\VIRSIG.TRY", "a file in the way");
    FakeVerifier verifier(fs_);
    FakeChecker checker(fs_);
    DownloadReport r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
    EXPECT_EQ(r.installed, 1);
    EXPECT_FALSE(r.trialBlocked);
    EXPECT_EQ(checker.calls, 1);
    EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "GOOD new data");
    EXPECT_FALSE(Exists("C:\\AV\\VIRSIG.TRY"));

    Mkdir("C:\\AV\\VIRSIG.TRY");
    Mkdir("C:\\AV\\VIRSIG.TRY\\SUB");
    Put("C:\\AV\\VIRSIG._DW", "GOOD newer data");
    r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
    EXPECT_EQ(r.installed, 0);
    EXPECT_TRUE(r.trialBlocked);
    EXPECT_FALSE(r.dataRefused);
    EXPECT_EQ(checker.calls, 1);
    EXPECT_EQ(Get("C:\\AV\\VIRSIG._DW"), "GOOD newer data");
    EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "GOOD new data");
    EXPECT_EQ(TryDataFile(fs_, checker, "C:\\AV\\VIRSIG._DW", "C:\\AV\\"), DataTrial::kBlocked);
}

// A trial directory found by a trial (which runs under the install mutex)
// was left by a process that ended inside its own trial: it is removed and
// the trial made, whatever it held.
TEST_F(DataDownloads, AStaleTrialDirectoryIsNoObstacle) {
    Put("C:\\AV\\VIRSIG.DW_", "GOOD received data");
    Mkdir("C:\\AV\\VIRSIG.TRY");
    Put("C:\\AV\\VIRSIG.TRY\\VIRSIG.DAT", "the copy a killed check was trying");
    Put("C:\\AV\\VIRSIG.TRY\\README.TXT", "written by its package");
    FakeChecker checker(fs_);
    EXPECT_EQ(TryDataFile(fs_, checker, "C:\\AV\\VIRSIG.DW_", "C:\\AV\\"), DataTrial::kAccepted);
    EXPECT_EQ(checker.seenCopy, "GOOD received data");
    EXPECT_FALSE(Exists("C:\\AV\\VIRSIG.TRY"));
    EXPECT_EQ(Get("C:\\AV\\VIRSIG.DW_"), "GOOD received data");
}

// A start beside a pay-line road that holds its received files (under the
// receive's names, waiting for their check) leaves them alone.
TEST_F(DataDownloads, AStartLeavesAReceivingRoadsFilesAlone) {
    Put("C:\\AV\\VIRSIG.DAT", "old data");
    Put("C:\\AV\\SCANENG.DW_", "SIGNED received engine");
    Put("C:\\AV\\VIRSIG.DW_", "GOOD received data");
    FakeVerifier verifier(fs_);
    FakeChecker checker(fs_);
    for (DownloadSet set : {DownloadSet::kMonitor, DownloadSet::kDesktop}) {
        const DownloadReport r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", set);
        EXPECT_EQ(r.installed, 0);
        EXPECT_EQ(Get("C:\\AV\\SCANENG.DW_"), "SIGNED received engine");
        EXPECT_EQ(Get("C:\\AV\\VIRSIG.DW_"), "GOOD received data");
        EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "old data");
    }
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

// The engine and the data go in together or not at all. An engine loaded
// by a running program is moved aside (the pair goes in; the old engine
// waits under its backup name until nothing holds it); a data file held
// open keeps the whole pair waiting, the installed pair untouched, however
// the data would fare with the old engine.
TEST_F(DataDownloads, ThePairGoesInWholeOrWaitsWhole) {
    struct Case {
        const char* what;
        bool engineLoaded;
        bool dataHeld;
        bool in;
    } cases[] = {
        {"nothing held", false, false, true},
        {"engine loaded elsewhere", true, false, true},
        {"data held open", false, true, false},
        {"both", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("C:\\AV\\SCANENG.DLL", "SIGNED old engine");
        Put("C:\\AV\\VIRSIG.DAT", "GOOD old data");
        Put("C:\\AV\\SCANENG._DW", "SIGNED engine, reads NEW");
        Put("C:\\AV\\VIRSIG._DW", "data only NEW engines read");
        fs_.loadedFiles.clear();
        fs_.busyTargets.clear();
        if (c.engineLoaded) fs_.loadedFiles.push_back("C:\\AV\\SCANENG.DLL");
        if (c.dataHeld) fs_.busyTargets.push_back("C:\\AV\\VIRSIG.DAT");
        FakeVerifier verifier(fs_);
        FakeChecker checker(fs_);
        DownloadReport r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
        EXPECT_EQ(checker.calls, 1);
        EXPECT_FALSE(r.dataRefused);
        EXPECT_EQ(r.installed, c.in ? 2 : 0);
        EXPECT_EQ(r.updateWaits, !c.in);
        EXPECT_EQ(r.previousHeld, c.in && c.engineLoaded);
        EXPECT_EQ(r.updateInstalled, c.in);
        EXPECT_EQ(Get("C:\\AV\\SCANENG.DLL"), c.in ? "SIGNED engine, reads NEW" : "SIGNED old engine");
        EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), c.in ? "data only NEW engines read" : "GOOD old data");
        EXPECT_EQ(Exists("C:\\AV\\SCANENG._DW"), !c.in);
        EXPECT_EQ(Exists("C:\\AV\\VIRSIG._DW"), !c.in);
        EXPECT_FALSE(Exists((std::string("C:\\AV\\") + kPlacingRecord).c_str()));
        // Nothing else is left but the held engine's backup, which the
        // next start removes once it is free.
        std::vector<DirectoryEntry> entries;
        ASSERT_TRUE(fs_.List("C:\\AV", entries));
        std::vector<std::string> leftovers;
        for (const DirectoryEntry& e : entries)
            if (IsPlacingLeftover(e.name.c_str())) leftovers.push_back(e.name);
        EXPECT_EQ(leftovers.size(), r.previousHeld ? 1u : 0u);
        fs_.loadedFiles.clear();
        fs_.busyTargets.clear();
        r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
        EXPECT_EQ(r.installed, c.in ? 0 : 2);
        EXPECT_EQ(r.updateInstalled, !c.in);
        ASSERT_TRUE(fs_.List("C:\\AV", entries));
        for (const DirectoryEntry& e : entries) EXPECT_FALSE(IsPlacingLeftover(e.name.c_str())) << e.name;
        EXPECT_EQ(Get("C:\\AV\\SCANENG.DLL"), "SIGNED engine, reads NEW");
        EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "data only NEW engines read");
    }
}

// A new engine that cannot read the installed data does not go in alone;
// data that only the new engine reads is not tried with the old one.
TEST_F(DataDownloads, EachHalfIsTriedWithTheOtherItWillRunWith) {
    Put("C:\\AV\\SCANENG.DLL", "SIGNED old engine");
    Put("C:\\AV\\VIRSIG.DAT", "GOOD old data");
    Put("C:\\AV\\SCANENG._DW", "SIGNED engine, reads NEW only");
    FakeVerifier verifier(fs_);
    FakeChecker checker(fs_);
    DownloadReport r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
    EXPECT_TRUE(r.engineRefused);
    EXPECT_EQ(r.installed, 0);
    EXPECT_EQ(Get("C:\\AV\\SCANENG.DLL"), "SIGNED old engine");
    EXPECT_FALSE(Exists("C:\\AV\\SCANENG._DW"));

    Put("C:\\AV\\SCANENG._DW", "SIGNED engine, reads NEW only");
    Put("C:\\AV\\VIRSIG._DW", "NEW data");
    r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
    EXPECT_FALSE(r.engineRefused);
    EXPECT_EQ(r.installed, 2);
    EXPECT_EQ(Get("C:\\AV\\SCANENG.DLL"), "SIGNED engine, reads NEW only");
    EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "NEW data");

    // A signed library that is no engine is refused; the data that came
    // with it is tried with the installed engine, not thrown away.
    Put("C:\\AV\\SCANENG._DW", "SIGNED library, no engine");
    Put("C:\\AV\\VIRSIG._DW", "GOOD NEW data");
    r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
    EXPECT_TRUE(r.engineRefused);
    EXPECT_FALSE(r.dataRefused);
    EXPECT_EQ(r.installed, 1);
    EXPECT_EQ(Get("C:\\AV\\SCANENG.DLL"), "SIGNED engine, reads NEW only");
    EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "GOOD NEW data");
    EXPECT_FALSE(Exists("C:\\AV\\SCANENG._DW"));
}

// A start that ends at any step of the pair's placing (the step not
// taken; from the end of the trial on, a stop inside the trial counting as
// the pair bringing the engine down): the next start finds the old pair or
// the new one, never a mix, with the downloads kept for it until the new
// pair is in; it then puts the new pair in.
TEST_F(DataDownloads, AStopAtAnyStepOfThePlacingLeavesOnePair) {
    struct Stop {};
    class StoppingFileSystem : public HostFileSystem {
    public:
        int stopAt = 0, steps = 0;
        void Step() {
            if (++steps == stopAt) throw Stop{};
        }
        bool Write(const char* p, const void* d, size_t n) override { return Step(), HostFileSystem::Write(p, d, n); }
        bool MakeDirectory(const char* p) override { return Step(), HostFileSystem::MakeDirectory(p); }
        bool Remove(const char* p) override { return Step(), HostFileSystem::Remove(p); }
        bool RemoveFolder(const char* p) override { return Step(), HostFileSystem::RemoveFolder(p); }
        bool Copy(const char* f, const char* t) override { return Step(), HostFileSystem::Copy(f, t); }
        bool Replace(const char* f, const char* t) override { return Step(), HostFileSystem::Replace(f, t); }
    };
    const std::pair<std::string, std::string> oldPair{"SIGNED old engine", "GOOD old data"},
        newPair{"SIGNED new engine", "GOOD new data"};
    class CountingChecker : public FakeChecker {
    public:
        CountingChecker(HostFileSystem& fs, StoppingFileSystem& stopping) : FakeChecker(fs), stopping_(stopping) {}
        DataTrial TrialLoad(const char* directory, const char* engineFile) override {
            stepsAtTrial = stopping_.steps;
            return FakeChecker::TrialLoad(directory, engineFile);
        }
        int stepsAtTrial = 0;

    private:
        StoppingFileSystem& stopping_;
    };
    int total = 0, first = 0;
    {
        Put("C:\\AV\\SCANENG.DLL", oldPair.first);
        Put("C:\\AV\\VIRSIG.DAT", oldPair.second);
        Put("C:\\AV\\SCANENG._DW", newPair.first);
        Put("C:\\AV\\VIRSIG._DW", newPair.second);
        StoppingFileSystem counting;
        counting.SetDrive('C', root_);
        FakeVerifier verifier(fs_);
        CountingChecker checker(fs_, counting);
        EXPECT_EQ(InstallDownloadedFiles(counting, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor).installed, 2);
        total = counting.steps;
        first = checker.stepsAtTrial + 3;  // the copy and its directory removed
    }
    for (int stopAt = first; stopAt <= total; ++stopAt) {
        SCOPED_TRACE("stopped at step " + std::to_string(stopAt));
        Put("C:\\AV\\SCANENG.DLL", oldPair.first);
        Put("C:\\AV\\VIRSIG.DAT", oldPair.second);
        Put("C:\\AV\\SCANENG._DW", newPair.first);
        Put("C:\\AV\\VIRSIG._DW", newPair.second);
        StoppingFileSystem stopping;
        stopping.SetDrive('C', root_);
        stopping.stopAt = stopAt;
        FakeVerifier verifier(fs_);
        FakeChecker checker(fs_);
        bool stopped = false;
        try {
            InstallDownloadedFiles(stopping, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
        } catch (Stop) {
            stopped = true;
        }
        ASSERT_TRUE(stopped);
        // A program that only finishes a placing (the updater's start).
        ASSERT_TRUE(FinishInterruptedPlacing(fs_, "C:\\AV\\"));
        const std::pair<std::string, std::string> found{Get("C:\\AV\\SCANENG.DLL"), Get("C:\\AV\\VIRSIG.DAT")};
        EXPECT_TRUE(found == oldPair || found == newPair) << found.first << " / " << found.second;
        if (found == oldPair) {
            EXPECT_EQ(Get("C:\\AV\\SCANENG._DW"), newPair.first);
            EXPECT_EQ(Get("C:\\AV\\VIRSIG._DW"), newPair.second);
        }
        // The next start of the monitor or the scanner.
        InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
        EXPECT_EQ(Get("C:\\AV\\SCANENG.DLL"), newPair.first);
        EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), newPair.second);
        std::vector<DirectoryEntry> entries;
        ASSERT_TRUE(fs_.List("C:\\AV", entries));
        for (const DirectoryEntry& e : entries) {
            EXPECT_FALSE(IsPlacingLeftover(e.name.c_str())) << e.name;
            EXPECT_NE(e.name, "SCANENG._DW");
            EXPECT_NE(e.name, "VIRSIG._DW");
            EXPECT_NE(e.name, "VIRSIG.TRY");
        }
    }
    EXPECT_GE(total - first, 9);  // two copies, the record, four moves, the removals
}

// A placing record that cannot be undone yet (a file it names is held)
// stays, and the pair waits beside it rather than writing a record of its
// own over it.
TEST_F(DataDownloads, AnUnfinishedPlacingKeepsThePairWaiting) {
    Put("C:\\AV\\SCANENG.DLL", "SIGNED new engine of a package");
    Put("C:\\AV\\$AV$B001.$T$", "SIGNED old engine");
    Put("C:\\AV\\VIRSIG.DAT", "GOOD old data");
    const std::string record = FormatPlacingRecord({{"$AV$S001.$T$", "$AV$B001.$T$", "SCANENG.DLL", true}});
    Put((std::string("C:\\AV\\") + kPlacingRecord).c_str(), record);
    fs_.busyTargets.push_back("C:\\AV\\SCANENG.DLL");  // the put-back cannot be made yet
    Put("C:\\AV\\SCANENG._DW", "SIGNED downloaded engine");
    Put("C:\\AV\\VIRSIG._DW", "GOOD new data");
    FakeVerifier verifier(fs_);
    FakeChecker checker(fs_);
    DownloadReport r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
    EXPECT_TRUE(r.updateWaits);
    EXPECT_FALSE(r.updateInstalled);
    EXPECT_EQ(r.installed, 0);
    EXPECT_EQ(Get((std::string("C:\\AV\\") + kPlacingRecord).c_str()), record);
    EXPECT_EQ(Get("C:\\AV\\SCANENG._DW"), "SIGNED downloaded engine");
    EXPECT_EQ(Get("C:\\AV\\VIRSIG._DW"), "GOOD new data");
    // Once free, the next start puts the package's placing back, then the
    // pair goes in.
    fs_.busyTargets.clear();
    r = InstallDownloadedFiles(fs_, verifier, checker, "C:\\AV\\", DownloadSet::kMonitor);
    EXPECT_EQ(r.installed, 2);
    EXPECT_FALSE(Exists((std::string("C:\\AV\\") + kPlacingRecord).c_str()));
    EXPECT_EQ(Get("C:\\AV\\SCANENG.DLL"), "SIGNED downloaded engine");
    EXPECT_EQ(Get("C:\\AV\\VIRSIG.DAT"), "GOOD new data");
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
