#include "snapshot_areas.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "bootimages.h"
#include "bytes.h"
#include "lowdrv.h"
#include "port.h"
#include "sectorio.h"
#include "snapshot_record.h"
#include "snapshots.h"

namespace av {

namespace {

constexpr AvU8 kFirstHardDisk = 0x80;
constexpr SectorPlace kMbrPlace{0, 0, 1};
constexpr AvU8 kActiveBit = 0x80;
constexpr AvU32 kHiddenSectorsAt = 0x1C;
constexpr AvU32 kEntryStartAt = 8;

constexpr const char* kBiosNames[] = {"C:\\IO.SYS", "C:\\IBMBIO.COM"};
constexpr const char* kDosNames[] = {"C:\\MSDOS.SYS", "C:\\IBMDOS.COM"};
constexpr char kDefaultShell[] = "C:\\COMMAND.COM";
constexpr char kShellVariable[] = "COMSPEC";

bool SameText(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
    return *a == 0 && *b == 0;
}

// The shell COMSPEC names when it is set and the file exists, else null.
const char* NamedShell() {
    const char* shell = std::getenv(kShellVariable);
    return shell && *shell && PortFileExists(shell) ? shell : nullptr;
}

AvFileHandle OpenFirstOf(const char* const* names, char* path, size_t length) {
    for (int i = 0; i < 2; ++i) {
        if (!CopyText(path, length, names[i])) continue;
        const AvFileHandle h = PortOpenFileRead(path);
        if (h != AV_NO_FILE) return h;
    }
    return AV_NO_FILE;
}

}  // namespace

bool ReadValidCmos(AvBuffer* ctx, AvU8* cmos) {
    return DrvReadCmos(ctx, AvU16(kCmosReadBytes), cmos) == 0 && CmosClockValid(cmos);
}

bool ReadFirstMbr(AvBuffer* ctx, AvU8* out) { return ReadSectorAt(ctx, kFirstHardDisk, kMbrPlace, out) < kSectorFailed; }

const AvU8* FirstActiveEntry(const AvU8* mbr) {
    for (int i = 0; i < kPartitionEntries; ++i) {
        const AvU8* e = mbr + kPartitionTableOffset + i * kPartitionEntrySize;
        if (e[0] & kActiveBit) return e;
    }
    return nullptr;
}

bool PartitionTableConsistent(const AvU8* mbr) {
    const int active = ActivePartitionCount(mbr);
    return active == 0 || active == 1;
}

// Whether the linear start of an MBR's first active entry is where the
// boot sector saved with it lies: its hidden sectors or, where they are 0
// (exFAT), the sector that the entry's packed start gives under the
// driver's geometry. A sum does not see the start's bytes change places.
// An entry without a linear start (a table of tools that wrote only the
// packed start) has none to move.
bool ActiveStartIsTheBootSectors(AvBuffer* ctx, const AvU8* mbr, const AvU8* boot) {
    const AvU8* entry = FirstActiveEntry(mbr);
    if (!entry) return false;
    const AvU32 start = ReadU32LE(entry + kEntryStartAt);
    if (start == 0) return true;
    const AvU32 hidden = ReadU32LE(boot + kHiddenSectorsAt);
    if (hidden != 0) return start == hidden;
    const SectorPlace place = PartitionStart(entry);
    AvU32 packed = 0;
    return !place.byLinear && LinearOfPlace(ctx, kFirstHardDisk, place, &packed) && packed == start;
}

bool ReadActiveBootSector(AvBuffer* ctx, AvU8* out, AvU8 entry[4]) {
    AvU8 mbr[kSectorSize];
    if (!ReadFirstMbr(ctx, mbr) || !HasBootSignature(mbr)) return false;
    const AvU8* found = FirstActiveEntry(mbr);
    if (!found) return false;
    std::memcpy(entry, found, 4);
    const SectorPlace place = PartitionStart(found);
    if (IsFirstSector(place) || ReadSectorAt(ctx, kFirstHardDisk, place, out) >= kSectorFailed ||
        !HasBootSignature(out))
        return false;
    // A boot sector that does not say it lies at its entry's start (a
    // volume formatted with other hidden sectors) could never be put back:
    // a restore refuses such a pair, so it is not saved either.
    if (!ActiveStartIsTheBootSectors(ctx, mbr, out)) return false;
    // Beyond cylinder 1023 only the boot sector's hidden sectors can tell
    // a restore where it belongs: without them (exFAT) it cannot go back.
    return !place.byLinear || ReadU32LE(out + kHiddenSectorsAt) != 0;
}

AvFileHandle OpenSystemFile(AvBuffer* ctx, AvU16 kind, char* path, size_t length) {
    (void)ctx;
    if (!path || length == 0) return AV_NO_FILE;
    switch (kind) {
    case kAreaBiosFile: return OpenFirstOf(kBiosNames, path, length);
    case kAreaDosFile: return OpenFirstOf(kDosNames, path, length);
    case kAreaShell: {
        const char* shell = NamedShell();
        if (!shell) shell = kDefaultShell;
        if (!CopyText(path, length, shell)) return AV_NO_FILE;
        return PortOpenFileRead(path);
    }
    default: return AV_NO_FILE;
    }
}

bool SystemPathAllowed(AvU16 kind, const char* path) {
    if (!path) return false;
    switch (kind) {
    case kAreaBiosFile: return SameText(path, kBiosNames[0]) || SameText(path, kBiosNames[1]);
    case kAreaDosFile: return SameText(path, kDosNames[0]) || SameText(path, kDosNames[1]);
    case kAreaShell: {
        const char* shell = std::getenv(kShellVariable);
        return SameText(path, kDefaultShell) || (shell && *shell && SameText(path, shell));
    }
    default: return false;
    }
}

}  // namespace av
