/*
 * Converts snapshot records between the struct and their fixed byte layout, and computes the sums
 * and clock check used on the areas themselves. Encoding and decoding go through the same offset
 * constants, so a layout change reaches both. Decoding checks only size and version; whether a
 * stored path is usable is left to SnapshotPath.
 */
#include "snapshot_record.h"

#include <cstring>

#include "bytes.h"

namespace av {

namespace {

struct FileField {
    AvU32 path;
    AvU32 pathWidth;
    AvU32 checksum;
    AvU32 size;
};
// Fields lie back to back: the first path at 5 is 20 wide, so its checksum is at 25, its size at
// 27 and the next path at 31.
constexpr FileField kFileFields[kSystemFiles] = {{5, 20, 25, 27}, {31, 20, 51, 53}, {57, 80, 137, 139}};
constexpr AvU16 kFileKinds[kSystemFiles] = {kAreaBiosFile, kAreaDosFile, kAreaShell};
constexpr AvU32 kKindsOffset = 1;
constexpr AvU32 kMemoryOffset = 3;
constexpr AvU32 kMbrSumOffset = 143;
constexpr AvU32 kBootSumOffset = 145;
constexpr AvU32 kCmosSumOffset = 147;
constexpr AvU32 kEntryLowOffset = 149;   // entry bytes 2, 3
constexpr AvU32 kEntryHighOffset = 151;  // entry bytes 0, 1

// 0x59 gives 9 + 50 = 59. Digits are not limited to 9, so 0xFF gives 165, which the caller's range
// checks reject.
int Bcd(AvU8 b) { return (b & 0x0F) + 10 * (b >> 4); }

}  // namespace

AvU32 SnapshotPathField(int i) { return kFileFields[i].pathWidth; }
AvU16 SnapshotFileKind(int i) { return kFileKinds[i]; }

SnapshotRecord NewSnapshotRecord(AvU16 memory) {
    SnapshotRecord r;
    std::memset(&r, 0, sizeof r);
    r.version = kSnapshotVersion;
    r.memory = memory;
    return r;
}

void EncodeSnapshotRecord(const SnapshotRecord& r, AvU8 out[kSnapshotRecordSize]) {
    std::memset(out, 0, kSnapshotRecordSize);
    out[0] = r.version;
    WriteU16LE(out + kKindsOffset, r.kinds);
    WriteU16LE(out + kMemoryOffset, r.memory);
    for (int i = 0; i < kSystemFiles; ++i) {
        const FileField& f = kFileFields[i];
        // Copies the field's full width, so a BIOS or DOS path of 20 or more characters is stored
        // without its zero and SnapshotPath later returns null for it.
        std::memcpy(out + f.path, r.files[i].path, f.pathWidth);
        WriteU16LE(out + f.checksum, r.files[i].checksum);
        WriteU32LE(out + f.size, r.files[i].size);
    }
    WriteU16LE(out + kMbrSumOffset, r.mbrSum);
    WriteU16LE(out + kBootSumOffset, r.bootSum);
    WriteU16LE(out + kCmosSumOffset, r.cmosSum);
    out[kEntryLowOffset] = r.entry[2];
    out[kEntryLowOffset + 1] = r.entry[3];
    out[kEntryHighOffset] = r.entry[0];
    out[kEntryHighOffset + 1] = r.entry[1];
}

bool DecodeSnapshotRecord(const AvU8* bytes, size_t n, SnapshotRecord* out) {
    // The size is tested before the first byte is read, and on failure `*out` keeps its old
    // contents.
    if (!bytes || n != kSnapshotRecordSize || bytes[0] != kSnapshotVersion) return false;
    SnapshotRecord r;
    std::memset(&r, 0, sizeof r);
    r.version = bytes[0];
    r.kinds = ReadU16LE(bytes + kKindsOffset);
    r.memory = ReadU16LE(bytes + kMemoryOffset);
    for (int i = 0; i < kSystemFiles; ++i) {
        const FileField& f = kFileFields[i];
        std::memcpy(r.files[i].path, bytes + f.path, f.pathWidth);
        r.files[i].checksum = ReadU16LE(bytes + f.checksum);
        r.files[i].size = ReadU32LE(bytes + f.size);
    }
    r.mbrSum = ReadU16LE(bytes + kMbrSumOffset);
    r.bootSum = ReadU16LE(bytes + kBootSumOffset);
    r.cmosSum = ReadU16LE(bytes + kCmosSumOffset);
    r.entry[2] = bytes[kEntryLowOffset];
    r.entry[3] = bytes[kEntryLowOffset + 1];
    r.entry[0] = bytes[kEntryHighOffset];
    r.entry[1] = bytes[kEntryHighOffset + 1];
    *out = r;
    return true;
}

const char* SnapshotPath(const SnapshotRecord& r, int i) {
    const char* p = r.files[i].path;
    const AvU32 width = kFileFields[i].pathWidth;
    // The search stops at the stored width, not at the 80-byte array: in a decoded record the
    // zeros after a full 20-byte field would otherwise pass as its terminator.
    if (p[0] == 0 || std::memchr(p, 0, width) == nullptr) return nullptr;
    return p;
}

// Wraps at 65536: 512 bytes of 0xFF add up to 130560 and give 65024.
AvU16 ByteSum(const AvU8* p, AvU32 n) {
    AvU16 sum = 0;
    for (AvU32 i = 0; i < n; ++i) sum = AvU16(sum + p[i]);
    return sum;
}

// `odd` carries over between calls, so the split into pieces does not matter: 12 34 56 (hex) gives
// 0x1200 ^ 0x0034 ^ 0x5600 = 0x4434, also when fed as 12 and then 34 56.
void FileChecksum::Add(const AvU8* p, AvU32 n) {
    for (AvU32 i = 0; i < n; ++i) {
        value ^= odd ? AvU16(p[i]) : AvU16(p[i] << 8);
        odd = !odd;
    }
}

// Reads up to byte 9 and tests each value by itself, so day 31 passes in any month.
bool CmosClockValid(const AvU8* c) {
    const int seconds = Bcd(c[0]), minutes = Bcd(c[2]), hours = Bcd(c[4]);
    const int day = Bcd(c[7]), month = Bcd(c[8]), year = Bcd(c[9]);
    // Byte 6, the day of the week, may hold any value.
    return seconds <= 59 && minutes <= 59 && hours <= 23 && day >= 1 && day <= 31 && month >= 1 && month <= 12 &&
           year <= 99;
}

}  // namespace av
