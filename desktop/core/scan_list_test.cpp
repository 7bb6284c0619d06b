// The scan-list file: the bytes the tree writes, reading and merging with the
// disk of today, and the refusal of records that are not sound. The golden
// files in testdata/ are made and checked by an independent Python encoder
// (testdata/scl_tool.py).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bytes.h"
#include "target_tree.h"
#include "tree_fakes.h"

namespace av::desk {
namespace {

using test::FakeDisk;
using test::Outline;

std::vector<uint8_t> ReadGolden(const char* name) {
    std::string path = std::string(DESK_TESTDATA) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One record, built field by field.
std::vector<uint8_t> Record(uint16_t flags, uint8_t depth, const std::string& name,
                            uint32_t value = 0) {
    std::vector<uint8_t> r(kScanListRecordSize, 0);
    av::WriteU16LE(r.data(), flags);
    r[2] = depth;
    av::WriteU32LE(r.data() + 3, value);
    std::memcpy(r.data() + 7, name.data(), std::min<size_t>(name.size(), 256));
    return r;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> records) {
    std::vector<uint8_t> out;
    for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

class ScanListTest : public ::testing::Test {
protected:
    void SetUp() override {
        disk.AddDrive('A', 64);
        disk.AddDrive('C', 80);
        disk.AddDrive('D', 96);
        disk.Add("C:\\DOS\\EDIT.COM");
        disk.Add("C:\\DOS\\FORMAT.COM");
        disk.Add("C:\\DOS\\README.TXT");
        disk.Add("C:\\GAMES\\X.EXE");
        disk.Add("C:\\AUTOEXEC.BAT");
        disk.Add("C:\\CONFIG.SYS");
        ASSERT_EQ(ZorvFileInitialize(&tree, 256, 256, 0, 0, 0, &disk), kTreeOk);
    }
    void TearDown() override {
        ZorvFileTerminate(tree);
        EXPECT_EQ(disk.liveBlocks, 0u);
        EXPECT_EQ(disk.openSearches, 0u);
    }
    int Read(const std::vector<uint8_t>& bytes) {
        disk.file = bytes;
        disk.readPos = 0;
        return tree->ReadScanList(1);
    }
    std::vector<uint8_t> Write() {
        disk.file.clear();
        EXPECT_EQ(tree->WriteScanList(1), kTreeOk);
        return disk.file;
    }
    void Go(const char* path) {
        const TargetNode* n = tree->FindPath(path);
        ASSERT_NE(n, nullptr) << path;
        tree->GotoFirst();
        while (tree->CursorNode() != n) ASSERT_EQ(tree->CursorDown(), kTreeOk) << path;
    }

    FakeDisk disk;
    ScanTargetTree* tree = nullptr;
};

TEST_F(ScanListTest, TickedDirectoryIsOneRecord) {
    Go("C:");
    tree->ToggleExpansion();
    Go("C:\\GAMES");
    tree->ToggleSelection();
    // The drive is partial and expanded; the directory ticked and under the
    // cursor. Nothing below the directory is written.
    EXPECT_EQ(Write(), Join({Record(0x55, 0, "C:"), Record(0x8022, 1, "GAMES")}));
}

TEST_F(ScanListTest, GoldenRoundTripsByteForByte) {
    const std::vector<uint8_t> golden = ReadGolden("selection.scl");
    ASSERT_EQ(golden.size(), 6 * kScanListRecordSize);
    ASSERT_EQ(Read(golden), kTreeOk);
    EXPECT_EQ(Outline(*tree),
              "A::40 C::54 .DOS:2C ..EDIT.COM:1A ..FORMAT.COM:1A .GAMES:2A D::62");
    EXPECT_EQ(Write(), golden);

    // The same selection made by hand gives the same records once the
    // window's state bits (cursor, hidden, expanded) are set aside.
    ZorvFileTerminate(tree);
    ASSERT_EQ(ZorvFileInitialize(&tree, 256, 256, 0, 0, 0, &disk), kTreeOk);
    Go("C:");
    tree->ToggleExpansion();
    Go("C:\\DOS");
    tree->ToggleExpansion();
    for (const char* p : {"C:\\DOS\\EDIT.COM", "C:\\DOS\\FORMAT.COM", "C:\\GAMES"}) {
        Go(p);
        tree->ToggleSelection();
    }
    tree->SelectDrivesOfKind(kKindOther, true);
    std::vector<uint8_t> byHand = Write();
    ASSERT_EQ(byHand.size(), golden.size());
    for (size_t at = 0; at < golden.size(); at += kScanListRecordSize) {
        constexpr uint16_t kWindowBits = kNodeCursor | kNodeHidden | kNodeExpanded;
        EXPECT_EQ(av::ReadU16LE(&byHand[at]) & ~kWindowBits, av::ReadU16LE(&golden[at]) & ~kWindowBits);
        EXPECT_TRUE(std::equal(byHand.begin() + at + 2, byHand.begin() + at + kScanListRecordSize,
                               golden.begin() + at + 2));
    }
    // Read back, the hand-made list writes the golden bytes.
    ASSERT_EQ(Read(byHand), kTreeOk);
    EXPECT_EQ(Write(), golden);
}

TEST_F(ScanListTest, ReadEntriesMergeWithTheDiskWhenOpened) {
    ASSERT_EQ(Read(ReadGolden("selection.scl")), kTreeOk);
    Go("C:");
    tree->ToggleExpansion();
    Go("C:\\DOS");
    tree->ToggleExpansion();
    Go("C:\\GAMES");
    tree->ToggleExpansion();
    // The ticks of the list, the rest of the disk unticked, a ticked
    // directory's entries ticked.
    EXPECT_EQ(Outline(*tree),
              "A::40 C::55 .DOS:25 ..EDIT.COM:12 ..FORMAT.COM:12 ..README.TXT:10 .GAMES:23 "
              "..X.EXE:12 .AUTOEXEC.BAT:10 .CONFIG.SYS:10 D::62");
}

TEST_F(ScanListTest, RefusedFileFromAListLeavesWhenUnticked) {
    std::string com("*.COM\0\0", 7);
    ASSERT_EQ(tree->SetMasks(com.data(), com.size(), nullptr, 0), kTreeOk);
    // README.TXT is ticked in the list although the masks refuse it.
    ASSERT_EQ(Read(Join({Record(0x54, 0, "C:"), Record(0x24, 1, "DOS"), Record(0x12, 2, "EDIT.COM"),
                         Record(0x12, 2, "README.TXT")})),
              kTreeOk);
    Go("C:");
    tree->ToggleExpansion();
    Go("C:\\DOS");
    tree->ToggleExpansion();
    EXPECT_EQ(test::VisibleNames(*tree), "A: C: DOS EDIT.COM FORMAT.COM README.TXT GAMES D:");
    Go("C:\\DOS\\FORMAT.COM");
    tree->ToggleSelection();
    EXPECT_TRUE(tree->FindPath("C:\\DOS")->Selected());
    // Unticked, the refused file goes, and the directory whose shown
    // entries are all ticked stays ticked.
    Go("C:\\DOS\\README.TXT");
    tree->ToggleSelection();
    EXPECT_EQ(tree->FindPath("C:\\DOS\\README.TXT"), nullptr);
    EXPECT_TRUE(tree->FindPath("C:\\DOS")->Selected());
    EXPECT_STREQ(tree->CursorNode()->name, "FORMAT.COM");
}

TEST_F(ScanListTest, ListedOnlyNodesAndDrives) {
    ASSERT_EQ(Read(ReadGolden("listed.scl")), kTreeOk);
    // B: does not exist: it comes before C: as listed-only; C:\OLD is gone
    // (listed-only, and ticked since nothing of it is on the disk); Z: lies
    // after the last drive and is dropped.
    EXPECT_EQ(Outline(*tree),
              "A::40 B::2042 C::54 .OLD:202A ..X.EXE:201A .CONFIG.SYS:1A D::60");
    EXPECT_EQ(tree->GetDriveKinds(), 7);
    // The walker hands B: to the host like any ticked drive.
    disk.calls.clear();
    ASSERT_EQ(tree->StartWalk(), kTreeOk);
    while (tree->NextScanTarget() == kTreeOk) {
    }
    EXPECT_EQ(disk.calls, (std::vector<std::string>{"drive B 64", "target B:\\ 1 0 64",
                                                    "drive C 80", "target C:\\OLD\\ 1 0 32",
                                                    "target C:\\CONFIG.SYS 0 0 16"}));
    // Unticked, listed-only nodes leave the tree.
    Go("B:");
    tree->ToggleSelection();
    Go("C:");
    tree->ToggleExpansion();
    Go("C:\\OLD");
    tree->ToggleSelection();
    EXPECT_EQ(Outline(*tree),
              "A::40 C::55 .DOS:20 .GAMES:20 .AUTOEXEC.BAT:10 .CONFIG.SYS:12 D::60");
}

TEST_F(ScanListTest, PartialDirectoryWithEveryEntryTickedIsPromoted) {
    ASSERT_EQ(Read(Join({Record(0x54, 0, "C:"), Record(0x24, 1, "DOS"), Record(0x12, 2, "EDIT.COM"),
                         Record(0x12, 2, "FORMAT.COM"), Record(0x12, 2, "README.TXT"),
                         Record(0x12, 1, "CONFIG.SYS", 0x12345678)})),
              kTreeOk);
    const TargetNode* dos = tree->FindPath("C:\\DOS");
    ASSERT_NE(dos, nullptr);
    EXPECT_TRUE(dos->Selected());
    EXPECT_FALSE(dos->Partial());
    // The value field is kept.
    EXPECT_EQ(tree->FindPath("C:\\CONFIG.SYS")->value, 0x12345678u);
    std::vector<uint8_t> out = Write();
    ASSERT_EQ(out.size(), 3 * kScanListRecordSize);
    EXPECT_EQ(av::ReadU32LE(&out[2 * kScanListRecordSize + 3]), 0x12345678u);
}

TEST_F(ScanListTest, ReadingReplacesTheTreeAndResetsTheDriveBoxes) {
    tree->SelectDrivesOfKind(kKindFixed, true);
    disk.calls.clear();
    ASSERT_EQ(Read(Join({Record(0x42, 0, "a:")})), kTreeOk);  // any case names an existing drive
    EXPECT_EQ(disk.calls, (std::vector<std::string>{"kind 2 0", "kind 1 1"}));
    EXPECT_EQ(Outline(*tree), "A::42 C::50 D::60");
    ASSERT_EQ(Read({}), kTreeOk);  // an empty file gives the bare drives
    EXPECT_EQ(Outline(*tree), "A::40 C::50 D::60");
    // A record cut short ends the reading quietly.
    std::vector<uint8_t> cut = Join({Record(0x52, 0, "C:"), Record(0x62, 0, "D:")});
    cut.resize(cut.size() - 1);
    ASSERT_EQ(Read(cut), kTreeOk);
    EXPECT_EQ(Outline(*tree), "A::40 C::52 D::60");
}

TEST_F(ScanListTest, UnsoundRecordsEndTheReading) {
    const std::vector<uint8_t> goodStart =
        Join({Record(0x54, 0, "C:"), Record(0x12, 1, "CONFIG.SYS")});
    std::vector<uint8_t> unterminated = Record(0x12, 1, "");
    std::memset(unterminated.data() + 7, 'A', 256);
    struct Case {
        const char* what;
        std::vector<uint8_t> bad;
    } cases[] = {
        {"depth jump", Record(0x12, 3, "X.EXE")},
        {"backslash in a name", Record(0x12, 1, "DOS\\EDIT.COM")},
        {"parent directory", Record(0x24, 1, "..")},
        {"only dots", Record(0x24, 1, "...")},
        {"wildcard", Record(0x12, 1, "*.*")},
        {"drive letter in a name", Record(0x12, 1, "D:X")},
        {"name without terminator", unterminated},
        {"drive kind below a drive", Record(0x42, 1, "FLOPPY")},
        {"file kind at depth 0", Record(0x12, 0, "C:")},
        {"drive name not a letter", Record(0x52, 0, "1:")},
        {"empty name", Record(0x12, 1, "")},
        {"path longer than the path size",
         Join({Record(0x24, 1, std::string(200, 'D')), Record(0x12, 2, std::string(60, 'F'))})},
        {"entry of a file", Join({Record(0x14, 1, "AUTOEXEC.BAT"), Record(0x12, 2, "X")})},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = goodStart;
        bytes.insert(bytes.end(), c.bad.begin(), c.bad.end());
        std::vector<uint8_t> after = Record(0x62, 0, "D:");
        bytes.insert(bytes.end(), after.begin(), after.end());
        EXPECT_EQ(Read(bytes), kTreeBadArgument) << c.what;
        // What came before the bad record stays; nothing after it is read.
        const TargetNode* config = tree->FindPath("C:\\CONFIG.SYS");
        ASSERT_NE(config, nullptr) << c.what;
        EXPECT_TRUE(config->Selected()) << c.what;
        EXPECT_FALSE(tree->FindPath("D:")->Selected()) << c.what;
        EXPECT_EQ(tree->FindPath("C:\\..") , nullptr) << c.what;
    }
}

TEST_F(ScanListTest, RedundantRecordsAreSkipped) {
    // Entries below a ticked directory, a drive named twice, entries outside
    // a partial drive, and a drive record without a tick add nothing.
    ASSERT_EQ(Read(Join({Record(0x12, 1, "STRAY"), Record(0x54, 0, "C:"), Record(0x22, 1, "GAMES"),
                         Record(0x12, 2, "X.EXE"), Record(0x52, 0, "C:"), Record(0x24, 1, "DOS"),
                         Record(0x60, 0, "D:")})),
              kTreeOk);
    EXPECT_EQ(Outline(*tree), "A::40 C::54 .GAMES:2A D::60");
}

TEST_F(ScanListTest, ShortWriteIsAWriteError) {
    tree->SelectDrive('C');
    tree->SelectDrivesOfKind(kKindOther, true);
    disk.file.clear();
    disk.writeLimit = 300;
    EXPECT_EQ(tree->WriteScanList(1), kTreeWriteError);
    EXPECT_EQ(disk.file.size(), 300u);
}

}  // namespace
}  // namespace av::desk
