// The low-level driver: physical memory, CMOS bytes and disk sectors.
//
// The engine speaks the request set of the device "\\.\TARV_DYN.VXD" through
// this interface. Back ends:
//  - the device itself (Windows; absent on current systems);
//  - an image-backed stand-in (disk, memory, CMOS and CD images named by a
//    map file, see OpenLowLevelDriver), for tests and for scanning images;
//  - on Windows NT, the raw devices (\\.\PhysicalDriveN, \\.\A:) for
//    sectors, when there is neither the device nor a map file (or the map
//    file asks for them); reading them needs administrator rights.
// When no back end is available the context keeps a null driver and every
// request fails softly with the results the Low-level calls below give.
#pragma once

#include <cstdint>

#include "scaneng.h"

struct AvBuffer;

namespace av {

// Returned by ReadCdSector when the back end has no CD for the letter and
// the port layer should try the system itself.
constexpr int kNotServed = -2;

class LowLevelDriver {
public:
    virtual ~LowLevelDriver() = default;
    // 1 read CMOS: n bytes from offset 0. 0 or -1.
    virtual int ReadCmos(AvU16 count, AvU8* out) = 0;
    // 2 write CMOS: bytes first..last (inclusive). 0 or -1.
    virtual int WriteCmos(AvU16 first, AvU16 last, const AvU8* bytes) = 0;
    // 3 read memory: 0x4000 bytes at a linear address. 1 or 0.
    virtual int ReadMemory(AvU32 linear, AvU8* out) = 0;
    // 3 read one dword: the value, 0 on failure.
    virtual AvU32 ReadMemoryDword(AvU32 address) = 0;
    // 4 read sector: 512 bytes. 0 or 256.
    virtual int ReadSector(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU8* out) = 0;
    // 5 memory size in KB; 0 on failure.
    virtual AvU32 MemorySize() = 0;
    // 6 write one byte of memory. 1 or 0.
    virtual int WriteMemoryByte(AvU32 linear, const AvU8* byte) = 0;
    // 7 write sector: 512 bytes. 0 or 256.
    virtual int WriteSector(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, const AvU8* data) = 0;
    // 8 reset drive; callers ignore the result.
    virtual int ResetDrive(AvU8 drive) = 0;
    // 9 drive present (0x80, 0x81): non-zero when present.
    virtual int DrivePresent(AvU8 drive) = 0;
    // 10 geometry: highest head, highest cylinder (both inclusive), sectors
    // per track. 0 or -1.
    virtual int Geometry(AvU8 drive, AvU16* highestHead, AvU16* highestCylinder, AvU16* sectorsPerTrack) = 0;
    // 11 write sectors / 12 read sectors: count sectors from a place. 0 or 256.
    virtual int WriteSectors(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count,
                             const AvU8* data) = 0;
    virtual int ReadSectors(AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count, AvU8* out) = 0;
    // One 2,048-byte CD sector of the drive letter: 0, -1, or kNotServed.
    virtual int ReadCdSector(char letter, AvU32 sector, AvU8* out) { return kNotServed; }
    // False for a back end that reaches sectors only: memory scans then find
    // no blocks, as without a driver.
    virtual bool ReachesMemory() const { return true; }
    // False for a back end whose "not present" may also mean "could not be
    // opened" (the raw devices): a fixed drive none of whose hard disks it
    // reaches has boot objects that could not be scanned.
    virtual bool TellsMissingDisks() const { return true; }
};

// Opens the low-level driver for a new origin context: the device when it is
// there, else the stand-in that the file named by SCANENG_LOWLEVEL describes,
// else the raw devices of Windows NT, else null (no driver).
LowLevelDriver* OpenLowLevelDriver();
// Opens the image-backed stand-in (or, where the map says "raw = yes" and the
// system allows it, the raw devices) from a map file; null when the file
// cannot be read or names nothing usable.
LowLevelDriver* OpenLowLevelDriverFromMap(const char* mapPath);
// The platform's own back ends: the device, and the raw devices of Windows NT.
// Null where the platform has none.
LowLevelDriver* OpenLowLevelDevice();
LowLevelDriver* OpenRawDevices();
// The raw devices under the names of a set (diskettes 0 and 1, hard disks
// 0x80 and 0x81; OpenRawDevices names the system's devices, whose geometry
// comes from the disk's geometry request). A name with heads and sectors per
// track in the set (the tests' image files) takes them, its cylinders from
// its size.
struct RawDeviceSet {
    const char* names[4];
    AvU16 heads[4];
    AvU16 sectorsPerTrack[4];
};
LowLevelDriver* OpenRawDevicesAt(const RawDeviceSet& set);
void CloseLowLevelDriver(LowLevelDriver* driver);

// Requests as the engine's callers make them: each fails softly, with the
// documented no-device result, when the context has no driver.
int DrvReadCmos(AvBuffer* ctx, AvU16 count, AvU8* out);
int DrvWriteCmos(AvBuffer* ctx, AvU16 first, AvU16 last, const AvU8* bytes);
int DrvReadMemoryBlock(AvBuffer* ctx, int area, AvU32 block, AvU8* out);  // area 0 conventional, 3 extended
AvU32 DrvReadMemoryDword(AvBuffer* ctx, AvU16 address);
int DrvWriteMemoryByte(AvBuffer* ctx, int area, AvU32 block, AvU16 offset, const AvU8* byte);
int DrvReadSector(AvBuffer* ctx, AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU8* out);
int DrvWriteSector(AvBuffer* ctx, AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, const AvU8* data);
AvU32 DrvMemorySize(AvBuffer* ctx);
int DrvResetDrive(AvBuffer* ctx, AvU8 drive);
int DrvDrivePresent(AvBuffer* ctx, AvU8 drive);
// False when the context's driver cannot tell a missing hard disk from one
// it cannot open (also without a driver).
bool DrvTellsMissingDisks(AvBuffer* ctx);
int DrvGeometry(AvBuffer* ctx, AvU8 drive, AvU16* highestHead, AvU16* highestCylinder, AvU16* sectorsPerTrack);
int DrvReadSectors(AvBuffer* ctx, AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count, AvU8* out,
                   AvU32 outSize);
int DrvWriteSectors(AvBuffer* ctx, AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 count,
                    const AvU8* data);

}  // namespace av
