// Boot repairs on hard disks: what a repair may write and where, the disk
// signature of the MBR, disks of 255 heads with partitions at heads above 63
// and beyond cylinder 1023 (fixtures made by sfdisk and mkfs.fat), and the
// virus location after a hard-disk scan.
#include <gtest/gtest.h>

#include "bootimages.h"
#include "bootscan.h"
#include "lowlevel_test_util.h"
#include "sectorio.h"
#include "totals.h"

namespace av::test {
namespace {

// 16 heads, 63 sectors, 8 cylinders; the active partition at head 1.
constexpr size_t kDiskBytes = 8 * 16 * 63 * 512;
constexpr size_t kPartitionLba = 63;
constexpr size_t kSectors = kDiskBytes / 512;

// The wide fixture: its two partitions.
constexpr uint32_t kNearLba = 6300;          // cylinder 0, head 100, sector 1
constexpr uint32_t kFarLba = 1030 * 255 * 63;  // cylinder 1,030

Bytes Pattern(AvU8 seed) {
    Bytes s(512);
    for (size_t i = 0; i < s.size(); ++i) s[i] = AvU8(seed + i * 13);
    WriteU16LE(&s[0x1FE], 0xAA55);
    return s;
}

class BootRepair : public LowLevelFixture {
protected:
    AvU16 ScanBoot(char letter) { return _DllAvScanBoot(h, letter); }
    // Every sector of a disk image.
    std::vector<Bytes> Sectors(const std::string& name) const {
        const Bytes all = ReadImage(name);
        std::vector<Bytes> out;
        for (size_t at = 0; at + 512 <= all.size(); at += 512) out.emplace_back(all.begin() + at, all.begin() + at + 512);
        return out;
    }
    // Starts the engine on hd0.img: a zeroed disk with `sectors` at their LBAs.
    void StartDisk(std::initializer_list<std::pair<size_t, Bytes>> sectors) {
        Bytes disk(kDiskBytes, 0);
        for (const auto& [lba, s] : sectors) std::copy(s.begin(), s.end(), disk.begin() + lba * 512);
        WriteImage("hd0.img", disk);
        Start("disk80 = hd0.img\n", {{11, 1}});
    }
};

// Every routine that writes a sector, on a partition boot sector: the
// sector is repaired by the routine alone or left as it is; the MBR is
// never copied over it and no other sector changes.
TEST_F(BootRepair, RoutinesOnAPartitionBootSectorWriteOnlyThatSector) {
    const Bytes mbr = MakeMbr({{0x80, 1, 1, 0}});
    const Bytes original = CleanPartitionBoot(7);
    // The virus replaced the first 77 bytes: its code, its marker at 50 and
    // the place of the saved original (head 1, cylinder 0, sector 10) at
    // 43, 40 and 39, where routine 182 reads it.
    const size_t savedLba = kPartitionLba + 9;
    enum Outcome { kUntouched, kOriginal, kRoutineOnly };
    for (AvU16 slot : kWritingBootRoutines) {
        SCOPED_TRACE(slot);
        Bytes infected = original;
        for (size_t i = 0; i < 77; ++i) infected[i] = AvU8(0xC0 + i);
        Put(infected, 50, RoutineMarker(slot));
        infected[39] = 10;
        infected[40] = 0;
        infected[43] = 1;
        // A signed decoy sector at 0/0/6.
        StartDisk({{0, mbr}, {5, Pattern(0x31)}, {kPartitionLba, infected}, {savedLba, original}});
        const std::vector<Bytes> before = Sectors("hd0.img");

        ScanBoot('C');
        const std::vector<Bytes> after = Sectors("hd0.img");
        ASSERT_EQ(after.size(), kSectors);
        for (size_t lba = 0; lba < kSectors; ++lba)
            if (lba != kPartitionLba) {
                EXPECT_EQ(after[lba], before[lba]) << "sector " << lba;
            }
        const Bytes& now = after[kPartitionLba];
        EXPECT_NE(now, mbr);
        // The routines of the disk's first sector refuse; 182 finds the
        // original; the others write what they decoded or nothing.
        Outcome expected = kRoutineOnly;
        for (AvU16 first : {5, 7, 108, 129, 141, 178, 198})
            if (slot == first) expected = kUntouched;
        if (slot == 182) expected = kOriginal;
        if (expected == kUntouched) {
            EXPECT_EQ(now, infected);
        }
        if (expected == kOriginal) {
            EXPECT_EQ(now, original);
        }
        // Whatever was written keeps the partition's boot sector shape.
        EXPECT_EQ(ReadU16LE(&now[0x1FE]), 0xAA55);
    }
}

// Routine 134 finds the place of the saved original MBR in the partition
// words: the original is read back from there and written over the MBR;
// the saved copy stays, custom code and disk signature included.
TEST_F(BootRepair, PartitionWordsNameWhereTheOriginalMbrIsReadFrom) {
    Bytes original = MakeMbr({{0x80, 1, 1, 0}});
    WriteU32LE(&original[0x1B8], 0x5A4F5256);  // disk signature
    Bytes infected = original;
    Put(infected, 0x40, kMbrWordsMarker);
    WriteU16LE(&infected[0x1B0], 0x0009);  // cylinder 0, sector 9
    infected[0x1B3] = 0;                   // head 0
    const Bytes boot = CleanPartitionBoot(3);
    StartDisk({{0, infected}, {8, original}, {kPartitionLba, boot}});

    EXPECT_EQ(ScanBoot('C'), 0x0101);
    EXPECT_EQ(SectorOf("hd0.img", 0), original);
    EXPECT_EQ(SectorOf("hd0.img", 8), original);
    EXPECT_EQ(SectorOf("hd0.img", kPartitionLba), boot);
}

// The clean MBR rewrite keeps the disk signature (0x1B8-0x1BD) and the
// partition table: on request, and when a repair falls back to it.
TEST_F(BootRepair, MbrRewritesKeepTheDiskSignature) {
    Bytes mbr = MakeMbr({{0x80, 1, 1, 0}});
    const AvU8 signature[6] = {0x56, 0x52, 0x4F, 0x5A, 0x00, 0x00};
    std::copy(signature, signature + 6, mbr.begin() + 0x1B8);
    Bytes infected = mbr;
    Put(infected, 0x40, kNoRepairMarker);
    for (const Bytes& first : {mbr, infected}) {
        StartDisk({{0, first}});
        if (first == mbr) EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, 0), AV_OK);
        else EXPECT_EQ(ScanBoot('C') & 0x0130, 0x0100);
        const Bytes now = SectorOf("hd0.img", 0);
        EXPECT_EQ(now[0], 0xFA);  // our master-boot code
        EXPECT_TRUE(std::equal(now.begin() + 0x1B8, now.end(), mbr.begin() + 0x1B8));
        EXPECT_TRUE(std::all_of(now.begin() + kMbrImageSize, now.begin() + 0x1B8, [](AvU8 b) { return b == 0; }));
    }
}

// After a hard-disk boot scan the virus location is the infected sector,
// not the clean partition scanned after it.
TEST_F(BootRepair, VirusLocationIsTheInfectedSector) {
    const Bytes original = MakeMbr({{0x80, 1, 1, 0}});
    Bytes infected = original;
    Put(infected, 0x20, kMbrMarker);
    infected[0x30] = 0;  // the original at head 0, cylinder 0, sector 7
    infected[0x31] = 0;
    infected[0x32] = 7;
    StartDisk({{0, infected}, {6, original}, {kPartitionLba, CleanPartitionBoot(3)}});

    EXPECT_EQ(ScanBoot('C'), 0x0101);
    char letter = 0;
    AvU16 head = 9, cylinder = 9, sector = 9;
    _DllAvGetVirusLocation(h, &letter, &head, &cylinder, &sector);
    EXPECT_EQ(letter, 'C');
    EXPECT_EQ(head, 0);
    EXPECT_EQ(cylinder, 0);
    EXPECT_EQ(sector, 1);
    EXPECT_GE(Codes(AvNotifyObjectScanned).size(), 2u);  // the partition was scanned after it
}

// ---- Disks of 255 heads --------------------------------------------------------------

class WideDisk : public BootRepair {
protected:
    void SetUp() override {
        BootRepair::SetUp();
        fixture = LoadSectorFixture("wide255.sectors");
        ASSERT_EQ(fixture.sectors.size(), 3u);
        mbr = fixture.At(0);
        near = fixture.At(kNearLba);
        far = fixture.At(kFarLba);
        ASSERT_EQ(mbr.size(), 512u);
    }
    void StartWide(std::initializer_list<std::pair<int, AvU16>> words = {{11, 1}}) {
        WriteSparseImage("wide.img", fixture);
        Start("disk80 = wide.img\ngeometry80 = 255,63\n", words);
    }
    // A partition boot sector infected by Test.Part.Linear, whose original
    // the virus keeps at linear sector `saved`.
    static Bytes Infected(const Bytes& clean, AvU16 saved) {
        Bytes s = clean;
        Put(s, 0x60, kPartLinearMarker);
        WriteU16LE(&s[0x70], saved);
        return s;
    }
    SectorFixture fixture;
    Bytes mbr, near, far;
};

TEST_F(WideDisk, TheFixtureIsWhatTheToolsMade) {
    // sfdisk's entries: the near partition at head 100; the far one with
    // the placeholder start 1023/254/63 and its linear start.
    EXPECT_EQ(Bytes(mbr.begin() + 0x1BE, mbr.begin() + 0x1C2), (Bytes{0x80, 100, 0x01, 0x00}));
    EXPECT_EQ(Bytes(mbr.begin() + 0x1CE, mbr.begin() + 0x1D2), (Bytes{0x00, 0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(ReadU32LE(&mbr[0x1CE + 8]), kFarLba);
    // mkfs.fat's boot sectors carry the disk's geometry and their place.
    for (const auto& [pbr, lba] : {std::pair{near, kNearLba}, std::pair{far, kFarLba}}) {
        EXPECT_EQ(ReadU16LE(&pbr[0x18]), 63);
        EXPECT_EQ(ReadU16LE(&pbr[0x1A]), 255);
        EXPECT_EQ(ReadU32LE(&pbr[0x1C]), lba);
        EXPECT_EQ(ReadU16LE(&pbr[0x1FE]), 0xAA55);
    }
}

// A partition at head 100 is scanned where it is, and a linear repair
// command on the 255-head BPB finds the saved original at head 120.
TEST_F(WideDisk, PartitionAtHead100IsScannedAndRepaired) {
    // 39,697 = cylinder 2, head 120, sector 8.
    const AvU16 saved = 2 * 255 * 63 + 120 * 63 + 7;
    fixture.sectors[1].second = Infected(near, saved);
    fixture.sectors.push_back({saved, near});
    StartWide();
    EXPECT_EQ(ScanBoot('C'), 0x0101);
    EXPECT_EQ(SectorOf("wide.img", kNearLba), near);
    EXPECT_EQ(SectorOf("wide.img", 0), mbr);
    EXPECT_EQ(SectorOf("wide.img", saved), near);
    const auto found = Codes(AvNotifyVirusFound);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].virus, "Test.Part.Linear");
    // Counted: the MBR and the partition.
    EXPECT_EQ(Total(kTotBoot), 2u);
}

// A partition beyond cylinder 1023 is reached by its linear start, never by
// the placeholder its packed start holds.
TEST_F(WideDisk, PartitionBeyondCylinder1023IsFoundByItsLinearStart) {
    const AvU16 saved = 3 * 255 * 63 + 7;
    fixture.sectors[0].second[0x1BE] = 0x00;
    fixture.sectors[0].second[0x1CE] = 0x80;
    fixture.sectors[2].second = Infected(far, saved);
    fixture.sectors.push_back({saved, far});
    StartWide();
    EXPECT_EQ(ScanBoot('C'), 0x0101);
    EXPECT_EQ(SectorOf("wide.img", kFarLba), far);
    // The placeholder's sector (cylinder 1023, head 254, sector 63) is untouched.
    const uint64_t placeholder = (1023ull * 255 + 254) * 63 + 62;
    EXPECT_EQ(SectorOf("wide.img", placeholder), Bytes(512, 0));
    // The location reported is the entry's packed start; _DllAvDeleteBoot
    // takes it for the partition it stands for.
    char letter = 0;
    AvU16 head = 0, cylinder = 0, sector = 0;
    _DllAvGetVirusLocation(h, &letter, &head, &cylinder, &sector);
    EXPECT_EQ(head, 0xFE);
    EXPECT_EQ(cylinder, 0xFF);
    EXPECT_EQ(sector, 0xFF);
    Bytes named = far;
    Put(named, 0x1E6, "IBMDOS  COM");  // a system name our image 4 fits
    PutSector("wide.img", kFarLba, named);
    EXPECT_EQ(_DllAvDeleteBoot(h, 'C', head, cylinder, sector, 0), AV_OK);
    Bytes expected = named;
    ASSERT_TRUE(WriteBootImage(expected.data(), 4));
    EXPECT_EQ(SectorOf("wide.img", kFarLba), expected);
    EXPECT_EQ(SectorOf("wide.img", placeholder), Bytes(512, 0));
}

}  // namespace
}  // namespace av::test
