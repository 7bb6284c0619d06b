#include "bootscan.h"

#include <cctype>
#include <cstring>

#include "bootimages.h"
#include "bytes.h"
#include "heuristics.h"
#include "later_seams.h"
#include "lowdrv.h"
#include "matcher.h"
#include "outcome.h"
#include "port.h"
#include "records.h"
#include "repair.h"
#include "routines.h"
#include "sectorio.h"
#include "seams.h"
#include "sigformat.h"
#include "totals.h"

namespace av {

namespace {

// Signature categories of boot objects when option word 1 names none.
constexpr AvU16 kBootCategories = sigfmt::kCatBoot;
// The emulation's layout of the work buffer: filler, then the object.
constexpr AvU32 kEmulationFiller = 1024;
constexpr AvU8 kFillerByte = 0x63;
constexpr AvU16 kBootEmulationBudget = 10;
constexpr AvU16 kEmulationFound = 0x2000;
constexpr AvU16 kScanningNoEmulation = 0x80;
// Bytes of the work buffer cleared when the boot scan ends.
constexpr AvU32 kClearedWorkBytes = 8192;
// Rescans after repairs never run more often than this, whatever option
// word 10 says.
constexpr int kRescanCap = 64;
// RoutineOutcome while a special repair routine of a boot object runs.
constexpr AvU16 kBootRoutineOutcome = 2;
// Physical drives.
constexpr AvU8 kFirstHardDisk = 0x80;
constexpr AvU8 kSecondHardDisk = 0x81;
constexpr AvU8 kHardDiskBit = 0x80;
constexpr AvU8 kActiveBit = 0x80;
// Where a boot sector's BIOS parameter block keeps the geometry.
constexpr AvU32 kBpbBytesPerSector = 0x0B;
constexpr AvU32 kBpbSectorsPerTrack = 0x18;
constexpr AvU32 kBpbHeads = 0x1A;
constexpr AvU32 kBpbHiddenSectors = 0x1C;
constexpr AvU32 kPartitionTableBytes = kPartitionEntries * kPartitionEntrySize;
// From the disk signature to the end of an MBR.
constexpr AvU32 kDiskTailOffset = 0x1B8;
constexpr AvU32 kDiskTailBytes = kSectorSize - kDiskTailOffset;
// Where a partition table entry keeps its type and its linear start.
constexpr AvU32 kEntryType = 4;
constexpr AvU32 kEntryLinearStart = 8;
// The disk signature at the start of an MBR's tail.
constexpr AvU32 kDiskSignatureBytes = 4;
// Where an exFAT boot sector keeps the volume's first sector (its hidden
// sectors field is part of a zeroed area).
constexpr AvU32 kExfatVolumeStart = 0x40;

// Boot command types of 5-byte entries.
enum : AvU8 { kCmdHead = 2, kCmdCylinder = 3, kCmdSector = 4, kCmdLinear = 5 };
constexpr AvU8 kCmdDecodeFirst = 16;
constexpr AvU8 kCmdDecodeLast = 31;

// ScanBootSector's results.
enum : int { kBootDone = 0, kBootUnreadable = 1, kBootNotRepaired = 2, kBootMustNotRepair = 3, kBootRewriteFailed = 4 };

bool IsHardBootClass(AvU16 cls) { return cls >= 33 && cls <= 35; }

AvU16 CategoriesOf(const AvBuffer* ctx) { return ctx->opt.objectCategories ? ctx->opt.objectCategories : kBootCategories; }

// Matches the object's `length` bytes at the start of the data area, runs
// them in the emulator when that found nothing, and names them generically
// last; the name of the detection or null. A detection the emulator
// revealed has AvVirusFlags 0x0008.
const char* FindBootDetection(AvBuffer* ctx, AvU32 length) {
    MatchObject& mo = ctx->sig.object;
    ObjectState& o = ctx->obj;
    ClearSlot(&ctx->sig.main);
    ctx->sig.current = nullptr;
    mo.scanPointer = ctx->workData;
    mo.bufferOffset = 0;
    const char* name = MatchSignatures(ctx, AvU16(length), kMatchClearBefore | kMatchClearAfter);
    if (name || (ctx->objectStatus & kStatusStopped)) return name;

    o.emulationBudget = kBootEmulationBudget;
    o.emulationResult = 0;
    o.virusStart = 0;
    o.jumpTargetPosition = 0;
    std::memset(ctx->repairScratch, 0, sizeof ctx->repairScratch);
    std::memset(o.heuristicFlags, 0, sizeof o.heuristicFlags);
    if (!(ctx->opt.scanningMode & kScanningNoEmulation)) {
        AvU8* data = ctx->workData;
        std::memmove(data + kEmulationFiller, data, length);
        std::memset(data, kFillerByte, kEmulationFiller);
        o.emulationResult |= EmulateBootCode(ctx, length);
        // The object as the program left it (a decoder has decoded it).
        std::memmove(data, data + kEmulationFiller, length);
    }
    if (o.emulationResult & kEmulationFound) {
        const VirusRecordSlot* r = ctx->sig.current;
        name = r && r->name ? r->name : nullptr;
    } else {
        mo.scanPointer = ctx->workData;
        mo.bufferOffset = 0;
        SetRoutineSecondPass(ctx, true);
        name = MatchSignatures(ctx, AvU16(length), kMatchClearBefore | kMatchClearAfter);
        SetRoutineSecondPass(ctx, false);
        if (!name && !(ctx->objectStatus & kStatusStopped)) name = NameGenericDetection(ctx);
    }
    if (name) {
        ctx->virusFlags |= kFlagEmulated;
        return name;
    }
    // A hit that did not count for a boot object (a file virus, say).
    if (ctx->objectStatus & kStatusStopped) return nullptr;
    return ResolvePendingDetection(ctx);
}

// The value of a position code for a boot object (ReadBootValue): base 4 the
// word at the sector + v, 6 and 7 the value, 8 the word in the RepairScratch,
// any other the word in the work buffer at the hit + the resolved value.
// False when the code does not resolve or the word lies outside its area.
bool BootValue(AvBuffer* ctx, const AvU8* code, AvU16* out) {
    AvI32 r = 0;
    if (!ResolvePosition(ctx, &r, code)) return false;
    const int64_t v = r;
    const AvU8* lo = nullptr;
    int64_t size = 0, at = 0;
    switch (code[0]) {
    case 6:
    case 7: *out = AvU16(r); return true;
    case 4:
        lo = ctx->workData;
        size = ctx->workDataSize;
        at = v;
        break;
    case 8:
        lo = ctx->repairScratch;
        size = sizeof ctx->repairScratch;
        at = v;
        break;
    default: {
        const AvU8* hit = ctx->sig.object.scanPointer;
        if (!hit || !ctx->work || hit < ctx->work || hit > ctx->work + kWorkBufferSize) return false;
        lo = ctx->work;
        size = kWorkBufferSize;
        at = int64_t(hit - ctx->work) + v;
        break;
    }
    }
    if (!lo || at < 0 || at + 2 > size) return false;
    *out = ReadU16LE(lo + at);
    return true;
}

// The clean image in place of a repair that could not be made. When it
// cannot be written either (no image fits, the table forbids it, the
// sector refuses the write), nothing was repaired: a failed repair, not a
// failed delete, for no delete was asked.
int CleanRewrite(AvBuffer* ctx) {
    if (RewriteBootObjectClean(ctx) == 0) return kBootDone;
    ctx->objectStatus |= kStatusRepairFailed;
    return kBootRewriteFailed;
}

BpbPlace BpbOf(const AvU8* sector) {
    return BpbPlace{ReadU16LE(sector + kBpbBytesPerSector), ReadU16LE(sector + kBpbSectorsPerTrack),
                    ReadU16LE(sector + kBpbHeads), ReadU32LE(sector + kBpbHiddenSectors)};
}

int FailCommand(AvBuffer* ctx) {
    ctx->objectStatus |= kStatusRepairFailed;
    return kBootNotRepaired;
}

// The boot commands of the chosen section: they find where the virus saved
// the original sector, which is read back and written in place. The place
// starts at 0/0/1, or where a repair routine found the original. When no
// command and no routine chose a place, nothing is read back: a routine
// that repaired the object (`routineRepaired`) stands as the repair, and
// without one the repair fails as for a bad read-back.
int RunBootCommands(AvBuffer* ctx, AvI16 count, const AvU8* first, bool routineRepaired) {
    AvU8& step = ctx->fullError.repairStep;
    step = 0;
    BootState& b = ctx->boot;
    SectorPlace target{0, 0, 1};
    bool chosen = b.readBackChosen;
    if (chosen) target = b.readBack;
    ctx->obj.virusStart = ctx->sig.object.hitOffset;
    const AvU8* end = RepairDataEnd(ctx, first);
    const AvU8* e = first;
    for (AvI16 i = 0; i < count; ++i) {
        ++step;
        const AvU32 size = end && e && e < end ? RepairEntrySize(e, AvU32(end - e)) : 0;
        if (!size) return FailCommand(ctx);
        if (e[0] & sigfmt::kEntryRoutine) {
            e += size;
            continue;
        }
        AvI32 a = 0;
        if (!ResolvePosition(ctx, &a, e + 2)) return FailCommand(ctx);
        const AvU8 type = e[1];
        if (size == kRepairFileEntrySize && type >= kCmdDecodeFirst && type <= kCmdDecodeLast) {
            AvI32 b = 0;
            if (!ResolvePosition(ctx, &b, e + 5)) return FailCommand(ctx);
            if (!DecodeBlock(ctx, e, ReadU16LE(e + 8), a, b)) return kBootNotRepaired;
        } else if (size == kRepairBootEntrySize && type >= kCmdHead && type <= kCmdLinear) {
            AvU16 v = 0;
            if (!BootValue(ctx, e + 2, &v)) return FailCommand(ctx);
            chosen = true;
            switch (type) {
            case kCmdHead: target.head = AvU8(v); break;
            case kCmdCylinder: target.cylinder = AvU8(v); break;
            case kCmdSector: target.sector = AvU8(v); break;
            default: {
                const AvU8* bpb = ctx->workData;
                if (!LinearToChs(v, ReadU16LE(bpb + kBpbSectorsPerTrack), ReadU16LE(bpb + kBpbHeads), &target))
                    return FailCommand(ctx);
                break;
            }
            }
        } else {
            step = kRepairStepUnknownCommand;
            return CleanRewrite(ctx);
        }
        e += size;
    }
    if (!chosen) return routineRepaired ? kBootDone : CleanRewrite(ctx);
    // The saved original must be a sector of the object's kind before it
    // is written back.
    AvU8* original = ctx->repairScratch;
    const AvU8 drive = b.physicalDrive;
    if (ReadSectorAt(ctx, drive, target, original) >= kSectorFailed || !IsPlausibleOriginal(ctx, original))
        return CleanRewrite(ctx);
    KeepFoundTable(ctx, original);
    if (WriteSectorAt(ctx, drive, b.location, original) >= kSectorFailed) return CleanRewrite(ctx);
    b.readBackWritten = true;
    return kBootDone;
}

// Acts on the detection of the current boot object and repairs it.
int ActOnBootDetection(AvBuffer* ctx) {
    const AvU16 cls = ctx->sig.object.objectClass;
    const AvU8* first = nullptr;
    const AvI16 n = SelectRepairSection(ctx, &first);
    int image = 0;
    if (IsHardBootClass(cls) && (n == 0 || n == -1)) {
        image = IdentifyBootSystem(ctx->workData, ctx->obj.driveIndex, ctx->boot.location);
        if (image != 0) {
            // A clean rewrite can take the place of the repair.
            ctx->virusFlags &= AvU16(~kFlagCannotRepair);
            VirusRecordSlot* slot = ctx->sig.current;
            if (slot && (slot->fittingSections == 0 || slot->fittingSections == 255)) slot->fittingSections = 1;
        }
    }
    // A back-up of a boot object is a dump of its sector.
    std::memcpy(ctx->repairScratch, ctx->workData, kSectorSize);
    BootState& b = ctx->boot;
    if (HandleInfectedObject(ctx) != 1) {
        // The host's answer stands: nothing is written over the object later.
        b.leaveAsIs = true;
        return kBootNotRepaired;
    }
    b.saved = b.location;
    b.savedDrive = b.physicalDrive;
    b.savedClass = cls;
    b.savedInThisScan = true;
    b.readBackChosen = false;
    b.readBackWritten = false;
    b.objectBpb = BpbOf(ctx->workData);
    b.objectVolume = cls == 34 && !HasPlausibleTable(ctx->workData) && HasVolumeBpb(ctx->workData);

    const VirusRecordSlot* slot = ctx->sig.current;
    bool routineRepaired = false;
    if (slot && slot->repairRoutine) {
        ctx->obj.routineOutcome = kBootRoutineOutcome;
        ctx->fullError.repairStep = kRepairStepRoutine;
        routineRepaired = RunSpecialRoutine(ctx, slot->repairRoutine) != 0;
        // A routine's own repair is kept as a read-back is: when one match
        // finds it clean, no image goes over it.
        if (routineRepaired) b.readBackWritten = true;
        if (!routineRepaired && b.leaveAsIs) {
            ctx->objectStatus |= kStatusRepairFailed;
            return kBootNotRepaired;
        }
        if (!routineRepaired && ctx->obj.routineOutcome != 0) return CleanRewrite(ctx);
    } else if (n == 0) {
        if (image != 0) return CleanRewrite(ctx);
        ctx->objectStatus |= 2;
        return kBootNotRepaired;
    }
    if (n < 0) {
        if (image != 0) return CleanRewrite(ctx);
        ctx->objectStatus |= 3;
        return kBootMustNotRepair;
    }
    return RunBootCommands(ctx, n, first, routineRepaired);
}

// A boot object that cannot be read: a scan error, reported to the host
// ("Cannot scan") but not counted as a scanned object.
int Unreadable(AvBuffer* ctx, AvU16* status) {
    ctx->objectStatus = AV_STATUS_SCAN_ERROR;
    *status |= AV_STATUS_SCAN_ERROR;
    ReportObjectResult(ctx);
    return kBootUnreadable;
}

// A repaired boot object whose report waits until its repair is verified:
// what its report needs (the detection, the flags, the status of the
// first scan) and what a rescan of it needs.
struct HeldObject {
    VirusRecordSlot main, variant;
    bool currentIsVariant, currentIsMain;
    AvU32 currentRecord, baseRecord, handledRecord;
    AvU16 virusFlags;
    AvU16 status;
    AvU16 cls;
    AvU8 drive;
    SectorPlace location;
    AvU8 diskTable[kPartitionTableBytes];
    AvU8 diskTail[kDiskTailBytes];
    bool diskTableKnown;
    bool readBackWritten;
    bool leaveAsIs;  // a rescan's answer or routine forbids any later write
    bool pending;  // repaired, not yet found clean
    bool failed;   // still infected, or its final rewrite failed
};
// An MBR and four partitions on each of two hard disks.
constexpr int kMaxHeld = 10;
struct HeldObjects {
    HeldObject items[kMaxHeld];
    int count = 0;
};

bool RepairedOnly(AvU16 s) { return (s & kStatusRepaired) && !(s & (kStatusRepairFailed | kStatusStopped)); }

// Takes the current object's detection and repair into `h`.
void KeepDetection(AvBuffer* ctx, HeldObject* h) {
    const SignatureState& sig = ctx->sig;
    h->main = sig.main;
    h->variant = sig.variant;
    h->currentIsMain = sig.current == &ctx->sig.main;
    h->currentIsVariant = sig.current == &ctx->sig.variant;
    h->currentRecord = sig.currentRecord;
    h->baseRecord = sig.baseRecord;
    h->handledRecord = sig.handledRecord;
    h->virusFlags = ctx->virusFlags;
    h->readBackWritten = ctx->boot.readBackWritten;
    h->leaveAsIs = ctx->boot.leaveAsIs;
}

// After a boot object's scan: its report, or, for a repaired object, a
// place among those whose report waits for the verification of the repairs.
void ReportOrHold(AvBuffer* ctx, HeldObjects* held) {
    if (!RepairedOnly(ctx->objectStatus) || held->count == kMaxHeld) {
        ReportObjectResult(ctx);
        return;
    }
    const BootState& b = ctx->boot;
    HeldObject& h = held->items[held->count++];
    KeepDetection(ctx, &h);
    h.status = ctx->objectStatus;
    h.cls = ctx->sig.object.objectClass;
    h.drive = b.physicalDrive;
    h.location = b.location;
    std::memcpy(h.diskTable, b.diskTable, sizeof h.diskTable);
    std::memcpy(h.diskTail, b.diskTail, sizeof h.diskTail);
    h.diskTableKnown = b.diskTableKnown;
    h.pending = true;
    h.failed = false;
}

// Whether the first sector of a hard disk is a volume's boot sector (a
// disk formatted without a partition table): no plausible table, a
// volume's parameter block. Its bytes at 0x1BE are code, not entries.
bool IsWholeDiskVolume(const AvU8* sector) { return !HasPlausibleTable(sector) && HasVolumeBpb(sector); }

// The sectors an active partition entry names on a drive. An entry whose
// packed start, placed by this disk's geometry, is not its linear start (a
// table written under another geometry) names two: the packed start, which
// DOS-era boot code loads, and the linear start. A packed start that does
// not place on the disk (sector 0, or a head, sector or cylinder beyond the
// geometry) names no sector: the linear start alone is scanned. The count
// of places (0 to 2).
int PartitionPlaces(AvBuffer* ctx, AvU8 drive, const AvU8* entry, SectorPlace places[2]) {
    const SectorPlace packed = PartitionStart(entry);
    if (packed.byLinear) {
        places[0] = packed;
        return 1;
    }
    const AvU32 linear = ReadU32LE(entry + kEntryLinearStart);
    SectorPlace byLinear;
    const bool hasLinear = linear != 0 && PlaceOfLinear(ctx, drive, linear, &byLinear);
    if (!PlaceExists(ctx, drive, packed)) {
        if (!hasLinear) return 0;
        places[0] = byLinear;
        return 1;
    }
    places[0] = packed;
    AvU32 at = 0;
    if (hasLinear && LinearOfPlace(ctx, drive, packed, &at) && at != linear) {
        places[1] = byLinear;
        return 2;
    }
    return 1;
}

// Reads the first sector of a drive and scans it, then, for a hard disk,
// the first sector of every active partition of its MBR (none for a
// whole-disk volume). After a repair of the MBR the table now on the disk
// is walked (a virus may have hidden the one it found). 1 when a sector
// that exists cannot be read (AvObjectStatus 0x4010), else the first
// non-zero ScanBootSector result. Each object counts in the totals; the
// objects' statuses are OR-ed into *status; repaired objects wait in
// `held`.
int ScanBootDrive(AvBuffer* ctx, AvU8 drive, HeldObjects* held, AvU16* status) {
    BootState& b = ctx->boot;
    b.physicalDrive = drive;
    b.scanned = true;
    b.scannedIndex = ctx->obj.driveIndex;
    ctx->obj.physicalDrive = drive;
    const bool hardDisk = (drive & kHardDiskBit) != 0;

    BeginBootObject(ctx, hardDisk ? 34 : 33, SectorPlace{0, 0, 1});
    AvU8* sector = ctx->workData;
    if (ReadSectorAt(ctx, drive, b.location, sector) >= kSectorFailed &&
        ReadSectorAt(ctx, drive, b.location, sector) >= kSectorFailed)
        return Unreadable(ctx, status);
    // The partition table as read, before the scan runs the sector.
    AvU8 table[kPartitionTableBytes];
    std::memcpy(table, sector + kPartitionTableOffset, sizeof table);
    bool volume = IsWholeDiskVolume(sector);
    static_assert(sizeof b.diskTable == kPartitionTableBytes, "a partition table");
    static_assert(sizeof b.diskTail == kDiskTailBytes, "the end of an MBR");
    std::memcpy(b.diskTable, table, sizeof table);
    std::memcpy(b.diskTail, sector + kDiskTailOffset, kDiskTailBytes);
    b.diskTableKnown = hardDisk;

    int r = ScanBootSector(ctx, kSectorSize);
    const bool repaired = (ctx->objectStatus & kStatusRepaired) != 0;
    ReportOrHold(ctx, held);
    CountBootObject(ctx, kSectorSize);
    *status |= ctx->objectStatus;
    if (r != kBootDone || !hardDisk || (*status & kStatusStopped)) return r;
    if (repaired && ReadSectorAt(ctx, drive, SectorPlace{0, 0, 1}, sector) < kSectorFailed) {
        std::memcpy(table, sector + kPartitionTableOffset, sizeof table);
        volume = IsWholeDiskVolume(sector);
        std::memcpy(b.diskTable, table, sizeof table);
        std::memcpy(b.diskTail, sector + kDiskTailOffset, kDiskTailBytes);
    }
    if (volume) return kBootDone;

    for (int i = 0; i < kPartitionEntries; ++i) {
        const AvU8* entry = table + i * kPartitionEntrySize;
        if (!(entry[0] & kActiveBit)) continue;
        SectorPlace places[2] = {};
        const int count = PartitionPlaces(ctx, drive, entry, places);
        for (int k = 0; k < count; ++k) {
            BeginBootObject(ctx, 35, places[k]);
            if (ReadSectorAt(ctx, drive, b.location, sector) >= kSectorFailed) {
                // A start beyond the end of the disk names no sector: nothing
                // to report. A sector that is there and cannot be read is.
                if (PlaceExists(ctx, drive, b.location)) return Unreadable(ctx, status);
                continue;
            }
            r = ScanBootSector(ctx, kSectorSize);
            ReportOrHold(ctx, held);
            CountBootObject(ctx, kSectorSize);
            *status |= ctx->objectStatus;
            if (r != kBootDone || (*status & kStatusStopped)) return r;
        }
    }
    return kBootDone;
}

// The hard disks behind a fixed drive letter: 0x80, then 0x81 while
// nothing was found. A fixed letter has a disk: without any low-level
// driver, or with one that reaches neither disk but cannot tell that they
// are missing (the raw devices), the first disk's MBR is a scan error, not
// a clean letter.
void ScanHardDisks(AvBuffer* ctx, HeldObjects* held, AvU16* status) {
    const bool first = DrvDrivePresent(ctx, kFirstHardDisk) != 0;
    const bool second = DrvDrivePresent(ctx, kSecondHardDisk) != 0;
    const bool unreached = !first && !second && !DrvTellsMissingDisks(ctx);
    if (first || unreached) ScanBootDrive(ctx, kFirstHardDisk, held, status);
    if (*status == 0 && second) ScanBootDrive(ctx, kSecondHardDisk, held, status);
}

// Whether one match of the sector at a place finds nothing (no detection,
// counting or not). The scan's detection, flags and matcher state stay as
// they were.
bool SectorMatchesNothing(AvBuffer* ctx, AvU8 drive, SectorPlace place, AvU16 cls) {
    AvU8* sector = ctx->workData;
    if (ReadSectorAt(ctx, drive, place, sector) >= kSectorFailed) return false;
    const SignatureState kept = ctx->sig;
    const AvU16 flags = ctx->virusFlags;
    MatchObject& mo = ctx->sig.object;
    mo.objectClass = cls;
    mo.categoryMask = CategoriesOf(ctx);
    mo.scanPointer = sector;
    mo.bufferOffset = 0;
    mo.hitOffset = 0;
    ClearSlot(&ctx->sig.main);
    ctx->sig.current = nullptr;
    ClearPendingDetection(ctx);
    const bool found = MatchSignatures(ctx, AvU16(kSectorSize), kMatchClearBefore | kMatchClearAfter) != nullptr ||
                       ctx->sig.pending.present;
    ctx->sig = kept;
    ctx->virusFlags = flags;
    return !found;
}

// The boot objects of a diskette (removable drive) or of the hard disks.
void ScanLetterOnce(AvBuffer* ctx, int driveType, HeldObjects* held, AvU16* status) {
    if (driveType == AV_DRIVE_FIXED) ScanHardDisks(ctx, held, status);
    else ScanBootDrive(ctx, ctx->obj.driveIndex, held, status);
}

// Puts the context back on a held object: its disk, its place and class,
// and the partition table a repair of it is judged by.
void ReturnTo(AvBuffer* ctx, const HeldObject& h) {
    BootState& b = ctx->boot;
    b.physicalDrive = h.drive;
    ctx->obj.physicalDrive = h.drive;
    std::memcpy(b.diskTable, h.diskTable, sizeof b.diskTable);
    std::memcpy(b.diskTail, h.diskTail, sizeof b.diskTail);
    b.diskTableKnown = h.diskTableKnown;
    BeginBootObject(ctx, h.cls, h.location);
}

// Scans a held object again: found clean, it is verified; repaired again,
// it stays pending; anything else (unreadable, not repaired, a failed
// repair) leaves it infected. True when the host stopped the scan.
bool Rescan(AvBuffer* ctx, HeldObject* h) {
    ReturnTo(ctx, *h);
    BootState& b = ctx->boot;
    AvU8* sector = ctx->workData;
    if (ReadSectorAt(ctx, h->drive, h->location, sector) >= kSectorFailed &&
        ReadSectorAt(ctx, h->drive, h->location, sector) >= kSectorFailed) {
        h->pending = false;
        h->failed = true;
        return false;
    }
    if (h->cls == 34) {
        std::memcpy(b.diskTable, sector + kPartitionTableOffset, sizeof b.diskTable);
        std::memcpy(b.diskTail, sector + kDiskTailOffset, sizeof b.diskTail);
    }
    ScanBootSector(ctx, kSectorSize);
    const AvU16 s = ctx->objectStatus;
    if (s == 0) {
        h->pending = false;
        return false;
    }
    KeepDetection(ctx, h);
    if (!RepairedOnly(s)) {
        h->pending = false;
        h->failed = true;
    }
    if (s & kStatusStopped) h->status |= kStatusStopped;
    return (s & kStatusStopped) != 0;
}

// The verification of the repairs of a boot scan. The repaired objects are
// scanned again until each is clean, the rescans that option word 10 allows
// run out, or a rescan finds the same virus again. Then each object still
// unverified keeps a written read-back that one match finds clean, and any
// other gets the clean image (a failed repair where that cannot be
// written). Each repaired object is reported and counted once, with its
// final result; the statuses are OR-ed into *status.
void VerifyRepairs(AvBuffer* ctx, HeldObjects* held, AvU16* status) {
    auto anyPending = [held] {
        for (int i = 0; i < held->count; ++i)
            if (held->items[i].pending) return true;
        return false;
    };
    AvU8 budget = AvU8(ctx->opt.maxRescans - 1);
    bool stopped = (*status & kStatusStopped) != 0;
    for (int done = 0; budget != 0 && done < kRescanCap && !stopped && anyPending(); ++done) {
        const AvU32 before = ctx->sig.handledRecord;
        for (int i = 0; i < held->count && !stopped; ++i)
            if (held->items[i].pending) stopped = Rescan(ctx, &held->items[i]);
        if (budget != 255) --budget;
        if (ctx->sig.handledRecord == before) budget = 0;
    }
    for (int i = 0; i < held->count; ++i) {
        HeldObject& h = held->items[i];
        if (!h.pending) continue;
        h.pending = false;
        // A written original that matches nothing is the exact repair the
        // image would destroy; after a stop nothing more is written.
        if (h.readBackWritten && SectorMatchesNothing(ctx, h.drive, h.location, h.cls)) continue;
        if (stopped || RewriteClean(ctx, h.drive, ctx->obj.driveIndex, h.location) != AV_OK) h.failed = true;
    }
    for (int i = 0; i < held->count; ++i) {
        const HeldObject& h = held->items[i];
        ReturnTo(ctx, h);
        SignatureState& sig = ctx->sig;
        sig.main = h.main;
        sig.variant = h.variant;
        sig.current = h.currentIsMain ? &sig.main : h.currentIsVariant ? &sig.variant : nullptr;
        sig.currentRecord = h.currentRecord;
        sig.baseRecord = h.baseRecord;
        sig.handledRecord = h.handledRecord;
        ctx->virusFlags = h.virusFlags;
        ctx->boot.leaveAsIs = h.leaveAsIs;
        ctx->objectStatus = h.failed ? AvU16(h.status | kStatusRepairFailed) : h.status;
        ReportObjectResult(ctx);
        *status |= ctx->objectStatus;
    }
}

bool HasObjectBpb(const AvBuffer* ctx, const AvU8* sector) {
    const BpbPlace have = BpbOf(sector), want = ctx->boot.objectBpb;
    return have.bytesPerSector == want.bytesPerSector && have.sectorsPerTrack == want.sectorsPerTrack &&
           have.heads == want.heads && have.hiddenSectors == want.hiddenSectors;
}

// The first sector of the volume a boot sector describes, as it says:
// its hidden sectors, or an exFAT volume's own field.
AvU32 VolumeStartOf(const AvU8* sector) {
    if (std::memcmp(sector + 3, "EXFAT   ", 8) == 0) return ReadU32LE(sector + kExfatVolumeStart);
    return ReadU32LE(sector + kBpbHiddenSectors);
}

// Whether linear sector `start` of a drive holds a volume's boot sector
// that places its volume there.
bool VolumeStartsAt(AvBuffer* ctx, AvU8 drive, AvU32 start) {
    SectorPlace place;
    AvU8 sector[kSectorSize];
    if (start == 0 || !PlaceOfLinear(ctx, drive, start, &place) ||
        ReadSectorAt(ctx, drive, place, sector) >= kSectorFailed)
        return false;
    return HasBootSignature(sector) && HasVolumeBpb(sector) && VolumeStartOf(sector) == start;
}

}  // namespace

bool HasObjectShape(const AvBuffer* ctx, const AvU8* sector) {
    if (!HasBootSignature(sector)) return false;
    const BootState& b = ctx->boot;
    switch (ctx->sig.object.objectClass) {
    // A volume at the disk's first sector shares its bytes at 0x1BE with
    // its copies: its parameter block tells them apart.
    case 34: return b.objectVolume ? HasVolumeBpb(sector) && HasObjectBpb(ctx, sector) : IsPlausibleMbr(sector);
    case 35:
        return !(b.diskTableKnown &&
                 std::memcmp(sector + kPartitionTableOffset, b.diskTable, kPartitionTableBytes) == 0);
    default: return true;
    }
}

void KeepFoundTable(AvBuffer* ctx, AvU8* sector) {
    const BootState& b = ctx->boot;
    if (ctx->sig.object.objectClass != 34 || b.objectVolume || !b.diskTableKnown) return;
    AvU8 found[kSectorSize] = {};
    std::memcpy(found + kDiskTailOffset, b.diskTail, kDiskTailBytes);
    if (!IsPlausibleMbr(found)) return;
    if (std::memcmp(found + kPartitionTableOffset, sector + kPartitionTableOffset, kPartitionTableBytes) == 0) {
        // The same table: the disk signature a system gave the disk since
        // stays (drive letters are kept by it).
        std::memcpy(sector + kDiskTailOffset, found + kDiskTailOffset, kDiskSignatureBytes);
        return;
    }
    // A partition whose start moved since the original was saved is kept
    // only where a volume that knows itself to start there lies: a virus
    // that points an entry elsewhere must not lose the partition it hid.
    for (int i = 0; i < kPartitionEntries; ++i) {
        const AvU8* f = found + kPartitionTableOffset + i * kPartitionEntrySize;
        const AvU8* r = sector + kPartitionTableOffset + i * kPartitionEntrySize;
        if (r[kEntryType] == 0) continue;  // a slot the original left empty
        const AvU32 start = ReadU32LE(f + kEntryLinearStart);
        if (start == ReadU32LE(r + kEntryLinearStart)) continue;
        if (f[kEntryType] == 0 || !VolumeStartsAt(ctx, b.physicalDrive, start)) return;
    }
    std::memcpy(sector + kDiskTailOffset, b.diskTail, kDiskTailBytes);
}

bool IsPlausibleOriginal(const AvBuffer* ctx, const AvU8* sector) {
    if (!HasObjectShape(ctx, sector)) return false;
    return ctx->sig.object.objectClass != 35 || HasObjectBpb(ctx, sector);
}

void BeginBootObject(AvBuffer* ctx, AvU16 cls, SectorPlace place) {
    ObjectState& o = ctx->obj;
    o.path = nullptr;
    o.namePart = nullptr;
    o.file = AV_NO_FILE;
    o.handled = false;
    o.answeredFromMemo = false;
    o.routineOutcome = 0;
    o.routineFlags = 0;
    o.virusStart = 0;
    o.entryPointPosition = -1;
    o.jumpTargetPosition = -1;
    o.newHeaderOffset = 0;
    std::memset(o.heuristicFlags, 0, sizeof o.heuristicFlags);
    ctx->objectStatus = 0;
    ctx->virusFlags = 0;
    ctx->sig.current = nullptr;
    ClearPendingDetection(ctx);
    ResetRoutineMark(ctx);
    MatchObject& mo = ctx->sig.object;
    mo.objectClass = cls;
    mo.categoryMask = CategoriesOf(ctx);
    mo.bufferOffset = 0;
    mo.hitOffset = 0;
    ctx->boot.location = place;
    ctx->boot.leaveAsIs = false;
    if (!ctx->boot.located) SetBootLocation(ctx);
}

void SetBootLocation(AvBuffer* ctx) {
    const SectorPlace& place = ctx->boot.location;
    ctx->locationDrive = char('A' + ctx->obj.driveIndex);
    ctx->locationHead = place.head;
    ctx->locationCylinder = place.cylinder;
    ctx->locationSector = place.sector;
}

void CountBootObject(AvBuffer* ctx, AvU32 bytes) {
    const AvU16 s = ctx->objectStatus & 0x7FFF;
    if (s == AV_STATUS_SCAN_ERROR || s == AV_STATUS_OPEN_ERROR) return;
    CountTotal(ctx, kTotBoot);
    CountTotal(ctx, kTotBytes, bytes);
}

int ScanBootSector(AvBuffer* ctx, AvU32 length) {
    if (!FindBootDetection(ctx, length)) return kBootDone;
    // The location of the detection stays what the host reads after the scan.
    SetBootLocation(ctx);
    ctx->boot.located = true;
    return ActOnBootDetection(ctx);
}

AvU16 ScanBoot(AvBuffer* ctx, char letter) {
    if (!ctx) return AV_STATUS_SCAN_ERROR;
    const int up = std::toupper(static_cast<unsigned char>(letter));
    ctx->objectStatus = 0;
    ctx->obj.path = nullptr;
    ctx->obj.namePart = nullptr;
    if (up < 'A' || up > 'Z') return AV_STATUS_SCAN_ERROR;
    ctx->obj.driveIndex = AvU8(up - 'A');
    ctx->boot.located = false;
    ctx->boot.savedInThisScan = false;
    ctx->boot.diskTableKnown = false;

    AvU16 status = 0;
    const int type = PortDriveType(ctx, char(up), AV_NO_FILE);
    HeldObjects held;
    if (type == AV_DRIVE_REMOVABLE || type == AV_DRIVE_FIXED) {
        ScanLetterOnce(ctx, type, &held, &status);
    } else if (type == AV_DRIVE_CDROM) {
        status = ScanCdBoot(ctx, char(up));
    } else {
        status = AV_STATUS_SCAN_ERROR;
    }
    // Whatever the other objects' results, every repaired object is
    // verified before it is reported.
    if (held.count) VerifyRepairs(ctx, &held, &status);

    std::memset(ctx->repairScratch, 0, sizeof ctx->repairScratch);
    std::memset(ctx->work, 0, kClearedWorkBytes);
    ctx->objectStatus = status;
    return status;
}

AvU16 ReadBootValue(AvBuffer* ctx, const AvU8* code) {
    AvU16 v = 0;
    return BootValue(ctx, code, &v) ? v : AvU16(0);
}

const char* ScanFileFirstSector(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    if (o.objectSize < kSectorSize) return nullptr;
    // The file scan goes on with its head, its scratch area and its object
    // state after this pass: keep them.
    static_assert(kWorkBufferSize <= 0x4200, "the work buffer copy");
    AvU8 work[kWorkBufferSize];
    AvU8 scratch[sizeof ctx->repairScratch];
    std::memcpy(work, ctx->work, kWorkBufferSize);
    std::memcpy(scratch, ctx->repairScratch, sizeof scratch);
    const ObjectState saved = o;
    const AvU16 categories = ctx->sig.object.categoryMask;

    const AvU16 flags = ctx->virusFlags;
    const char* name = nullptr;
    if (ReadObjectBytes(ctx, ctx->workData, 0, AvU16(kSectorSize), 0)) {
        ctx->sig.object.categoryMask = CategoriesOf(ctx);
        ClearPendingDetection(ctx);
        name = FindBootDetection(ctx, kSectorSize);
    }
    if (name && ctx->sig.current) {
        // A piece of a file is no disk sector: nothing of the record's
        // repair applies to it.
        VirusRecordSlot* slot = ctx->sig.current;
        slot->repair = nullptr;
        slot->repairLength = 0;
        slot->repairRoutine = 0;
    }
    const AvU16 keepFlags = name ? ctx->virusFlags : flags;
    std::memcpy(ctx->work, work, kWorkBufferSize);
    std::memcpy(ctx->repairScratch, scratch, sizeof scratch);
    o = saved;
    ctx->sig.object.categoryMask = categories;
    ctx->virusFlags = keepFlags;
    return name;
}

}  // namespace av
