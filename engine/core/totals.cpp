/*
 * Maps sparse 16-bit codes onto slots of one packed counter array in the context, and folds a file
 * into a 32-bit exclusive-or. Counting, reading and drive registration reach a slot through the
 * same range lookup, so an unknown code ends as a null pointer that is checked before use. The
 * byte total also has a 64-bit sum in the context, which a reset clears together with the
 * counters.
 */
#include "totals.h"

#include <cstring>

#include "bytes.h"
#include "context.h"
#include "notify.h"
#include "port.h"

namespace av {

namespace {

// Every code with a counter, in storage order.
struct Range {
    AvU16 first;
    AvU16 count;
};
constexpr Range kRanges[] = {
    {0, 1},    {16, 5},  {32, 5},  {48, 5},  {64, 1},  {80, 1},  {96, 1},  {112, 1}, {240, 1},
    {256, 8},  {272, 6}, {288, 6}, {512, 8}, {528, 6}, {544, 6}, {768, 4}, {784, 4},
};

// Walks the ranges and adds up the counts of those passed. Code 33 passes 1 + 5 slots and lies 1
// into the range at 32, so its index is 7.
int Index(AvU16 code) {
    int base = 0;
    for (const Range& r : kRanges) {
        if (code >= r.first && code < r.first + r.count) return base + (code - r.first);
        base += r.count;
    }
    return -1;
}

constexpr int CountAll() {
    int n = 0;
    for (const Range& r : kRanges) n += r.count;
    return n;
}
static_assert(CountAll() <= kTotalsCount, "the counter array holds every code");

}  // namespace

AvU32* TotalsCounter(AvBuffer* ctx, AvU16 code) {
    int i = Index(code);
    return i < 0 ? nullptr : &ctx->totals[i];
}

void CountTotal(AvBuffer* ctx, AvU16 code, uint64_t n) {
    AvU32* c = TotalsCounter(ctx, code);
    if (!c) return;
    if (code == kTotBytes) {
        ctx->bytesScanned += n;
        *c = ctx->bytesScanned > 0xFFFFFFFFu ? 0xFFFFFFFFu : AvU32(ctx->bytesScanned);
    } else {
        *c += AvU32(n);
    }
}

AvU16 OutcomeGroup(bool boot, int repairClass) {
    switch (repairClass) {
    case 1: return boot ? kTotBootClass1 : kTotFileClass1;
    case 2: return boot ? kTotBootClass2 : kTotFileClass2;
    case 3: return boot ? kTotBootClass3 : kTotFileClass3;
    default: return 0;
    }
}

AvU16 ResetTotals(AvBuffer* ctx) {
    std::memset(ctx->totals, 0, sizeof ctx->totals);
    ctx->bytesScanned = 0;
    if (ctx->workData) std::memset(ctx->workData, 0, ctx->workDataSize);
    if (ctx->scan.dirMemoScanned) ctx->scan.dirMemoScanned[0] = 0;
    if (ctx->scan.dirMemoResult) ctx->scan.dirMemoResult[0] = 0;
    return 0;
}

AvU32 GetTotal(AvBuffer* ctx, AvU16 code) {
    const AvU32* c = TotalsCounter(ctx, code);
    return c ? *c : 0;
}

AvU16 NewDrive(AvBuffer* ctx, AvU16 driveType) {
    // The drive type itself serves as the totals code, so other values must stop here: 0 would
    // otherwise count a scanned byte.
    switch (driveType) {
    case AV_DRIVE_REMOVABLE:
    case AV_DRIVE_FIXED:
    case AV_DRIVE_REMOTE:
    case AV_DRIVE_CDROM: CountTotal(ctx, driveType); break;
    default: break;
    }
    return 0;
}

AvU32 CheckIntegrity(AvBuffer* ctx, AvFileHandle file) {
    const int64_t size = PortGetFileSize(file);
    const AvU32 total = SaturatedSize(size);
    if (total != 0 && NotifyIntegrityProgress(ctx, 0, total) == AV_STATUS_STOPPED) return 0;
    // Pieces of the work buffer's data size, a multiple of 4.
    const AvU32 piece = AvU32(ctx->workDataSize) & ~3u;
    AvU8* data = ctx->workData;
    AvU32 result = 0, done = 0;
    for (;;) {
        AvU32 n = PortReadFile(file, data, piece);
        if (n == 0) break;
        while (n % 4) data[n++] = 0;  // a short last piece is padded with zeros
        // The piece size is a multiple of 4, so the padding stays inside it and each step reads a
        // whole word.
        for (AvU32 i = 0; i < n; i += 4) result ^= ReadU32LE(data + i);
        done += n;
        // Padding counts into done: a 5-byte file reaches 8, which is reported as 5.
        if (total != 0 && NotifyIntegrityProgress(ctx, done > total ? total : done, total) == AV_STATUS_STOPPED)
            return 0;
    }
    return result;
}

}  // namespace av
