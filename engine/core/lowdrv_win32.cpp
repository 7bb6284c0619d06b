// Windows back ends of the low-level driver: the device "\\.\TARV_DYN.VXD"
// and the raw devices of Windows NT.
#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bytes.h"
#include "lowdrv.h"
#include "port_internal.h"

namespace av {

namespace {

// Request blocks carry pointers to the caller's bytes. On 32-bit Windows
// these are the device's 4-byte fields; a 64-bit build widens them to 8
// bytes, which moves the fields that follow.
constexpr size_t kPtr = sizeof(void*);

// Stores an address in the build's own pointer width. Fields behind it must therefore be placed
// with kPtr, as WriteSectors does with its count at 7 + kPtr: offset 11 in a 32-bit build, 15 in a
// 64-bit one.
void PutPointer(AvU8* p, const void* ptr) {
    const uint64_t v = reinterpret_cast<uintptr_t>(ptr);
    if (kPtr == 8)
        WriteU64LE(p, v);
    else
        WriteU32LE(p, uint32_t(v));
}

// Fills the 7 bytes that open a sector request. The words sit unaligned at 1, 3 and 5, so a plain
// struct would not match: the compiler would pad it after the drive byte. A request's own fields
// start at offset 7.
void PutPlace(AvU8* b, AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector) {
    b[0] = drive;
    WriteU16LE(b + 1, head);
    WriteU16LE(b + 3, cylinder);
    WriteU16LE(b + 5, sector);
}

// Turns a call into one numbered device request, with the arguments packed into a small input
// block. Success values differ by group and must stay as they are: CMOS and geometry give 0 or -1,
// ReadMemory and WriteMemoryByte 1 or 0, sector transfers 0 or 256. The object owns the handle and
// closes it.
class DeviceDriver final : public LowLevelDriver {
public:
    explicit DeviceDriver(HANDLE h) : h_(h) {}
    ~DeviceDriver() override { CloseHandle(h_); }

    // The handle is not opened for overlapped work, so this blocks until the device answers, and
    // DeviceIoControl then needs the address of a byte count even though the count is not used
    // here.
    bool Call(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen) {
        DWORD got = 0;
        return DeviceIoControl(h_, code, const_cast<void*>(in), inLen, out, outLen, &got, nullptr) != 0;
    }

    int ReadCmos(AvU16 count, AvU8* out) override {
        AvU8 in[2];
        WriteU16LE(in, count);
        return Call(1, in, 2, out, count) ? 0 : -1;
    }
    // Both ends of the range are included: 0x10 to 0x12 sends 3 bytes. The bytes travel in the
    // request's output buffer, which the API takes as non-const, hence the cast.
    int WriteCmos(AvU16 first, AvU16 last, const AvU8* bytes) override {
        AvU8 in[4];
        WriteU16LE(in, first);
        WriteU16LE(in + 2, last);
        // A reversed range has to stop here. With 5 and 3 the length below would be -1, which as a
        // DWORD is 4294967295.
        if (last < first) return -1;
        return Call(2, in, 4, const_cast<AvU8*>(bytes), DWORD(last - first + 1)) ? 0 : -1;
    }
    // The buffer must hold 0x4000 (16384) bytes. The block is an address and a byte count, the
    // same request that ReadMemoryDword makes with a count of 4.
    int ReadMemory(AvU32 linear, AvU8* out) override {
        AvU8 in[8];
        WriteU32LE(in, linear);
        WriteU32LE(in + 4, 0x4000);
        return Call(3, in, 8, out, 0x4000) ? 1 : 0;
    }
    // A result of 0 stands for a failed request as well as for a dword that is zero.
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
        // The block takes 12 bytes with 4-byte pointers and 16 with 8-byte ones. It carries the
        // address of the byte, not its value.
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
        // The outputs are written after the request has succeeded, so on -1 the caller's values
        // are unchanged.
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
        // The count comes after the pointer here, while ReadSectors has it at offset 7: data to
        // write is reached through a pointer in the block, data read comes back through the output
        // buffer.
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
//
// A device is opened without access rights to ask for its presence and
// geometry (which needs no administrator rights), for reading when a sector
// is read, and for writing only while a sector is written (a repair, a
// clean rewrite or a restore the host asked for). Without the rights the
// reads and writes fail as for a missing device; current Windows refuses
// writes to sectors of a mounted volume, which fail the same way.
class RawDriver final : public LowLevelDriver {
public:
    // Copies the names and points set_ at the copies, so the caller's strings need not outlive the
    // constructor. A null name becomes an empty one, which OpenAs refuses like a missing device.
    explicit RawDriver(const RawDeviceSet& set) : set_(set) {
        for (int i = 0; i < 4; ++i) {
            names_[i] = set.names[i] ? set.names[i] : "";
            set_.names[i] = names_[i].c_str();
        }
    }
    ~RawDriver() override {
        for (Device& d : devices_) {
            if (d.query != INVALID_HANDLE_VALUE) CloseHandle(d.query);
            if (d.read != INVALID_HANDLE_VALUE) CloseHandle(d.read);
        }
        // MEM_RELEASE requires a size of 0 and the address VirtualAlloc returned; it frees the
        // whole buffer.
        if (bounce_) VirtualFree(bounce_, 0, MEM_RELEASE);
    }

    int ReadCmos(AvU16, AvU8*) override { return -1; }
    int WriteCmos(AvU16, AvU16, const AvU8*) override { return -1; }
    int ReadMemory(AvU32, AvU8*) override { return 0; }
    AvU32 ReadMemoryDword(AvU32) override { return 0; }
    AvU32 MemorySize() override { return 0; }
    int WriteMemoryByte(AvU32, const AvU8*) override { return 0; }
    bool ReachesMemory() const override { return false; }
    // A device that cannot be opened may be there all the same (no rights,
    // held by another program).
    bool TellsMissingDisks() const override { return false; }
    int ReadSector(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU8* out) override {
        return ReadSectors(drive, head, cylinder, sector, 1, out);
    }
    int WriteSector(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, const AvU8* data) override {
        return WriteSectors(drive, head, cylinder, sector, 1, data);
    }
    int ResetDrive(AvU8) override { return 0; }
    int DrivePresent(AvU8 drive) override { return Query(drive) != INVALID_HANDLE_VALUE ? 1 : 0; }
    // Head and cylinder are the highest numbers, the sector value is a count: 255 heads, 1024
    // cylinders and 63 sectors give 254, 1023 and 63. Above 65536 cylinders the number stays at
    // 65535 instead of wrapping in 16 bits.
    int Geometry(AvU8 drive, AvU16* h, AvU16* c, AvU16* s) override {
        Shape g;
        if (!h || !c || !s || !GetShape(drive, &g)) return -1;
        *h = AvU16(g.heads - 1);
        *c = AvU16(g.cylinders > 65536 ? 65535 : g.cylinders - 1);
        *s = AvU16(g.sectorsPerTrack);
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
    static constexpr DWORD kBytesPerSector = 512;
    // The largest transfer a request makes: a track of 63 sectors.
    static constexpr DWORD kBounceBytes = 64 * kBytesPerSector;

    // Both handles are opened on first use and kept until the destructor. A failed open leaves
    // INVALID_HANDLE_VALUE, so the next call tries again. Write handles are not kept here.
    struct Device {
        HANDLE query = INVALID_HANDLE_VALUE;
        HANDLE read = INVALID_HANDLE_VALUE;
    };
    struct Shape {
        DWORD heads, sectorsPerTrack;
        LONGLONG cylinders;
    };

    RawDeviceSet set_;
    std::string names_[4];  // the set's names, kept
    Device devices_[4];
    AvU8* bounce_ = nullptr;

    // Maps BIOS-style drive numbers to the index shared by devices_, names_ and the arrays of
    // set_. The order must match the name list in OpenRawDevices; other numbers give -1.
    static int Slot(AvU8 drive) {
        switch (drive) {
        case 0: return 0;
        case 1: return 1;
        case 0x80: return 2;
        case 0x81: return 3;
        default: return -1;
        }
    }
    // Reading and writing are both shared, since the handles this object already holds on the same
    // device would otherwise make a later open fail.
    HANDLE OpenAs(int slot, DWORD access) const {
        const char* name = set_.names[slot];
        if (!name || !*name) return INVALID_HANDLE_VALUE;
        return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    HANDLE Query(AvU8 drive) {
        const int i = Slot(drive);
        if (i < 0) return INVALID_HANDLE_VALUE;
        Device& d = devices_[i];
        if (d.query == INVALID_HANDLE_VALUE) d.query = OpenAs(i, 0);
        return d.query;
    }
    // The geometry the device reports; for a name the set gives a geometry
    // (a test's image file), that geometry over the file's size.
    bool GetShape(AvU8 drive, Shape* out) {
        const HANDLE h = Query(drive);
        if (h == INVALID_HANDLE_VALUE) return false;
        const int i = Slot(drive);
        // Both values must be set to use the given geometry; a zero in either sends the question
        // to the device.
        if (!set_.heads[i] || !set_.sectorsPerTrack[i]) {
            // A disk: 512-byte sectors only (the requests count in them).
            DISK_GEOMETRY g;
            DWORD got = 0;
            if (!DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &got, nullptr) ||
                g.BytesPerSector != kBytesPerSector || g.TracksPerCylinder == 0 || g.SectorsPerTrack == 0 ||
                g.Cylinders.QuadPart <= 0)
                return false;
            *out = Shape{g.TracksPerCylinder, g.SectorsPerTrack, g.Cylinders.QuadPart};
            return true;
        }
        WIN32_FILE_ATTRIBUTE_DATA a;
        if (!GetFileAttributesExA(set_.names[i], GetFileExInfoStandard, &a)) return false;
        const LONGLONG size = LONGLONG(a.nFileSizeHigh) << 32 | a.nFileSizeLow;
        // Bytes in one cylinder over all its heads. For 2 heads and 18 sectors this is 18432, so a
        // file of 1474560 bytes has 80 cylinders; a partial last cylinder is not counted.
        const LONGLONG track = LONGLONG(set_.heads[i]) * set_.sectorsPerTrack[i] * kBytesPerSector;
        if (size < track) return false;
        *out = Shape{set_.heads[i], set_.sectorsPerTrack[i], size / track};
        return true;
    }
    // Moves count sectors between buf and the device through bounce_. The geometry is asked for
    // again on each transfer, and the starting place is checked against it: sectors count from 1,
    // heads and cylinders from 0. All devices share the one buffer, so transfers on the same
    // driver must not overlap in time.
    bool Transfer(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count, AvU8* buf, bool write) {
        Shape g;
        const int i = Slot(drive);
        if (i < 0 || !buf || count == 0 || !GetShape(drive, &g)) return false;
        if (sector == 0 || sector > g.sectorsPerTrack || head >= g.heads || cylinder >= g.cylinders) return false;
        const DWORD n = DWORD(count) * kBytesPerSector;
        // Raw devices want whole sectors in aligned memory.
        if (n > kBounceBytes) return false;
        // VirtualAlloc returns page-aligned memory, which meets the alignment need whatever
        // address buf has. The 32768 bytes are allocated once and reused, so n may not exceed
        // them.
        if (!bounce_) bounce_ = static_cast<AvU8*>(VirtualAlloc(nullptr, kBounceBytes, MEM_COMMIT, PAGE_READWRITE));
        if (!bounce_) return false;
        LARGE_INTEGER pos;
        // The multiplication is done in 64 bits, as disks pass 4 GB. With 255 heads and 63 sectors
        // per track, cylinder 1, head 0, sector 1 is sector 16065, byte 8225280.
        pos.QuadPart = ((LONGLONG(cylinder) * g.heads + head) * g.sectorsPerTrack + (sector - 1)) * kBytesPerSector;
        DWORD done = 0;
        if (!write) {
            Device& d = devices_[i];
            if (d.read == INVALID_HANDLE_VALUE) d.read = OpenAs(i, GENERIC_READ);
            // A short read counts as a failure, and buf is filled after the full read has
            // succeeded.
            if (d.read == INVALID_HANDLE_VALUE || !SetFilePointerEx(d.read, pos, nullptr, FILE_BEGIN) ||
                !ReadFile(d.read, bounce_, n, &done, nullptr) || done != n)
                return false;
            std::memcpy(buf, bounce_, n);
            return true;
        }
        const HANDLE h = OpenAs(i, GENERIC_READ | GENERIC_WRITE);
        if (h == INVALID_HANDLE_VALUE) return false;
        std::memcpy(bounce_, buf, n);
        bool ok = SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) && WriteFile(h, bounce_, n, &done, nullptr) &&
                  done == n;
        // Data may still sit in a cache when WriteFile returns; success is reported once the flush
        // has worked too.
        if (ok && !FlushFileBuffers(h)) ok = false;
        CloseHandle(h);
        return ok;
    }
};

}  // namespace

// Windows 9x loads a VxD opened by its file name, and the delete-on-close flag makes it unload
// with the last handle. The returned object takes over the handle; null means the device could not
// be opened.
LowLevelDriver* OpenLowLevelDevice() {
    HANDLE h = CreateFileA("\\\\.\\TARV_DYN.VXD", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return new DeviceDriver(h);
}

// The structure's size must be set before the version call, which fails without it. Systems not
// based on NT get null.
LowLevelDriver* OpenRawDevicesAt(const RawDeviceSet& set) {
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExA(&v) || v.dwPlatformId != VER_PLATFORM_WIN32_NT) return nullptr;
    return new RawDriver(set);
}

LowLevelDriver* OpenRawDevices() {
    // The empty heads and sectors-per-track arrays are zero, so GetShape asks the devices for
    // their geometry.
    RawDeviceSet set = {{"\\\\.\\A:", "\\\\.\\B:", "\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive1"}, {}, {}};
    return OpenRawDevicesAt(set);
}

// Reads one 2048-byte CD sector with a handle opened for this call; 0 on success, -1 on failure or
// a short read. The buffer must hold 2048 bytes.
int PortReadCdSectorDirect(char letter, AvU32 sector, AvU8* buffer) {
    char name[8];
    std::snprintf(name, sizeof name, "\\\\.\\%c:", letter);
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER pos;
    // Widened before multiplying: from sector 2097152 on, the byte offset no longer fits 32 bits.
    pos.QuadPart = LONGLONG(sector) * 2048;
    DWORD done = 0;
    bool ok = SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) && ReadFile(h, buffer, 2048, &done, nullptr) && done == 2048;
    CloseHandle(h);
    return ok ? 0 : -1;
}

}  // namespace av
