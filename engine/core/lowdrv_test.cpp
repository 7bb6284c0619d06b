// The low-level driver: the image-backed stand-in and the absent device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lowdrv.h"
#include "port.h"
#include "scaneng.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Byte k of sector n is seed + 7k + n modulo 256, because 7 * 512 is a multiple of 256. Without
// the i / 512 term, 512-byte sectors would all look alike and a read from the wrong place could
// still compare equal. The pattern repeats after 256 sectors.
std::vector<AvU8> Pattern(size_t size, AvU8 seed) {
    std::vector<AvU8> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = AvU8(seed + i * 7 + i / 512);
    return v;
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next step opens the file.
void WriteFile(const fs::path& p, const std::vector<AvU8>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, which then shows up as a failed comparison
// in the caller.
std::vector<AvU8> ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<AvU8>(std::istreambuf_iterator<char>(f), {});
}

class ImageDriver : public ::testing::Test {
protected:
    // The order matters: images first, then the map that names them, then the environment
    // variable, and the context last, since the driver is chosen while the context is being
    // initialized.
    void SetUp() override {
        dir = avtest::FreshTempDir("av_lowdrv");
        // 1474560 is 80 cylinders * 2 heads * 18 sectors * 512 bytes. The map gives no geometry
        // for this image, so the layout has to come from its size.
        floppy = Pattern(1474560, 1);
        disk = Pattern(4 * 16 * 63 * 512, 2);  // 4 cylinders of 16 heads x 63 sectors
        memory = Pattern(2048 * 1024, 3);       // 2 MB
        cmos = Pattern(128, 4);
        iso = Pattern(20 * 2048, 5);
        WriteFile(dir / "a.img", floppy);
        WriteFile(dir / "hd.img", disk);
        WriteFile(dir / "mem.img", memory);
        WriteFile(dir / "cmos.bin", cmos);
        WriteFile(dir / "cd.iso", iso);
        std::ofstream(dir / "drives.map") << "# test images\n"
                                             "floppy0 = a.img\n"
                                             "disk80 = hd.img\n"
                                             "geometry80 = 16,63\n"
                                             "memory = mem.img\n"
                                             "cmos = cmos.bin\n"
                                             "cd.E = cd.iso\n";
        avtest::SetEnv("SCANENG_LOWLEVEL", (dir / "drives.map").string().c_str());
        ASSERT_EQ(_DllAvInitialize(&h), 0);
        ASSERT_NE(h->dll->driver, nullptr);
    }
    // The context goes first so that its driver lets go of the images before the directory is
    // deleted. Clearing the variable keeps later tests from picking up this map.
    void TearDown() override {
        _DllAvTerminate(h);
        avtest::SetEnv("SCANENG_LOWLEVEL", nullptr);
        fs::remove_all(dir);
    }
    fs::path dir;
    std::vector<AvU8> floppy, disk, memory, cmos, iso;
    AvBuffer* h = nullptr;
};

TEST_F(ImageDriver, GeometryCountsAreInclusive) {
    AvU16 head = 0, cyl = 0, spt = 0;
    EXPECT_EQ(av::DrvGeometry(h, 0, &head, &cyl, &spt), 0);
    EXPECT_EQ(head, 1);  // two heads
    EXPECT_EQ(cyl, 79);  // 80 cylinders
    EXPECT_EQ(spt, 18);
    // The map states 16 heads and 63 sectors. The cylinders follow from the size: 2064384 / (16 *
    // 63 * 512) = 4, so the highest is 3.
    EXPECT_EQ(av::DrvGeometry(h, 0x80, &head, &cyl, &spt), 0);
    EXPECT_EQ(head, 15);
    EXPECT_EQ(cyl, 3);
    EXPECT_EQ(spt, 63);
    EXPECT_EQ(av::DrvGeometry(h, 1, &head, &cyl, &spt), -1);
    EXPECT_NE(av::DrvDrivePresent(h, 0x80), 0);
    EXPECT_EQ(av::DrvDrivePresent(h, 0x81), 0);
}

TEST_F(ImageDriver, SectorReadsAddressCylinderHeadSector) {
    AvU8 buf[512];
    // Cylinder 1, head 1, sector 3 of the floppy: ((1 * 2 + 1) * 18 + 2) * 512.
    ASSERT_EQ(av::DrvReadSector(h, 0, 1, 1, 3, buf), 0);
    EXPECT_EQ(std::memcmp(buf, floppy.data() + 56 * 512, 512), 0);
    EXPECT_EQ(av::DrvReadSector(h, 0, 0, 0, 0, buf), 256);   // sectors count from 1
    EXPECT_EQ(av::DrvReadSector(h, 0, 2, 0, 1, buf), 256);   // no third head
    EXPECT_EQ(av::DrvReadSector(h, 0, 0, 80, 1, buf), 256);  // past the last cylinder
    EXPECT_EQ(av::DrvReadSector(h, 0, 0, 0, 19, buf), 256);
    EXPECT_EQ(av::DrvReadSector(h, 1, 0, 0, 1, buf), 256);   // no image for drive 1
    // Multi-sector read across a track end.
    std::vector<AvU8> two(1024);
    // Sector 63 is the last of head 0 (LBA 62), so the second sector comes from head 1, sector 1
    // (LBA 63). The two are adjacent in the image.
    ASSERT_EQ(av::DrvReadSectors(h, 0x80, 0, 0, 63, 2, two.data(), AvU32(two.size())), 0);
    EXPECT_EQ(std::memcmp(two.data(), disk.data() + 62 * 512, 1024), 0);
    // Three sectors need 1536 bytes and the buffer size passed is 1024. The place itself is valid,
    // so the size alone causes the refusal.
    EXPECT_EQ(av::DrvReadSectors(h, 0x80, 0, 0, 1, 3, two.data(), AvU32(two.size())), 256);  // would overflow
}

TEST_F(ImageDriver, SectorWritesLandInTheImage) {
    AvU8 sector[512];
    for (int i = 0; i < 512; ++i) sector[i] = AvU8(0xA5 ^ i);
    ASSERT_EQ(av::DrvWriteSector(h, 0x80, 2, 1, 5, sector), 0);
    // The image is read back while the context is still open, so a write has to reach the file
    // before the call returns, not when the driver closes.
    std::vector<AvU8> after = ReadFile(dir / "hd.img");
    const size_t off = ((1 * 16 + 2) * 63 + 4) * 512;
    EXPECT_EQ(std::memcmp(after.data() + off, sector, 512), 0);
    EXPECT_EQ(std::memcmp(after.data(), disk.data(), off), 0);  // nothing else changed
    // Through the work buffer, with the transfer status kept.
    std::memset(h->work, 0, 512);
    // Function 2 reads into h->work, here from the sector just written. The buffer was zeroed
    // beforehand, so a match proves that data really arrived.
    EXPECT_EQ(av::PortSectorTransfer(h, 2, 0x80, 2, 1, 5), 0);
    EXPECT_EQ(std::memcmp(h->work, sector, 512), 0);
    EXPECT_EQ(h->fullError.deviceStatus, 0);
    EXPECT_EQ(av::PortSectorTransfer(h, 2, 0x81, 0, 0, 1), 256);
    EXPECT_EQ(h->fullError.deviceStatus, 256);
    // Drive and sector are valid here, so it is function 7 that is turned down. The result is also
    // stored in deviceStatus, as with the failed read above.
    EXPECT_EQ(av::PortSectorTransfer(h, 7, 0x80, 0, 0, 1), 0x0F00);
    EXPECT_EQ(h->fullError.deviceStatus, 0x0F00);
}

// The stand-in refuses the writes a map names (sectors of a disk, memory
// addresses), and names every line it cannot take.
TEST_F(ImageDriver, RefusedWritesAndTheLinesThatCannotBeTaken) {
    // SetUp's context has already read the old map. It is ended so that a new one can be opened on
    // the rewritten file under the same name.
    _DllAvTerminate(h);
    h = nullptr;
    // Refusals take single numbers and inclusive ranges, decimal or hexadecimal. The memory line
    // stands after the two bad ones and must still take effect, so a bad line does not end the
    // parsing.
    std::ofstream(dir / "drives.map") << "disk80 = hd.img\n"
                                         "geometry80 = 16,63\n"
                                         "refuse80 = 5, 0x10-0x11\n"
                                         "refusememory = 0x4000-0x4001\n"
                                         "refuse81 = 5-2\n"
                                         "refusememory = nine\n"
                                         "memory = mem.img\n";
    // Capturing has to start before initialization, because complaints about the map are printed
    // while the driver is being opened.
    testing::internal::CaptureStderr();
    ASSERT_EQ(_DllAvInitialize(&h), 0);
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("line 5: \"refuse81 = 5-2\""), std::string::npos) << error;
    EXPECT_NE(error.find("line 6: \"refusememory = nine\""), std::string::npos) << error;
    EXPECT_EQ(error.find("line 3"), std::string::npos) << error;
    AvU8 sector[512];
    std::memset(sector, 0xC3, sizeof sector);
    EXPECT_EQ(av::DrvWriteSector(h, 0x80, 0, 0, 6, sector), 256);   // LBA 5
    EXPECT_EQ(av::DrvWriteSector(h, 0x80, 0, 0, 17, sector), 256);  // LBA 16
    std::vector<AvU8> two(1024, 0xC3);
    EXPECT_EQ(av::DrvWriteSectors(h, 0x80, 0, 0, 15, 2, two.data()), 0);  // LBA 14 and 15
    // One refused sector fails the whole request. LBA 15 already holds 0xC3 from the write before,
    // so the final comparison holds whether or not this request touched it.
    EXPECT_EQ(av::DrvWriteSectors(h, 0x80, 0, 0, 16, 2, two.data()), 256);  // LBA 15 and 16: one refused
    EXPECT_EQ(av::DrvWriteSector(h, 0x80, 0, 0, 5, sector), 0);   // LBA 4
    const AvU8 byte = 0x99;
    // Block 1 starts at 0x4000, so offset 1 is the inclusive end of the refused range and offset 2
    // is just outside it. Memory writes return 1 for success, unlike sector writes, where 0 is
    // success.
    EXPECT_EQ(av::DrvWriteMemoryByte(h, 0, 1, 1, &byte), 0);  // 0x4001
    EXPECT_EQ(av::DrvWriteMemoryByte(h, 0, 1, 2, &byte), 1);  // 0x4002
    // The expected image changes at LBA 4, 14 and 15. Comparing whole files also shows that the
    // refused LBA 5 and 16 kept their old bytes.
    std::vector<AvU8> expected = disk;
    std::memset(expected.data() + 4 * 512, 0xC3, 512);
    std::memset(expected.data() + 14 * 512, 0xC3, 1024);
    EXPECT_EQ(ReadFile(dir / "hd.img"), expected);
    std::vector<AvU8> mem = memory;
    mem[0x4002] = byte;
    EXPECT_EQ(ReadFile(dir / "mem.img"), mem);
}

TEST_F(ImageDriver, MemoryCmosAndAreas) {
    AvU8 block[0x4000];
    // Conventional block 3 is at 3 x 16 KB; extended block 1 at 1 MB + 16 KB.
    ASSERT_EQ(av::DrvReadMemoryBlock(h, 0, 3, block), 1);
    EXPECT_EQ(std::memcmp(block, memory.data() + 3 * 0x4000, sizeof block), 0);
    ASSERT_EQ(av::DrvReadMemoryBlock(h, 3, 1, block), 1);
    EXPECT_EQ(std::memcmp(block, memory.data() + 0x100000 + 0x4000, sizeof block), 0);
    EXPECT_EQ(av::DrvReadMemoryBlock(h, 1, 0, block), 0);   // high memory: refused
    // Extended block 64 would start at 0x100000 + 64 * 0x4000 = 0x200000, the first address after
    // the 2 MB image.
    EXPECT_EQ(av::DrvReadMemoryBlock(h, 3, 64, block), 0);  // past the image
    EXPECT_EQ(av::DrvMemorySize(h), 1024u);  // KB above 1 MB
    EXPECT_EQ(av::PortConventionalBlocks(h), 64u);
    EXPECT_EQ(av::PortExtendedBlocks(h), 64u);
    AvU32 dword = av::DrvReadMemoryDword(h, 0x84);
    // The dword is little-endian. The top byte is 0xB4 here; it is widened to AvU32 before the
    // shift because shifting it by 24 as a signed int would run into the sign bit.
    EXPECT_EQ(dword, AvU32(memory[0x84] | memory[0x85] << 8 | memory[0x86] << 16 | AvU32(memory[0x87]) << 24));
    const AvU8 b = 0xCC;
    EXPECT_EQ(av::DrvWriteMemoryByte(h, 0, 2, 0x10, &b), 1);
    EXPECT_EQ(ReadFile(dir / "mem.img")[2 * 0x4000 + 0x10], 0xCC);

    AvU8 c[128];
    ASSERT_EQ(av::DrvReadCmos(h, 128, c), 0);
    EXPECT_EQ(std::memcmp(c, cmos.data(), 128), 0);
    const AvU8 update[3] = {7, 8, 9};
    // The range is inclusive, so 0x10 to 0x12 takes three bytes and the middle one, 8, lands at
    // 0x11.
    ASSERT_EQ(av::DrvWriteCmos(h, 0x10, 0x12, update), 0);
    EXPECT_EQ(ReadFile(dir / "cmos.bin")[0x11], 8);
    EXPECT_EQ(av::DrvReadCmos(h, 200, c), -1);  // more than the CMOS holds
}

TEST_F(ImageDriver, CdReadFetchesTheSectorBeforeTheOneNamed) {
    AvU8 buf[2048];
    // Naming sector 17 yields the sector at index 16 of the image. The lower-case letter must
    // match the map's cd.E.
    ASSERT_EQ(av::PortReadCdSector(h, buf, 17, 2048, 'e', AV_NO_FILE), 0);
    EXPECT_EQ(std::memcmp(buf, iso.data() + 16 * 2048, 2048), 0);
    EXPECT_EQ(av::PortReadCdSector(h, buf, 17, 2048, 'E', AvFileHandle(3)), -1);
    EXPECT_EQ(av::PortReadCdSector(h, nullptr, 17, 2048, 'E', AV_NO_FILE), -1);
    // '[' directly follows 'Z' in ASCII, so this probes the upper end of the drive letters.
    EXPECT_EQ(av::PortReadCdSector(h, buf, 17, 2048, '[', AV_NO_FILE), -1);
    // Sector 21 means index 20, while the image holds indexes 0 to 19.
    EXPECT_EQ(av::PortReadCdSector(h, buf, 21, 2048, 'E', AV_NO_FILE), -1);  // past the image
    EXPECT_EQ(av::PortReadCdSector(h, buf, 1, 2048, 'F', AV_NO_FILE), -1);   // no disc in F:
}

TEST_F(ImageDriver, DuplicatesShareTheDriverAndOnlyTheOriginClosesIt) {
    AvBuffer* dup = nullptr;
    ASSERT_EQ(_DllAvDupAvBuffer(&dup, h), 0);
    EXPECT_EQ(dup->dll->driver, h->dll->driver);
    _DllAvFreeDupAvBuffer(dup);
    AvU8 buf[512];
    // The read goes through the original context after the duplicate is freed, so it would fail if
    // freeing the duplicate had closed the shared driver.
    EXPECT_EQ(av::DrvReadSector(h, 0, 0, 0, 1, buf), 0);  // still open
}

TEST(AbsentDriver, EveryRequestFailsSoftly) {
    avtest::SetEnv("SCANENG_LOWLEVEL", nullptr);
    AvBuffer* h = nullptr;
    ASSERT_EQ(_DllAvInitialize(&h), 0);
#if defined(_WIN32)
    // Without the device and a map file, Windows NT has the raw devices for
    // sectors (opened only when asked), never memory. The requests below
    // are those of an engine without any driver.
    ASSERT_NE(h->dll->driver, nullptr);
    EXPECT_FALSE(h->dll->driver->ReachesMemory());
    EXPECT_EQ(av::PortConventionalBlocks(h), 0u);
    av::CloseLowLevelDriver(h->dll->driver);
    // The pointer must be cleared after the close, or the requests below and the final terminate
    // would work on a destroyed driver.
    h->dll->driver = nullptr;
#endif
    ASSERT_EQ(h->dll->driver, nullptr);
    AvU8 buf[0x4000];
    AvU16 a, b, c;
    // The failure value depends on the request: -1 for CMOS and geometry, 0 for memory, size and
    // presence, 256 for sectors. Callers cannot use one common test for failure.
    EXPECT_EQ(av::DrvReadCmos(h, 64, buf), -1);
    EXPECT_EQ(av::DrvWriteCmos(h, 0, 1, buf), -1);
    EXPECT_EQ(av::DrvReadMemoryBlock(h, 0, 0, buf), 0);
    EXPECT_EQ(av::DrvReadMemoryDword(h, 0x84), 0u);
    EXPECT_EQ(av::DrvReadSector(h, 0x80, 0, 0, 1, buf), 256);
    EXPECT_EQ(av::DrvWriteSector(h, 0x80, 0, 0, 1, buf), 256);
    EXPECT_EQ(av::DrvMemorySize(h), 0u);
    EXPECT_EQ(av::DrvDrivePresent(h, 0x80), 0);
    EXPECT_EQ(av::DrvGeometry(h, 0, &a, &b, &c), -1);
    EXPECT_EQ(av::DrvReadSectors(h, 0, 0, 0, 1, 1, buf, 512), 256);
    EXPECT_EQ(av::DrvWriteSectors(h, 0, 0, 0, 1, 1, buf), 256);
    EXPECT_EQ(av::PortConventionalBlocks(h), 0u);
    EXPECT_EQ(av::PortExtendedBlocks(h), 0u);
    EXPECT_EQ(av::PortSectorTransfer(h, 2, 0, 0, 0, 1), 256);
    EXPECT_EQ(av::PortReadCdSector(h, buf, 17, 2048, 'D', AV_NO_FILE), -1);
    _DllAvTerminate(h);
}

TEST(AbsentDriver, MapWithoutMemoryImageFailsMemoryRequests) {
    fs::path dir = avtest::FreshTempDir("av_lowdrv");
    // 737280 is 80 * 2 * 9 * 512, which is why 9 sectors per track are expected below.
    WriteFile(dir / "a.img", Pattern(737280, 9));
    std::ofstream(dir / "m.map") << "floppy0 = a.img\nmemory = missing.img\n";
    // One usable line is enough for a driver: the floppy opens although the memory image is
    // missing. No context owns this driver, so the test has to close it itself.
    av::LowLevelDriver* d = av::OpenLowLevelDriverFromMap((dir / "m.map").string().c_str());
    ASSERT_NE(d, nullptr);
    AvU8 buf[0x4000];
    EXPECT_EQ(d->ReadMemory(0, buf), 0);
    EXPECT_EQ(d->MemorySize(), 0u);
    AvU16 hh, cc, ss;
    EXPECT_EQ(d->Geometry(0, &hh, &cc, &ss), 0);
    EXPECT_EQ(ss, 9);  // 720 KB layout
    av::CloseLowLevelDriver(d);
    EXPECT_EQ(av::OpenLowLevelDriverFromMap((dir / "none.map").string().c_str()), nullptr);
    fs::remove_all(dir);
}

}  // namespace
