/*
 * Searches memory for virus signatures one 16 KB block at a time and patches what it finds in
 * place. ScanMemory reads the blocks into the work buffer and notes in ctx->boot.window which
 * blocks the buffer holds. MatchWindow matches that buffer, resuming after a reported hit, and
 * ScanMemoryBlock acts on a single hit and runs its repair entries. Their writes go through
 * WriteMemoryByte, which needs the window note to turn a buffer offset into a block, so the note
 * must be set before matching. Physical sectors share the matching, but for them a hit sets a
 * location and memory writes are refused.
 */
#include "memscan.h"

#include <cstring>

#include "bytes.h"
#include "lowdrv.h"
#include "matcher.h"
#include "notify.h"
#include "outcome.h"
#include "port.h"
#include "records.h"
#include "repair.h"
#include "routines.h"
#include "seams.h"
#include "sigformat.h"

namespace av {

namespace {

constexpr AvU32 kBlockSize = 0x4000;
// The matcher reads up to 256 bytes past the range it is given, so windows overlap by that much
// and a signature across a block border still sees real bytes.
constexpr AvU32 kCarry = 256;
// The first window of an area leaves its block's last 256 bytes for the
// next window.
constexpr AvU16 kFirstWindowLength = AvU16(kBlockSize - kCarry);
// Once a window is carried, buffer offset 0 holds this offset of the previous block.
constexpr AvU32 kPreviousBlockTail = kBlockSize - kCarry;  // 0x3F00
// Conventional memory: the first 640 KB, then the rest up to 1 MB.
constexpr AvU32 kLowConventionalBlocks = 40;
constexpr int kAreas = 4;
constexpr int kAreaConventional = 0;
constexpr int kAreaExtended = 3;
constexpr AvU8 kOptionsConventional = 0x03;
constexpr AvU8 kOptionsExtended = 0x10;
constexpr AvU32 kBlockKilobytes = 16;

// ScanMemoryBlock's result bits.
enum : AvU16 { kFound = 0x0001, kNotActedOn = 0x0002, kHandled = 0x4000, kStopped = 0x8000 };

// A memory repair routine index of this value or more names no routine.
constexpr AvU16 kMemoryRoutines = 4;
constexpr AvU16 kMemoryRoutineOutcome = 4;

// Memory command types.
enum : AvU8 { kPatchWord = 0, kPatchNothing = 64, kPatchFarJumpCs = 129, kPatchVector = 130, kPatchJump = 131 };
// Memory position bases.
enum : AvU8 { kBaseHitPlus = 0, kBaseHitMinus = 1, kBaseValue = 6 };
constexpr AvU32 kVectorCount = 256;

// A resolved memory position: an offset from the data area's start, or a
// value.
struct MemoryPosition {
    // Selects the field that counts: offset when true, value when false. The offset may be
    // negative, since carried bytes lie in front of workData.
    bool isAddress;
    int64_t offset;
    AvU16 value;
};

// A position is three bytes: a base, then a big-endian word. With the hit at offset 0x120, the
// word 0x0010 gives 0x130 for the plus base and 0x110 for the minus base. Fails on an unknown
// base, or on a hit base when there is no hit.
bool ResolveMemoryPosition(const AvBuffer* ctx, const AvU8* code, MemoryPosition* out) {
    const AvU8* hit = ctx->sig.object.scanPointer;
    const int64_t v = ReadU16BE(code + 1);
    switch (code[0]) {
    case kBaseHitPlus:
    case kBaseHitMinus:
        if (!hit) return false;
        out->isAddress = true;
        out->offset = int64_t(hit - ctx->workData) + (code[0] == kBaseHitPlus ? v : -v);
        return true;
    case kBaseValue:
        out->isAddress = false;
        out->value = AvU16(v);
        return true;
    default: return false;
    }
}

// The four memory repair routines: none is defined, each gives 0.
AvU16 RunMemoryRoutine(AvBuffer*, AvU16) { return 0; }

// Each byte is mapped on its own, so a patch may cross from the carried block into the current
// one. Stops at the first byte refused; the bytes before it stay written.
bool WriteBytes(AvBuffer* ctx, int64_t offset, const AvU8* bytes, int n) {
    for (int i = 0; i < n; ++i)
        if (!WriteMemoryByte(ctx, offset + i, bytes[i])) return false;
    return true;
}

// kInvalid means operands of the wrong kind, kFailed a patch that could not be made. Both fail the
// repair, but the caller sets kHandled only for kFailed.
enum class Patch { kDone, kFailed, kInvalid };

// Runs one memory command.
Patch RunPatch(AvBuffer* ctx, AvU8 type, const MemoryPosition& a, const MemoryPosition& b) {
    AvU8 bytes[5];
    switch (type) {
    case kPatchWord:
        if (a.isAddress || !b.isAddress) return Patch::kInvalid;
        WriteU16LE(bytes, a.value);
        return WriteBytes(ctx, b.offset, bytes, 2) ? Patch::kDone : Patch::kFailed;
    case kPatchNothing: return Patch::kDone;
    case kPatchFarJumpCs:
        if (!a.isAddress || b.isAddress) return Patch::kInvalid;
        bytes[0] = 0x2E;  // cs:
        bytes[1] = 0xFF;  // jmp far [word]
        bytes[2] = 0x2E;
        WriteU16LE(bytes + 3, b.value);
        return WriteBytes(ctx, a.offset, bytes, 5) ? Patch::kDone : Patch::kFailed;
    case kPatchVector: {
        if (a.isAddress || !b.isAddress) return Patch::kInvalid;
        if (a.value >= kVectorCount) return Patch::kFailed;
        // A real-mode vector takes four bytes, so vector 0x21 is read at linear 0x84. Its stored
        // offset and segment are already in the order the far jump's operand needs.
        const AvU32 handler = ReadVectorValue(ctx, AvU32(a.value) * 4);
        // An empty vector (or one that could not be read) is no handler to
        // jump to.
        if (handler == 0) return Patch::kFailed;
        bytes[0] = 0xEA;  // jmp far ptr
        WriteU32LE(bytes + 1, handler);
        return WriteBytes(ctx, b.offset, bytes, 5) ? Patch::kDone : Patch::kFailed;
    }
    case kPatchJump: {
        if (!a.isAddress || !b.isAddress) return Patch::kInvalid;
        // Jump displacements count from the end of the instruction: two bytes for the short form,
        // three for the near one. The short form's -128..127 therefore covers distances -126..129.
        // A distance of 100 gives EB 62, and 200 gives E9 C5 00.
        const AvI16 d = AvI16(AvU16(b.offset - a.offset));
        int n;
        if (d >= -126 && d <= 129) {
            bytes[0] = 0xEB;  // jmp short
            bytes[1] = AvU8(d - 2);
            n = 2;
        } else {
            bytes[0] = 0xE9;  // jmp near
            WriteU16LE(bytes + 1, AvU16(d - 3));
            n = 3;
        }
        return WriteBytes(ctx, a.offset, bytes, n) ? Patch::kDone : Patch::kFailed;
    }
    default: return Patch::kFailed;
    }
}

// Where the sector of a hit in the window lies, for _DllAvGetVirusLocation.
void SetSectorLocation(AvBuffer* ctx, int64_t offset) {
    const ScanWindow& w = ctx->boot.window;
    SectorChs at = w.previous;
    // Offsets below the carried bytes belong to the previous piece. With 256 carried, offset 1300
    // lies (1300 - 256) / 512 = 2 sectors into the current piece.
    if (w.pieceSectors != 0 && offset >= int64_t(w.carried)) {
        at = w.piece;
        at.sector = AvU16(w.piece.sector + (offset - w.carried) / 512);
    }
    ctx->locationHead = at.head;
    ctx->locationCylinder = at.cylinder;
    ctx->locationSector = at.sector;
}

// Matches `length` bytes at `data` as one object and acts on a counting
// hit (ScanMemoryBlock). *hit receives the hit's position, null when none.
AvU16 ScanMemoryBlock(AvBuffer* ctx, AvU8* data, AvU16 length, int mode, AvU8** hit) {
    *hit = nullptr;
    MatchObject& mo = ctx->sig.object;
    const bool sectors = mo.objectClass == kClassPhysicalSector;
    mo.categoryMask = ctx->opt.objectCategories ? ctx->opt.objectCategories : AvU16(sigfmt::kCatMemory);
    mo.scanPointer = data;
    mo.bufferOffset = 0;
    ctx->sig.current = nullptr;
    // Without this, ResolvePendingDetection below could return a hit left from an earlier match.
    ClearPendingDetection(ctx);
    const char* name = MatchSignatures(ctx, length, mode);
    if (ctx->objectStatus & kStatusStopped) return kStopped;
    // No signature counts for a physical sector by its class: the hit it
    // holds is the detection.
    if (!name && sectors) name = ResolvePendingDetection(ctx);
    if (!name) return 0;
    *hit = mo.scanPointer;
    VirusRecordSlot* slot = ctx->sig.current;
    if (!slot) return kHandled;
    if (sectors) SetSectorLocation(ctx, int64_t(mo.scanPointer - ctx->workData));

    AvU16 result = kFound;
    const AvU8* first = nullptr;
    AvI16 count = SelectRepairSection(ctx, &first);
    // An index outside the table drops the whole repair, entries included, so the hit is reported
    // but nothing is patched. This precedes HandleInfectedObject, so the slot is already reduced
    // when that runs.
    if (slot->repairRoutine >= kMemoryRoutines) {
        slot->repairRoutine = 0;
        slot->fittingSections = 0;
        count = 0;
        first = nullptr;
    }
    if (HandleInfectedObject(ctx) != 1) {
        result |= kNotActedOn;
        if (ctx->objectStatus & kStatusStopped) result |= kStopped;
        return result;
    }
    // A repair that did not write its patch leaves the virus in memory: the
    // object's repair failed (its report says so), whatever the result
    // bits say about the detection.
    auto notPatched = [ctx](AvU16 bits) {
        ctx->objectStatus |= kStatusRepairFailed;
        return bits;
    };
    if (slot->repairRoutine) {
        ctx->obj.routineOutcome = kMemoryRoutineOutcome;
        ctx->fullError.repairStep = kRepairStepRoutine;
        if (RunMemoryRoutine(ctx, slot->repairRoutine) == 0) return notPatched(result | kHandled);
    } else if (count == 0) {
        return result | kHandled;
    }
    // The virus is stopped at its first byte before anything else.
    if (!WriteMemoryByte(ctx, int64_t(mo.scanPointer - ctx->workData), 0)) return notPatched(result | kHandled);
    // A negative count has no entries to run: zeroing the first byte is the whole repair.
    if (count < 0) return result | kHandled;

    AvU8& step = ctx->fullError.repairStep;
    step = 0;
    const AvU8* end = RepairDataEnd(ctx, first);
    const AvU8* e = first;
    for (AvI16 i = 0; i < count; ++i) {
        // Counts from 1 and includes skipped routine entries, so after a failure it names the
        // entry that failed.
        ++step;
        // A size of 0 stands for a missing list, its end reached before count entries, or an entry
        // that cannot be sized; each fails the repair.
        const AvU32 size = end && e && e < end ? RepairEntrySize(e, AvU32(end - e)) : 0;
        if (!size) return notPatched(result);
        if (e[0] & sigfmt::kEntryRoutine) {
            e += size;
            continue;
        }
        if (size != kRepairMemoryEntrySize) return notPatched(result);
        MemoryPosition a{}, b{};
        if (!ResolveMemoryPosition(ctx, e + 2, &a) || !ResolveMemoryPosition(ctx, e + 5, &b)) return notPatched(result);
        switch (RunPatch(ctx, e[1], a, b)) {
        case Patch::kDone: break;
        case Patch::kFailed: return notPatched(result | kHandled);
        case Patch::kInvalid: return notPatched(result);
        }
        e += size;
    }
    return result | kHandled;
}

}  // namespace

AvU16 MatchWindow(AvBuffer* ctx, AvU16 length, int clearMode) {
    AvU8* const start = ctx->workData;
    AvU8* p = start;
    AvU16 left = length;
    int mode = clearMode;
    AvU16 result = 0;
    ResetMultipartState(ctx);
    while (left > 0) {
        // Cleared for each pass, so the status test below speaks of this pass's hit alone.
        ctx->objectStatus = 0;
        ctx->virusFlags = 0;
        ctx->obj.handled = false;
        AvU8* hit = nullptr;
        const AvU16 r = ScanMemoryBlock(ctx, p, left, mode, &hit);
        ReportObjectResult(ctx);
        result |= r;
        if (ctx->objectStatus & kStatusStopped) result |= kStopped;
        if (result & kStopped) return result;
        // Resuming needs a hit inside the range just matched; this keeps p moving forward and the
        // remaining length from wrapping.
        if (!hit || ctx->objectStatus == 0 || hit < p || hit >= start + length) break;
        // Matching goes on after the hit for the rest of the window.
        p = hit + 1;
        left = AvU16(start + length - p);
        // Clearing again would zero the 256 bytes before the new start, which now include the hit
        // and window data.
        mode = 0;
    }
    return result;
}

void CarryWindow(AvBuffer* ctx, AvU16 length) {
    AvU8* const start = ctx->workData;
    // Moves 512 bytes: the 256 before the window's end and the 256 after it, which must already
    // hold data. After the first window, block bytes 0x3E00..0x3FFF land at offsets -256..255. The
    // ranges overlap when length is below 512, hence memmove.
    std::memmove(start - kCarry, start + length - kCarry, 2 * kCarry);
}

bool WriteMemoryByte(AvBuffer* ctx, int64_t offset, AvU8 value) {
    const ScanWindow& w = ctx->boot.window;
    if (ctx->sig.object.objectClass != kClassMemory) return false;
    AvU32 block;
    int64_t inBlock;
    // With nothing carried, the buffer offset is the block offset.
    if (w.carried == 0) {
        if (!w.blockPresent || offset < 0 || offset >= int64_t(kBlockSize)) return false;
        block = w.block;
        inBlock = offset;
    } else if (offset >= -int64_t(kCarry) && offset < int64_t(kCarry)) {
        // Offsets -256..255 map to 0x3E00..0x3FFF of the previous block; the test for block 0
        // keeps the subtraction from wrapping.
        if (!w.hasPrevious || w.block == 0) return false;
        block = w.block - 1;
        inBlock = int64_t(kPreviousBlockTail) + offset;
    } else {
        if (!w.blockPresent || offset < int64_t(kCarry) || offset >= int64_t(kCarry + kBlockSize)) return false;
        block = w.block;
        inBlock = offset - kCarry;
    }
    if (DrvWriteMemoryByte(ctx, w.area, block, AvU16(inBlock), &value) == 0) return false;
    // The buffer follows memory only after the driver has written, so later matching sees the
    // patched byte.
    ctx->workData[offset] = value;
    return true;
}

AvU32 ReadVectorValue(AvBuffer* ctx, AvU32 linear) {
    // The driver call takes a 16-bit address; a larger one would be cut to a wrong location.
    if (linear > 0xFFFF) return 0;
    return DrvReadMemoryDword(ctx, AvU16(linear));
}

int ReadMemoryAtPosition(AvBuffer* ctx, AvU8* buffer, const AvU8* code, AvU16 n) {
    MemoryPosition at{};
    if (!buffer || !code || !ctx->work || !ResolveMemoryPosition(ctx, code, &at) || !at.isAddress) return 0;
    // Measured from the start of the whole work buffer, so bytes carried in front of workData can
    // be read too.
    const int64_t from = int64_t(ctx->workData - ctx->work) + at.offset;
    if (from < 0 || from + n > int64_t(kWorkBufferSize)) return 0;
    std::memcpy(buffer, ctx->work + from, n);
    return 1;
}

AvU16 ScanMemory(AvBuffer* ctx) {
    ctx->objectStatus = 0;
    ctx->virusFlags = 0;
    ctx->scan.answerMemoCount = 0;
    ObjectState& o = ctx->obj;
    o.path = nullptr;
    o.namePart = nullptr;
    o.file = AV_NO_FILE;
    ctx->sig.object.objectClass = kClassMemory;
    ctx->sig.object.bufferOffset = 0;

    AvU32 blocks[kAreas] = {};
    AvU32 first[kAreas] = {};
    const AvU8 options = ctx->opt.memoryOptions;
    const AvU32 conventional = PortConventionalBlocks(ctx);
    // With 64 conventional blocks, option 1 scans blocks 0..39, option 2 scans 40..63 and option 3
    // scans all 64.
    switch (options & kOptionsConventional) {
    case 1: blocks[0] = conventional < kLowConventionalBlocks ? conventional : kLowConventionalBlocks; break;
    case 2:
        blocks[0] = conventional > kLowConventionalBlocks ? conventional - kLowConventionalBlocks : 0;
        first[0] = kLowConventionalBlocks;
        break;
    case 3: blocks[0] = conventional; break;
    default: break;
    }
    if (options & kOptionsExtended) blocks[kAreaExtended] = PortExtendedBlocks(ctx);

    ScanWindow& w = ctx->boot.window;
    w = ScanWindow{};
    AvU16 result = 0;
    for (int area = kAreaConventional; area < kAreas; ++area) {
        SetReportedMemoryArea(ctx, area);
        w.area = AvU16(area);
        const AvU32 n = blocks[area];
        if (n == 0) continue;
        const AvU32 kilobytes = n * kBlockKilobytes;
        if (NotifyMemoryProgress(ctx, area, kilobytes, 0, n) & kStopped) return AvU16(result | kStopped);
        for (AvU32 b = 0; b < n; ++b) {
            const bool firstWindow = b == 0;
            w.block = first[area] + b;
            w.blockPresent = true;
            w.hasPrevious = !firstWindow;
            w.carried = firstWindow ? 0 : AvU16(kCarry);
            if (DrvReadMemoryBlock(ctx, area, w.block, ctx->workData + w.carried) == 0) return AV_STATUS_SCAN_ERROR;
            const AvU16 length = firstWindow ? kFirstWindowLength : AvU16(kBlockSize);
            // Only an area's first window has no real bytes before it; clearing them in later
            // windows would destroy the carried overlap.
            result |= MatchWindow(ctx, length, firstWindow ? kMatchClearBefore : 0);
            if (result & kStopped) return result;
            CarryWindow(ctx, length);
            if (NotifyMemoryProgress(ctx, area, kilobytes, b + 1, n) & kStopped) return AvU16(result | kStopped);
        }
        // The last block's final bytes, carried to the front.
        w.block = first[area] + n;
        // The block number is one past the last, so WriteMemoryByte's block - 1 reaches the last
        // real block, while writes beyond the carried bytes are refused.
        w.blockPresent = false;
        w.hasPrevious = true;
        w.carried = AvU16(kCarry);
        // Old block data still follows the carried bytes; clearing it keeps a signature from
        // matching across the area's end.
        result |= MatchWindow(ctx, AvU16(kCarry), kMatchClearAfter);
        if (result & kStopped) return result;
    }
    return result;
}

}  // namespace av
