/*
 * Saves the critical areas, compares them with a stored record and starts restores, for two kinds
 * of storage that share the same inner routines. Apart from the create calls, each entry point
 * first loads a SnapshotRecord and hands it to SaveAreas, CheckAreas or RestoreAreas. A save fills
 * in sums, sizes and kinds in memory while the areas are written, and the record goes out last, so
 * it describes what was really stored. SaveTarget hides whether an area becomes a file or part of
 * a stream. The copying and comparing all goes through ctx->workData, so its contents last only
 * until the next read. A record must be created before anything can be put in it.
 */
#include "snapshots.h"

#include <cstring>

#include "bytes.h"
#include "lowdrv.h"
#include "notify.h"
#include "port.h"
#include "sectorio.h"
#include "snapshot_areas.h"
#include "snapshot_io.h"
#include "snapshot_record.h"

namespace av {

namespace {

// The record keeps a file's size in 32 bits, so a longer system file is not saved.
constexpr AvU32 kFileLimit = 0xFFFFFFFFu;

// Seeks first, so the handle may stand anywhere. Bytes after the fixed record size are not looked
// at, while a shorter file fails in ReadAll.
bool ReadRecordAt0(AvFileHandle h, SnapshotRecord* r) {
    AvU8 bytes[kSnapshotRecordSize];
    if (h == AV_NO_FILE || PortSeekFile(h, 0, kSeekSet) != 0 || !ReadAll(h, bytes, sizeof bytes)) return false;
    return DecodeSnapshotRecord(bytes, sizeof bytes, r);
}

// Overwrites the record in place; its encoded size is fixed, so a rewrite leaves no tail of the
// old one.
bool WriteRecordAt0(AvFileHandle h, const SnapshotRecord& r) {
    AvU8 bytes[kSnapshotRecordSize];
    EncodeSnapshotRecord(r, bytes);
    return PortSeekFile(h, 0, kSeekSet) == 0 && WriteAll(h, bytes, sizeof bytes);
}

// Cut to 16 bits, the width of the record's memory field, so that saving and checking compare like
// with like.
AvU16 MemoryWord(AvBuffer* ctx) { return AvU16(DrvMemorySize(ctx)); }

// ---- Saving ------------------------------------------------------------------

// Where a save puts each area: a snapshot file of its own, or the data
// stream of the handle variant.
struct SaveTarget {
    AvBuffer* ctx;
    AvFileHandle stream;  // the data handle, or -1 for snapshot files
    AvFileHandle file = AV_NO_FILE;
    // Stream position at which the current area began; EndArea returns there on failure.
    int64_t start = 0;
    AvU16 kind = 0;
    AvU16 lost = 0;  // kinds whose earlier snapshot file is gone
    // Kept from BeginArea so that EndArea can protect or delete the file after closing it.
    char path[kMaxAreaPath + 1] = "";
};

// After true, EndArea must follow; after false, nothing is open and it must not be called.
bool BeginArea(SaveTarget& t, AvU16 kind) {
    t.kind = kind;
    if (t.stream != AV_NO_FILE) {
        t.start = PortSeekFile(t.stream, 0, kSeekCur);
        return t.start >= 0;
    }
    if (!AreaPath(t.ctx, kind, t.path)) return false;
    t.file = OpenAreaPath(t.path, kAreaCreate);
    // Creating deletes the old file first, so a failed open may already have cost the earlier
    // snapshot. A path that cannot be built, above, touches no file and loses nothing.
    if (t.file == AV_NO_FILE) t.lost |= kind;
    return t.file != AV_NO_FILE;
}

bool WriteArea(SaveTarget& t, const AvU8* p, AvU32 n) {
    return WriteAll(t.stream != AV_NO_FILE ? t.stream : t.file, p, n);
}

// Ends an area; a failed area leaves nothing behind: its snapshot file is
// removed, or the stream goes back to where the area began.
bool EndArea(SaveTarget& t, bool ok) {
    if (t.stream != AV_NO_FILE) {
        // The next area then starts here, so the stream has no gap for an area the record will not
        // name.
        if (!ok) PortSeekFile(t.stream, t.start, kSeekSet);
        return ok;
    }
    // A close can report a write that failed late, so it counts as part of the save.
    if (PortCloseFile(t.file) != 0) ok = false;
    t.file = AV_NO_FILE;
    if (ok) {
        PortSetReadOnly(t.path, true);
    } else {
        PortDeleteFile(t.path);
        t.lost |= t.kind;
    }
    return ok;
}

// The bytes are already in memory, so a source that could not be read never gets here and its
// earlier snapshot file survives.
bool SaveBytes(SaveTarget& t, AvU16 kind, const AvU8* p, AvU32 n) {
    if (!BeginArea(t, kind)) return false;
    return EndArea(t, WriteArea(t, p, n));
}

// The snapshot file is replaced before the system file is opened, so a missing system file costs
// the earlier snapshot too. Checksum and size enter the record only once the area has ended well.
bool SaveSystemFile(SaveTarget& t, AvU16 kind, SnapshotRecord& r) {
    AvBuffer* ctx = t.ctx;
    if (!BeginArea(t, kind)) return false;
    const int i = FileIndex(kind);
    const AvFileHandle f = OpenSystemFile(ctx, kind, r.files[i].path, SnapshotPathField(i));
    // A file that did not open gets size -1, which fails the range test below and still passes
    // through EndArea for cleanup.
    const int64_t size = f != AV_NO_FILE ? PortGetFileSize(f) : -1;
    bool ok = size >= 0 && size <= int64_t(kFileLimit);
    FileChecksum sum;
    AvU32 done = 0;
    AvU8* buf = ctx->workData;
    while (ok && done < size) {
        const AvU32 want = AvU32(size - done < ctx->workDataSize ? size - done : ctx->workDataSize);
        const AvU32 got = PortReadFile(f, buf, want);
        // The file ended before its reported size; done then differs from size and the area fails.
        if (got == 0) break;
        sum.Add(buf, got);
        ok = WriteArea(t, buf, got);
        done += got;
    }
    if (done != size) ok = false;
    if (f != AV_NO_FILE) PortCloseFile(f);
    if (!EndArea(t, ok)) return false;
    r.files[i].checksum = sum.value;
    r.files[i].size = AvU32(size);
    return true;
}

// Saves the areas of `kinds` in the stream order; the kinds saved.
AvU16 SaveAreas(AvBuffer* ctx, AvU16 kinds, SnapshotRecord& r, SaveTarget& t) {
    AvU16 saved = 0;
    AvU8* buf = ctx->workData;
    for (AvU16 kind : kStreamOrder) {
        if (!(kinds & kind)) continue;
        bool ok = false;
        switch (kind) {
        case kAreaCmos:
            // The clock and other bytes before kCmosFirstSaved are left out. Saving starts at byte
            // 16 and takes 48 bytes, but the sum covers 40, so bytes 56 to 63 are stored outside
            // it.
            if (ReadValidCmos(ctx, buf) && SaveBytes(t, kind, buf + kCmosFirstSaved, kCmosSavedBytes)) {
                r.cmosSum = ByteSum(buf + kCmosFirstSaved, kCmosSummedBytes);
                ok = true;
            }
            break;
        case kAreaMbr:
            if (ReadFirstMbr(ctx, buf) && SaveBytes(t, kind, buf, kSectorSize)) {
                r.mbrSum = ByteSum(buf, kSectorSize);
                ok = true;
            }
            break;
        case kAreaBootSector: {
            AvU8 entry[4];
            if (ReadActiveBootSector(ctx, buf, entry) && SaveBytes(t, kind, buf, kSectorSize)) {
                r.bootSum = ByteSum(buf, kSectorSize);
                // Ties the sector to its partition entry, which checks and restores compare as
                // well as the sum.
                std::memcpy(r.entry, entry, sizeof entry);
                ok = true;
            }
            break;
        }
        default: ok = SaveSystemFile(t, kind, r); break;
        }
        if (ok) saved |= kind;
    }
    return saved;
}

// ---- Checking ----------------------------------------------------------------

bool SystemFileUnchanged(AvBuffer* ctx, AvU16 kind, const SnapshotFile& saved) {
    char path[80];
    // Looks the file up afresh instead of using the recorded path, so the file found now is what
    // gets compared.
    const AvFileHandle f = OpenSystemFile(ctx, kind, path, sizeof path);
    if (f == AV_NO_FILE) return false;
    const int64_t size = PortGetFileSize(f);
    // A different size settles the answer without reading the file.
    bool ok = size == int64_t(saved.size);
    FileChecksum sum;
    int64_t done = 0;
    while (ok) {
        const AvU32 got = PortReadFile(f, ctx->workData, ctx->workDataSize);
        if (got == 0) break;
        sum.Add(ctx->workData, got);
        done += got;
    }
    PortCloseFile(f);
    // The count also catches a read that stopped early.
    return ok && done == size && sum.value == saved.checksum;
}

// Starts from the kinds both asked for and held, and clears each one that differs or cannot be
// read. With kinds 0 only the memory size is compared, giving 0x8000 or 0x8100.
AvU16 CheckAreas(AvBuffer* ctx, AvU16 kinds, const SnapshotRecord& r) {
    // Only what the snapshot holds can be found unchanged.
    AvU16 result = AvU16(kinds & r.kinds & kAreaAll);
    AvU8* buf = ctx->workData;
    for (AvU16 kind : kStreamOrder) {
        if (!(result & kind)) continue;
        bool same = false;
        switch (kind) {
        case kAreaCmos:
            same = ReadValidCmos(ctx, buf) && ByteSum(buf + kCmosFirstSaved, kCmosSummedBytes) == r.cmosSum;
            break;
        case kAreaMbr: same = ReadFirstMbr(ctx, buf) && ByteSum(buf, kSectorSize) == r.mbrSum; break;
        case kAreaBootSector: {
            AvU8 entry[4];
            // The same sector under a changed partition entry counts as changed.
            same = ReadActiveBootSector(ctx, buf, entry) && ByteSum(buf, kSectorSize) == r.bootSum &&
                   std::memcmp(entry, r.entry, sizeof entry) == 0;
            break;
        }
        default: same = SystemFileUnchanged(ctx, kind, r.files[FileIndex(kind)]); break;
        }
        if (!same) result &= AvU16(~kind);
    }
    if (MemoryWord(ctx) != r.memory) result |= kSnapshotMemoryChanged;
    // Nothing is written here; the bit tells the caller that the record could be read, even if no
    // area matched.
    return AvU16(result | kSnapshotRecordWritten);
}

// Opens "INFO.SIG" and reads its record; the handle stays open.
AvFileHandle OpenRecordFile(AvBuffer* ctx, int mode, char* path, SnapshotRecord* r) {
    if (!AreaPath(ctx, kAreaInfo, path)) return AV_NO_FILE;
    const AvFileHandle h = OpenAreaPath(path, mode);
    if (h == AV_NO_FILE) return AV_NO_FILE;
    if (!ReadRecordAt0(h, r)) {
        PortCloseFile(h);
        // Opening for update cleared the read-only attribute, so it is set again before giving up.
        if (mode == kAreaUpdate) PortSetReadOnly(path, true);
        return AV_NO_FILE;
    }
    return h;
}

}  // namespace

AvFileHandle OpenAreaFile(AvBuffer* ctx, AvU16 kind, int mode) {
    char path[kMaxAreaPath + 1];
    if (!ctx || !AreaPath(ctx, kind, path)) return AV_NO_FILE;
    return OpenAreaPath(path, mode);
}

void ProtectAreaFile(AvBuffer* ctx, AvU16 kind) {
    char path[kMaxAreaPath + 1];
    if (ctx && AreaPath(ctx, kind, path)) PortSetReadOnly(path, true);
}

// The new record names no kinds, so area files from earlier saves are ignored until they are saved
// again.
AvU16 CreateCriticalAreaFile(AvBuffer* ctx) {
    char path[kMaxAreaPath + 1];
    if (!ctx || !AreaPath(ctx, kAreaInfo, path)) return AV_ERR_FAILED;
    const AvFileHandle h = OpenAreaPath(path, kAreaCreate);
    if (h == AV_NO_FILE) return AV_ERR_FAILED;
    bool ok = WriteRecordAt0(h, NewSnapshotRecord(MemoryWord(ctx)));
    if (PortCloseFile(h) != 0) ok = false;
    PortSetReadOnly(path, true);
    return ok ? AV_OK : AV_ERR_FAILED;
}

AvU16 PutInCriticalAreaFile(AvBuffer* ctx, AvU16 kinds) {
    if (!ctx) return 0;
    char path[kMaxAreaPath + 1];
    SnapshotRecord r;
    const AvFileHandle h = OpenRecordFile(ctx, kAreaUpdate, path, &r);
    if (h == AV_NO_FILE) return 0;
    r.memory = MemoryWord(ctx);
    SaveTarget t{ctx, AV_NO_FILE};
    const AvU16 saved = SaveAreas(ctx, AvU16(kinds & kAreaAll), r, t);
    // The record keeps the kinds saved before unless their file is gone.
    r.kinds = AvU16((r.kinds | saved) & ~t.lost);
    AvU16 result = saved;
    if (WriteRecordAt0(h, r)) result |= kSnapshotRecordWritten;
    // The record is reported as written only if the close succeeds too.
    if (PortCloseFile(h) != 0) result &= AvU16(~kSnapshotRecordWritten);
    PortSetReadOnly(path, true);
    return result;
}

AvU16 CheckCriticalAreas(AvBuffer* ctx, AvU16 kinds) {
    if (!ctx) return 0;
    char path[kMaxAreaPath + 1];
    SnapshotRecord r;
    const AvFileHandle h = OpenRecordFile(ctx, kAreaRead, path, &r);
    if (h == AV_NO_FILE) return 0;
    // The record is fully decoded by now, so its file need not stay open during the check.
    PortCloseFile(h);
    return CheckAreas(ctx, kinds, r);
}

AvU16 RestoreCriticalAreas(AvBuffer* ctx, AvU16 kinds) {
    if (!ctx) return 0;
    char path[kMaxAreaPath + 1];
    SnapshotRecord r;
    const AvFileHandle h = OpenRecordFile(ctx, kAreaRead, path, &r);
    if (h == AV_NO_FILE) return 0;
    PortCloseFile(h);
    return RestoreAreas(ctx, kinds, r, AV_NO_FILE);
}

// Writes at the handle's current position, so info must stand at its start; the later calls look
// for the record at offset 0.
AvU16 CreateCriticalAreaHandle(AvFileHandle info, AvU16 value) {
    if (info == AV_NO_FILE) return AV_ERR_FAILED;
    AvU8 bytes[kSnapshotRecordSize];
    EncodeSnapshotRecord(NewSnapshotRecord(value), bytes);
    return WriteAll(info, bytes, sizeof bytes) ? AV_OK : AV_ERR_FAILED;
}

// Without a data handle nothing is saved, yet the record is rewritten with the new memory word and
// no kinds.
AvU16 PutInCriticalAreaHandle(AvBuffer* ctx, AvU16 kinds, AvFileHandle info, AvU16 value, AvFileHandle data) {
    SnapshotRecord r;
    if (!ctx || !ReadRecordAt0(info, &r)) return 0;
    r.memory = value;
    AvU16 saved = 0;
    if (data != AV_NO_FILE) {
        SaveTarget t{ctx, data};
        saved = SaveAreas(ctx, AvU16(kinds & kAreaAll), r, t);
    }
    // The data stream of this save holds exactly these areas.
    r.kinds = saved;
    return AvU16(saved | (WriteRecordAt0(info, r) ? kSnapshotRecordWritten : 0));
}

// The data handle must stand where the save began, since offsets count from its current position.
// Both handles stay open for the caller.
AvU16 RestoreCriticalAreasHandle(AvBuffer* ctx, AvU16 kinds, AvFileHandle info, AvFileHandle data) {
    SnapshotRecord r;
    if (!ctx || data == AV_NO_FILE || !ReadRecordAt0(info, &r)) return 0;
    return RestoreAreas(ctx, kinds, r, data);
}

// Needs no data handle, because the live areas are compared with the sums in the record alone.
AvU16 CheckCriticalAreasHandle(AvBuffer* ctx, AvU16 kinds, AvFileHandle info) {
    SnapshotRecord r;
    if (!ctx || !ReadRecordAt0(info, &r)) return 0;
    return CheckAreas(ctx, kinds, r);
}

}  // namespace av
