// The bounded accessors of the per-virus routines.
#include <cstring>

#include "bootscan.h"
#include "bytes.h"
#include "object.h"
#include "port.h"
#include "repair.h"
#include "routines_internal.h"
#include "sectorio.h"
#include "undo.h"

namespace av::rt {

namespace {

// Gives the virus routines checked access to the object being scanned: bytes around the signature
// hit in the work buffer, ranges of the open file, and sectors of the boot drive. The class
// predicates come first, because the sector accessors use workData and the boot location without
// testing them. File and sector operations advance the shared repair step before they check
// anything, so a refused call still counts. File bounds come from obj.objectSize, which a
// successful truncation lowers for the calls that follow.
constexpr AvU16 kClassFirstFile = 16;
constexpr AvU16 kClassLastFile = 31;
constexpr AvU16 kClassDiskette = 33;
constexpr AvU16 kClassPartition = 35;
constexpr AvU8 kHardDiskBit = 0x80;
constexpr AvU8 kStepLimit = 0xFF;

AvU16 ClassOf(const AvBuffer* ctx) { return ctx->sig.object.objectClass; }

}  // namespace

// Classes 33 to 35 with a data area present; SectorData and SectorWord rely on that second
// condition.
bool IsBootObject(const AvBuffer* ctx) {
    const AvU16 c = ClassOf(ctx);
    return c >= kClassDiskette && c <= kClassPartition && ctx->workData;
}

bool IsFirstSectorObject(const AvBuffer* ctx) { return IsBootObject(ctx) && ClassOf(ctx) != kClassPartition; }

// BIOS numbers hard disks from 80h, so bit 7 separates them from diskette drives.
bool IsHardDisk(const AvBuffer* ctx) { return (ctx->boot.physicalDrive & kHardDiskBit) != 0; }

bool IsFileObject(const AvBuffer* ctx) {
    const AvU16 c = ClassOf(ctx);
    return c >= kClassFirstFile && c <= kClassLastFile && ctx->obj.file != AV_NO_FILE && ctx->workData;
}

bool IsExeFile(const AvBuffer* ctx) { return ClassOf(ctx) == kClassExe && IsFileObject(ctx); }

// Returns null unless all n bytes lie inside the work buffer. The offset may be negative and may
// reach the look-behind before workData: a hit at work + 10 with offset -63 gives -53 and is
// refused.
AvU8* HitBytes(AvBuffer* ctx, int64_t offset, AvU32 n) {
    AvU8* hit = ctx->sig.object.scanPointer;
    AvU8* work = ctx->work;
    if (!hit || !work) return nullptr;
    // Compared as integers, since ordering pointers into unrelated buffers is not defined.
    const uintptr_t h = reinterpret_cast<uintptr_t>(hit);
    const uintptr_t w = reinterpret_cast<uintptr_t>(work);
    if (h < w || h - w > kWorkBufferSize) return nullptr;
    const int64_t at = int64_t(h - w) + offset;
    if (at < 0 || at + int64_t(n) > int64_t(kWorkBufferSize)) return nullptr;
    return work + at;
}

bool HitByte(AvBuffer* ctx, int64_t offset, AvU8* out) {
    const AvU8* p = HitBytes(ctx, offset, 1);
    if (!p) return false;
    *out = *p;
    return true;
}

bool HitWord(AvBuffer* ctx, int64_t offset, AvU16* out) {
    const AvU8* p = HitBytes(ctx, offset, 2);
    if (!p) return false;
    *out = ReadU16LE(p);
    return true;
}

bool HitDword(AvBuffer* ctx, int64_t offset, AvU32* out) {
    const AvU8* p = HitBytes(ctx, offset, 4);
    if (!p) return false;
    *out = ReadU32LE(p);
    return true;
}

// The result is relative to workData, so it is negative for a hit in the look-behind area.
bool HitDataOffset(const AvBuffer* ctx, int64_t* out) {
    const AvU8* hit = ctx->sig.object.scanPointer;
    if (!hit || !ctx->work || !ctx->workData) return false;
    const uintptr_t h = reinterpret_cast<uintptr_t>(hit);
    const uintptr_t w = reinterpret_cast<uintptr_t>(ctx->work);
    if (h < w || h - w > kWorkBufferSize) return false;
    *out = int64_t(h - w) - int64_t(ctx->workData - ctx->work);
    return true;
}

void NextStep(AvBuffer* ctx) {
    AvU8& step = ctx->fullError.repairStep;
    // Stops at 255 instead of wrapping to 0, which would look like an early step.
    if (step < kStepLimit) ++step;
}

// A failure also marks the routine outcome as failed, unlike in WriteAt. With an object of 512
// bytes, 4 bytes at 510 end at 514 and are refused.
bool ReadAt(AvBuffer* ctx, AvU8* buffer, int64_t pos, AvU32 n) {
    NextStep(ctx);
    // The 64-bit sum cannot wrap, and the 0xFFFF limit keeps the cast to AvU16 from shortening the
    // count.
    const bool inside = pos >= 0 && n <= 0xFFFF && pos + int64_t(n) <= int64_t(ctx->obj.objectSize);
    if (inside && ReadObjectBytes(ctx, buffer, AvI32(pos), AvU16(n), 0)) return true;
    ctx->obj.routineOutcome = kOutcomeFailed;
    return false;
}

bool WriteAt(AvBuffer* ctx, const AvU8* buffer, int64_t pos, AvU32 n) {
    NextStep(ctx);
    if (pos < 0 || n > 0xFFFF || pos + int64_t(n) > int64_t(ctx->obj.objectSize)) return false;
    // Set before the write, so an attempt that fails halfway still leaves the object marked as
    // changed.
    ctx->obj.scanFlags |= kScanRoutineChanged;
    return WriteObjectBytes(ctx, buffer, AvI32(pos), AvU16(n), 0) != 0;
}

bool TruncateTo(AvBuffer* ctx, AvU32 length) {
    NextStep(ctx);
    ObjectState& o = ctx->obj;
    // Only shortens: an empty result, the present length or a longer one is refused.
    if (length == 0 || length >= o.objectSize || o.file == AV_NO_FILE) return false;
    ctx->obj.scanFlags |= kScanRoutineChanged;
    const int64_t position = PortSeekFile(o.file, 0, kSeekCur);
    const int r = UndoableTruncate(ctx, o.file, length);
    // The file position is put back even when the truncation failed; -1 records that it is
    // unknown.
    o.cachedPosition = position >= 0 ? PortSeekFile(o.file, position, kSeekSet) : -1;
    if (r != 0) return false;
    // Lowered only after success, so later reads and writes are bounded by the new end.
    o.objectSize = length;
    return true;
}

AvU8* SectorData(AvBuffer* ctx) { return ctx->workData; }

// Past the sector the result is 0, which a caller cannot tell from a stored zero word.
AvU16 SectorWord(AvBuffer* ctx, AvU32 offset) { return offset + 2 <= kSector ? ReadU16LE(ctx->workData + offset) : 0; }

bool ReadPlace(AvBuffer* ctx, AvU8 head, AvU8 cylinder, AvU8 sector, AvU8* out) {
    NextStep(ctx);
    // Any status below kSectorFailed counts as success, not just zero.
    return ReadSectorAt(ctx, ctx->boot.physicalDrive, SectorPlace{head, cylinder, sector}, out) < kSectorFailed;
}

bool ReadLocation(AvBuffer* ctx, AvU8* out) {
    NextStep(ctx);
    return ReadSectorAt(ctx, ctx->boot.physicalDrive, ctx->boot.location, out) < kSectorFailed;
}

bool EndsInBootSignature(const AvU8* sector) { return ReadU16LE(sector + kSignatureAt) == kBootSignature; }

bool WritePlace(AvBuffer* ctx, AvU8 head, AvU8 cylinder, AvU8 sector, const AvU8* data) {
    NextStep(ctx);
    // Data without the shape expected for this object is refused before anything reaches the disk.
    if (!HasObjectShape(ctx, data)) return false;
    const SectorPlace place{head, cylinder, sector};
    AvU8 written[kSector];
    // Works on a copy because KeepFoundTable may alter the sector, while the caller's data is
    // const.
    std::memcpy(written, data, kSector);
    // A saved MBR written to the first sector keeps what is newer on the
    // disk, as on every other road.
    if (IsFirstSector(place)) KeepFoundTable(ctx, written);
    return WriteSectorAt(ctx, ctx->boot.physicalDrive, place, written) < kSectorFailed;
}

// Writes to the place the object was read from, and merges the found table without the
// first-sector test of WritePlace.
bool WriteBack(AvBuffer* ctx, const AvU8* data) {
    NextStep(ctx);
    if (!HasObjectShape(ctx, data)) return false;
    AvU8 sector[kSector];
    std::memcpy(sector, data, kSector);
    KeepFoundTable(ctx, sector);
    return WriteSectorAt(ctx, ctx->boot.physicalDrive, ctx->boot.location, sector) < kSectorFailed;
}

}  // namespace av::rt
