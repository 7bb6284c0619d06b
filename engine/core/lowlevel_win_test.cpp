// The boot, memory and snapshot exports on Windows, with a real host window,
// the Windows file functions and our signature data (VIRSIG.DAT of this
// tree): an MBR repaired from the copy the virus saved, a resident virus
// found in memory, and a snapshot saved, found changed and written back.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context.h"
#include "lowdrv.h"
#include "scaneng.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<AvU8>;

constexpr size_t kDiskBytes = 4 * 16 * 63 * 512;
constexpr size_t kBootLba = 63;  // head 1, cylinder 0, sector 1

std::string g_snapshotDir;
std::vector<WPARAM> g_codes;
std::vector<AvUPtr> g_results;  // the values of the object results

// The files standing in for the raw devices of a test.
struct RawDeviceSetNames {
    std::string disk, floppy;
};

LRESULT CALLBACK Host(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != AV_NOTIFY_MESSAGE) return DefWindowProcA(w, msg, wp, lp);
    g_codes.push_back(wp);
    if (wp == AvNotifyObjectResult) g_results.push_back(_DllAvDllGetExtraLParam(reinterpret_cast<AvBuffer*>(lp)));
    if (wp == AvNotifyAskCriticalDir) return reinterpret_cast<LRESULT>(g_snapshotDir.c_str());
    return 0;
}

// A Unix path from the test environment as Wine maps it.
std::string WinePath(const char* unixPath) {
    std::string p = unixPath ? unixPath : "";
    for (char& c : p)
        if (c == '/') c = '\\';
    return !p.empty() && p[0] == '\\' ? "Z:" + p : p;
}

void WriteBytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
Bytes ReadBytes(const std::string& path, size_t at, size_t n) {
    std::ifstream f(path, std::ios::binary);
    f.seekg(std::streamoff(at));
    Bytes b(n);
    f.read(reinterpret_cast<char*>(b.data()), std::streamsize(n));
    b.resize(size_t(f.gcount()));
    return b;
}
void Put(Bytes& b, size_t at, const char* s) { std::memcpy(b.data() + at, s, std::strlen(s)); }

// Disk 0x80 with an MBR infected by Zorv.Test.Mbr, whose saved original
// (at head/cylinder/sector `place`, linear sector `originalLba`) is the
// clean MBR, and a partition boot sector of 0x77 bytes at kBootLba.
struct InfectedMbrDisk {
    Bytes mbr, infected, boot, disk;
    InfectedMbrDisk(const AvU8 (&place)[3], size_t originalLba) : mbr(512, 0), boot(512, 0x77), disk(kDiskBytes, 0) {
        for (size_t i = 0; i < 0x1BE; ++i) mbr[i] = AvU8(0x40 + i * 3);
        mbr[0x1BE] = 0x80;
        mbr[0x1BF] = 1;  // head 1, sector 1, cylinder 0
        mbr[0x1C0] = 1;
        mbr[0x1C2] = 0x06;  // FAT16
        mbr[0x1FE] = 0x55;
        mbr[0x1FF] = 0xAA;
        infected = mbr;
        Put(infected, 0x20, "ZORV-TEST-MBR/A!");
        std::copy(place, place + 3, infected.begin() + 0x30);
        boot[0x1FE] = 0x55;
        boot[0x1FF] = 0xAA;
        std::copy(infected.begin(), infected.end(), disk.begin());
        std::copy(mbr.begin(), mbr.end(), disk.begin() + originalLba * 512);
        std::copy(boot.begin(), boot.end(), disk.begin() + kBootLba * 512);
    }
};

class LowLevelOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        dir = std::string(temp) + "av_lowlevel_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir.c_str(), nullptr);
        CreateDirectoryA((dir + "\\SNAP").c_str(), nullptr);
        g_snapshotDir = dir + "\\SNAP\\";
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Host;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "AvLowLevelTestHost";
        RegisterClassA(&wc);
        window = CreateWindowA(wc.lpszClassName, "host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (h) _DllAvTerminate(h);
        avtest::SetEnv("SCANENG_LOWLEVEL", nullptr);
        DestroyWindow(window);
        for (const char* f : {"hd0.img", "mem.img", "cmos.bin", "drives.map", "SNAP\\INFO.SIG", "SNAP\\CMOS.SIG",
                              "SNAP\\PARTSECT.SIG", "SNAP\\BOOTSECT.SIG"}) {
            const std::string p = dir + "\\" + f;
            SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(p.c_str());
        }
        RemoveDirectoryA((dir + "\\SNAP").c_str());
        RemoveDirectoryA(dir.c_str());
    }
    // The engine with the images of the map file, or without one (`map`
    // false).
    void Start(AvU16 preCure, bool map = true) {
        if (h) _DllAvTerminate(h);
        h = nullptr;
        std::ofstream(dir + "\\drives.map") << "disk80 = hd0.img\nmemory = mem.img\ncmos = cmos.bin\n";
        avtest::SetEnv("SCANENG_LOWLEVEL", map ? (dir + "\\drives.map").c_str() : nullptr);
        ASSERT_EQ(_DllAvInitialize(&h), 0);
        const std::string data = WinePath(std::getenv("AV_BINARY_DIR")) + "\\bin\\";
        _DllAvDllSetWindowHandle(h, reinterpret_cast<AvWindow>(window), data.c_str());
        AvU16 w[17] = {0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1, 20, 2, 0, 255};
        w[11] = preCure;
        ASSERT_EQ(_DllAvSetFlags(h, w, 17), 0);
        ASSERT_EQ(_DllAvLoadData(h), 0);
        g_codes.clear();
    }
    std::string dir;
    HWND window = nullptr;
    AvBuffer* h = nullptr;
};

TEST_F(LowLevelOnWindows, MbrMemoryAndSnapshot) {
    // The original MBR at sector 7.
    const InfectedMbrDisk made({0, 0, 7}, 6);
    const Bytes& mbr = made.mbr;
    const Bytes& boot = made.boot;
    Bytes disk = made.disk;
    WriteBytes(dir + "\\hd0.img", disk);
    Bytes memory(0x100000, 0x5A);
    Put(memory, 9 * 0x4000 + 0x123, "ZORV-TEST-MEM/A!");
    WriteBytes(dir + "\\mem.img", memory);
    Bytes cmos(128, 0x31);
    cmos[0] = 0x56;
    cmos[2] = 0x34;
    cmos[4] = 0x12;
    cmos[7] = 0x24;
    cmos[8] = 0x03;
    cmos[9] = 0x99;
    WriteBytes(dir + "\\cmos.bin", cmos);

    Start(1);
    ASSERT_NE(GetDriveTypeA("C:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(_DllAvScanBoot(h, 'C'), 0x0101);
    EXPECT_EQ(ReadBytes(dir + "\\hd0.img", 0, 512), mbr);
    EXPECT_STREQ(_DllAvGetVirusName(h), "Zorv.Test.Mbr");

    Start(0);
    EXPECT_EQ(_DllAvScanMemory(h), 0x0003);
    EXPECT_EQ(std::count(g_codes.begin(), g_codes.end(), WPARAM(AvNotifyVirusFound)), 1);

    const AvU16 kinds = 0x38;  // MBR, boot sector, CMOS
    EXPECT_EQ(_DllAvCreateCriticalAreaFile(h), 0);
    EXPECT_EQ(_DllAvPutInCriticalAreaFile(h, kinds), 0x8000 | kinds);
    EXPECT_EQ(GetFileAttributesA((dir + "\\SNAP\\INFO.SIG").c_str()) & FILE_ATTRIBUTE_READONLY,
              DWORD(FILE_ATTRIBUTE_READONLY));
    Bytes changed = boot;
    changed[0x40] ^= 0xFF;
    disk = ReadBytes(dir + "\\hd0.img", 0, kDiskBytes);
    std::copy(changed.begin(), changed.end(), disk.begin() + kBootLba * 512);
    WriteBytes(dir + "\\hd0.img", disk);
    Start(0);
    EXPECT_EQ(_DllAvCheckCriticalAreas(h, kinds), 0x8000 | 0x28);
    EXPECT_EQ(_DllAvRestoreCriticalAreas(h, kinds), kinds);
    EXPECT_EQ(ReadBytes(dir + "\\hd0.img", kBootLba * 512, 512), boot);
}

// The raw-device road of Windows NT, through the same driver code with the
// device names pointed at image files: a boot scan and repair, the geometry
// and the refusals. No test opens a real disk.
class RawDevices : public LowLevelOnWindows {
protected:
    // The engine without a map file, its driver the raw devices of `set`.
    void StartRaw(const RawDeviceSetNames& names, AvU16 preCure) {
        Start(preCure, false);
        av::RawDeviceSet set = {{names.floppy.c_str(), "", names.disk.c_str(), ""}, {2, 0, 16, 0}, {18, 0, 63, 0}};
        av::LowLevelDriver* raw = av::OpenRawDevicesAt(set);
        ASSERT_NE(raw, nullptr);
        av::CloseLowLevelDriver(h->dll->driver);
        h->dll->driver = raw;
        g_codes.clear();
        g_results.clear();
    }
    Bytes mbr, infected;
    void InfectedDisk() {
        // The original at head 1, cylinder 2, sector 7.
        const InfectedMbrDisk made({1, 2, 7}, (2 * 16 + 1) * 63 + 6);
        mbr = made.mbr;
        infected = made.infected;
        WriteBytes(dir + "\\hd0.img", made.disk);
    }
};

TEST_F(RawDevices, BootScanRepairsTheMbrThroughTheRawDevice) {
    InfectedDisk();
    StartRaw({dir + "\\hd0.img", ""}, 1);
    AvU16 heads = 0, cylinders = 0, sectors = 0;
    EXPECT_EQ(av::DrvGeometry(h, 0x80, &heads, &cylinders, &sectors), 0);
    EXPECT_EQ(heads, 15);
    EXPECT_EQ(cylinders, 3);
    EXPECT_EQ(sectors, 63);
    EXPECT_EQ(_DllAvScanBoot(h, 'C'), 0x0101);
    EXPECT_EQ(ReadBytes(dir + "\\hd0.img", 0, 512), mbr);
    // Memory stays out of reach without the device: nothing to scan.
    EXPECT_EQ(_DllAvScanMemory(h), 0);
}

TEST_F(RawDevices, WithoutAccessTheBootObjectCannotBeScanned) {
    InfectedDisk();
    // Another holder that shares nothing: the device is there, but neither
    // reads nor writes are let through, as for a user without the rights.
    const std::string path = dir + "\\hd0.img";
    HANDLE locked = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    StartRaw({path, ""}, 1);
    EXPECT_EQ(_DllAvScanBoot(h, 'C'), AV_STATUS_SCAN_ERROR);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0], AvUPtr(AV_STATUS_SCAN_ERROR));  // "Cannot scan"
    CloseHandle(locked);
    EXPECT_EQ(ReadBytes(path, 0, 512), infected);
    // A name that cannot be opened at all: no such disk.
    StartRaw({dir + "\\missing.img", ""}, 1);
    EXPECT_EQ(av::DrvDrivePresent(h, 0x80), 0);
    EXPECT_EQ(av::DrvGeometry(h, 0x80, nullptr, nullptr, nullptr), -1);
    AvU8 sector[512];
    EXPECT_EQ(av::DrvReadSector(h, 0x80, 0, 0, 1, sector), 256);
}

// A fixed letter has a disk: when the raw devices reach neither hard disk,
// its first MBR could not be scanned ("Cannot scan"), it is not clean. A
// missing first disk beside a second one goes on to the second.
TEST_F(RawDevices, AFixedLetterWhoseDisksCannotBeOpenedCannotBeScanned) {
    InfectedDisk();
    const std::string missing = dir + "\\missing.img", present = dir + "\\hd0.img";
    struct Case {
        const char* name;
        std::string first, second;
        AvU16 status;
        std::vector<AvUPtr> results;
    };
    const Case cases[] = {
        {"neither disk", missing, missing, AV_STATUS_SCAN_ERROR, {AvUPtr(AV_STATUS_SCAN_ERROR)}},
        {"only the second disk", missing, present, 0x0001, {AvUPtr(0x0000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(0, false);
        av::RawDeviceSet set = {{"", "", c.first.c_str(), c.second.c_str()}, {0, 0, 16, 16}, {0, 0, 63, 63}};
        av::LowLevelDriver* raw = av::OpenRawDevicesAt(set);
        ASSERT_NE(raw, nullptr);
        av::CloseLowLevelDriver(h->dll->driver);
        h->dll->driver = raw;
        g_codes.clear();
        g_results.clear();
        EXPECT_EQ(_DllAvScanBoot(h, 'C') & 0x4FFF, c.status);
        EXPECT_EQ(g_results, c.results);
    }
}

TEST_F(RawDevices, ARefusedWriteIsAFailedRepairNeverASuccess) {
    InfectedDisk();
    // A holder that lets reads through but no writes, as current Windows
    // treats sectors of a mounted volume.
    const std::string path = dir + "\\hd0.img";
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    StartRaw({path, ""}, 1);
    const AvU16 status = _DllAvScanBoot(h, 'C');
    EXPECT_EQ(status & 0x0001, 0x0001);
    EXPECT_NE(status & 0x0030, 0);  // repair and clean rewrite failed
    CloseHandle(held);
    EXPECT_EQ(ReadBytes(path, 0, 512), infected);
}

}  // namespace
