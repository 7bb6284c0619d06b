// Windows back ends of the low-level driver: the device "\\.\TARV_DYN.VXD"
// and the raw devices of Windows NT.
#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "lowdrv.h"
#include "port_internal.h"

namespace av {

namespace {

// Request blocks carry pointers to the caller's bytes. On 32-bit Windows
// these are the device's 4-byte fields; a 64-bit build widens them to 8
// bytes, which moves the fields that follow.
constexpr size_t kPtr = sizeof(void*);

void PutPointer(AvU8* p, const void* ptr) {
    const uint64_t v = reinterpret_cast<uintptr_t>(ptr);
    if (kPtr == 8)
        WriteU64LE(p, v);
    else
        WriteU32LE(p, uint32_t(v));
}

void PutPlace(AvU8* b, AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector) {
    b[0] = drive;
    WriteU16LE(b + 1, head);
    WriteU16LE(b + 3, cylinder);
    WriteU16LE(b + 5, sector);
}

class DeviceDriver final : public LowLevelDriver {
public:
    explicit DeviceDriver(HANDLE h) : h_(h) {}
    ~DeviceDriver() override { CloseHandle(h_); }

    bool Call(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen) {
        DWORD got = 0;
        return DeviceIoControl(h_, code, const_cast<void*>(in), inLen, out, outLen, &got, nullptr) != 0;
    }

    int ReadCmos(AvU16 count, AvU8* out) override {
        AvU8 in[2];
        WriteU16LE(in, count);
        return Call(1, in, 2, out, count) ? 0 : -1;
    }
    int WriteCmos(AvU16 first, AvU16 last, const AvU8* bytes) override {
        AvU8 in[4];
        WriteU16LE(in, first);
        WriteU16LE(in + 2, last);
        if (last < first) return -1;
        return Call(2, in, 4, const_cast<AvU8*>(bytes), DWORD(last - first + 1)) ? 0 : -1;
    }
    int ReadMemory(AvU32 linear, AvU8* out) override {
        AvU8 in[8];
        WriteU32LE(in, linear);
        WriteU32LE(in + 4, 0x4000);
        return Call(3, in, 8, out, 0x4000) ? 1 : 0;
    }
    AvU32 ReadMemoryDword(AvU32 address) override {
        AvU8 in[8], out[4];
        WriteU32LE(in, address);
        WriteU32LE(in + 4, 4);
        return Call(3, in, 8, out, 4) ? ReadU32LE(out) : 0;
    }
    int ReadSector(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU8* out) override {
        AvU8 in[9] = {};
        PutPlace(in, drive, head, cylinder, sector);
        return Call(4, in, 9, out, 512) ? 0 : 256;
    }
    AvU32 MemorySize() override {
        AvU8 out[4];
        return Call(5, nullptr, 0, out, 4) ? ReadU32LE(out) : 0;
    }
    int WriteMemoryByte(AvU32 linear, const AvU8* byte) override {
        AvU8 in[8 + kPtr];
        WriteU32LE(in, linear);
        WriteU32LE(in + 4, 1);
        PutPointer(in + 8, byte);
        return Call(6, in, DWORD(sizeof in), nullptr, 0) ? 1 : 0;
    }
    int WriteSector(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, const AvU8* data) override {
        AvU8 in[7 + kPtr + 2] = {};
        PutPlace(in, drive, head, cylinder, sector);
        PutPointer(in + 7, data);
        return Call(7, in, DWORD(sizeof in), nullptr, 0) ? 0 : 256;
    }
    int ResetDrive(AvU8 drive) override { return Call(8, &drive, 1, nullptr, 0) ? 0 : 1; }
    int DrivePresent(AvU8 drive) override { return Call(9, &drive, 1, nullptr, 0) ? 1 : 0; }
    int Geometry(AvU8 drive, AvU16* h, AvU16* c, AvU16* s) override {
        AvU8 out[6];
        if (!h || !c || !s || !Call(10, &drive, 1, out, 6)) return -1;
        *h = ReadU16LE(out);
        *c = ReadU16LE(out + 2);
        *s = ReadU16LE(out + 4);
        return 0;
    }
    int WriteSectors(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count,
                     const AvU8* data) override {
        AvU8 in[7 + kPtr + 2] = {};
        PutPlace(in, drive, head, cylinder, sector);
        PutPointer(in + 7, data);
        WriteU16LE(in + 7 + kPtr, count);
        return Call(11, in, DWORD(sizeof in), nullptr, 0) ? 0 : 256;
    }
    int ReadSectors(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count, AvU8* out) override {
        AvU8 in[9] = {};
        PutPlace(in, drive, head, cylinder, sector);
        WriteU16LE(in + 7, count);
        return Call(12, in, 9, out, DWORD(count) * 512) ? 0 : 256;
    }

private:
    HANDLE h_;
};

// Raw devices of Windows NT: sector transfers on \\.\PhysicalDriveN and
// \\.\A:, CD sectors on \\.\X:. Memory and CMOS are not reachable.
class RawDriver final : public LowLevelDriver {
public:
    ~RawDriver() override {
        for (HANDLE& h : disks_)
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }

    int ReadCmos(AvU16, AvU8*) override { return -1; }
    int WriteCmos(AvU16, AvU16, const AvU8*) override { return -1; }
    int ReadMemory(AvU32, AvU8*) override { return 0; }
    AvU32 ReadMemoryDword(AvU32) override { return 0; }
    AvU32 MemorySize() override { return 0; }
    int WriteMemoryByte(AvU32, const AvU8*) override { return 0; }
    int ReadSector(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU8* out) override {
        return ReadSectors(drive, head, cylinder, sector, 1, out);
    }
    int WriteSector(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, const AvU8* data) override {
        return WriteSectors(drive, head, cylinder, sector, 1, data);
    }
    int ResetDrive(AvU8) override { return 0; }
    int DrivePresent(AvU8 drive) override { return Open(drive) != INVALID_HANDLE_VALUE ? 1 : 0; }
    int Geometry(AvU8 drive, AvU16* h, AvU16* c, AvU16* s) override {
        DISK_GEOMETRY g;
        if (!h || !c || !s || !GetGeometry(drive, &g)) return -1;
        LONGLONG cyl = g.Cylinders.QuadPart;
        *h = AvU16(g.TracksPerCylinder - 1);
        *c = AvU16(cyl > 65536 ? 65535 : cyl - 1);
        *s = AvU16(g.SectorsPerTrack);
        return 0;
    }
    int ReadSectors(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count, AvU8* out) override {
        return Transfer(drive, head, cylinder, sector, count, out, false) ? 0 : 256;
    }
    int WriteSectors(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count,
                     const AvU8* data) override {
        return Transfer(drive, head, cylinder, sector, count, const_cast<AvU8*>(data), true) ? 0 : 256;
    }

private:
    HANDLE disks_[4] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

    static int Slot(AvU8 drive) {
        switch (drive) {
        case 0: return 0;
        case 1: return 1;
        case 0x80: return 2;
        case 0x81: return 3;
        default: return -1;
        }
    }
    HANDLE Open(AvU8 drive) {
        int i = Slot(drive);
        if (i < 0) return INVALID_HANDLE_VALUE;
        if (disks_[i] != INVALID_HANDLE_VALUE) return disks_[i];
        char name[32];
        if (i < 2)
            std::snprintf(name, sizeof name, "\\\\.\\%c:", 'A' + i);
        else
            std::snprintf(name, sizeof name, "\\\\.\\PhysicalDrive%d", i - 2);
        disks_[i] = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
        return disks_[i];
    }
    bool GetGeometry(AvU8 drive, DISK_GEOMETRY* g) {
        HANDLE h = Open(drive);
        DWORD got = 0;
        return h != INVALID_HANDLE_VALUE &&
               DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, g, sizeof *g, &got, nullptr);
    }
    bool Transfer(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count, AvU8* buf, bool write) {
        DISK_GEOMETRY g;
        if (!buf || count == 0 || !GetGeometry(drive, &g)) return false;
        if (sector == 0 || sector > g.SectorsPerTrack || head >= g.TracksPerCylinder) return false;
        LONGLONG lba = (LONGLONG(cylinder) * g.TracksPerCylinder + head) * g.SectorsPerTrack + (sector - 1);
        LARGE_INTEGER pos;
        pos.QuadPart = lba * 512;
        HANDLE h = Open(drive);
        if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN)) return false;
        DWORD n = DWORD(count) * 512, done = 0;
        BOOL ok = write ? WriteFile(h, buf, n, &done, nullptr) : ReadFile(h, buf, n, &done, nullptr);
        return ok && done == n;
    }
};

}  // namespace

LowLevelDriver* OpenLowLevelDevice() {
    HANDLE h = CreateFileA("\\\\.\\TARV_DYN.VXD", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return new DeviceDriver(h);
}

LowLevelDriver* OpenRawDevices() {
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExA(&v) || v.dwPlatformId != VER_PLATFORM_WIN32_NT) return nullptr;
    return new RawDriver();
}

int PortReadCdSectorDirect(char letter, AvU32 sector, AvU8* buffer) {
    char name[8];
    std::snprintf(name, sizeof name, "\\\\.\\%c:", letter);
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER pos;
    pos.QuadPart = LONGLONG(sector) * 2048;
    DWORD done = 0;
    bool ok = SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) && ReadFile(h, buffer, 2048, &done, nullptr) && done == 2048;
    CloseHandle(h);
    return ok ? 0 : -1;
}

}  // namespace av
