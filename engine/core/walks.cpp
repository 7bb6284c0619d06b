#include "walks.h"

#include <cstring>

#include "bytes.h"
#include "filescan.h"
#include "notify.h"
#include "port.h"
#include "totals.h"

namespace av {

namespace {

// A level of the walk stack: a u32 holding the offset of the level's path
// end in the path buffer (bit 31: the level's search was opened), then the
// level's find record.
constexpr AvU32 kOpened = 0x80000000u;

struct Walk {
    AvBuffer* ctx;
    char* path;         // the path being walked
    AvU32 pathSize;     // bytes the path buffer holds
    AvU16 limit;        // depth limit (levels)
    AvU16 levels = 0;   // levels in use
    bool reports = true;      // objects that cannot be scanned are reported (not when cleaning)
    bool unreadable = false;  // the last First found a directory it cannot list

    AvU8* Slot(AvU16 i) const { return ctx->scan.walkRecords + AvU32(i) * ctx->scan.walkSlotSize; }
    AvU8* Record(AvU16 i) const { return Slot(i) + 4; }
    AvU32 End(AvU16 i) const { return ReadU32LE(Slot(i)) & ~kOpened; }
    bool Opened(AvU16 i) const { return (ReadU32LE(Slot(i)) & kOpened) != 0; }
    void Set(AvU16 i, AvU32 end, bool opened) { WriteU32LE(Slot(i), end | (opened ? kOpened : 0)); }

    // Closes the finds of every level in use, top down.
    void CloseAll() {
        while (levels > 0) {
            --levels;
            PortFindClose(ctx, Record(levels));
        }
        ctx->obj.scanFlags &= ~kScanWalkRunning;
    }

    // The kind of the first or next entry of level i (its name written at
    // the level's path end), 0 when the level has no more. A directory that
    // cannot be listed, and entries whose paths do not fit the path buffer,
    // are reported as objects that cannot be scanned.
    int First(AvU16 i) {
        const AvU32 end = End(i);
        if (end + 4 > pathSize) return 0;
        std::memcpy(path + end, "*.*", 4);
        // Names and kinds only: the file scan takes a file's size when it
        // opens it.
        unreadable = false;
        int kind = PortFindFirst(ctx, path + end, pathSize - end, Record(i), path, nullptr, &unreadable);
        if (kind == 0 && unreadable) {
            path[end] = 0;
            ReportDirectory(end);
            return 0;
        }
        return Fit(i, kind);
    }
    int Next(AvU16 i) {
        int kind = PortFindNext(ctx, path + End(i), pathSize - End(i), Record(i), nullptr);
        return Fit(i, kind);
    }
    int Fit(AvU16 i, int kind) {
        const AvU32 end = End(i);
        while (kind != 0) {
            const char* name = reinterpret_cast<const char*>(Record(i) + kFindNameOffset);
            // Room for the name, a backslash and the terminator.
            if (end + std::strlen(name) + 2 <= pathSize) return kind;
            if (kind == 1 || (name[0] != '.' && Recurse())) ReportTooLong(end, name);
            kind = PortFindNext(ctx, path + end, pathSize - end, Record(i), nullptr);
        }
        PortFindClose(ctx, Record(i));
        path[end] = 0;
        return 0;
    }

    // Reports the directory whose path (with its trailing backslash) ends
    // at `end`, without that backslash.
    void ReportDirectory(AvU32 end) {
        if (!reports) return;
        const char saved = end ? path[end - 1] : 0;
        if (end && (saved == '\\' || saved == '/')) path[end - 1] = 0;
        ReportUnreachableObject(ctx, path, AV_STATUS_SCAN_ERROR);
        if (end) path[end - 1] = saved;
    }

    // Reports an entry whose path does not fit the path buffer: the
    // directory's path and the name, as far as the report holds them.
    void ReportTooLong(AvU32 end, const char* name) {
        if (!reports) return;
        // The directory's path shortened as a report shortens it (the walk
        // of one call holds paths longer than a report does), then the name.
        char text[kHostPathBufferSize + 260];
        CopyPathForReport(ctx, text, kHostPathBufferSize, path, end);
        const size_t dir = std::strlen(text);
        CopyText(text + dir, sizeof text - dir, name);
        ReportUnreachableObject(ctx, text, AV_STATUS_SCAN_ERROR);
    }

    // Whether the directory whose path is in the buffer is one of the
    // directories on the current path, levels 0 to `parent` (whose searches
    // are open): a link, or a share that follows links on the server, that
    // leads back up the tree. Walking it would list that directory again,
    // and again below it. A directory whose identity cannot be read is
    // never taken for one.
    bool OnCurrentPath(AvU16 parent) const {
        PortDirectoryId id;
        if (!PortDirectoryIdentity(path, &id)) return false;
        for (AvU16 i = 0; i <= parent; ++i) {
            PortDirectoryId up;
            if (PortFindDirectoryIdentity(ctx, Record(i), &up) && PortSameDirectory(up, id)) return true;
        }
        return false;
    }

    // Pushes the parent level again and a new level for the directory whose
    // name is at the parent's path end. A directory already on the current
    // path is passed over without a word, as a link to a directory is:
    // everything in it is walked where it stands on the path. At the depth
    // limit the directory is reported as one that cannot be scanned and
    // nothing is pushed. False when nothing was pushed: the walk goes on
    // with the directory's siblings.
    bool Descend(AvU16 parent) {
        const AvU32 end = End(parent);
        const AvU32 childEnd = end + AvU32(std::strlen(path + end)) + 1;
        if (OnCurrentPath(parent)) return false;
        if (levels + 2 >= limit) {
            if (reports) ReportUnreachableObject(ctx, path, AV_STATUS_SCAN_ERROR);
            return false;
        }
        path[childEnd - 1] = '\\';
        path[childEnd] = 0;
        Set(levels, end, true);  // the parent, to continue later
        ++levels;
        Set(levels, childEnd, false);
        ++levels;
        return true;
    }

    bool Recurse() const { return (ctx->opt.engineOptions & kEngRecurse) != 0; }

    // Whether the file entry of level i, whose path is in the buffer, is a
    // link to a plain file that this walk scans under the file's own name:
    // below the starting directory, in directories the walk enters (none
    // whose name begins with a dot, within the depth limit, recursing) and
    // whose path fits the buffer. Scanning the link as well would read that
    // file twice; every other link is scanned as a file.
    bool LinkToAWalkedFile(AvU16 i) const {
        if (!PortFindEntryIsFileLink(ctx, Record(i))) return false;
        const AvU32 rootEnd = End(0);
        char root[4096];
        char rel[4096];
        if (rootEnd >= sizeof root) return false;
        std::memcpy(root, path, rootEnd);
        root[rootEnd] = 0;
        if (!PortLinkedFileBelow(path, root, rel, sizeof rel)) return false;
        AvU32 depth = 0;
        for (const char* p = rel; const char* cut = std::strchr(p, '\\'); p = cut + 1) {
            if (*p == '.') return false;
            ++depth;
        }
        if (depth > 0 && (!Recurse() || depth + 2 > limit)) return false;
        return rootEnd + std::strlen(rel) + 2 <= pathSize;
    }
};

// A start directory given without its trailing backslash is that
// directory: the backslash is added. False when it does not fit.
bool EndWithBackslash(char* path, AvU32 size) {
    const size_t n = std::strlen(path);
    if (n && (path[n - 1] == '\\' || path[n - 1] == '/')) return true;
    if (n + 2 > size) return false;
    path[n] = '\\';
    path[n + 1] = 0;
    return true;
}

bool HasWalkBuffers(const AvBuffer* ctx) {
    return ctx->scan.walkRecords && ctx->scan.walkSlotSize && ctx->scan.pathStack && ctx->scan.walkDepth;
}

AvU16 DepthLimit(const AvBuffer* ctx) {
    // Never more levels than the buffers hold, whatever word 8 says now.
    AvU16 limit = ctx->opt.depthLimit;
    if (limit > ctx->scan.walkDepth) limit = ctx->scan.walkDepth;
    if (limit > ctx->scan.pathStackDepth) limit = ctx->scan.pathStackDepth;
    return limit;
}

// Scans the file whose path is in the walk's buffer. Code 4 first: 0xFFFF
// stops the walk, 0x8000 skips the file. True when the walk must stop.
bool ScanWalkFile(Walk& w) {
    const AvU16 a = NotifyScanFile(w.ctx, w.path);
    if (a == 0xFFFF) return true;
    if (a == AV_STATUS_STOPPED) return false;
    w.ctx->obj.scanFlags |= kScanWalkRunning;
    const AvU16 status = ScanFile(w.ctx, w.path, AV_NO_FILE);
    w.ctx->obj.scanFlags |= kScanWalkRunning;
    return (status & AV_STATUS_STOPPED) != 0;
}

// The one-call walk shared by the scan and the cleaning.
enum class WalkKind { kScan, kClean };

AvU16 OneCallWalk(AvBuffer* ctx, char* path, AvU32 pathSize, WalkKind kind) {
    Walk w{ctx, path, pathSize, DepthLimit(ctx)};
    w.reports = kind == WalkKind::kScan;
    if (w.limit == 0) return 0xFFFF;
    ctx->obj.scanFlags |= kScanWalkRunning;
    w.Set(0, AvU32(std::strlen(path)), false);
    w.levels = 1;
    while (w.levels > 0) {
        const AvU16 top = --w.levels;
        path[w.End(top)] = 0;
        int entry;
        if (kind == WalkKind::kScan) {
            const AvU16 a = NotifyScanDirectory(ctx, path);
            if (a == 0xFFFF) {
                w.CloseAll();
                return AV_STATUS_STOPPED;
            }
            if (!w.Opened(top)) {
                entry = a != AV_STATUS_STOPPED ? w.First(top) : 0;
                if (a != AV_STATUS_STOPPED && !w.unreadable) CountTotal(ctx, kTotDirectories);
            } else {
                entry = a != AV_STATUS_STOPPED ? w.Next(top) : 0;
                if (a == AV_STATUS_STOPPED) PortFindClose(ctx, w.Record(top));
            }
        } else if (!w.Opened(top)) {
            NotifyCleanDirectory(ctx, path);
            entry = w.First(top);
        } else {
            entry = w.Next(top);
        }
        while (entry != 0) {
            if (entry == 1) {
                bool stop;
                if (kind == WalkKind::kScan) {
                    stop = !w.LinkToAWalkedFile(top) && ScanWalkFile(w);
                } else {
                    const AvU16 a = NotifyCleanFile(ctx, path);
                    stop = a == 0xFFFF || (a != AV_STATUS_STOPPED &&
                                           (CleanFileExcess(ctx, path, AV_NO_FILE) & AV_STATUS_STOPPED));
                    ctx->obj.scanFlags |= kScanWalkRunning;
                }
                if (stop) {
                    ++w.levels;  // the current level's find is still open
                    w.CloseAll();
                    return AV_STATUS_STOPPED;
                }
            } else if (path[w.End(top)] != '.' && w.Recurse()) {
                // A directory past the depth limit is reported and passed
                // over; its siblings are walked.
                if (w.Descend(top)) break;
            }
            entry = w.Next(top);
        }
    }
    ctx->obj.scanFlags &= ~kScanWalkRunning;
    return 0;
}

}  // namespace

AvU16 ScanDirectory(AvBuffer* ctx, const char* directory) {
    if (!ctx || !directory || !directory[0]) return AV_ERR_BAD_ARGUMENT;
    if (!HasWalkBuffers(ctx)) return 0xFFFF;
    char* path = ctx->scan.pathStack;
    const AvU32 size = AvU32(ctx->scan.pathStackDepth) * kPathStackLevelSize;
    if (!CopyText(path, size, directory) || !EndWithBackslash(path, size)) return 0xFFFF;
    return OneCallWalk(ctx, path, size, WalkKind::kScan);
}

AvU16 CleanDirectoryExcess(AvBuffer* ctx, char* directory) {
    if (!ctx || !directory || !HasWalkBuffers(ctx)) return 0;
    // The walk runs in the caller's string, of which at most 512 bytes are
    // used.
    const size_t length = std::strlen(directory);
    if (length >= kHostPathBufferSize) return 0;
    OneCallWalk(ctx, directory, kHostPathBufferSize, WalkKind::kClean);
    return 0;
}

AvU16 ScanDirectoryFirst(AvBuffer* ctx, char* pathBuffer) {
    if (!ctx || !pathBuffer || !HasWalkBuffers(ctx) || DepthLimit(ctx) == 0) return 0xFFFF;
    StepWalkState& s = ctx->stepWalk;
    Walk w{ctx, pathBuffer, kHostPathBufferSize, DepthLimit(ctx), s.levels};
    w.CloseAll();  // a new First restarts the walk
    if (strnlen(pathBuffer, kHostPathBufferSize) >= kHostPathBufferSize || !pathBuffer[0] ||
        !EndWithBackslash(pathBuffer, kHostPathBufferSize))
        return 0xFFFF;
    const AvU32 length = AvU32(std::strlen(pathBuffer));
    w.Set(0, length, false);
    s.levels = 1;
    s.popPending = true;
    s.firstEntry = true;
    s.entryKind = 0;
    return 0;
}

AvU16 ScanDirectoryNext(AvBuffer* ctx, char* pathBuffer) {
    if (!ctx || !pathBuffer || !HasWalkBuffers(ctx)) return 0xFFFF;
    StepWalkState& s = ctx->stepWalk;
    Walk w{ctx, pathBuffer, kHostPathBufferSize, DepthLimit(ctx), s.levels};
    auto finish = [&](AvU16 result) {
        w.CloseAll();
        s.levels = 0;
        s.popPending = true;
        s.entryKind = 0;
        return result;
    };
    auto done = [&](AvU16 result) {
        s.levels = w.levels;
        ctx->obj.scanFlags &= ~kScanWalkRunning;
        return result;
    };
    ctx->obj.scanFlags |= kScanWalkRunning;
    const AvU16 top = w.levels ? AvU16(w.levels - 1) : 0;
    if (s.popPending) {
        if (w.levels == 0) return done(AV_WALK_DONE);
        w.levels = top;
        if (s.firstEntry) {
            pathBuffer[w.End(top)] = 0;
            const AvU16 a = NotifyScanDirectory(ctx, pathBuffer);
            if (a == 0xFFFF) {
                ++w.levels;
                return finish(AV_STATUS_STOPPED);
            }
            if (a != AV_STATUS_STOPPED) {
                s.entryKind = AvU16(w.First(top));
                if (!w.unreadable) CountTotal(ctx, kTotDirectories);
            } else {
                s.entryKind = 0;
            }
            w.Set(top, w.End(top), true);
            s.firstEntry = false;
        } else {
            s.entryKind = AvU16(w.Next(top));
        }
        ++w.levels;  // the level stays in use while its entries are stepped
        s.popPending = false;
        return done(0);
    }
    switch (s.entryKind) {
    case 0:
        --w.levels;
        s.popPending = true;
        return done(0);
    case 1:
        if (!w.LinkToAWalkedFile(top) && ScanWalkFile(w)) return finish(AV_STATUS_STOPPED);
        s.entryKind = AvU16(w.Next(top));
        return done(0);
    default:
        if (pathBuffer[w.End(top)] != '.' && w.Recurse()) {
            w.levels = top;  // Descend pushes the parent again
            if (w.Descend(top)) {
                s.firstEntry = true;
                s.popPending = true;
                return done(0);
            }
            // Past the depth limit: reported, and the walk goes on.
            w.levels = AvU16(top + 1);
        }
        s.entryKind = AvU16(w.Next(top));
        return done(0);
    }
}

AvU16 CleanFileExcess(AvBuffer* ctx, const char* path, AvFileHandle file) {
    if (!ctx) return AV_ERR_BAD_ARGUMENT;
    ObjectState& o = ctx->obj;
    const bool inWalk = (o.scanFlags & kScanWalkRunning) != 0;
    CopyPathForReport(ctx, o.fileName, sizeof o.fileName, path);
    if (!inWalk) {
        AvFileHandle h = file;
        if (h == AV_NO_FILE) {
            h = path ? PortOpenForRepair(path) : AV_NO_FILE;
            if (h == AV_NO_FILE) {
                const AvU16 a = NotifyCleanError(ctx, 0x4000, path);
                return AvU16(AV_CLEAN_FAILED | (a & AV_STATUS_STOPPED));
            }
        }
        const int64_t size = PortGetFileSize(h);
        SetObjectSize(o, size);
        if (file == AV_NO_FILE) PortCloseFile(h);
    }
    // The volume cannot be opened for cluster access here: an
    // initialization error, and the host decides whether to go on.
    const AvU16 a = NotifyCleanError(ctx, 0x1000, path);
    return AvU16(AV_CLEAN_FAILED | (a & AV_STATUS_STOPPED));
}

}  // namespace av
