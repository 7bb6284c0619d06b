// Boot repair routines that fetch the sector their virus saved, decode it
// and write it back themselves (result 1 when the write succeeded). Each
// starts with RoutineOutcome 4: a routine that fails leaves it, and the
// boot repair writes the clean image instead. A sector is written only when
// it ends in 0xAA55 and has the object's shape (HasObjectShape).
//
// The infected sector is the first 512 bytes of the work buffer's data
// area; "saved (a, b, c)" reads the sector whose head, cylinder and sector
// bytes sit at offsets a, b and c of the infected sector, into the same
// place.
#include <cstring>

#include "bootscan.h"
#include "bytes.h"
#include "routines_internal.h"
#include "sectorio.h"

namespace av::rt {

namespace {

// Slot 5: where the virus keeps the original.
constexpr AvU8 kSector6 = 6;
// Slot 6: the place bytes, the byte they are XORed with.
constexpr AvU32 kIndexXorPlace[3] = {143, 146, 145};
constexpr AvU32 kIndexXorKeyAt = 508;
// Slot 7: the diskette sizes the virus knows and the sector of its copy.
struct DisketteCopy {
    AvU16 totalSectors;
    AvU8 sector;
};
constexpr DisketteCopy kDisketteCopies[3] = {{1440, 4}, {2400, 13}, {2880, 14}};
constexpr AvU8 kDisketteCopyHead = 1;
constexpr AvU8 kHardDiskCopySector = 4;
constexpr AvU32 kKeptAt = 256;
constexpr AvU32 kKeptBytes = 64;
constexpr AvU32 kCopyHeadBytes = 144;
// The virus's mark at the start of its kept bytes (our synthetic virus's).
constexpr AvU8 kIdentityMark[4] = {'Z', 'V', '0', '7'};
constexpr AvU32 kCodeAt = 64;
constexpr AvU32 kCodeBytes = 32;
constexpr AvU32 kPartitionTableAt = 446;
constexpr AvU32 kPartitionTableBytes = 64;
// Slot 19.
constexpr AvU32 kFortyPlace[3] = {82, 79, 78};
constexpr AvU32 kFortyFrom = 6;
constexpr AvU32 kFortyBytes = 40;
constexpr AvU32 kFortyTo = 54;
// Slot 23.
constexpr AvU32 kLinearWordAt = 32;
constexpr AvU8 kMinus128 = 128;
// Slot 33.
constexpr AvU32 kNibblePlace[3] = {35, 32, 31};
constexpr AvU8 kNibbleSectorAdd = 8;
constexpr AvU32 kNibbleFrom = 348;
constexpr AvU32 kNibbleTaken = 48;
constexpr AvU32 kNibbleBytes = 46;
// Slot 38: place bytes after the hit, the piece of the saved sector.
constexpr int64_t kCopyPlaceAt[3] = {20, 18, 17};
constexpr AvU32 kCopyPieceFrom = 475;
constexpr AvU32 kCopyPieceBytes = 29;
// Slots 42 and 45.
struct KeyedNext {
    AvU32 place[3];
    AvU32 keyAt;
    AvU8 next;
    AvU32 from;
    AvU32 bytes;  // the first word, then the code bytes at 96
};
constexpr KeyedNext kKeyedNext1 = {{120, 117, 116}, 9, 1, 376, 34};
constexpr KeyedNext kKeyedNext2 = {{128, 125, 124}, 16, 2, 100, 66};
constexpr AvU32 kKeyedCodeAt = 96;
// Slot 67.
constexpr int64_t kChainPlaceAt[3] = {21, 18, 17};
constexpr AvU32 kChainFrom = 75;
constexpr AvU32 kChainBytes = 128;
constexpr AvU32 kChainTakeFrom = 160;
constexpr AvU32 kChainTake = 37;
constexpr AvU32 kChainTargetAt = 100;
// Slot 84.
constexpr AvU32 kXor2EKindAt = 56;
constexpr AvU8 kXor2EFirstKind = 0xF2;
constexpr AvU32 kXor2EPlaces[2][2] = {{117, 114}, {221, 218}};  // head, sector
constexpr AvU8 kXor2EKey = 0x2E;
// Slot 118.
constexpr AvU32 kInvertedFrom = 20;
constexpr AvU32 kInvertedWords = 32;
constexpr AvU32 kInvertedKeyAt = 8;
constexpr AvU32 kInvertedPlace[3] = {52, 49, 48};
// Slot 129.
constexpr AvU32 kRotatingSectorAt = 27;
constexpr AvU32 kRotatingKeyAt = 70;
constexpr AvU32 kRotatingBytes = 41;
// Slot 182.
constexpr AvU32 kSeventySevenPlace[3] = {43, 40, 39};
constexpr AvU32 kSeventySeven = 77;

bool Start(AvBuffer* ctx) {
    if (!IsBootObject(ctx)) return false;
    ctx->obj.routineOutcome = kOutcomeFailed;
    return true;
}

// The start of a routine for the first sector of a disk only.
bool StartFirstSector(AvBuffer* ctx) {
    if (!IsFirstSectorObject(ctx)) return false;
    ctx->obj.routineOutcome = kOutcomeFailed;
    return true;
}

AvU8* Sector(AvBuffer* ctx) { return SectorData(ctx); }

// Reads the saved sector whose place bytes sit at the three offsets of the
// infected sector (a sector byte adjusted by `sectorAdd`) into the work buffer.
bool ReadSaved(AvBuffer* ctx, const AvU32 (&at)[3], int sectorAdd = 0) {
    const AvU8* s = Sector(ctx);
    return ReadPlace(ctx, s[at[0]], s[at[1]], AvU8(s[at[2]] + sectorAdd), Sector(ctx));
}

AvU16 WriteSector(AvBuffer* ctx, const AvU8* data) { return WriteBack(ctx, data) ? kAccept : kReject; }

}  // namespace

AvU16 RestoreFromSector6(AvBuffer* ctx) {
    if (!StartFirstSector(ctx)) return kReject;
    AvU8* scratch = ctx->repairScratch;
    if (!ReadPlace(ctx, 0, 0, kSector6, scratch)) return kReject;
    return WritePlace(ctx, 0, 0, 1, scratch) ? kAccept : kReject;
}

AvU16 RestoreIndexXor(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8* s = Sector(ctx);
    const AvU8 key = s[kIndexXorKeyAt];
    if (!ReadPlace(ctx, AvU8(s[kIndexXorPlace[0]] ^ key), AvU8(s[kIndexXorPlace[1]] ^ key),
                   AvU8(s[kIndexXorPlace[2]] ^ key), s))
        return kReject;
    for (AvU32 i = 0; i < kSector; ++i) s[i] ^= AvU8(i);
    return WriteSector(ctx, s);
}

AvU16 RestoreDisketteParts(AvBuffer* ctx) {
    const bool hard = IsHardDisk(ctx);
    // On a hard disk the copy is the MBR's, partition table and all.
    if (!(hard ? StartFirstSector(ctx) : Start(ctx))) return kReject;
    AvU8* s = Sector(ctx);
    AvU8 head = 0, sector = kHardDiskCopySector;
    if (!hard) {
        const AvU16 total = SectorWord(ctx, kBpbTotalSectors);
        sector = 0;
        for (const DisketteCopy& c : kDisketteCopies)
            if (c.totalSectors == total) sector = c.sector;
        if (sector == 0) return kReject;
        head = kDisketteCopyHead;
    }
    AvU8 kept[kKeptBytes];
    std::memcpy(kept, s + kKeptAt, kKeptBytes);
    if (!ReadPlace(ctx, head, 0, sector, s)) return kReject;
    AvU8* scratch = ctx->repairScratch;
    std::memcpy(scratch, s, kCopyHeadBytes);
    AvU8 table[kPartitionTableBytes];
    std::memcpy(table, s + kPartitionTableAt, kPartitionTableBytes);
    if (!ReadLocation(ctx, s)) return kReject;
    if (std::memcmp(kept, kIdentityMark, sizeof kIdentityMark) != 0 ||
        std::memcmp(s + kKeptAt, kIdentityMark, sizeof kIdentityMark) != 0)
        return kReject;
    std::memcpy(s, scratch, 2);
    std::memcpy(s + kCodeAt, scratch + kCodeAt, kCodeBytes);
    if (hard) std::memcpy(s + kPartitionTableAt, table, kPartitionTableBytes);
    return WriteSector(ctx, s);
}

AvU16 DisableBeforeHit(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    int64_t hit = 0;
    if (!HitDataOffset(ctx, &hit) || hit < 1 || hit > int64_t(kSector)) return kReject;
    AvU8* s = Sector(ctx);
    s[hit - 1] = 0;
    return WriteSector(ctx, s);
}

AvU16 RestoreFortyBytes(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8* s = Sector(ctx);
    AvU8* scratch = ctx->repairScratch;
    if (!ReadSaved(ctx, kFortyPlace)) return kReject;
    std::memcpy(scratch, s + kFortyFrom, kFortyBytes);
    if (!ReadLocation(ctx, s)) return kReject;
    std::memcpy(s, scratch, 2);
    std::memcpy(s + kFortyTo, scratch + 2, kFortyBytes - 2);
    return WriteSector(ctx, s);
}

AvU16 RestoreLinearMinus128(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8* s = Sector(ctx);
    SectorPlace place;
    const AvU32 linear = AvU32(SectorWord(ctx, kLinearWordAt)) + 1;
    if (!LinearToChs(linear, SectorWord(ctx, kBpbSectorsPerTrack), SectorWord(ctx, kBpbHeads), &place)) return kReject;
    NextStep(ctx);
    if (ReadSectorAt(ctx, ctx->boot.physicalDrive, place, s) >= kSectorFailed) return kReject;
    for (AvU32 i = 0; i < kSector; ++i) s[i] = AvU8(s[i] - kMinus128);
    return WriteSector(ctx, s);
}

AvU16 RestoreSwappedNibbles(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8* s = Sector(ctx);
    AvU8* scratch = ctx->repairScratch;
    if (!ReadSaved(ctx, kNibblePlace, kNibbleSectorAdd)) return kReject;
    std::memcpy(scratch, s + kNibbleFrom, kNibbleTaken);
    if (!ReadLocation(ctx, s)) return kReject;
    for (AvU32 i = 0; i < kNibbleBytes; ++i) s[i] = AvU8((scratch[i] << 4) | (scratch[i] >> 4));
    return WriteSector(ctx, s);
}

AvU16 RestoreIntoCopy(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    int64_t hit = 0;
    if (!HitDataOffset(ctx, &hit) || hit < 1 || hit - 1 + int64_t(kCopyPieceBytes) > int64_t(kSector))
        return kReject;
    AvU8 place[3];
    for (int i = 0; i < 3; ++i)
        if (!HitByte(ctx, kCopyPlaceAt[i], &place[i])) return kReject;
    AvU8* s = Sector(ctx);
    AvU8* copy = ctx->repairScratch;
    std::memcpy(copy, s, kSector);
    if (!ReadPlace(ctx, place[0], place[1], place[2], s)) return kReject;
    std::memcpy(copy + hit - 1, s + kCopyPieceFrom, kCopyPieceBytes);
    return WriteSector(ctx, copy);
}

namespace {

AvU16 RestoreKeyedNext(AvBuffer* ctx, const KeyedNext& k) {
    if (!Start(ctx)) return kReject;
    AvU8* s = Sector(ctx);
    AvU8* scratch = ctx->repairScratch;
    const AvU8 head = s[k.place[0]], cylinder = s[k.place[1]], sector = s[k.place[2]];
    if (!ReadPlace(ctx, head, cylinder, sector, s)) return kReject;
    const AvU16 key = SectorWord(ctx, k.keyAt);
    const AvU16 swapped = AvU16((key << 8) | (key >> 8));
    if (!ReadPlace(ctx, head, cylinder, AvU8(sector + k.next), s)) return kReject;
    for (AvU32 i = 0; i < k.bytes; i += 2) WriteU16LE(scratch + i, AvU16(ReadU16LE(s + k.from + i) ^ swapped));
    if (!ReadLocation(ctx, s)) return kReject;
    std::memcpy(s, scratch, 2);
    std::memcpy(s + kKeyedCodeAt, scratch + 2, k.bytes - 2);
    return WriteSector(ctx, s);
}

}  // namespace

AvU16 RestoreKeyedNext1(AvBuffer* ctx) { return RestoreKeyedNext(ctx, kKeyedNext1); }
AvU16 RestoreKeyedNext2(AvBuffer* ctx) { return RestoreKeyedNext(ctx, kKeyedNext2); }

AvU16 RestoreChainedXor(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8 place[3];
    for (int i = 0; i < 3; ++i)
        if (!HitByte(ctx, kChainPlaceAt[i], &place[i])) return kReject;
    AvU8* s = Sector(ctx);
    AvU8* scratch = ctx->repairScratch;
    if (!ReadPlace(ctx, place[0], place[1], place[2], s)) return kReject;
    // Each byte was XORed with the encrypted byte before it: undo from the end.
    for (AvU32 i = kChainFrom + kChainBytes - 1; i >= kChainFrom; --i) s[i] ^= s[i - 1];
    std::memcpy(scratch, s + kChainTakeFrom, kChainTake);
    const AvU32 target = s[kChainTargetAt];
    if (target + kChainTake > kSector) return kReject;
    if (!ReadLocation(ctx, s)) return kReject;
    std::memcpy(s + target, scratch, kChainTake);
    return WriteSector(ctx, s);
}

AvU16 RestoreXor2E(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8* s = Sector(ctx);
    const auto& at = kXor2EPlaces[s[kXor2EKindAt] == kXor2EFirstKind ? 0 : 1];
    if (!ReadPlace(ctx, s[at[0]], 0, s[at[1]], s)) return kReject;
    for (AvU32 i = 0; i < kSector; ++i) s[i] ^= kXor2EKey;
    return WriteSector(ctx, s);
}

AvU16 RestoreFromPartitionEnds(AvBuffer* ctx) {
    if (!StartFirstSector(ctx)) return kReject;
    AvU8* s = Sector(ctx);
    AvU8 table[kPartitionTableBytes];
    std::memcpy(table, s + kPartitionTableAt, sizeof table);
    for (AvU32 e = 0; e < 4; ++e) {
        const AvU8* entry = table + 16 * e;
        const AvU8 endHead = entry[5], endSector = entry[6], endCylinder = entry[7];
        if (endSector == 0) continue;
        if (!ReadPlace(ctx, AvU8(endHead - 1), AvU8(endCylinder + 1), endSector, s)) return kReject;
        // The first that can stand as the MBR (a signed boot sector there
        // is a partition's, not the saved MBR).
        if (HasObjectShape(ctx, s)) return WriteSector(ctx, s);
    }
    return kReject;
}

AvU16 RestoreInverted(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8* s = Sector(ctx);
    AvU16 key = SectorWord(ctx, kInvertedKeyAt);
    for (AvU32 i = 0; i < kInvertedWords; ++i) {
        AvU8* w = s + kInvertedFrom + 2 * i;
        WriteU16LE(w, Ror16(ReadU16LE(w), key & 15));
        key = Rol16(key, 1);
    }
    if (!ReadSaved(ctx, kInvertedPlace, -1)) return kReject;
    for (AvU32 i = 0; i < kSector; i += 2) WriteU16LE(s + i, AvU16(~ReadU16LE(s + i)));
    return WriteSector(ctx, s);
}

AvU16 AskCleanImage(AvBuffer* ctx) {
    ctx->obj.routineOutcome = kOutcomeCleanImage;
    return kReject;
}

AvU16 RestoreRotatingKey(AvBuffer* ctx) {
    if (!StartFirstSector(ctx)) return kReject;
    AvU8* s = Sector(ctx);
    AvU8* scratch = ctx->repairScratch;
    if (!ReadPlace(ctx, 0, 0, s[kRotatingSectorAt], s)) return kReject;
    AvU8 key = s[kRotatingKeyAt];
    for (AvU32 i = 0; i < kRotatingBytes; ++i) {
        scratch[i] = AvU8(s[kRotatingKeyAt + 1 + i] ^ key);
        key = Rol8(key, 1);
    }
    if (!ReadPlace(ctx, 0, 0, 1, s)) return kReject;
    std::memcpy(s, scratch, kRotatingBytes);
    return WriteSector(ctx, s);
}

AvU16 RestoreSeventySeven(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8* s = Sector(ctx);
    AvU8* scratch = ctx->repairScratch;
    if (!ReadSaved(ctx, kSeventySevenPlace)) return kReject;
    std::memcpy(scratch, s, kSeventySeven);
    if (!ReadLocation(ctx, s)) return kReject;
    std::memcpy(s, scratch, kSeventySeven);
    return WriteSector(ctx, s);
}

}  // namespace av::rt
