// Writing snapshots back: every area's saved bytes are checked against the
// record before they go to the disk, the CMOS or a system file. The saved
// MBR and boot sector are read and checked before anything is written: a
// boot sector goes only where the MBR on the disk (or the MBR restored with
// it) names its active partition.
#include <cstring>

#include "bootimages.h"
#include "bytes.h"

#include "lowdrv.h"
#include "port.h"
#include "sectorio.h"
#include "snapshot_areas.h"
#include "snapshot_io.h"
#include "snapshots.h"

namespace av {

namespace {

constexpr AvU8 kFirstHardDisk = 0x80;
constexpr SectorPlace kMbrPlace{0, 0, 1};
constexpr AvU32 kHiddenSectorsAt = 0x1C;

// Where a restore finds each area: a snapshot file of its own, or the data
// stream, where the areas of every kind the record holds follow each other.
struct RestoreSource {
    AvBuffer* ctx;
    AvFileHandle stream;  // the data handle, or -1 for snapshot files
    AvFileHandle file = AV_NO_FILE;
    int64_t start = 0;
    bool lost = false;    // the stream's position is no longer known
};

AvFileHandle SourceHandle(const RestoreSource& s) { return s.stream != AV_NO_FILE ? s.stream : s.file; }

bool OpenSource(RestoreSource& s, AvU16 kind) {
    if (s.stream != AV_NO_FILE) {
        if (s.lost) return false;
        s.start = PortSeekFile(s.stream, 0, kSeekCur);
        s.lost = s.start < 0;
        return !s.lost;
    }
    s.file = OpenAreaFile(s.ctx, kind, kAreaRead);
    return s.file != AV_NO_FILE;
}

bool RewindSource(RestoreSource& s) {
    if (s.stream != AV_NO_FILE) return PortSeekFile(s.stream, s.start, kSeekSet) == s.start;
    return PortSeekFile(s.file, 0, kSeekSet) == 0;
}

// Ends an area of `size` bytes: the stream steps over it.
void CloseSource(RestoreSource& s, AvU32 size) {
    if (s.stream != AV_NO_FILE) {
        if (!s.lost && PortSeekFile(s.stream, s.start + size, kSeekSet) != s.start + int64_t(size)) s.lost = true;
        return;
    }
    if (s.file != AV_NO_FILE) PortCloseFile(s.file);
    s.file = AV_NO_FILE;
}

// The saved bytes of a system file are whole: `size` bytes (and, in a
// snapshot file, no more) with the record's checksum.
bool SavedFileWhole(RestoreSource& s, const SnapshotFile& saved) {
    AvBuffer* ctx = s.ctx;
    const AvFileHandle h = SourceHandle(s);
    FileChecksum sum;
    AvU32 done = 0;
    while (done < saved.size) {
        const AvU32 want = saved.size - done < ctx->workDataSize ? saved.size - done : ctx->workDataSize;
        const AvU32 got = PortReadFile(h, ctx->workData, want);
        if (got == 0) return false;
        sum.Add(ctx->workData, got);
        done += got;
    }
    if (s.stream == AV_NO_FILE && PortReadFile(h, ctx->workData, 1) != 0) return false;
    return sum.value == saved.checksum && RewindSource(s);
}

bool RestoreSystemFile(RestoreSource& s, AvU16 kind, const SnapshotRecord& r) {
    AvBuffer* ctx = s.ctx;
    const int i = FileIndex(kind);
    const char* path = SnapshotPath(r, i);
    if (!SystemPathAllowed(kind, path) || !SavedFileWhole(s, r.files[i])) return false;
    const AvFileHandle target = PortOpenForRepair(path);
    if (target == AV_NO_FILE) return false;
    const AvFileHandle h = SourceHandle(s);
    const AvU32 size = r.files[i].size;
    bool ok = PortSeekFile(target, 0, kSeekSet) == 0;
    for (AvU32 done = 0; ok && done < size;) {
        const AvU32 want = size - done < ctx->workDataSize ? size - done : ctx->workDataSize;
        const AvU32 got = PortReadFile(h, ctx->workData, want);
        ok = got != 0 && WriteAll(target, ctx->workData, got);
        done += got;
    }
    // The file is the saved one again, without a tail it grew since.
    if (ok && PortTruncateFile(target, size) != 0) ok = false;
    if (PortCloseFile(target) != 0) ok = false;
    return ok;
}

// The saved MBR and boot sector, read and checked before anything is
// written, and the place the boot sector goes to.
struct SavedSectors {
    AvU8 mbr[kSectorSize];
    AvU8 boot[kSectorSize];
    bool mbrOk = false;
    bool bootOk = false;
    SectorPlace bootPlace{0, 0, 1};
};

bool RestoreOne(RestoreSource& s, AvU16 kind, const SnapshotRecord& r, const SavedSectors& saved) {
    AvBuffer* ctx = s.ctx;
    AvU8* buf = ctx->workData;
    switch (kind) {
    case kAreaCmos:
        return ReadAll(SourceHandle(s), buf, kCmosSavedBytes) && ByteSum(buf, kCmosSummedBytes) == r.cmosSum &&
               DrvWriteCmos(ctx, AvU16(kCmosFirstSaved), AvU16(kCmosFirstSaved + kCmosSavedBytes - 1), buf) == 0;
    case kAreaMbr:
        return saved.mbrOk && WriteSectorAt(ctx, kFirstHardDisk, kMbrPlace, saved.mbr) < kSectorFailed;
    case kAreaBootSector:
        return saved.bootOk && WriteSectorAt(ctx, kFirstHardDisk, saved.bootPlace, saved.boot) < kSectorFailed;
    default: return RestoreSystemFile(s, kind, r);
    }
}

AvU32 AreaSize(AvU16 kind, const SnapshotRecord& r) {
    switch (kind) {
    case kAreaCmos: return kCmosSavedBytes;
    case kAreaMbr:
    case kAreaBootSector: return kSectorSize;
    default: return r.files[FileIndex(kind)].size;
    }
}

// Reads the saved bytes of the wanted sector kinds; the stream, if any, is
// back where it was. False when its position cannot be restored.
bool ReadSavedSectors(AvBuffer* ctx, AvU16 wanted, const SnapshotRecord& r, AvFileHandle stream, SavedSectors* out,
                      bool* haveMbr, bool* haveBoot) {
    RestoreSource s{ctx, stream};
    const int64_t begin = stream != AV_NO_FILE ? PortSeekFile(stream, 0, kSeekCur) : 0;
    if (begin < 0) return false;
    for (AvU16 kind : kStreamOrder) {
        if (kind != kAreaCmos && kind != kAreaMbr && kind != kAreaBootSector) break;
        if (!(r.kinds & kind)) continue;
        // The saved boot sector also checks the saved MBR.
        const AvU16 needed = (wanted & kAreaMbr) ? AvU16(wanted | kAreaBootSector) : wanted;
        if (stream == AV_NO_FILE && (kind == kAreaCmos || !(needed & kind))) continue;
        if (!OpenSource(s, kind)) continue;
        if ((needed & kind) && kind != kAreaCmos) {
            if (kind == kAreaMbr) *haveMbr = ReadAll(SourceHandle(s), out->mbr, kSectorSize);
            if (kind == kAreaBootSector) *haveBoot = ReadAll(SourceHandle(s), out->boot, kSectorSize);
        }
        CloseSource(s, AreaSize(kind, r));
    }
    return stream == AV_NO_FILE || PortSeekFile(stream, begin, kSeekSet) == begin;
}

// Whether an MBR's first active entry starts with the record's four entry
// bytes.
bool ActiveEntryIsTheRecords(const AvU8* mbr, const SnapshotRecord& r) {
    const AvU8* entry = FirstActiveEntry(mbr);
    return entry && std::memcmp(entry, r.entry, sizeof r.entry) == 0;
}

// Checks the saved MBR and boot sector. The MBR must be the one saved
// (its sum), end in 0xAA55 and have a partition table that can stand; when
// the record holds a boot sector, the MBR's first active entry must be the
// one the record names (a sum does not see entries whose bytes changed
// places) and start where the saved boot sector lies. The boot sector must be the one saved and end in 0xAA55; it goes
// to the first sector of the active partition of the MBR restored with it
// or, without one, of the MBR on the disk, and only when that entry is the
// one it was saved from. A partition found by its linear start (beyond
// cylinder 1023, where every entry has the same packed start) must also be
// where the saved boot sector says it lies (its hidden sectors).
void CheckSavedSectors(AvBuffer* ctx, AvU16 wanted, const SnapshotRecord& r, bool haveMbr, bool haveBoot,
                       SavedSectors* saved) {
    const bool bootWhole =
        haveBoot && ByteSum(saved->boot, kSectorSize) == r.bootSum && HasBootSignature(saved->boot);
    saved->mbrOk = haveMbr && ByteSum(saved->mbr, kSectorSize) == r.mbrSum && HasBootSignature(saved->mbr) &&
                   PartitionTableConsistent(saved->mbr) &&
                   (!(r.kinds & kAreaBootSector) ||
                    (ActiveEntryIsTheRecords(saved->mbr, r) &&
                     (!bootWhole || ActiveStartIsTheBootSectors(ctx, saved->mbr, saved->boot))));
    if (!bootWhole) return;
    AvU8 disk[kSectorSize];
    const AvU8* mbr = saved->mbr;
    if (!((wanted & kAreaMbr) && saved->mbrOk)) {
        if (!ReadFirstMbr(ctx, disk) || !HasBootSignature(disk)) return;
        mbr = disk;
    }
    const AvU8* entry = FirstActiveEntry(mbr);
    if (!entry || std::memcmp(entry, r.entry, sizeof r.entry) != 0) return;
    const SectorPlace place = PartitionStart(entry);
    SectorChs chs;
    if (IsFirstSector(place) || !PlaceOnDrive(ctx, kFirstHardDisk, place, &chs)) return;
    if (place.byLinear && ReadU32LE(saved->boot + kHiddenSectorsAt) != place.linear) return;
    saved->bootPlace = place;
    saved->bootOk = true;
}

}  // namespace

AvU16 RestoreAreas(AvBuffer* ctx, AvU16 kinds, const SnapshotRecord& r, AvFileHandle stream) {
    const AvU16 wanted = AvU16(kinds & r.kinds & kAreaAll);
    SavedSectors saved;
    if (wanted & (kAreaMbr | kAreaBootSector)) {
        bool haveMbr = false, haveBoot = false;
        if (!ReadSavedSectors(ctx, wanted, r, stream, &saved, &haveMbr, &haveBoot)) return 0;
        CheckSavedSectors(ctx, wanted, r, haveMbr, haveBoot, &saved);
    }
    RestoreSource s{ctx, stream};
    AvU16 restored = 0;
    for (AvU16 kind : kStreamOrder) {
        if (!(r.kinds & kind)) continue;                       // not in the snapshot
        if (s.stream == AV_NO_FILE && !(wanted & kind)) continue;  // its file is not needed
        if (!OpenSource(s, kind)) continue;
        if ((wanted & kind) && RestoreOne(s, kind, r, saved)) restored |= kind;
        CloseSource(s, AreaSize(kind, r));
    }
    return restored;
}

}  // namespace av
