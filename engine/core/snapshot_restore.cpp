// Writing snapshots back: every area's saved bytes are checked against the
// record before they go to the disk, the CMOS or a system file.
#include <cstring>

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

bool RestoreOne(RestoreSource& s, AvU16 kind, const SnapshotRecord& r) {
    AvBuffer* ctx = s.ctx;
    AvU8* buf = ctx->workData;
    switch (kind) {
    case kAreaCmos:
        return ReadAll(SourceHandle(s), buf, kCmosSavedBytes) && ByteSum(buf, kCmosSummedBytes) == r.cmosSum &&
               DrvWriteCmos(ctx, AvU16(kCmosFirstSaved), AvU16(kCmosFirstSaved + kCmosSavedBytes - 1), buf) == 0;
    case kAreaMbr:
        return ReadAll(SourceHandle(s), buf, kSectorSize) && ByteSum(buf, kSectorSize) == r.mbrSum &&
               WriteSectorAt(ctx, kFirstHardDisk, kMbrPlace, buf) < kSectorFailed;
    case kAreaBootSector: {
        // The boot sector goes where the saved partition entry says, never
        // over the MBR.
        const SectorPlace place = EntryPlace(r.entry);
        SectorChs chs;
        if (!UnpackPlace(place, &chs) || IsFirstSector(place)) return false;
        return ReadAll(SourceHandle(s), buf, kSectorSize) && ByteSum(buf, kSectorSize) == r.bootSum &&
               WriteSectorAt(ctx, kFirstHardDisk, place, buf) < kSectorFailed;
    }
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

}  // namespace

AvU16 RestoreAreas(AvBuffer* ctx, AvU16 kinds, const SnapshotRecord& r, AvFileHandle stream) {
    RestoreSource s{ctx, stream};
    const AvU16 wanted = AvU16(kinds & r.kinds & kAreaAll);
    AvU16 restored = 0;
    for (AvU16 kind : kStreamOrder) {
        if (!(r.kinds & kind)) continue;                       // not in the snapshot
        if (s.stream == AV_NO_FILE && !(wanted & kind)) continue;  // its file is not needed
        if (!OpenSource(s, kind)) continue;
        if ((wanted & kind) && RestoreOne(s, kind, r)) restored |= kind;
        CloseSource(s, AreaSize(kind, r));
    }
    return restored;
}

}  // namespace av
