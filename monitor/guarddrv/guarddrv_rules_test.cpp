#include <gtest/gtest.h>

#include "guarddrv_rules.h"

namespace av {
namespace {

TEST(MonitorWatchRules, StagingFilesAreNeverScanned) {
    for (const char* name : {"VIRSIG.TRY", "virsig.try", "$AV$0001.TMP", "$av$x", "SCANENG.DW_", "guardmon._dw"})
        EXPECT_TRUE(IsStagingFileName(name)) << name;
    for (const char* name : {"VIRSIG.DAT", "AV$1.TMP", "X.DW", "DW_", "TRY.VIRSIG", "A.DW_X"})
        EXPECT_FALSE(IsStagingFileName(name)) << name;
    EXPECT_EQ(PathBaseName("C:\\dir\\$AV$1"), "$AV$1");
    EXPECT_EQ(PathBaseName("C:X.COM"), "X.COM");
}

TEST(MonitorWatchRules, ProgramAndDocFilesByNameOrFirstBytes) {
    for (const char* name : {"A.COM", "a.exe", "B.OVL", "B.OV1", "C.SYS", "D.DRV", "E.DLL", "F.BIN", "G.SCR", "H.DOC",
                             "I.DOT", "J.XLS", "K.XLT", "L.RTF"})
        EXPECT_TRUE(IsProgramOrDocName(name)) << name;
    for (const char* name : {"A.TXT", "COM", "A.COMX", "A.CO", "A.", "A.OV"})
        EXPECT_FALSE(IsProgramOrDocName(name)) << name;

    const uint8_t mz[] = {'M', 'Z', 0}, zm[] = {'Z', 'M'}, text[] = {'h', 'i'};
    const uint8_t compound[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    EXPECT_TRUE(HasProgramOrDocStart(mz, sizeof mz));
    EXPECT_TRUE(HasProgramOrDocStart(zm, sizeof zm));
    EXPECT_TRUE(HasProgramOrDocStart(compound, sizeof compound));
    EXPECT_FALSE(HasProgramOrDocStart(compound, 7));
    EXPECT_FALSE(HasProgramOrDocStart(mz, 1));
    EXPECT_FALSE(HasProgramOrDocStart(text, sizeof text));

    // Word 1 bit 0 clear: programs and documents only; set: every file.
    EXPECT_FALSE(WantsScan("VIRUS.TXT", text, sizeof text, 0));
    EXPECT_TRUE(WantsScan("VIRUS.TXT", mz, sizeof mz, 0));
    EXPECT_TRUE(WantsScan("VIRUS.COM", text, sizeof text, 0));
    EXPECT_TRUE(WantsScan("VIRUS.TXT", text, sizeof text, 1));
    EXPECT_TRUE(WantsScan("VIRUS.TXT", nullptr, 0, 0xFFFFFFFF));
}

TEST(MonitorWatchRules, QueueMergesByFileWaitsForQuietAndIsBounded) {
    ChangeQueue q(2);
    EXPECT_TRUE(q.Add("C:\\A.COM", 0));
    // Many writes to one file (names differ only in case): one entry, due
    // after the last write.
    for (uint32_t t = 100; t <= 3000; t += 100) EXPECT_TRUE(q.Add(t % 200 ? "c:\\a.com" : "C:\\A.COM", t));
    EXPECT_EQ(q.size(), 1u);
    EXPECT_TRUE(q.TakeQuiet(3300, 400).empty());
    EXPECT_EQ(q.NextDueIn(3300, 400), 100);
    EXPECT_TRUE(q.Add("C:\\B.COM", 3300));
    EXPECT_FALSE(q.Add("C:\\C.COM", 3300));  // full: the caller walks instead
    EXPECT_EQ(q.TakeQuiet(3400, 400), std::vector<std::string>{"C:\\A.COM"});
    EXPECT_EQ(q.NextDueIn(3400, 400), 300);
    EXPECT_EQ(q.TakeQuiet(3700, 400), std::vector<std::string>{"C:\\B.COM"});
    EXPECT_EQ(q.NextDueIn(3700, 400), -1);
    // Due files come out in the order they were first queued.
    ChangeQueue order(10);
    for (const char* p : {"C:\\Z.COM", "C:\\A.COM", "C:\\M.COM"}) order.Add(p, 0);
    order.Add("C:\\Z.COM", 10);
    EXPECT_EQ(order.TakeQuiet(1000, 400), (std::vector<std::string>{"C:\\Z.COM", "C:\\A.COM", "C:\\M.COM"}));
    // The tick count wraps.
    EXPECT_TRUE(q.Add("C:\\D.COM", 0xFFFFFF00u));
    EXPECT_EQ(q.TakeQuiet(0x100, 400), std::vector<std::string>{"C:\\D.COM"});
}

TEST(MonitorWatchRules, AFileToTryAgainGoesBackIntoAFullQueue) {
    // Taken out, found still held by its writer, while new changes filled
    // the queue: it goes back all the same, and comes out again.
    ChangeQueue q(2);
    EXPECT_TRUE(q.Add("C:\\HELD.COM", 0));
    EXPECT_EQ(q.TakeQuiet(400, 400), std::vector<std::string>{"C:\\HELD.COM"});
    EXPECT_TRUE(q.Add("C:\\A.COM", 450));
    EXPECT_TRUE(q.Add("C:\\B.COM", 450));
    EXPECT_FALSE(q.Add("C:\\C.COM", 450));
    q.Requeue("C:\\HELD.COM", 460);
    EXPECT_EQ(q.size(), 3u);
    EXPECT_EQ(q.TakeQuiet(850, 400), (std::vector<std::string>{"C:\\A.COM", "C:\\B.COM"}));
    EXPECT_EQ(q.NextDueIn(850, 400), 10);
    EXPECT_EQ(q.TakeQuiet(860, 400), std::vector<std::string>{"C:\\HELD.COM"});
    EXPECT_EQ(q.NextDueIn(900, 400), -1);
}

TEST(MonitorWatchRules, AnUnchangedFileIsNotScannedAgain) {
    ScannedFiles s(2);
    FileIdentity a{7, 42, 100, 555, 600};
    EXPECT_FALSE(s.Unchanged(a));
    s.Remember(a);
    EXPECT_TRUE(s.Unchanged(a));
    // A new copy of the same file under the index of a deleted one differs
    // only in its change time.
    for (FileIdentity changed : {FileIdentity{7, 42, 101, 555, 600}, FileIdentity{7, 42, 100, 556, 600},
                                 FileIdentity{8, 42, 100, 555, 600}, FileIdentity{7, 43, 100, 555, 600},
                                 FileIdentity{7, 42, 100, 555, 601}})
        EXPECT_FALSE(s.Unchanged(changed));
    s.Remember({7, 43, 1, 1, 1});
    s.Remember({7, 44, 1, 1, 1});  // past the bound: the memory starts afresh
    EXPECT_FALSE(s.Unchanged(a));
    EXPECT_TRUE(s.Unchanged({7, 44, 1, 1, 1}));
}

}  // namespace
}  // namespace av
