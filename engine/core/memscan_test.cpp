// The memory scan with its patches and answer memo, and the scan of
// physical sectors, on memory and disk images behind the image-backed
// low-level driver.
#include <gtest/gtest.h>

#include "lowlevel_test_util.h"
#include "memscan.h"
#include "totals.h"

namespace av::test {
namespace {

constexpr size_t kBlock = 0x4000;
constexpr size_t kMegabyte = 0x100000;
constexpr AvU32 kInt21Handler = 0xF0001234;  // F000:1234 in vector 21h

// Memory that holds no marker: a byte pattern, vector 21h set, vector 0
// empty.
Bytes CleanMemory(size_t size) {
    Bytes m(size);
    for (size_t i = 0; i < size; ++i) m[i] = AvU8(0xA5 ^ (i * 13) ^ (i >> 9));
    std::memset(m.data(), 0, 4);
    WriteU32LE(&m[0x84], kInt21Handler);
    return m;
}

class MemoryScan : public LowLevelFixture {
protected:
    void StartWith(const Bytes& memory, std::initializer_list<std::pair<int, AvU16>> words) {
        WriteImage("mem.img", memory);
        Start("memory = mem.img\n", words);
    }
    AvU16 Scan() { return _DllAvScanMemory(h); }
    Bytes Memory(size_t at, size_t n) const { return ReadImage("mem.img", at, n); }
};

TEST_F(MemoryScan, OptionsChooseTheBlocks) {
    struct Case {
        AvU16 options;
        size_t blocks;  // 0: no progress at all
    };
    const Case cases[] = {{1, 40}, {2, 24}, {3, 64}, {4, 0}, {8, 0}, {0, 0}, {0x0C, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        StartWith(CleanMemory(kMegabyte), {{9, c.options}});
        EXPECT_EQ(Scan(), 0);
        const std::vector<Note> progress = Codes(AvNotifyMemoryProgress);
        ASSERT_EQ(progress.size(), c.blocks ? c.blocks + 1 : 0);
        if (!c.blocks) continue;
        EXPECT_EQ(progress.front().value, 0u);
        EXPECT_EQ(progress[1].value, 100u / c.blocks);
        EXPECT_EQ(progress.back().value, 100u);
    }
}

TEST_F(MemoryScan, FoundAcrossBlocksAndAskedOncePerScan) {
    Bytes memory = CleanMemory(kMegabyte);
    Put(memory, 5 * kBlock + 0x100, kMemoryMarker);
    Put(memory, 7 * kBlock + 0x3FF8, kMemoryMarker);  // runs into block 8
    Put(memory, 0x3F10, kMemoryMarker);               // in the part carried to the second window
    StartWith(memory, {});                            // option word 11 = 255: ask
    EXPECT_EQ(Scan(), 0x0003);                        // found, not acted on
    EXPECT_EQ(Codes(AvNotifyVirusFound).size(), 3u);
    EXPECT_EQ(Codes(AvNotifyAskAction).size(), 1u);  // the memo answers the others
    ASSERT_EQ(Codes(AvNotifyObjectResult).size(), 3u);
    EXPECT_EQ(Codes(AvNotifyObjectResult)[0].path, "Conventional memory");
    EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virusFlags & 0x0FF0, 0x0080);  // a memory virus in memory
    // Memory detections are counted nowhere.
    EXPECT_EQ(Total(kTotBootInfected) + Total(kTotFilesInfected) + Total(kTotBoot) + Total(kTotBytes), 0u);

    notes.clear();
    EXPECT_EQ(Scan(), 0x0003);
    EXPECT_EQ(Codes(AvNotifyAskAction).size(), 1u);  // the memo starts empty in every scan
}

TEST_F(MemoryScan, PatchesNeutraliseTheVirusInPlace) {
    struct Case {
        const char* name;
        std::string marker;
        size_t at;
        AvU16 result;
        std::vector<std::pair<size_t, Bytes>> written;  // offsets from the hit
        std::vector<size_t> untouched;                  // offsets from the hit
    };
    const Bytes jumpFar = {0xEA, 0x34, 0x12, 0x00, 0xF0};
    const Case cases[] = {
        {"word, far jump through cs, vector", kPatchMarker, 3 * kBlock + 0x200, 0x4001,
         {{0, {0}}, {0x20, {0x34, 0x12}}, {0x40, {0x2E, 0xFF, 0x2E, 0x02, 0x01}}, {0x50, jumpFar}}, {}},
        // Found in the first 256 bytes of the second window: block 0 at 0x3F00 on.
        {"carried into the second window", kPatchMarker, 0x3F10, 0x4001,
         {{0, {0}}, {0x20, {0x34, 0x12}}, {0x40, {0x2E, 0xFF, 0x2E, 0x02, 0x01}}, {0x50, jumpFar}}, {}},
        // The patches run from the carried bytes into the window's own block.
        {"across the window's blocks", kPatchMarker, 0x3FE0, 0x4001,
         {{0, {0}}, {0x20, {0x34, 0x12}}, {0x40, {0x2E, 0xFF, 0x2E, 0x02, 0x01}}, {0x50, jumpFar}}, {}},
        {"short jump of 129", kJump129Marker, 10 * kBlock + 0x100, 0x4001, {{0, {0}}, {0x10, {0xEB, 0x7F}}}, {}},
        {"near jump of 130", kJump130Marker, 10 * kBlock + 0x100, 0x4001, {{0, {0}}, {0x10, {0xE9, 0x7F, 0x00}}}, {}},
        // An invalid position ends the patches without the handled bit.
        {"invalid base", kBadBaseMarker, 12 * kBlock, 0x0001, {{0, {0}}, {0x20, {0x34, 0x12}}}, {0x30}},
        // An empty interrupt vector is no handler: the patch fails.
        {"empty vector", kNoVectorMarker, 12 * kBlock, 0x4001, {{0, {0}}}, {0x20, 0x30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes memory = CleanMemory(kMegabyte);
        Put(memory, c.at, c.marker);
        StartWith(memory, {{11, 1}});
        EXPECT_EQ(Scan(), c.result);
        for (const auto& w : c.written) EXPECT_EQ(Memory(c.at + w.first, w.second.size()), w.second) << w.first;
        for (size_t u : c.untouched) EXPECT_EQ(Memory(c.at + u, 2), Bytes(memory.begin() + c.at + u, memory.begin() + c.at + u + 2));
        notes.clear();
        EXPECT_EQ(Scan() & 0x0001, 0);  // nothing found any more
    }
}

// A memory repair that did not write its patch leaves the virus in memory:
// its report says the repair failed (0x10), and the host is asked what to
// do next, while the scan's result bits say the detection was handled.
TEST_F(MemoryScan, ARepairThatWroteNoPatchIsAFailedRepair) {
    struct Case {
        const char* name;
        std::string marker;
        std::vector<size_t> refused;  // offsets from the hit whose writes fail
        AvU16 result;
        AvUPtr reported;
        std::vector<std::pair<size_t, Bytes>> written;  // offsets from the hit
        std::vector<size_t> untouched;                  // offsets from the hit
    };
    const Case cases[] = {
        {"every patch written", kPatchMarker, {}, 0x4001, 0x100, {{0, {0}}, {0x20, {0x34, 0x12}}}, {}},
        // The memory routines are none: nothing is written.
        {"a routine that writes nothing", kRoutineMarker, {}, 0x4001, 0x10, {}, {0}},
        {"the hit byte refused", kPatchMarker, {0}, 0x4001, 0x10, {}, {0, 0x20, 0x40, 0x50}},
        {"a patch refused", kPatchMarker, {0x41}, 0x4001, 0x10, {{0, {0}}, {0x20, {0x34, 0x12}}}, {0x50}},
        {"an empty interrupt vector", kNoVectorMarker, {}, 0x4001, 0x10, {{0, {0}}}, {0x20, 0x30}},
        {"an invalid base after the hit byte", kBadBaseMarker, {}, 0x0001, 0x10, {{0, {0}}, {0x20, {0x34, 0x12}}},
         {0x30}},
    };
    const size_t at = 6 * kBlock + 0x300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes memory = CleanMemory(kMegabyte);
        Put(memory, at, c.marker);
        WriteImage("mem.img", memory);
        std::string map = "memory = mem.img\n";
        for (size_t r : c.refused) map += "refusememory = " + std::to_string(at + r) + "\n";
        Start(map, {{11, 1}, {16, 255}});
        EXPECT_EQ(Scan(), c.result);
        const std::vector<Note> results = Codes(AvNotifyObjectResult);
        EXPECT_EQ(results.size(), 1u);
        if (!results.empty()) {
            EXPECT_EQ(results[0].value, c.reported);
            EXPECT_EQ(results[0].path, "Conventional memory");
        }
        const std::vector<Note> asked = Codes(AvNotifyHandlingError);
        EXPECT_EQ(asked.size(), c.reported == 0x10 ? 1u : 0u);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].value, 0x10u);
        }
        for (const auto& w : c.written) EXPECT_EQ(Memory(at + w.first, w.second.size()), w.second) << w.first;
        for (size_t u : c.untouched) EXPECT_EQ(Memory(at + u, 2), Bytes(memory.begin() + at + u, memory.begin() + at + u + 2)) << u;
        // Memory objects are counted in no total.
        EXPECT_EQ(Total(kTotBootInfected) + Total(AvU16(int(kTotBootClass1) + int(kOutRepairFailed))) +
                      Total(AvU16(int(kTotFileClass1) + int(kOutRepairFailed))),
                  0u);
    }
}

TEST_F(MemoryScan, VariantsReadTheBytesAroundTheHit) {
    for (bool variant : {false, true}) {
        Bytes memory = CleanMemory(kMegabyte);
        Put(memory, 2 * kBlock + 0x10, kVariantMarker);
        if (variant) Put(memory, 2 * kBlock + 0x20, "BB");
        StartWith(memory, {{11, 0}});
        EXPECT_EQ(Scan(), 0x0003);
        ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 1u);
        EXPECT_EQ(Codes(AvNotifyVirusFound)[0].virus, variant ? "Test.Mem.Variant" : "Test.Mem.Base");
    }
}

TEST_F(MemoryScan, ExtendedMemory) {
    Bytes memory = CleanMemory(kMegabyte + 4 * kBlock);
    Put(memory, kMegabyte + 2 * kBlock + 0x40, kMemoryMarker);
    StartWith(memory, {{9, 0x10}, {11, 0}});
    // The image stand-in reports the memory above 1 MB: four blocks.
    EXPECT_EQ(Scan(), 0x0003);
    ASSERT_EQ(Codes(AvNotifyObjectResult).size(), 1u);
    EXPECT_EQ(Codes(AvNotifyObjectResult)[0].path, "Extended memory");
    EXPECT_EQ(Codes(AvNotifyMemoryProgress).size(), 5u);
}

TEST_F(MemoryScan, ErrorsAndStops) {
    // A block beyond the image cannot be read: 0x4010, the bits so far lost.
    Bytes memory = CleanMemory(kMegabyte / 2);
    Put(memory, 3 * kBlock, kMemoryMarker);
    StartWith(memory, {{11, 0}});
    EXPECT_EQ(Scan(), AV_STATUS_SCAN_ERROR);

    StartWith(CleanMemory(kMegabyte), {});
    answer = [](AvU16 code) -> AvUPtr { return code == AvNotifyMemoryProgress ? 0x8000 : 0; };
    EXPECT_EQ(Scan(), 0x8000);
    EXPECT_EQ(Codes(AvNotifyMemoryProgress).size(), 1u);

    memory = CleanMemory(kMegabyte);
    Put(memory, 3 * kBlock, kMemoryMarker);
    Put(memory, 9 * kBlock, kMemoryMarker);
    StartWith(memory, {});
    answer = [](AvU16 code) -> AvUPtr { return code == AvNotifyAskAction ? 0x8000 : 0; };
    EXPECT_EQ(Scan(), 0x8003);
    EXPECT_EQ(Codes(AvNotifyVirusFound).size(), 1u);

    // Without a driver there is no memory to scan.
    Start("");
    EXPECT_EQ(h->dll->driver, nullptr);
    EXPECT_EQ(Scan(), 0);
    EXPECT_TRUE(Codes(AvNotifyMemoryProgress).empty());
    EXPECT_EQ(_DllAvScanMemory(nullptr), AV_ERR_BAD_ARGUMENT);
}

// ---- Physical sectors --------------------------------------------------------

class SectorScan : public LowLevelFixture {};

TEST_F(SectorScan, EveryTrackInTwoHalvesWithProgress) {
    WriteImage("a.img", Bytes(1474560, 0xF6));
    Start("floppy0 = a.img\n");
    EXPECT_EQ(_DllAvScanSectors(h, 'a'), 0);
    const std::vector<Note> p = Codes(AvNotifySectorProgress);
    ASSERT_EQ(p.size(), 1u + 160 + 1);
    EXPECT_EQ(p.front().value, 0u);
    EXPECT_EQ(p[1].value, 1u);  // 0.6 % is shown as 1
    EXPECT_EQ(p[1].head, 0);
    EXPECT_EQ(p[2].head, 1);
    EXPECT_EQ(p[160].value, 99u);  // the last track's 100 % is shown as 99
    EXPECT_EQ(p.back().value, 100u);
    EXPECT_EQ(p.back().head, 1);
    EXPECT_EQ(p.back().cylinder, 79);
    EXPECT_EQ(Total(kTotBytes), 1474560u);
}

TEST_F(SectorScan, HitsAnywhereInATrackWithTheirPlace) {
    // 1.2 MB: 15 sectors per track, read as 8 + 7.
    struct Case {
        const char* name;
        size_t sectorInTrack;  // from 1
        size_t offset;         // in that sector
        AvU16 sector;          // where the hit is reported
    };
    const Case cases[] = {
        {"first half", 3, 0x10, 3},
        {"across the halves", 8, 0x1F8, 8},
        {"second half", 9, 0x20, 9},
        {"last sector", 15, 0x100, 15},
    };
    const size_t track = (3 * 2 + 1) * 15;  // cylinder 3, head 1
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes disk(1228800, 0xF6);
        Put(disk, (track + c.sectorInTrack - 1) * 512 + c.offset, kMemoryMarker);
        WriteImage("a.img", disk);
        Start("floppy0 = a.img\n", {{11, 1}});
        EXPECT_EQ(_DllAvScanSectors(h, 'A'), 0x0003);
        ASSERT_EQ(Codes(AvNotifyVirusFound).size(), 1u);
        const Note found = Codes(AvNotifyVirusFound)[0];
        EXPECT_EQ(found.virusFlags & 0x10F0, 0x1040);  // a physical sector; a memory virus does not fit
        char letter = 0;
        AvU16 head = 0, cylinder = 0, sector = 0;
        _DllAvGetVirusLocation(h, &letter, &head, &cylinder, &sector);
        EXPECT_EQ(letter, 'A');
        EXPECT_EQ(head, 1);
        EXPECT_EQ(cylinder, 3);
        EXPECT_EQ(sector, c.sector);
        EXPECT_EQ(ReadImage("a.img"), disk);  // nothing is written to a disk
    }
}

TEST_F(SectorScan, LettersAboveBAreTheFirstHardDisk) {
    WriteImage("hd0.img", Bytes(2 * 4 * 17 * 512, 0x11));
    Start("disk80 = hd0.img\ngeometry80 = 4,17\n");
    for (char letter : {'C', 'E'}) {
        notes.clear();
        EXPECT_EQ(_DllAvScanSectors(h, letter), 0);
        const std::vector<Note> p = Codes(AvNotifySectorProgress);
        ASSERT_EQ(p.size(), 1u + 8 + 1);
        EXPECT_EQ(AvU16(p.front().drive), 0x80);
    }
}

// A geometry line the stand-in cannot take is named on the error output;
// the disk is there, but nothing is read from it at a guessed geometry.
TEST_F(SectorScan, ABadGeometryLineLeavesTheDiskUnaddressed) {
    Bytes disk(4 * 16 * 63 * 512, 0);
    Put(disk, 3 * 512 + 0x40, kNoRepairMarker);
    WriteImage("hd0.img", disk);
    for (const std::string value : {"16;63", "0,63", "16,64", "257,63", "sixteen,63", "16,", "16,63,2"}) {
        SCOPED_TRACE(value);
        testing::internal::CaptureStderr();
        Start("disk80 = hd0.img\ngeometry80 = " + value + "\n");
        const std::string error = testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
        EXPECT_NE(error.find("geometry80 = " + value), std::string::npos) << error;
        EXPECT_EQ(error.find("cannot be opened"), std::string::npos) << error;
        ProxyDriver* proxy = Proxy();
        EXPECT_NE(DrvDrivePresent(h, 0x80), 0);
        AvU16 head = 0, cylinder = 0, sector = 0;
        EXPECT_EQ(DrvGeometry(h, 0x80, &head, &cylinder, &sector), -1);
        EXPECT_EQ(_DllAvScanSectors(h, 'C'), AV_STATUS_SCAN_ERROR);
        EXPECT_EQ(proxy->reads, 0u);
        EXPECT_TRUE(Codes(AvNotifySectorProgress).empty());
        // The boot scan cannot address the MBR either: "Cannot scan".
        EXPECT_EQ(_DllAvScanBoot(h, 'C'), AV_STATUS_SCAN_ERROR);
        ASSERT_EQ(Codes(AvNotifyObjectResult).size(), 1u);
        EXPECT_EQ(Codes(AvNotifyObjectResult)[0].path, "Master Boot Record");
        EXPECT_EQ(ReadImage("hd0.img"), disk);
    }
    // A good line, with blanks and a note after it, still counts.
    Start("disk80 = hd0.img\ngeometry80 = 16 , 63   # heads, sectors\n");
    EXPECT_EQ(_DllAvScanSectors(h, 'C'), 0);
    EXPECT_EQ(Codes(AvNotifySectorProgress).size(), 1u + 4 * 16 + 1);
}

TEST_F(SectorScan, GeometryErrors) {
    WriteImage("a.img", Bytes(1474560, 0));
    Start("floppy0 = a.img\n");
    EXPECT_EQ(_DllAvScanSectors(h, 'B'), AV_STATUS_SCAN_ERROR);  // no diskette
    EXPECT_EQ(_DllAvScanSectors(h, '@'), AV_STATUS_SCAN_ERROR);
    EXPECT_EQ(_DllAvScanSectors(nullptr, 'A'), AV_ERR_BAD_ARGUMENT);
    Proxy()->sectorsPerTrack = 65;
    EXPECT_EQ(_DllAvScanSectors(h, 'A'), AV_STATUS_SCAN_ERROR);
    EXPECT_TRUE(Codes(AvNotifySectorProgress).empty());
    Start("");
    EXPECT_EQ(_DllAvScanSectors(h, 'A'), AV_STATUS_SCAN_ERROR);  // no driver
}

}  // namespace
}  // namespace av::test
