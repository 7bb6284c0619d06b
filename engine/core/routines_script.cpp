// Slot 35: a script virus (HTML or Visual Basic text) is removed by cutting
// the block of lines that holds it: from a line that begins with the start
// marker to the next line that begins with the end marker.
#include <cctype>
#include <cstring>

#include "notify.h"
#include "repair.h"
#include "routines_internal.h"

namespace av::rt {

namespace {

struct MarkerPair {
    const char* start;
    const char* end;
};
constexpr MarkerPair kMarkerPairs[] = {
    {"<html>", "<html>"},  {"Private Sub", "End Sub"}, {"Sub", "End Sub"},
    {"On Error", "End Sub"}, {"Dim", "VBScript.Quit"},
};
constexpr AvU32 kWindow = 0x4000;  // the read window: the work buffer's data area
constexpr AvU32 kPrefix = 16;      // line bytes kept for the marker test (longer than every marker)
constexpr AvU8 kAbsoluteBase = 2;
constexpr AvU16 kStopAnswer = 0x8000;

bool BeginsWith(const AvU8* line, AvU32 length, const char* marker) {
    const size_t n = std::strlen(marker);
    if (n > length) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(line[i]) != std::tolower(AvU8(marker[i]))) return false;
    return true;
}

// The line walk of one marker pair.
struct BlockFinder {
    MarkerPair pair;
    int64_t virusStart;
    bool open = false;
    int64_t openedAt = 0;
    // The enclosing block, once found; `unterminated` when its last line is
    // the file's last and has no line feed.
    bool found = false;
    bool unterminated = false;
    int64_t first = 0, last = 0;

    // One whole line (first..last inclusive) with its first bytes.
    void Line(int64_t lineFirst, int64_t lineLast, const AvU8* prefix, AvU32 prefixLength, bool lineFeed = true) {
        if (found) return;
        if (!open) {
            if (BeginsWith(prefix, prefixLength, pair.start)) {
                open = true;
                openedAt = lineFirst;
            }
            return;
        }
        if (!BeginsWith(prefix, prefixLength, pair.end)) return;
        open = false;
        if (openedAt <= virusStart && lineLast >= virusStart) {
            found = true;
            unterminated = !lineFeed;
            first = openedAt;
            last = lineLast;
        }
    }
};

// Walks the object's lines for one marker pair; false when a read failed
// or the host stopped.
bool FindBlock(AvBuffer* ctx, BlockFinder& f) {
    const AvU32 size = ctx->obj.objectSize;
    AvU8* window = ctx->workData;
    AvU8 prefix[kPrefix];
    AvU32 prefixLength = 0;
    int64_t lineFirst = 0;
    for (AvU32 at = 0; at < size && !f.found; at += kWindow) {
        // A stop here stops the object's scan, and the repair with it.
        if (PollHost(ctx, at) == kStopAnswer) {
            ctx->objectStatus |= AV_STATUS_STOPPED;
            return false;
        }
        const AvU32 n = size - at < kWindow ? size - at : kWindow;
        if (!ReadAt(ctx, window, at, n)) return false;
        for (AvU32 i = 0; i < n; ++i) {
            const AvU8 b = window[i];
            if (b != '\n') {
                if (prefixLength < kPrefix) prefix[prefixLength++] = b;
                continue;
            }
            f.Line(lineFirst, int64_t(at) + i, prefix, prefixLength);
            lineFirst = int64_t(at) + i + 1;
            prefixLength = 0;
        }
    }
    if (!f.found && lineFirst < int64_t(size)) f.Line(lineFirst, int64_t(size) - 1, prefix, prefixLength, false);
    return true;
}

}  // namespace

AvU16 CutScriptBlock(AvBuffer* ctx) {
    if (!IsFileObject(ctx)) return kReject;
    const AvU32 size = ctx->obj.objectSize;
    for (const MarkerPair& pair : kMarkerPairs) {
        BlockFinder f{pair, ctx->obj.virusStart};
        if (!FindBlock(ctx, f)) return kReject;
        if (!f.found) continue;
        // A block that is the whole file is not cut: that would empty it.
        // A block that ends the file keeps the file's final line feed;
        // without one, the cut runs to the end of the file.
        const bool toTheEnd = f.last == int64_t(size) - 1;
        if (toTheEnd && f.first == 0) return kReject;
        const int64_t last = toTheEnd && !f.unterminated ? f.last - 1 : f.last;
        if (last < f.first) return kReject;
        NextStep(ctx);
        if (!CutObjectBytes(ctx, kAbsoluteBase, AvI32(f.first), AvI32(last))) return kReject;
        ctx->obj.scanFlags |= kScanRoutineChanged;
        return kAccept;
    }
    return kReject;
}

}  // namespace av::rt
