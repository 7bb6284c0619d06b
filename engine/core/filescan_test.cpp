// The file scan and the detection outcome, on files in a scratch tree.
#include <gtest/gtest.h>

#include <chrono>

#include "bytes.h"
#include "heuristics.h"
#include "outcome.h"
#include "scantest_util.h"
#include "totals.h"

namespace av::test {
namespace {

using FileScan = ScanFixture;

TEST_F(FileScan, WhatIsScannedAndWhatCountsAsClean) {
    struct Case {
        const char* name;
        std::string bytes;
        AvU16 status;
        bool virusNamed;
    };
    // A virus after the head of a ZIP file: the archive ends the scan
    // before the whole-file pass could find it.
    const std::string zipHead = std::string("PK\x03\x04", 4) + std::string(6000, 'z');
    const Case cases[] = {
        {"TINY.COM", kComMarker.substr(0, 4), 0, false},            // too short to match
        {"PLAIN.COM", std::string(5000, 'a'), 0, false},
        {"INF.COM", With(kComMarker, 100, 2000), 2, true},          // no repair data: class 2
        {"VIZUVIVO.DLL", With(kComMarker, 100, 2000), 0, false},    // never read
        {"sub\\vizuvivo.dll", With(kComMarker, 100, 2000), 0, false},
        {"INF.ZIP", With(kComMarker, 100, 2000), 0, false},         // detections dropped
        {"DBLSPACE.000", With(kComMarker, 100, 2000), 0, false},
        {"SWAP.SWP", With(kComMarker, 100, 2000), 0, false},
        {"NOTDROP.ZIPX", With(kAnyMarker, 100, 2000), 2, true},     // ".ZIPX" is not ".ZIP"
        {"ARCH.EXE", zipHead + kComMarker, 0, false},              // a ZIP head ends the scan
        {"DESTRUCT.COM", With(kDestructiveMarker, 10, 300), 3, true},
    };
    SetWords({{0, 2}, {11, 0}});  // thorough; leave infected objects
    for (const Case& c : cases) {
        seen.clear();
        Write(c.name, c.bytes);
        EXPECT_EQ(Scan(std::string("C:\\") + c.name), c.status) << c.name;
        EXPECT_EQ(Codes(AvNotifyVirusFound).size(), c.virusNamed ? 1u : 0u) << c.name;
        EXPECT_TRUE(Exists(c.name));
    }
    EXPECT_EQ(Total(kTotFiles), 11u);
    EXPECT_EQ(Total(kTotFilesInfected), 3u);
    EXPECT_EQ(Total(kTotFilesClean), 8u);
}

TEST_F(FileScan, OpenErrorsAndHostAnswers) {
    Write("A.COM", With(kComMarker, 0, 100));
    // A file that cannot be opened keeps its status and is reported once,
    // as an object that cannot be scanned, with no virus name (the
    // detection just made must not show beside it).
    SetWords({{11, 0}});
    ASSERT_NE(Scan("C:\\A.COM") & 0x7, 0);
    seen.clear();
    EXPECT_EQ(Scan("NOSEPARATOR.COM"), AV_STATUS_OPEN_ERROR);
    EXPECT_EQ(Scan("C:\\MISSING.COM"), AV_STATUS_OPEN_ERROR);
    EXPECT_EQ(Total(kTotFilesErrors), 2u);
    const std::vector<Seen> results = Codes(AvNotifyObjectResult);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].path + results[0].object, "NOSEPARATOR.COM");
    EXPECT_EQ(results[1].object, "MISSING.COM");
    for (const Seen& r : results) {
        EXPECT_EQ(r.value, AV_STATUS_SCAN_ERROR);
        EXPECT_EQ(r.virus, "");
    }
    EXPECT_EQ(Codes(AvNotifyObjectScanned).size(), 2u);
    // A detection in a file lies on the file's drive.
    char letter = 0;
    AvU16 head = 9, cylinder = 9, sector = 9;
    Scan("C:\\A.COM");
    _DllAvGetVirusLocation(h, &letter, &head, &cylinder, &sector);
    EXPECT_EQ(letter, 'C');
    EXPECT_EQ(head + cylinder + sector, 0);
    SetWords({});
    EXPECT_EQ(_DllAvScanFile(nullptr, "C:\\A.COM", AV_NO_FILE), AV_STATUS_SCAN_ERROR);
    struct Case {
        AvU16 code;
        AvUPtr answer;
        AvU16 status;
    };
    for (const Case& c : {Case{AvNotifyScanDirectory, 0xFFFF, AV_STATUS_STOPPED}, Case{AvNotifyScanDirectory, 0x8000, 0},
                          Case{AvNotifyScanFile, 0xFFFF, AV_STATUS_STOPPED}, Case{AvNotifyScanFile, 0x8000, 0}}) {
        seen.clear();
        answer = [c](AvU16 code) { return code == c.code ? c.answer : AvUPtr(0); };
        EXPECT_EQ(Scan("C:\\A.COM"), c.status);
        EXPECT_TRUE(Codes(AvNotifyVirusFound).empty());
    }
    answer = nullptr;
    seen.clear();
    Scan("C:\\A.COM");
    ASSERT_EQ(Codes(AvNotifyScanDirectory).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyScanDirectory)[0].object, "C:\\");
    EXPECT_EQ(Codes(AvNotifyScanFile)[0].object, "C:\\A.COM");
    EXPECT_STREQ(_DllAvGetFileName(h), "C:\\A.COM");
}

// Action x back-up answer: the status, what happened to the file, and the
// totals of the object's group.
TEST_F(FileScan, ActionsAndBackups) {
    struct Case {
        AvU16 action;
        AvUPtr backupAnswer;
        AvU16 status;
        bool fileRemains;
        AvU16 counted;  // outcome index counted in the class-2 group besides "infected"
    };
    const Case cases[] = {
        {0, 0, 0x002, true, kOutUntouched},
        {2, 0, 0x202, false, kOutDeleted},
        {6, 0, 0x602, false, kOutDeleted},          // back up, then delete
        {6, 1, 0x442, true, kOutBackupFailed},      // a failed back-up: nothing deleted
        {6, 0xEEEE, 0x442, true, kOutBackupFailed}, // an unhandled back-up is a failure too
        {1, 0, 0x112, true, kOutUntouched},         // repair of a virus without repair data fails
        {3, 0, 0x4010, true, 0},
    };
    for (const Case& c : cases) {
        SetWords({{11, c.action}, {16, 0}});
        _DllAvResetTotals(h);
        seen.clear();
        answer = [&c](AvU16 code) { return code == AvNotifyBackupFile ? c.backupAnswer : AvUPtr(0); };
        Write("V.COM", With(kComMarker, 50, 1000));
        const AvU16 status = Scan("C:\\V.COM");
        EXPECT_EQ(status, c.status) << "action " << c.action << " backup " << c.backupAnswer;
        EXPECT_EQ(Exists("V.COM"), c.fileRemains) << "action " << c.action;
        if (c.status == 0x4010) {
            EXPECT_EQ(Total(kTotFilesErrors), 1u);
            continue;
        }
        EXPECT_EQ(Total(kTotFilesInfected), 1u);
        const auto group = [this](int outcome) { return Total(AvU16(kTotFileClass2 + outcome)); };
        EXPECT_EQ(group(kOutInfected), 1u);
        EXPECT_EQ(group(c.counted), 1u) << "action " << c.action;
        if (c.counted != kOutUntouched && c.counted != kOutBackupFailed) {
            EXPECT_EQ(group(kOutUntouched), 0u);
        }
        if (c.counted == kOutBackupFailed) {
            EXPECT_EQ(group(kOutDeleted), 0u);
        }
    }
}

TEST_F(FileScan, WindowlessBackupOfAFileWithoutExtension) {
    // Back up, then repair, without a window: the engine copies the file to
    // APP.AVB (then APP.AV0) itself and the repair goes on.
    const std::string program = "\xB4\x4C\xCD\x21" + std::string(200, '\x90');
    const std::string infected = AppendInfect(program);
    _DllAvDllSetWindowHandle(h, 0, nullptr);
    SetWords({{11, 5}, {16, 0}});
    for (const char* backup : {"APP.AVB", "APP.AV0"}) {
        Write("APP", infected);
        EXPECT_EQ(Scan("C:\\APP"), 0x0501) << backup;
        EXPECT_EQ(Read("APP"), program);
        EXPECT_EQ(Read(backup), infected);
    }
}

TEST_F(FileScan, DeleteOverwritesBeforeRemoving) {
    SetWords({{11, 2}});
    Write("D.COM", With(kComMarker, 50, 70000));
    EXPECT_EQ(Scan("C:\\D.COM"), 0x202);
    EXPECT_FALSE(Exists("D.COM"));
    // A delete that cannot happen is not reported as done.
    Write("RO.COM", With(kComMarker, 50, 1000));
    SetWords({{11, 2}, {12, 3}});  // the caller owns the handle: the engine cannot remove the file
    AvFileHandle f = PortOpenForRepair("C:\\RO.COM");
    ASSERT_NE(f, AV_NO_FILE);
    const AvU16 status = _DllAvScanFile(h, "C:\\RO.COM", f);
    PortCloseFile(f);
    EXPECT_EQ(status & 0x220, 0x220);
    EXPECT_TRUE(Exists("RO.COM"));
}

TEST_F(FileScan, StoppingAtTheQuestionKeepsTheInfection) {
    answer = [](AvU16 code) { return code == AvNotifyAskAction ? AvUPtr(0x8000) : AvUPtr(0); };
    Write("Q.COM", With(kComMarker, 0, 500));
    const AvU16 status = Scan("C:\\Q.COM");
    EXPECT_EQ(status, 0x8002);
    EXPECT_EQ(Total(kTotFilesInfected), 1u);
    EXPECT_EQ(Total(kTotFilesClean), 0u);
    ASSERT_EQ(Codes(AvNotifyObjectResult).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyObjectResult)[0].virus, "Test.Com");
}

TEST_F(FileScan, AskedActionIsTaken) {
    answer = [](AvU16 code) { return code == AvNotifyAskAction ? AvUPtr(2) : AvUPtr(0); };
    Write("ASK.COM", With(kComMarker, 0, 500));
    EXPECT_EQ(Scan("C:\\ASK.COM"), 0x202);
    EXPECT_FALSE(Exists("ASK.COM"));
    ASSERT_EQ(Codes(AvNotifyAskAction).size(), 1u);
    ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virus, "Test.Com");
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].object, "C:\\ASK.COM");
}

TEST_F(FileScan, KindsThatDoNotFitTheObject) {
    // A boot virus found in a file: 0x1002 and status 3.
    SetWords({{1, 0x1F}, {11, 0}});
    Write("B.COM", With(kBootMarker, 30, 600));
    EXPECT_EQ(Scan("C:\\B.COM"), 3);
    EXPECT_EQ(_DllAvGetVirusFlags(h) & 0x1002, 0x1002);
    EXPECT_STREQ(_DllAvGetVirusName(h), "Test.Boot");
    // A trojan is reported only when its category is wanted.
    SetWords({{11, 0}});
    Write("T.EXE", With(kTrojanMarker, 30, 600));
    EXPECT_EQ(Scan("C:\\T.EXE"), 0);
    SetWords({{2, 2}, {11, 0}});
    EXPECT_EQ(Scan("C:\\T.EXE"), 3);
    EXPECT_EQ(_DllAvGetVirusFlags(h) & 0x2F00, 0x2300);
}

// Report mode x object: which codes 12 go out.
TEST_F(FileScan, ReportModes) {
    Write("CLEAN.COM", std::string(300, 'c'));
    Write("INF.COM", With(kComMarker, 0, 300));
    Write("FAIL.COM", With(kDestructiveMarker, 0, 300));
    struct Case {
        AvU16 mode;
        bool clean, infected, failed;
    };
    const Case cases[] = {
        {0, false, false, false}, {1, false, true, true}, {2, true, true, true},
        {3, true, false, true},   {4, false, true, true}, {9, true, true, true},
    };
    for (const Case& c : cases) {
        SetWords({{14, c.mode}, {11, 0}});
        seen.clear();
        Scan("C:\\CLEAN.COM");
        EXPECT_EQ(Codes(AvNotifyObjectScanned).size(), c.clean ? 1u : 0u) << "mode " << c.mode;
        EXPECT_TRUE(Codes(AvNotifyObjectResult).empty());
        seen.clear();
        Scan("C:\\INF.COM");  // class 2: mode 4 reports it
        EXPECT_EQ(Codes(AvNotifyObjectScanned).size(), c.infected ? 1u : 0u) << "mode " << c.mode;
        EXPECT_EQ(Codes(AvNotifyObjectResult).size(), 1u);
        seen.clear();
        SetWords({{14, c.mode}, {11, 1}, {16, 0}});  // a failed repair
        Scan("C:\\FAIL.COM");
        EXPECT_EQ(Codes(AvNotifyObjectScanned).size(), c.failed ? 1u : 0u) << "mode " << c.mode;
        if (c.failed) {
            EXPECT_EQ(Codes(AvNotifyObjectScanned)[0].value, 0x10u);
        }
    }
}

TEST_F(FileScan, DirectoryPartGoesOnlyWhenItChanges) {
    SetWords({{11, 0}});
    Write("D1\\A.COM", With(kComMarker, 0, 300));
    Write("D1\\B.COM", With(kComMarker, 0, 300));
    Write("D2\\C.COM", With(kComMarker, 0, 300));
    _DllAvResetTotals(h);
    for (const char* p : {"C:\\D1\\A.COM", "C:\\D1\\B.COM", "C:\\D2\\C.COM"}) Scan(p);
    auto results = Codes(AvNotifyObjectResult);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].path, "C:\\D1\\");
    EXPECT_EQ(results[0].object, "A.COM");
    EXPECT_EQ(results[1].path, "");
    EXPECT_EQ(results[1].object, "B.COM");
    EXPECT_EQ(results[2].path, "C:\\D2\\");
    // Reset empties the memories: the directory goes again.
    _DllAvResetTotals(h);
    seen.clear();
    Scan("C:\\D2\\C.COM");
    EXPECT_EQ(Codes(AvNotifyObjectResult)[0].path, "C:\\D2\\");
}

TEST_F(FileScan, FailedRepairAsksAndCanDelete) {
    struct Case {
        AvUPtr answer;
        AvU16 status;
        bool remains;
    };
    for (const Case& c : {Case{2, 0x213, false}, Case{0, 0x113, true}, Case{0xEEEE, 0x113, true},
                          Case{0x8000, 0x8113, true}}) {
        SetWords({{11, 1}, {16, 255}});
        Write("F.COM", With(kDestructiveMarker, 0, 300));
        seen.clear();
        answer = [&c](AvU16 code) { return code == AvNotifyHandlingError ? c.answer : AvUPtr(0); };
        EXPECT_EQ(Scan("C:\\F.COM"), c.status) << c.answer;
        EXPECT_EQ(Exists("F.COM"), c.remains);
        ASSERT_EQ(Codes(AvNotifyHandlingError).size(), 1u);
        EXPECT_EQ(Codes(AvNotifyHandlingError)[0].value, 0x10u);
    }
    // Option word 16 = 2 deletes without asking; anything else leaves the file.
    SetWords({{11, 1}, {16, 2}});
    Write("G.COM", With(kDestructiveMarker, 0, 300));
    seen.clear();
    EXPECT_EQ(Scan("C:\\G.COM"), 0x213);
    EXPECT_TRUE(Codes(AvNotifyHandlingError).empty());
    SetWords({{11, 1}, {16, 7}});
    Write("G.COM", With(kDestructiveMarker, 0, 300));
    EXPECT_EQ(Scan("C:\\G.COM"), 0x113);
    EXPECT_TRUE(Exists("G.COM"));
}

TEST_F(FileScan, RepairsAndRescans) {
    const std::string program = "\xB4\x4C\xCD\x21" + std::string(200, '\x90');
    struct Case {
        AvU16 word10;
        AvU16 status;
        AvU16 reported;
    };
    // 20 scans allowed (or no limit): the rescan finds the file clean. One
    // scan allowed: a pass of its own finds the repaired file clean, and
    // the scan is reported and returns as repaired.
    for (const Case& c : {Case{20, 0x101, 0x100}, Case{0, 0x101, 0x100}, Case{1, 0x101, 0x100}}) {
        SetWords({{11, 1}, {10, c.word10}, {16, 0}});
        Write("APP.COM", AppendInfect(program));
        seen.clear();
        EXPECT_EQ(Scan("C:\\APP.COM"), c.status) << c.word10;
        EXPECT_EQ(Read("APP.COM"), program);
        const std::vector<Seen> results = Codes(AvNotifyObjectResult);
        ASSERT_EQ(results.size(), 1u) << c.word10;
        EXPECT_EQ(results[0].value, c.reported) << c.word10;
    }
    // A repair that changes nothing is a failed repair at once, whatever
    // option word 10 allows: reported once with 0x10, never rescanned.
    for (AvU16 word10 : {0, 1, 20}) {
        SetWords({{11, 1}, {10, word10}, {16, 0}});
        const std::string stubborn = With(kStubbornMarker, 10, 300);
        Write("STUB.COM", stubborn);
        seen.clear();
        EXPECT_EQ(Scan("C:\\STUB.COM"), 0x111) << word10;
        EXPECT_EQ(Read("STUB.COM"), stubborn);
        EXPECT_EQ(Codes(AvNotifyVirusFound).size(), 1u) << word10;
        const std::vector<Seen> results = Codes(AvNotifyObjectResult);
        ASSERT_EQ(results.size(), 1u) << word10;
        EXPECT_EQ(results[0].value, 0x10u) << word10;
    }
}

// Repairs that change the file are reported one per scan; the last scan's
// report carries the status the scan returns, and the totals count what
// each report said.
class Rescans : public ScanFixture {
protected:
    std::string Signatures() const override {
        return std::string(kScanTestSignatures) + R"(
virus "Test.CutFirst"
  categories com
  signature 5A 4F 52 56 2D 43 55 54 2D 46 49 52 53 54 2F 21
  repair
    com cut start+0 start+0x0F 0
  end
end

virus "Test.CutSecond"
  categories com
  signature 5A 4F 52 56 2D 43 55 54 2D 53 45 43 4F 4E 44 21
  repair
    com cut start+0 start+0x0F 0
  end
end
)";
    }

    // A program infected twice, halfway repaired, and clean.
    const std::string program = "\xB4\x4C\xCD\x21" + std::string(200, '\x90');
    const std::string twice = program + "ZORV-CUT-FIRST/!" + std::string(40, '\x90') + "ZORV-CUT-SECOND!";
    const std::string halfway = program + std::string(40, '\x90') + "ZORV-CUT-SECOND!";
    const std::string clean = program + std::string(40, '\x90');
};

TEST_F(Rescans, EveryScanThatRepairedIsReportedOnceWithWhatItReturns) {
    struct Case {
        AvU16 word10;
        AvU16 status;
        std::vector<AvUPtr> reported;
        std::string left;
        AvU32 repaired, failed;
    };
    const Case cases[] = {
        // One file, each repair reported: it counts once, repaired.
        {20, 0x101, {0x100, 0x100}, clean, 1, 0},
        {0, 0x101, {0x100, 0x100}, clean, 1, 0},
        {255, 0x101, {0x100, 0x100}, clean, 1, 0},
        {3, 0x101, {0x100, 0x100}, clean, 1, 0},
        {2, 0x101, {0x100, 0x100}, clean, 1, 0},
        {1, 0x111, {0x10}, halfway, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word10);
        SetWords({{11, 1}, {10, c.word10}, {16, 0}});
        _DllAvResetTotals(h);
        Write("TWO.COM", twice);
        seen.clear();
        EXPECT_EQ(Scan("C:\\TWO.COM"), c.status);
        EXPECT_EQ(Read("TWO.COM"), c.left);
        std::vector<AvUPtr> values;
        for (const Seen& r : Codes(AvNotifyObjectResult)) values.push_back(r.value);
        EXPECT_EQ(values, c.reported);
        EXPECT_EQ(Total(17), 1u);
        EXPECT_EQ(Total(256 + 6), c.repaired);
        EXPECT_EQ(Total(256 + 7), c.failed);
        EXPECT_EQ(Total(16), 1u);
    }
}

// Whatever option word 10 allows, a repair that made the file clean is
// reported repaired and the file kept, under every option word 16; a file
// still infected after the last allowed repair takes the failed-repair
// road, and is deleted only there. The pass that confirms the last repair
// neither asks, announces nor reports anything of its own.
TEST_F(Rescans, ARepairedFileIsKeptAndOnlyAFailedRepairIsDeleted) {
    struct Case {
        const char* name;
        std::string infected, left;  // left empty: the file was deleted
        AvU16 word10, word16, status;
        AvUPtr lastReport;
        size_t handlingErrors;
    };
    const Case cases[] = {
        {"once, 1, leave", AppendInfect(program), program, 1, 0, 0x101, 0x100, 0},
        {"once, 1, delete", AppendInfect(program), program, 1, 2, 0x101, 0x100, 0},
        {"once, 1, ask", AppendInfect(program), program, 1, 255, 0x101, 0x100, 0},
        {"once, 2, delete", AppendInfect(program), program, 2, 2, 0x101, 0x100, 0},
        {"once, 0, delete", AppendInfect(program), program, 0, 2, 0x101, 0x100, 0},
        {"twice, 2, delete", twice, clean, 2, 2, 0x101, 0x100, 0},
        {"twice, 3, delete", twice, clean, 3, 2, 0x101, 0x100, 0},
        {"twice, 1, leave", twice, halfway, 1, 0, 0x111, 0x10, 0},
        {"twice, 1, ask (leave)", twice, halfway, 1, 255, 0x111, 0x10, 1},
        {"twice, 1, delete", twice, "", 1, 2, 0x211, 0x200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetWords({{11, 255}, {10, c.word10}, {16, c.word16}});
        answer = [](AvU16 code) { return code == AvNotifyAskAction ? AvUPtr(1) : AvUPtr(0); };
        Write("FIX.COM", c.infected);
        seen.clear();
        EXPECT_EQ(Scan("C:\\FIX.COM"), c.status);
        EXPECT_EQ(Exists("FIX.COM"), !c.left.empty());
        if (!c.left.empty()) EXPECT_EQ(Read("FIX.COM"), c.left);
        // One announcement and one question per repair; nothing from the
        // confirming pass.
        const size_t repairs = c.infected == twice && c.word10 != 1 ? 2 : 1;
        EXPECT_EQ(Codes(AvNotifyVirusFound).size(), repairs);
        EXPECT_EQ(Codes(AvNotifyAskAction).size(), repairs);
        const std::vector<Seen> results = Codes(AvNotifyObjectResult);
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.back().value, c.lastReport);
        EXPECT_EQ(Codes(AvNotifyHandlingError).size(), c.handlingErrors);
    }
    answer = nullptr;
}

TEST_F(FileScan, RepairKeepsTheFilesTimeAndReadOnlyAttribute) {
    const std::string program = "\xB4\x4C\xCD\x21" + std::string(200, '\x90');
    Write("RO.COM", AppendInfect(program));
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    std::filesystem::last_write_time(Host("RO.COM"), when);
    ASSERT_EQ(PortSetReadOnly("C:\\RO.COM", true), 0);
    AvFileHandle f = PortOpenFileRead("C:\\RO.COM");
    AvU32 before[2];
    ASSERT_EQ(PortGetFileDateTime(f, before), 0);
    PortCloseFile(f);
    SetWords({{11, 1}, {16, 0}});
    EXPECT_EQ(Scan("C:\\RO.COM"), 0x101);
    EXPECT_EQ(Read("RO.COM"), program);
    EXPECT_EQ(PortIsReadOnly("C:\\RO.COM"), 1);
    f = PortOpenFileRead("C:\\RO.COM");
    AvU32 after[2];
    ASSERT_EQ(PortGetFileDateTime(f, after), 0);
    PortCloseFile(f);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
}

TEST_F(FileScan, WholeFilePassInThoroughMode) {
    SetWords({{11, 0}});
    struct Case {
        size_t size, offset;
    };
    const Case cases[] = {
        {40000, 20000},                   // beyond the head
        {40000, 8192 - 8},                // across the first window's end
        {40000, 8192 + 7936 - 5},         // across the second window's end
        {8192 + 7936 + 100, 8192 + 7936 + 80},  // inside the last, short window
        {100000, 100000 - 16},            // the very end
    };
    for (const Case& c : cases) {
        Write("BIG.BIN", With(kAnyMarker, c.offset, c.size));
        // Without the emulator (which runs through the filler and reaches
        // the nearer markers) the normal scan reads only the head.
        SetWords({{3, 2 | 0x80}, {11, 0}});
        EXPECT_EQ(Scan("C:\\BIG.BIN"), 0) << c.offset;
        SetWords({{0, 2}, {11, 0}});
        EXPECT_EQ(Scan("C:\\BIG.BIN"), 2) << c.offset;
    }
    // No stale bytes of an earlier window complete a pattern: the marker's
    // tail in an old window and its head in the last one do not match.
    std::string s(8192 + 7936 + 40, 'y');
    s.replace(8192 + 7936 + 30, 8, kAnyMarker.substr(0, 8));
    Write("STALE.BIN", s);
    SetWords({{0, 2}, {11, 0}});
    EXPECT_EQ(Scan("C:\\STALE.BIN"), 0);
}

// A minimal PE32 program: one or two sections, the entry where asked.
std::string MakePe(int sections, bool entryInLast, const std::string& entryCode, uint16_t optionalSize = 0xE0) {
    std::string f(0x800, '\0');
    auto put16 = [&](size_t o, uint16_t v) { WriteU16LE(reinterpret_cast<uint8_t*>(&f[o]), v); };
    auto put32 = [&](size_t o, uint32_t v) { WriteU32LE(reinterpret_cast<uint8_t*>(&f[o]), v); };
    f[0] = 'M';
    f[1] = 'Z';
    put16(8, 4);        // header paragraphs
    put16(0x18, 0x40);  // relocation table offset
    put32(0x3C, 0x80);
    const size_t pe = 0x80;
    f.replace(pe, 4, std::string("PE\0\0", 4));
    put16(pe + 4, 0x14C);
    put16(pe + 6, uint16_t(sections));
    put16(pe + 20, optionalSize);
    put16(pe + 22, 0x0102);  // executable image
    put16(pe + 24, 0x10B);
    const size_t table = pe + 24 + optionalSize;
    for (int i = 0; i < sections; ++i) {
        const size_t s = table + 40 * i;
        put32(s + 8, 0x200);
        put32(s + 12, 0x1000 * (i + 1));
        put32(s + 16, 0x200);
        put32(s + 20, 0x400 + 0x200 * i);
        put32(s + 36, 0x60000020);
    }
    f.resize(0x400 + 0x200 * sections, '\0');
    const int entrySection = entryInLast ? sections - 1 : 0;
    put32(pe + 24 + 16, 0x1000 * (entrySection + 1));
    f.replace(0x400 + 0x200 * entrySection, entryCode.size(), entryCode);
    return f;
}

TEST_F(FileScan, PeEntryInTheLastSectionIsNamedGenerically) {
    SetWords({{11, 0}});
    const std::string plain = "\x55\x8B\xEC\x90\x90\x90";
    Write("ONE.EXE", MakePe(1, true, plain));
    EXPECT_EQ(Scan("C:\\ONE.EXE"), 0);  // a single section: not suspicious
    Write("TWO.EXE", MakePe(2, false, plain));
    EXPECT_EQ(Scan("C:\\TWO.EXE"), 0);
    Write("LAST.EXE", MakePe(2, true, plain));
    EXPECT_EQ(Scan("C:\\LAST.EXE"), 3);  // heuristic detection, no repair
    EXPECT_STREQ(_DllAvGetVirusName(h), "Generic Portable Executable virus");
    EXPECT_EQ(_DllAvGetVirusFlags(h) & 0x0F00, 0x0A00);
    // Known entry code clears the flag.
    Write("KNOWN.EXE", MakePe(2, true, "\x55\x8B\xEC\x53\x56\x57\x60\x8B\xC4\xA3"));
    EXPECT_EQ(Scan("C:\\KNOWN.EXE"), 0);
    // With heuristics off nothing is named.
    SetWords({{3, 0}, {11, 0}});
    EXPECT_EQ(Scan("C:\\LAST.EXE"), 0);
    // The entry code is matched.
    SetWords({{11, 0}});
    Write("SIG.EXE", MakePe(2, false, kAnyMarker));
    EXPECT_EQ(Scan("C:\\SIG.EXE"), 2);
}

TEST_F(FileScan, PeSectionTablesThatEndPastTheKeptHeader) {
    // The PE program is walked while its last section header begins within
    // the 768 header bytes the scan keeps; the rest of that header is read
    // from the file. The entry code holds the marker.
    struct Case {
        int sections;
        uint16_t optionalSize;
        AvU16 status;
    };
    const Case cases[] = {
        {13, 0xE0, 2},  // the table ends at byte 768
        {13, 0xE2, 2},  // the last header begins at 730 and ends past 768
        {15, 0x70, 2},  // begins at 696, ends at 736
        {14, 0xE0, 0},  // the last header begins at 768: not walked
    };
    SetWords({{11, 0}});
    for (const Case& c : cases) {
        Write("MANY.EXE", MakePe(c.sections, false, kAnyMarker, c.optionalSize));
        EXPECT_EQ(Scan("C:\\MANY.EXE"), c.status) << c.sections << " sections, optional header " << c.optionalSize;
    }
}

TEST_F(FileScan, HeuristicFlagNumbers) {
    SetHeuristicFlag(h, 71);
    EXPECT_EQ(TestHeuristicFlag(h, 71), 1);
    SetHeuristicFlag(h, 72);
    EXPECT_EQ(TestHeuristicFlag(h, 72), 0);
    EXPECT_EQ(TestHeuristicFlag(h, 80), -1);
    EXPECT_EQ(TestHeuristicFlag(h, -1), -1);
    ClearHeuristicFlag(h, 71);
    EXPECT_EQ(TestHeuristicFlag(h, 71), 0);
}

TEST_F(FileScan, GenericNamesByClass) {
    struct Case {
        AvU16 cls;
        std::vector<int> flags;
        const char* name;
    };
    const Case cases[] = {
        {kClassComLike, {35, 37}, "Generic Resident"},  // the later row wins
        {kClassExe, {37}, "Generic MultiPartite"},
        {kClassExe, {36, 39}, "Trojan formatting HD"},
        {kClassDocument, {0, 4, 26}, "WinWord.Generic"},
        {kClassDocument, {0, 4, 47}, "VBA.Generic_Laroux"},
        {33, {14, 23}, "Generic Boot"},
        {34, {11, 12}, "Generic Boot"},
        {33, {14}, nullptr},
        {kClassDevice, {35}, nullptr},
    };
    for (const Case& c : cases) {
        std::memset(h->obj.heuristicFlags, 0, sizeof h->obj.heuristicFlags);
        for (int f : c.flags) SetHeuristicFlag(h, f);
        h->sig.object.objectClass = c.cls;
        const char* name = NameGenericDetection(h);
        if (!c.name) {
            EXPECT_EQ(name, nullptr);
            continue;
        }
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(h->virusFlags, 0x0A00);
        if (c.cls != kClassDocument) {
            EXPECT_EQ(h->sig.current->repairLength, 0);
        }
    }
}

// EngineOptions 0x10 (act on every hit at once): files whose detections
// are dropped are left alone; a hit left as it is is reported and counted
// once and matching goes on; a hit that repairs or deletes runs that action
// as the normal road does and ends the match; the object's closing report
// repeats nothing.
TEST_F(FileScan, ActingOnEveryHit) {
    const AvU16 everyHit = 0x0001 | 0x0010;
    const std::string program = "\xB4\x4C\xCD\x21" + std::string(200, '\x90');
    const std::string twice = With(kAnyMarker, 0, 300) .replace(150, kAnyMarker.size(), kAnyMarker);
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        AvU16 action;
        AvU16 status;
        std::string after;      // the file afterwards ("" when it is gone)
        std::vector<AvU32> results;  // the values of code 18, in order
        AvU32 infected;         // total 17
        AvU32 repaired;         // total 262
    } cases[] = {
        {"a dropped name, delete chosen", "X.ZIP", twice, 2, 0, twice, {}, 0, 0},
        {"a swap file, delete chosen", "PAGE.SWP", twice, 2, 0, twice, {}, 0, 0},
        {"a compressed volume, repair chosen", "DBLSPACE.000", AppendInfect(program), 1, 0, AppendInfect(program), {}, 0, 0},
        {"two hits left as they are, one infected file", "TWICE.COM", twice, 0, 0x0002, twice, {0, 0}, 1, 0},
        {"a repair", "APP.COM", AppendInfect(program), 1, 0x0101, program, {0x100}, 1, 1},
        {"a delete ends the match", "DEL.COM", twice, 2, 0x0202, "", {0x200}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetWords({{3, 0x80}, {11, c.action}, {12, everyHit}, {16, 0}});
        Write(c.name, c.bytes);
        _DllAvResetTotals(h);
        seen.clear();
        EXPECT_EQ(Scan(std::string("C:\\") + c.name), c.status);
        if (c.after.empty()) {
            EXPECT_FALSE(Exists(c.name));
        } else {
            EXPECT_TRUE(Read(c.name) == c.after);
        }
        std::vector<AvU32> results;
        for (const Seen& r : Codes(AvNotifyObjectResult)) {
            results.push_back(AvU32(r.value));
            EXPECT_NE(r.virus, "");
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(Codes(AvNotifyVirusFound).size(), c.results.size());
        EXPECT_EQ(Total(kTotFilesInfected), c.infected);
        EXPECT_EQ(Total(AvU16(kTotFileClass1) + AvU16(kOutRepaired)), c.repaired);
        if (Exists(c.name)) std::filesystem::remove(Host(c.name));
    }
}

}  // namespace
}  // namespace av::test
