// The boot scan, the repair of boot sectors and MBRs from the copy the
// virus saved, and the clean rewrite, on disk images behind the
// image-backed low-level driver.
#include <gtest/gtest.h>

#include "bootimages.h"
#include "bootscan.h"
#include "lowlevel_test_util.h"
#include "outcome.h"
#include "sectorio.h"
#include "totals.h"

namespace av::test {
namespace {

constexpr size_t kFloppyBytes = 1474560;
constexpr size_t kFloppyLastSector = 2879;  // cylinder 79, head 1, sector 18
// The test hard disks: 16 heads, 63 sectors, 8 cylinders.
constexpr size_t kDiskBytes = 8 * 16 * 63 * 512;
constexpr size_t kPartitionLba = 63;         // head 1, cylinder 0, sector 1
constexpr size_t kMbrSavedLba = 6;           // head 0, cylinder 0, sector 7

// A 1.44 MB diskette whose boot sector carries `marker` at 0x3E, followed by
// `after` (the place of the saved original, for our test viruses); the
// clean original is kept at the diskette's last sector.
Bytes InfectedFloppy(const std::string& marker, const Bytes& after, Bytes* original) {
    Bytes disk(kFloppyBytes, 0xF6);
    *original = CleanFloppyBoot();
    Bytes infected = *original;
    Put(infected, 0x3E, marker);
    std::copy(after.begin(), after.end(), infected.begin() + 0x3E + 16);
    std::copy(infected.begin(), infected.end(), disk.begin());
    std::copy(original->begin(), original->end(), disk.begin() + kFloppyLastSector * 512);
    return disk;
}

class BootScan : public LowLevelFixture {
protected:
    AvU16 ScanBoot(char letter) { return _DllAvScanBoot(h, letter); }
};

TEST_F(BootScan, DisketteRepairRestoresTheSavedOriginalByteForByte) {
    Bytes original;
    WriteImage("a.img", InfectedFloppy(kFloppyMarker, {1, 79, 18}, &original));
    Start("floppy0 = a.img\n", {{11, 1}});  // repair
    const Bytes infected = SectorOf("a.img", 0);

    EXPECT_EQ(ScanBoot('a'), 0x0101);
    EXPECT_EQ(SectorOf("a.img", 0), original);
    ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virus, "Zorv.Test.Floppy");
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].object, "");
    ASSERT_FALSE(Codes(AvNotifyObjectResult).empty());
    EXPECT_EQ(Codes(AvNotifyObjectResult)[0].path, "Diskette Boot Sector");
    EXPECT_EQ(Codes(AvNotifyObjectResult)[0].value, 0x100u);
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virusFlags & 0x0FF0, 0x0220);  // boot virus, boot sector
    char letter = 0;
    AvU16 head = 9, cylinder = 9, sector = 9;
    _DllAvGetVirusLocation(h, &letter, &head, &cylinder, &sector);
    EXPECT_EQ(letter, 'A');
    EXPECT_EQ(head, 0);
    EXPECT_EQ(cylinder, 0);
    EXPECT_EQ(sector, 1);
    // Counted once: the rescan after the repair found it clean.
    EXPECT_EQ(Total(kTotBoot), 1u);
    EXPECT_EQ(Total(kTotBytes), 512u);
    EXPECT_EQ(Total(kTotBootInfected), 1u);
    EXPECT_EQ(Total(AvU16(int(kTotBootClass1) + int(kOutRepaired))), 1u);
    EXPECT_EQ(Total(kTotBootClean), 0u);
    EXPECT_NE(infected, original);

    notes.clear();
    EXPECT_EQ(ScanBoot('A'), 0);  // clean now
    EXPECT_TRUE(Codes(AvNotifyVirusFound).empty());
}

TEST_F(BootScan, RepairCommandsFindTheSavedSector) {
    struct Case {
        const char* name;
        std::string marker;
        Bytes after;
    };
    // 2,879 = 0x0B3F: cylinder 79, head 1, sector 18 on 18 sectors x 2 heads.
    const Case cases[] = {
        {"linear sector number", kLinearMarker, {0x3F, 0x0B}},
        {"decoded place", kXorMarker, {1 ^ 0x5A, 79 ^ 0x5A, 18 ^ 0x5A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes original;
        WriteImage("a.img", InfectedFloppy(c.marker, c.after, &original));
        Start("floppy0 = a.img\n", {{11, 1}});
        EXPECT_EQ(ScanBoot('A'), 0x0101);
        EXPECT_EQ(SectorOf("a.img", 0), original);
    }
}

TEST_F(BootScan, CleanImageWhenTheRepairCannotBeDone) {
    struct Case {
        const char* name;
        std::string marker;
        Bytes after;
        bool savedCopyLacksSignature;
        std::initializer_list<std::pair<int, AvU16>> words;
        AvU16 status;
        AvU8 repairStep;
    };
    const Case cases[] = {
        // The sector read back is no boot sector: never written back.
        {"read-back without 0xAA55", kFloppyMarker, {1, 79, 18}, true, {{11, 1}}, 0x0101, 3},
        {"no repair data", kNoRepairMarker, {}, false, {{11, 1}}, 0x0101, 0},
        {"unknown command", kBadCommandMarker, {}, false, {{11, 1}}, 0x0101, 9},
        {"delete chosen", kFloppyMarker, {1, 79, 18}, false, {{11, 2}}, 0x0201, 0},
        // A read-back from the sector itself repairs nothing: the rescan
        // finds the same virus and the clean image is written.
        {"repair that changes nothing", kFloppyMarker, {0, 0, 1}, false, {{11, 1}}, 0x0101, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes original;
        Bytes disk = InfectedFloppy(c.marker, c.after, &original);
        if (c.savedCopyLacksSignature) disk[kFloppyLastSector * 512 + 511] = 0;
        WriteImage("a.img", disk);
        Start("floppy0 = a.img\n", c.words);
        EXPECT_EQ(ScanBoot('A'), c.status);
        AvU16 status = 0, second = 0;
        AvU8 step = 0;
        _DllAvGetFullErrorCode(h, &status, &second, &step);
        if (c.repairStep) {
            EXPECT_EQ(step, c.repairStep);
        }
        const Bytes now = SectorOf("a.img", 0);
        // Image 1 over the sector: the BIOS parameter block stays.
        Bytes expected(disk.begin(), disk.begin() + 512);
        ASSERT_TRUE(WriteBootImage(expected.data(), 1));
        EXPECT_EQ(now, expected);
        EXPECT_TRUE(std::equal(now.begin() + 3, now.begin() + 0x3E, original.begin() + 3));
        EXPECT_EQ(ReadU16LE(&now[0x1FE]), 0xAA55);
    }
}

// Option word 10 = 1: no rescan. The original read back, checked for its
// signature and written over the sector is the exact repair; the clean image
// would only destroy it.
TEST_F(BootScan, WithoutRescansAnExactReadBackRepairStays) {
    Bytes original;
    WriteImage("a.img", InfectedFloppy(kFloppyMarker, {1, 79, 18}, &original));
    Start("floppy0 = a.img\n", {{11, 1}, {10, 1}});
    EXPECT_EQ(ScanBoot('A'), 0x0101);
    EXPECT_EQ(SectorOf("a.img", 0), original);
}

TEST_F(BootScan, BackUpDumpsTheInfectedSector) {
    Bytes original;
    WriteImage("a.img", InfectedFloppy(kFloppyMarker, {1, 79, 18}, &original));
    const Bytes infected = SectorOf("a.img", 0);
    Start("floppy0 = a.img\n", {{11, 5}});  // back up, then repair
    EXPECT_EQ(ScanBoot('A'), 0x0501);
    EXPECT_EQ(dumped, infected);
    EXPECT_EQ(SectorOf("a.img", 0), original);

    // A host that cannot save the sector: nothing is repaired.
    WriteImage("a.img", InfectedFloppy(kFloppyMarker, {1, 79, 18}, &original));
    Start("floppy0 = a.img\n", {{11, 5}});
    answer = [](AvU16 code) -> AvUPtr { return code == AvNotifyDumpSector ? 1 : 0; };
    EXPECT_EQ(ScanBoot('A'), 0x0441);
    EXPECT_EQ(SectorOf("a.img", 0), infected);
}

TEST_F(BootScan, HardDisksAndTheirActivePartitions) {
    // Disk 0x80: one active partition (indicator 0x81 counts as active
    // here); disk 0x81: two active ones.
    Bytes disk80(kDiskBytes, 0), disk81(kDiskBytes, 0);
    const Bytes mbr80 = MakeMbr({{0x81, 1, 1, 0}, {0x00, 0, 1, 2}});
    const Bytes mbr81 = MakeMbr({{0x80, 1, 1, 0}, {0x80, 0, 1, 1}});
    std::copy(mbr80.begin(), mbr80.end(), disk80.begin());
    std::copy(mbr81.begin(), mbr81.end(), disk81.begin());
    const Bytes boot = CleanPartitionBoot(3);
    std::copy(boot.begin(), boot.end(), disk80.begin() + kPartitionLba * 512);
    std::copy(boot.begin(), boot.end(), disk81.begin() + kPartitionLba * 512);
    std::copy(boot.begin(), boot.end(), disk81.begin() + 16 * 63 * 512);
    WriteImage("hd0.img", disk80);
    WriteImage("hd1.img", disk81);
    Start("disk80 = hd0.img\ndisk81 = hd1.img\ngeometry80 = 16,63\ngeometry81 = 16,63\n");

    for (char letter : {'c', 'D'}) {
        SCOPED_TRACE(letter);
        notes.clear();
        _DllAvResetTotals(h);
        EXPECT_EQ(ScanBoot(letter), 0);
        EXPECT_EQ(Total(kTotBoot), 5u);  // two MBRs, three partition boot sectors
        EXPECT_EQ(Total(kTotBootClean), 5u);
        EXPECT_EQ(Total(kTotBytes), 5u * 512);
        std::vector<std::string> objects;
        for (const Note& n : Codes(AvNotifyObjectScanned)) objects.push_back(n.path);
        EXPECT_EQ(objects, (std::vector<std::string>{"Master Boot Record", "Partition Boot Sector", "Master Boot Record",
                                                    "Partition Boot Sector", "Partition Boot Sector"}));
    }
}

TEST_F(BootScan, MbrRepairKeepsThePartitionTable) {
    Bytes disk(kDiskBytes, 0);
    const Bytes original = MakeMbr({{0x80, 1, 1, 0}});
    Bytes infected = original;
    Put(infected, 0x20, kMbrMarker);
    infected[0x30] = 0;  // head
    infected[0x31] = 0;  // cylinder
    infected[0x32] = 7;  // sector
    std::copy(infected.begin(), infected.end(), disk.begin());
    std::copy(original.begin(), original.end(), disk.begin() + kMbrSavedLba * 512);
    const Bytes boot = CleanPartitionBoot(9);
    std::copy(boot.begin(), boot.end(), disk.begin() + kPartitionLba * 512);
    WriteImage("hd0.img", disk);
    Start("disk80 = hd0.img\n", {{11, 1}});

    EXPECT_EQ(ScanBoot('C'), 0x0101);
    EXPECT_EQ(SectorOf("hd0.img", 0), original);
    EXPECT_EQ(SectorOf("hd0.img", kPartitionLba), boot);
    EXPECT_EQ(Codes(AvNotifyObjectResult).at(0).path, "Master Boot Record");
    EXPECT_EQ(Codes(AvNotifyVirusFound).at(0).virusFlags & 0x00F0, 0x0030);
    // MBR and partition counted once each; the partition's clean report is
    // not mixed with the MBR's repair.
    EXPECT_EQ(Total(kTotBoot), 2u);
    EXPECT_EQ(Total(kTotBootInfected), 1u);
    EXPECT_EQ(Total(kTotBootClean), 1u);
}

TEST_F(BootScan, DeleteBootResults) {
    Bytes disk(kDiskBytes, 0);
    const Bytes mbr = MakeMbr({{0x80, 1, 1, 0}});
    std::copy(mbr.begin(), mbr.end(), disk.begin());
    const Bytes boot = CleanPartitionBoot(5);
    std::copy(boot.begin(), boot.end(), disk.begin() + kPartitionLba * 512);
    Bytes floppy(kFloppyBytes, 0);
    Bytes fboot = CleanFloppyBoot();
    Put(fboot, 0x1F1, "NOT A SYSTEM");
    std::copy(fboot.begin(), fboot.end(), floppy.begin());
    WriteImage("hd0.img", disk);
    WriteImage("a.img", floppy);
    Start("disk80 = hd0.img\nfloppy0 = a.img\n");

    // The MBR gets our master-boot code; the table and signature stay.
    EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, 0), AV_OK);
    Bytes now = SectorOf("hd0.img", 0);
    Bytes expected = mbr;
    WriteMbrImage(expected.data());
    EXPECT_EQ(now, expected);
    EXPECT_TRUE(std::equal(now.begin() + 0x1BE, now.end(), mbr.begin() + 0x1BE));
    EXPECT_EQ(now[0], 0xFA);
    // A partition boot sector without a system name of ours: no image fits.
    EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 1, 0, 1, 0), AV_ERR_NO_BOOT_SIGNATURE);
    EXPECT_EQ(SectorOf("hd0.img", kPartitionLba), boot);
    // A diskette sector without a known name gets image 1.
    EXPECT_EQ(_DllAvDeleteBoot(h, 'A', 0, 0, 1, 0), AV_OK);
    Bytes fexpected = fboot;
    WriteBootImage(fexpected.data(), 1);
    EXPECT_EQ(SectorOf("a.img", 0), fexpected);
    // Read and write failures, places outside the packing, bad arguments.
    EXPECT_EQ(_DllAvDeleteBoot(h, 'A', 0, 200, 1, 0), AV_ERR_NO_DESCRIPTION);  // beyond the diskette
    EXPECT_EQ(_DllAvDeleteBoot(h, 'A', 0, 0, 0, 0), AV_ERR_NO_DESCRIPTION);    // sector 0
    EXPECT_EQ(_DllAvDeleteBoot(h, 'A', 0, 0x100, 1, 0), AV_ERR_NO_DESCRIPTION);
    EXPECT_EQ(_DllAvDeleteBoot(h, 'B', 0, 0, 1, 0), AV_ERR_NO_DESCRIPTION);  // no diskette
    EXPECT_EQ(_DllAvDeleteBoot(h, 'F', 0, 0, 1, 0), AV_ERR_NO_DESCRIPTION);  // a remote drive has no disk
    EXPECT_EQ(_DllAvDeleteBoot(h, '@', 0, 0, 1, 0), AV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(_DllAvDeleteBoot(nullptr, 'A', 0, 0, 1, 0), AV_ERR_BAD_ARGUMENT);
    AvU16 status = 0, second = 0;
    AvU8 step = 0;
    _DllAvGetFullErrorCode(h, &status, &second, &step);
    EXPECT_EQ(status, 256);

    // An MBR without 0xAA55 is rewritten only when forced; one without a
    // single active entry never on disk 0x80.
    Bytes bare = MakeMbr({{0x80, 1, 1, 0}}, false);
    std::copy(bare.begin(), bare.end(), disk.begin());
    WriteImage("hd0.img", disk);
    Start("disk80 = hd0.img\nfloppy0 = a.img\n");
    EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, 0), AV_ERR_NO_BOOT_SIGNATURE);
    EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, 1), AV_OK);
    EXPECT_EQ(ReadU16LE(&SectorOf("hd0.img", 0)[0x1FE]), 0);  // forced: the signature is not added
    // A sector that cannot be written.
    Proxy()->failWrites = true;
    EXPECT_EQ(_DllAvDeleteBoot(h, 'A', 0, 0, 1, 0), AV_ERR_SECTOR_WRITE);
}

TEST_F(BootScan, MbrRewriteNeedsOneActivePartitionOnTheFirstDisk) {
    struct Case {
        const char* name;
        Bytes mbr;
        AvU16 result;
        AvU16 second;  // on disk 0x81
    };
    const Case cases[] = {
        {"one active", MakeMbr({{0x80, 1, 1, 0}, {0x00, 0, 1, 2}}), AV_OK, AV_OK},
        {"none active", MakeMbr({{0x00, 1, 1, 0}}), AV_ERR_ACTIVE_PARTITION, AV_OK},
        // No disk holds a table of two active entries: the sector is no
        // MBR the image may go over.
        {"two active", MakeMbr({{0x80, 1, 1, 0}, {0x80, 0, 1, 2}}), AV_ERR_ACTIVE_PARTITION,
         AV_ERR_NO_BOOT_SIGNATURE},
        // Active for the scan, but not an indicator the rewrite accepts.
        {"indicator 0x81", MakeMbr({{0x81, 1, 1, 0}}), AV_ERR_ACTIVE_PARTITION, AV_ERR_NO_BOOT_SIGNATURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes disk(kDiskBytes, 0);
        std::copy(c.mbr.begin(), c.mbr.end(), disk.begin());
        WriteImage("hd0.img", disk);
        WriteImage("hd1.img", disk);
        Start("disk80 = hd0.img\ndisk81 = hd1.img\n");
        EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, 0), c.result);
        // The second disk has no rule on the active entry: after a boot
        // scan that ended on it, its MBR is rewritten when its table is one.
        if (c.result == AV_ERR_ACTIVE_PARTITION) {
            _DllAvScanBoot(h, 'C');
            EXPECT_EQ(h->boot.physicalDrive, 0x81);
            EXPECT_EQ(_DllAvDeleteBoot(h, 'C', 0, 0, 1, 0), c.second);
        }
    }
}

TEST_F(BootScan, ScanErrorsAndDriveTypes) {
    WriteImage("short.img", Bytes(100, 0));
    Start("floppy0 = short.img\n");
    EXPECT_EQ(ScanBoot('A'), AV_STATUS_SCAN_ERROR);  // unreadable: not counted, but reported
    EXPECT_EQ(Total(kTotBoot), 0u);
    EXPECT_EQ(Total(kTotBootErrors), 1u);
    ASSERT_EQ(Codes(AvNotifyObjectResult).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyObjectResult)[0].value, AV_STATUS_SCAN_ERROR);
    EXPECT_EQ(Codes(AvNotifyObjectResult)[0].path, "Diskette Boot Sector");
    notes.clear();
    AvU16 status = 0, second = 0;
    AvU8 step = 0;
    _DllAvGetFullErrorCode(h, &status, &second, &step);
    EXPECT_EQ(status, 256);
    EXPECT_EQ(ScanBoot('B'), AV_STATUS_SCAN_ERROR);  // no image
    EXPECT_EQ(ScanBoot('F'), AV_STATUS_SCAN_ERROR);  // remote
    EXPECT_EQ(ScanBoot('Q'), AV_STATUS_SCAN_ERROR);  // not mapped
    EXPECT_EQ(ScanBoot('@'), AV_STATUS_SCAN_ERROR);
    EXPECT_EQ(ScanBoot('['), AV_STATUS_SCAN_ERROR);
    EXPECT_EQ(_DllAvScanBoot(nullptr, 'A'), AV_STATUS_SCAN_ERROR);
    EXPECT_EQ(ScanBoot('C'), 0);  // fixed, but no hard disk present: nothing to scan
    notes.clear();
    // Without any driver the first hard disk cannot be reached: its MBR is a
    // scan error, reported as one, not a clean letter.
    CloseLowLevelDriver(h->dll->driver);
    h->dll->driver = nullptr;
    EXPECT_EQ(ScanBoot('C'), AV_STATUS_SCAN_ERROR);
    ASSERT_EQ(Codes(AvNotifyObjectResult).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyObjectResult)[0].path, "Master Boot Record");
}

TEST_F(BootScan, PartitionsAreScannedWithAndWithoutEmulation) {
    Bytes disk(kDiskBytes, 0);
    const Bytes mbr = MakeMbr({{0x80, 1, 1, 0}});
    std::copy(mbr.begin(), mbr.end(), disk.begin());
    Bytes boot = CleanPartitionBoot(1);
    Put(boot, 0x100, kNoRepairMarker);
    std::copy(boot.begin(), boot.end(), disk.begin() + kPartitionLba * 512);
    WriteImage("hd0.img", disk);
    for (AvU16 mode : {AvU16(2), AvU16(0x82)}) {
        SCOPED_TRACE(mode);
        Start("disk80 = hd0.img\n", {{3, mode}, {11, 0}});
        EXPECT_EQ(ScanBoot('C'), 0x0002);  // found in the partition; left alone
        ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 1u);
        EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virusFlags & 0x00F0, 0x0060);
        EXPECT_EQ(Total(kTotBoot), 2u);
    }
}

TEST_F(BootScan, HostStopEndsTheScan) {
    Bytes disk(kDiskBytes, 0);
    Bytes mbr = MakeMbr({{0x80, 1, 1, 0}});
    Put(mbr, 0x20, kNoRepairMarker);
    std::copy(mbr.begin(), mbr.end(), disk.begin());
    WriteImage("hd0.img", disk);
    WriteImage("hd1.img", disk);
    Start("disk80 = hd0.img\ndisk81 = hd1.img\n");  // option word 11 = 255: ask
    answer = [](AvU16 code) -> AvUPtr { return code == AvNotifyAskAction ? 0x8000 : 0; };
    EXPECT_EQ(ScanBoot('C') & 0x8000, 0x8000);
    EXPECT_EQ(Codes(AvNotifyVirusFound).size(), 1u);  // neither the partition nor disk 0x81
}

TEST_F(BootScan, BootVirusInAFileIsFoundByTheThoroughScan) {
    Bytes sector = CleanFloppyBoot();
    Put(sector, 0x3E, kFloppyMarker);
    std::string file(reinterpret_cast<const char*>(sector.data()), sector.size());
    file += std::string(3000, 'x');
    std::ofstream(tree / "BOOTIMG.BIN", std::ios::binary) << file;
    Start("", {{0, 2}, {11, 1}});
    EXPECT_EQ(_DllAvScanFile(h, "C:\\BOOTIMG.BIN", AV_NO_FILE), 0x0113);
    ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virusFlags & 0x1F00, 0x1200);  // a boot virus where it does not fit
    EXPECT_EQ(ReadText(tree / "BOOTIMG.BIN"), file);

    // The normal scan does not read the first sector as a boot sector.
    SetWords({{0, 0}, {11, 1}});
    EXPECT_EQ(_DllAvScanFile(h, "C:\\BOOTIMG.BIN", AV_NO_FILE), 0);
}

// Places and their packing.
TEST(BootPlaces, PackingAndLinearSectors) {
    SectorPlace p{};
    ASSERT_TRUE(LinearToChs(2879, 18, 2, &p));
    SectorChs c{};
    ASSERT_TRUE(UnpackPlace(p, false, &c));
    EXPECT_EQ(c.cylinder, 79);
    EXPECT_EQ(c.head, 1);
    EXPECT_EQ(c.sector, 18);
    ASSERT_TRUE(LinearToChs(63 * 16 * 1030 + 5, 63, 16, &p));  // cylinder 1,030
    EXPECT_EQ(p.head, 0x40);                                   // cylinder bits 10-11
    EXPECT_EQ(p.sector, 6);
    EXPECT_EQ(p.cylinder, 1030 & 0xFF);
    ASSERT_TRUE(UnpackPlace(p, false, &c));
    EXPECT_EQ(c.cylinder, 1030);
    EXPECT_FALSE(LinearToChs(5, 0, 2, &p));   // no sectors per track
    EXPECT_FALSE(LinearToChs(5, 18, 0, &p));  // no heads
    EXPECT_FALSE(LinearToChs(5, 64, 2, &p));  // does not fit the sector bits
    EXPECT_FALSE(LinearToChs(65535, 1, 1, &p));  // cylinder beyond 12 bits
    EXPECT_FALSE(UnpackPlace(SectorPlace{0, 0, 0}, false, &c));
    EXPECT_FALSE(UnpackPlace(SectorPlace{0x100, 0, 1}, false, &c));

    // More than 64 heads: the head byte is the whole head, cylinders end at
    // 1,023.
    ASSERT_TRUE(LinearToChs(2 * 255 * 63 + 120 * 63 + 7, 63, 255, &p));
    EXPECT_EQ(p.head, 120);
    EXPECT_EQ(p.cylinder, 2);
    EXPECT_EQ(p.sector, 8);
    ASSERT_TRUE(UnpackPlace(p, true, &c));
    EXPECT_EQ(c.head, 120);
    EXPECT_EQ(c.cylinder, 2);
    ASSERT_TRUE(LinearToChs(1023u * 255 * 63 + 254 * 63 + 62, 63, 255, &p));
    EXPECT_EQ(p.head, 254);
    EXPECT_EQ(p.sector, 0xFF);
    EXPECT_EQ(p.cylinder, 0xFF);
    EXPECT_FALSE(LinearToChs(1024u * 255 * 63, 63, 255, &p));  // cylinder 1,024
    EXPECT_FALSE(LinearToChs(5, 63, 256, &p));
    ASSERT_TRUE(UnpackPlace(SectorPlace{100, 0x12, 0x81}, true, &c));  // head 100, cylinder 0x212
    EXPECT_EQ(c.head, 100);
    EXPECT_EQ(c.cylinder, 0x212);
    EXPECT_EQ(c.sector, 1);
    ASSERT_TRUE(UnpackPlace(SectorPlace{100, 0x12, 0x81}, false, &c));  // bits 6-7: cylinder 0x612
    EXPECT_EQ(c.head, 36);
    EXPECT_EQ(c.cylinder, 0x612);

    // A partition entry's start: its packed bytes, or its linear start when
    // they are the placeholder of cylinder 1023.
    AvU8 entry[16] = {0x80, 100, 0x01, 0x00, 6, 0, 0, 0, 0x9C, 0x18, 0, 0};
    p = PartitionStart(entry);
    EXPECT_FALSE(p.byLinear);
    EXPECT_EQ(p.head, 100);
    const AvU8 far[16] = {0x80, 0xFE, 0xFF, 0xFF, 6, 0xFE, 0xFF, 0xFF, 0x86, 0x7C, 0xFC, 0x00};
    p = PartitionStart(far);
    EXPECT_TRUE(p.byLinear);
    EXPECT_EQ(p.linear, 16546950u);
    EXPECT_FALSE(UnpackPlace(p, true, &c));
    EXPECT_FALSE(IsFirstSector(p));
}

TEST(BootImages, IdentifyAndWrite) {
    Bytes sector(512, 0x11);
    EXPECT_EQ(IdentifyBootSystem(sector.data(), 0, SectorPlace{0, 0, 1}), 1);  // a diskette: image 1
    EXPECT_EQ(IdentifyBootSystem(sector.data(), 2, SectorPlace{1, 0, 1}), 0);  // nothing fits
    EXPECT_EQ(IdentifyBootSystem(sector.data(), 2, SectorPlace{0, 0, 1}), kMbrImageId);
    for (int id = 1; id <= kBootImageCount; ++id) {
        SCOPED_TRACE(id);
        Bytes s(512, 0x11);
        ASSERT_TRUE(WriteBootImage(s.data(), id));
        AvU32 start = 0, length = 0;
        ASSERT_TRUE(BootImageLayout(id, &start, &length));
        EXPECT_EQ(s[0], 0xEB);
        EXPECT_EQ(s[1] + 2u, start);
        EXPECT_EQ(s[2], 0x11);  // the BIOS parameter block stays
        EXPECT_EQ(s[start - 1], 0x11);
        EXPECT_EQ(s[start], 0xFA);  // our code begins with cli
        EXPECT_EQ(s[start + length - 2], 0x11);  // nothing written after the code
        EXPECT_EQ(ReadU16LE(&s[0x1FE]), 0xAA55);
        EXPECT_EQ(IdentifyBootSystem(s.data(), 2, SectorPlace{1, 0, 1}), id);
    }
    EXPECT_FALSE(WriteBootImage(sector.data(), 0));
    EXPECT_FALSE(WriteBootImage(sector.data(), 7));
}

// ---- CD boot images -----------------------------------------------------------

constexpr size_t kCdBlock = 2048;

// A CD image of `blocks` blocks: volume descriptors from block 16 (a
// primary one, the El Torito boot record naming `catalog`, the set's end),
// the boot catalog with its default entry (`indicator`, load block
// `load`), and `image` at block `imageAt`.
Bytes MakeCd(size_t blocks, AvU32 catalog, AvU8 indicator, AvU32 load, const Bytes& image, size_t imageAt) {
    Bytes cd(blocks * kCdBlock, 0);
    auto block = [&](size_t n) { return cd.data() + n * kCdBlock; };
    block(16)[0] = 1;
    std::memcpy(block(16) + 1, "CD001", 5);
    block(17)[0] = 0;
    std::memcpy(block(17) + 1, "CD001", 5);
    std::memcpy(block(17) + 7, "EL TORITO SPECIFICATION", 23);
    WriteU32LE(block(17) + 0x47, catalog);
    block(18)[0] = 255;
    std::memcpy(block(18) + 1, "CD001", 5);
    if (catalog < blocks) {
        AvU8* c = block(catalog);
        c[0] = 1;
        c[0x1E] = 0x55;
        c[0x1F] = 0xAA;
        c[0x20] = indicator;
        WriteU16LE(c + 0x26, 4);
        WriteU32LE(c + 0x28, load);
    }
    if (imageAt < blocks) std::copy(image.begin(), image.end(), block(imageAt));
    return cd;
}

Bytes InfectedCdImage() {
    Bytes image(kCdBlock, 0x90);
    Put(image, 0x300, kFloppyMarker);
    return image;
}

TEST_F(BootScan, CdBootImages) {
    const Bytes image = InfectedCdImage();
    struct Case {
        const char* name;
        Bytes cd;
        AvU16 status;
        bool counted;
    };
    const Case cases[] = {
        {"image after the catalog", MakeCd(30, 20, 0x88, 21, image, 21), 0x0002, true},
        {"image where the entry says", MakeCd(30, 20, 0x88, 25, image, 25), 0x0002, true},
        {"entry without a load block", MakeCd(30, 20, 0x88, 0, image, 21), 0x0002, true},
        {"clean image", MakeCd(30, 20, 0x88, 21, Bytes(kCdBlock, 0x90), 21), 0, true},
        {"not bootable", MakeCd(30, 20, 0x00, 21, image, 21), 0, false},
        {"no boot record", [&] { Bytes cd = MakeCd(30, 20, 0x88, 21, image, 21); cd[17 * kCdBlock] = 2; return cd; }(),
         0, false},
        {"no volume descriptors", Bytes(30 * kCdBlock, 0), 0, false},
        {"catalog beyond the disc", MakeCd(30, 5000, 0x88, 21, image, 21), AV_STATUS_SCAN_ERROR, false},
        {"catalog at the last block number", MakeCd(30, 0xFFFFFFFFu, 0x88, 21, image, 21), AV_STATUS_SCAN_ERROR, false},
        {"load block beyond the disc", MakeCd(30, 20, 0x88, 0xFFFFFFF0u, image, 21), AV_STATUS_SCAN_ERROR, false},
        {"disc shorter than its descriptors", Bytes(10 * kCdBlock, 0), AV_STATUS_SCAN_ERROR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteImage("disc.iso", c.cd);
        Start("cd.E = disc.iso\n", {{11, 0}});
        EXPECT_EQ(_DllAvScanBoot(h, 'E'), c.status);
        EXPECT_EQ(Total(kTotBoot), c.counted ? 1u : 0u);
        EXPECT_EQ(Total(kTotBytes), c.counted ? 2048u : 0u);
        EXPECT_EQ(Codes(AvNotifyVirusFound).size(), c.status == 2 ? 1u : 0u);
        // A CD boot image is never reported by name.
        EXPECT_TRUE(Codes(AvNotifyObjectResult).empty());
    }
}

// Our reading of El Torito agrees with xorriso's writing of it.
TEST_F(BootScan, CdMadeByXorriso) {
    if (std::system("xorriso -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xorriso is not installed";
    const std::filesystem::path content = root / "isotree";
    std::filesystem::create_directories(content);
    const Bytes image = InfectedCdImage();
    std::ofstream(content / "boot.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    std::ofstream(content / "readme.txt") << "a bootable disc\n";
    const std::string cmd = "xorriso -as mkisofs -quiet -o '" + (images / "disc.iso").string() +
                            "' -b boot.img -c boot.cat -no-emul-boot -boot-load-size 4 '" + content.string() +
                            "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Start("cd.E = disc.iso\n", {{11, 0}});
    EXPECT_EQ(_DllAvScanBoot(h, 'E'), 0x0002);
    ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virus, "Zorv.Test.Floppy");
}

}  // namespace
}  // namespace av::test
