#include "undo.h"

#include <cstring>

#include "bytes.h"
#include "context.h"
#include "port.h"

namespace av {

namespace {

// Bytes moved per read or write while keeping or putting back.
constexpr AvU32 kPiece = 4096;
constexpr AvU32 kFirstRanges = 64;

bool ReadFully(AvFileHandle f, int64_t at, AvU8* out, AvU32 n) {
    return PortSeekFile(f, at, kSeekSet) == at && ReadAll(f, out, n);
}

bool WriteFully(AvFileHandle f, int64_t at, const AvU8* in, AvU32 n) {
    return PortSeekFile(f, at, kSeekSet) == at && WriteAll(f, in, n);
}

// Appends n bytes to the store: memory first, then the temporary file.
bool Store(AvBuffer* ctx, const AvU8* bytes, AvU32 n) {
    UndoRecord& r = ctx->undo;
    while (n) {
        if (r.stored < kUndoMemoryBytes) {
            if (!r.memory) {
                r.memory = static_cast<AvU8*>(PortAllocMemory(kUndoMemoryBytes));
                if (!r.memory) return false;
                ctx->memOwn += kUndoMemoryBytes;
            }
            const AvU32 room = AvU32(kUndoMemoryBytes - r.stored);
            const AvU32 part = n < room ? n : room;
            std::memcpy(r.memory + r.stored, bytes, part);
            r.stored += part;
            bytes += part;
            n -= part;
            continue;
        }
        if (r.spill == AV_NO_FILE) {
            r.spill = PortCreateTempFile(nullptr, r.spillName, sizeof r.spillName);
            if (r.spill == AV_NO_FILE) return false;
        }
        if (!WriteFully(r.spill, int64_t(r.stored), bytes, n)) return false;
        r.stored += n;
        n = 0;
    }
    return true;
}

bool Load(const UndoRecord& r, uint64_t from, AvU8* out, AvU32 n) {
    while (n) {
        if (from < kUndoMemoryBytes) {
            const AvU32 room = AvU32(kUndoMemoryBytes - from);
            const AvU32 part = n < room ? n : room;
            if (!r.memory) return false;
            std::memcpy(out, r.memory + from, part);
            from += part;
            out += part;
            n -= part;
            continue;
        }
        return r.spill != AV_NO_FILE && ReadFully(r.spill, int64_t(from), out, n);
    }
    return true;
}

// Notes that the store bytes from `stored` on hold the object bytes at
// `at`, as range number `index` (the ranges stay sorted); a range that
// continues the one before it in the object and in the store extends it.
bool AddRange(AvBuffer* ctx, AvU32 index, int64_t at, AvU32 n, uint64_t stored) {
    UndoRecord& r = ctx->undo;
    if (index > 0) {
        UndoRange& prev = r.ranges[index - 1];
        if (prev.at + prev.n == at && prev.stored + prev.n == stored && prev.n <= 0xFFFFFFFFu - n) {
            prev.n += n;
            return true;
        }
    }
    if (r.rangeCount == r.rangeCapacity) {
        const AvU32 capacity = r.rangeCapacity ? r.rangeCapacity * 2 : kFirstRanges;
        if (capacity > 0x1000000) return false;
        auto* grown = static_cast<UndoRange*>(PortAllocMemory(AvU32(capacity * sizeof(UndoRange))));
        if (!grown) return false;
        if (r.ranges) {
            std::memcpy(grown, r.ranges, r.rangeCount * sizeof(UndoRange));
            PortFreeMemory(r.ranges);
            ctx->memOwn -= AvU32(r.rangeCapacity * sizeof(UndoRange));
        }
        ctx->memOwn += AvU32(capacity * sizeof(UndoRange));
        r.ranges = grown;
        r.rangeCapacity = capacity;
    }
    std::memmove(r.ranges + index + 1, r.ranges + index, (r.rangeCount - index) * sizeof(UndoRange));
    r.ranges[index] = UndoRange{at, n, stored};
    ++r.rangeCount;
    return true;
}

// Keeps the object bytes [from, to) that no range holds yet.
bool KeepSpan(AvBuffer* ctx, int64_t from, int64_t to) {
    UndoRecord& r = ctx->undo;
    if (from >= to) return true;
    const int64_t position = PortSeekFile(r.file, 0, kSeekCur);
    // The first range that ends after `from`.
    AvU32 lo = 0, hi = r.rangeCount;
    while (lo < hi) {
        const AvU32 mid = lo + (hi - lo) / 2;
        if (r.ranges[mid].at + r.ranges[mid].n <= from) lo = mid + 1;
        else hi = mid;
    }
    AvU32 index = lo;
    int64_t at = from;
    bool ok = true;
    AvU8 piece[kPiece];
    while (ok && at < to) {
        if (index < r.rangeCount && r.ranges[index].at <= at) {
            const int64_t end = r.ranges[index].at + r.ranges[index].n;
            if (end > at) at = end;
            ++index;
            continue;
        }
        const int64_t gapEnd = index < r.rangeCount && r.ranges[index].at < to ? r.ranges[index].at : to;
        while (ok && at < gapEnd) {
            const AvU32 n = AvU32(gapEnd - at < kPiece ? gapEnd - at : kPiece);
            const uint64_t stored = r.stored;
            const AvU32 before = r.rangeCount;
            ok = ReadFully(r.file, at, piece, n) && Store(ctx, piece, n) && AddRange(ctx, index, at, n, stored);
            if (ok && r.rangeCount > before) ++index;  // a new range, not an extension
            at += n;
        }
    }
    if (position >= 0) PortSeekFile(r.file, position, kSeekSet);
    return ok;
}

// Ends the record; the temporary file goes unless it is kept as the kept
// copy of a failed write-back.
void End(AvBuffer* ctx, bool keepSpill = false) {
    UndoRecord& r = ctx->undo;
    if (r.memory) {
        PortFreeMemory(r.memory);
        ctx->memOwn -= kUndoMemoryBytes;
    }
    if (r.ranges) {
        PortFreeMemory(r.ranges);
        ctx->memOwn -= AvU32(r.rangeCapacity * sizeof(UndoRange));
    }
    if (r.spill != AV_NO_FILE) {
        if (keepSpill) PortCloseFile(r.spill);
        else PortCloseAndDeleteFile(r.spill, r.spillName);
    }
    UndoReset(&r);
}

// Makes the temporary file the kept copy: the part of the store held in
// memory goes in front of the rest, the range table and the trailer after
// it. False when it cannot be written whole.
bool WriteKeptCopy(AvBuffer* ctx) {
    UndoRecord& r = ctx->undo;
    if (r.spill == AV_NO_FILE) {
        r.spill = PortCreateTempFile(nullptr, r.spillName, sizeof r.spillName);
        if (r.spill == AV_NO_FILE) return false;
    }
    const AvU32 inMemory = AvU32(r.stored < kUndoMemoryBytes ? r.stored : kUndoMemoryBytes);
    if (inMemory && (!r.memory || !WriteFully(r.spill, 0, r.memory, inMemory))) return false;
    if (PortSeekFile(r.spill, int64_t(r.stored), kSeekSet) != int64_t(r.stored)) return false;
    AvU8 entry[kUndoKeptRangeBytes];
    for (AvU32 i = 0; i < r.rangeCount; ++i) {
        WriteU64LE(entry, uint64_t(r.ranges[i].at));
        WriteU32LE(entry + 8, r.ranges[i].n);
        WriteU64LE(entry + 12, r.ranges[i].stored);
        if (!WriteAll(r.spill, entry, sizeof entry)) return false;
    }
    AvU8 trailer[kUndoKeptTrailerBytes] = {};
    std::memcpy(trailer, kUndoKeptMark, 8);
    WriteU64LE(trailer + 8, uint64_t(r.length));
    WriteU64LE(trailer + 16, r.stored);
    WriteU32LE(trailer + 24, r.rangeCount);
    // The store ends where the table begins, so the trailer ends the file.
    return WriteAll(r.spill, trailer, sizeof trailer);
}

}  // namespace

void UndoReset(UndoRecord* record) {
    *record = UndoRecord();
    record->file = AV_NO_FILE;
    record->spill = AV_NO_FILE;
}

bool UndoBegin(AvBuffer* ctx, AvFileHandle file) {
    UndoRecord& r = ctx->undo;
    if (r.file != AV_NO_FILE || file == AV_NO_FILE) return false;
    const int64_t length = PortGetFileSize(file);
    if (length < 0 || length > int64_t(0xFFFFFFFFu)) return false;
    UndoReset(&r);
    r.file = file;
    r.length = length;
    return true;
}

bool UndoActive(const AvBuffer* ctx, AvFileHandle file) {
    return ctx->undo.file != AV_NO_FILE && ctx->undo.file == file;
}

bool UndoKeepWrite(AvBuffer* ctx, AvFileHandle file, int64_t at, AvU32 n) {
    if (!UndoActive(ctx, file)) return true;
    if (at < 0) return false;
    ctx->undo.moved = true;  // the caller's write follows
    const int64_t size = PortGetFileSize(file);
    if (size < 0) return false;
    int64_t end = at + n;
    if (end > size) end = size;
    if (end > ctx->undo.length) end = ctx->undo.length;
    return KeepSpan(ctx, at, end);
}

bool UndoKeepCut(AvBuffer* ctx, AvFileHandle file, int64_t newLength) {
    if (!UndoActive(ctx, file)) return true;
    if (newLength < 0) return false;
    ctx->undo.moved = true;  // the caller's cut follows
    const int64_t size = PortGetFileSize(file);
    if (size < 0) return false;
    const int64_t end = size < ctx->undo.length ? size : ctx->undo.length;
    return KeepSpan(ctx, newLength, end);
}

bool UndoObjectUnchanged(AvBuffer* ctx) {
    UndoRecord& r = ctx->undo;
    if (r.file == AV_NO_FILE || PortGetFileSize(r.file) != r.length) return false;
    const int64_t position = PortSeekFile(r.file, 0, kSeekCur);
    bool same = true;
    AvU8 kept[kPiece], now[kPiece];
    for (AvU32 i = 0; same && i < r.rangeCount; ++i) {
        const UndoRange& g = r.ranges[i];
        for (AvU32 done = 0; same && done < g.n;) {
            const AvU32 n = g.n - done < kPiece ? g.n - done : kPiece;
            same = Load(r, g.stored + done, kept, n) && ReadFully(r.file, g.at + done, now, n) &&
                   std::memcmp(kept, now, n) == 0;
            done += n;
        }
    }
    if (position >= 0) PortSeekFile(r.file, position, kSeekSet);
    return same;
}

bool UndoRollback(AvBuffer* ctx, char* keptCopy, size_t keptCopySize) {
    UndoRecord& r = ctx->undo;
    if (keptCopy && keptCopySize) keptCopy[0] = 0;
    if (r.file == AV_NO_FILE) return false;
    r.rollingBack = true;
    bool ok = true;
    AvU8 piece[kPiece];
    for (AvU32 i = 0; i < r.rangeCount; ++i) {
        const UndoRange& g = r.ranges[i];
        for (AvU32 done = 0; done < g.n;) {
            const AvU32 n = g.n - done < kPiece ? g.n - done : kPiece;
            if (!Load(r, g.stored + done, piece, n) || !WriteFully(r.file, g.at + done, piece, n)) ok = false;
            done += n;
        }
    }
    if (PortTruncateFile(r.file, AvU32(r.length)) != 0) ok = false;
    // A write-back that failed on an object that holds what it held (every
    // write and cut of the repair failed whole, or every kept range reads
    // back as it was) left nothing to mend: nothing is kept.
    if (!ok && (!r.moved || UndoObjectUnchanged(ctx))) ok = true;
    if (ok) {
        End(ctx);
        return true;
    }
    // The object could not be put back: the kept bytes outlive the record,
    // so that it can still be mended.
    const bool kept = WriteKeptCopy(ctx);
    if (kept && keptCopy && keptCopySize) CopyText(keptCopy, keptCopySize, r.spillName);
    End(ctx, kept);
    return false;
}

void UndoCommit(AvBuffer* ctx) {
    if (ctx->undo.file != AV_NO_FILE || ctx->undo.memory || ctx->undo.ranges) End(ctx);
}

AvU32 UndoableWrite(AvBuffer* ctx, AvFileHandle file, int64_t at, const void* buffer, AvU32 n) {
    const bool moved = ctx->undo.moved;
    if (!buffer || at < 0 || !UndoKeepWrite(ctx, file, at, n)) return 0;
    AvU32 written = 0;
    if (PortSeekFile(file, at, kSeekSet) == at) written = PortWriteFile(file, buffer, n);
    if (written == 0 && n != 0 && UndoActive(ctx, file)) ctx->undo.moved = moved;  // no byte moved
    return written;
}

int UndoableTruncate(AvBuffer* ctx, AvFileHandle file, int64_t length) {
    const bool moved = ctx->undo.moved;
    if (length < 0 || length > int64_t(0xFFFFFFFFu) || !UndoKeepCut(ctx, file, length)) return -1;
    const int r = PortTruncateFile(file, AvU32(length));
    if (r != 0 && UndoActive(ctx, file)) ctx->undo.moved = moved;  // the length stayed
    return r;
}

}  // namespace av
