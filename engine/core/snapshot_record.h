// The information record of a critical-area snapshot and the sums that
// tell whether an area changed.
//
// Record (153 bytes, little-endian, the same in both snapshot variants):
//   0   u8    format version, 1
//   1   u16   kinds saved (area bits)
//   3   u16   memory size in KB (file variant) or the caller's value
//   5   20    path of the BIOS system file, zero-terminated; 25 u16 checksum; 27 u32 size
//   31  20    path of the DOS system file;                   51 u16 checksum; 53 u32 size
//   57  80    path of the command shell;                    137 u16 checksum; 139 u32 size
//   143 u16   sum of the MBR's 512 bytes
//   145 u16   sum of the boot sector's 512 bytes
//   147 u16   sum of CMOS bytes 16 to 55
//   149 2     bytes 2 and 3 of the active partition's entry (sector, cylinder)
//   151 2     bytes 0 and 1 of that entry (boot flag, head)
#pragma once

#include <cstddef>

#include "scaneng.h"

namespace av {

// Area kinds.
enum : AvU16 {
    kAreaBiosFile = 0x0001,
    kAreaDosFile = 0x0002,
    kAreaShell = 0x0004,
    kAreaMbr = 0x0008,
    kAreaBootSector = 0x0010,
    kAreaCmos = 0x0020,
    kAreaAll = 0x003F,
    kAreaInfo = 0x8000,
};

constexpr AvU32 kSnapshotRecordSize = 153;
constexpr AvU8 kSnapshotVersion = 1;
constexpr int kSystemFiles = 3;  // BIOS, DOS, shell
// CMOS: bytes 16 to 63 are saved, bytes 16 to 55 summed.
constexpr AvU32 kCmosReadBytes = 64;
constexpr AvU32 kCmosFirstSaved = 16;
constexpr AvU32 kCmosSavedBytes = 48;
constexpr AvU32 kCmosSummedBytes = 40;

struct SnapshotFile {
    char path[80];  // as stored: zero-terminated within the field when valid
    AvU16 checksum;
    AvU32 size;
};

struct SnapshotRecord {
    AvU8 version;
    AvU16 kinds;
    AvU16 memory;
    SnapshotFile files[kSystemFiles];  // BIOS, DOS, shell
    AvU16 mbrSum;
    AvU16 bootSum;
    AvU16 cmosSum;
    AvU8 entry[4];  // bytes 0-3 of the active partition's entry
};

// The width of the path field of system file i (0 BIOS, 1 DOS, 2 shell).
AvU32 SnapshotPathField(int i);
// The area kind of system file i.
AvU16 SnapshotFileKind(int i);

// A fresh record: version 1, the given kinds and memory value, all else 0.
SnapshotRecord NewSnapshotRecord(AvU16 memory);
void EncodeSnapshotRecord(const SnapshotRecord& r, AvU8 out[kSnapshotRecordSize]);
// Decodes `n` bytes; false unless they are a whole record of version 1.
bool DecodeSnapshotRecord(const AvU8* bytes, size_t n, SnapshotRecord* out);

// The path stored for system file i, or null when its field holds no
// zero-terminated, non-empty text.
const char* SnapshotPath(const SnapshotRecord& r, int i);

// 16-bit sum of bytes taken as unsigned values.
AvU16 ByteSum(const AvU8* p, AvU32 n);

// The checksum of a system file: the exclusive-or of its bytes taken in
// pairs as big-endian words (a last odd byte pairs with 0), fed piece by
// piece.
struct FileChecksum {
    AvU16 value = 0;
    bool odd = false;
    void Add(const AvU8* p, AvU32 n);
};

// The real-time-clock bytes of CMOS contents (64 bytes) read as two BCD
// digits each lie in range: seconds and minutes 0-59, hours 0-23, day of
// month 1-31, month 1-12, year 0-99.
bool CmosClockValid(const AvU8* cmos);

}  // namespace av
