// Boot location routines: each computes where its virus hid the original
// sector (or a value the boot commands need) from the infected sector in
// the work buffer, leaves it at the start of the RepairScratch (the boot
// commands read it back through position base 8) and hands over to the
// commands: RoutineOutcome 0, result 0. When the sector's fields make the
// computation impossible (a zero divisor, an offset outside the sector) the
// routine leaves RoutineOutcome 4, and the clean image is written instead.
#include <initializer_list>

#include "bytes.h"
#include "routines_internal.h"

namespace av::rt {

namespace {

// Slot 22: the byte that indexes the sector, and the offset added to it.
constexpr AvU32 kIndexByteAt = 251;
constexpr AvU32 kIndexedBase = 114;
// Slot 31: the virus's cluster word and its start sector word.
constexpr AvU32 kClusterWordAt = 0x36;
constexpr AvU32 kStartWordAt = 0x1F;
constexpr AvU16 kFirstDataCluster = 2;
// Slots 44 and 184: the marker byte and its value.
constexpr AvU32 kMarkerAt = 0x34;
constexpr AvU8 kMarker = 'd';
// Slot 107: the bytes that hold the place for small, middle and large FATs.
constexpr AvU32 kFatSizeBytes[3] = {0x140, 0x147, 0x14A};
// Slot 121: the disk-type byte.
constexpr AvU32 kDiskTypeAt = 53;
// Slot 134: the partition words the virus keeps the place in.
constexpr AvU32 kPlaceWordAt = 0x1B0;
constexpr AvU32 kPlaceHeadAt = 0x1B3;
// Slot 181: the flag byte.
constexpr AvU32 kFlagByteAt = 0x41;

AvU8 Byte(AvBuffer* ctx, AvU32 offset) { return SectorData(ctx)[offset]; }
AvU16 Word(AvBuffer* ctx, AvU32 offset) { return SectorWord(ctx, offset); }

AvU16 SectorsPerFat(AvBuffer* ctx) { return Word(ctx, kBpbSectorsPerFat); }

// Starts a location routine: a boot object is required.
bool Start(AvBuffer* ctx) {
    if (!IsBootObject(ctx)) return false;
    ctx->obj.routineOutcome = kOutcomeFailed;
    return true;
}

// The value is in the scratch: the boot commands run.
AvU16 HandOver(AvBuffer* ctx) {
    ctx->obj.routineOutcome = kOutcomeCommands;
    return kReject;
}

AvU16 PutWord(AvBuffer* ctx, AvU16 value) {
    WriteU16LE(ctx->repairScratch, value);
    return HandOver(ctx);
}

AvU16 PutBytes(AvBuffer* ctx, std::initializer_list<AvU8> bytes) {
    AvU32 i = 0;
    for (AvU8 b : bytes) ctx->repairScratch[i++] = b;
    return HandOver(ctx);
}

// Slots 44 and 184: track and sector of the n-th sector of a track-based
// count: byte 0 the track, byte 1 the sector (1-based).
AvU16 PutTrackSector(AvBuffer* ctx, AvU16 n) {
    const AvU16 perTrack = Word(ctx, kBpbSectorsPerTrack);
    if (perTrack == 0) return kReject;
    return PutBytes(ctx, {AvU8(n / perTrack), AvU8(n % perTrack + 1)});
}

}  // namespace

AvU16 LocateByIndexedWord(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU8 index = Byte(ctx, kIndexByteAt);
    if (index == 0) return kReject;
    const AvU32 at = AvU32(Byte(ctx, index - 1u)) + kIndexedBase;
    if (at + 2 > kSector) return kReject;
    return PutWord(ctx, AvU16(Word(ctx, at) + 1));
}

AvU16 LocateByClusterWord(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU16 cluster = AvU16(Word(ctx, kClusterWordAt) - kFirstDataCluster);
    return PutWord(ctx, AvU16(cluster * Byte(ctx, kBpbSectorsPerCluster) + Word(ctx, kStartWordAt)));
}

AvU16 LocateByMedia(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU8 media = Byte(ctx, kBpbMedia);
    AvU16 v = 14;
    if (media == 0xF0) v = 15;
    else if (media == 0xF9 || media == 0xFD) v = 3;
    else if (Word(ctx, kBpbSectorsPerTrack) == 9) v = 5;
    return PutWord(ctx, v);
}

AvU16 LocateByRotatedRoot(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    if (Byte(ctx, kMarkerAt) != kMarker) return PutBytes(ctx, {0, 11});
    AvU16 n = Ror16(Word(ctx, kBpbRootEntries), 5);
    n = AvU16((n & 0xFF00) | AvU8(n + Byte(ctx, kBpbSectorsPerFat)));
    return PutTrackSector(ctx, Rol16(n, 1));
}

AvU16 LocateByRotatedRootWord(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU16 n = AvU16(Ror16(Word(ctx, kBpbRootEntries), 5) + SectorsPerFat(ctx));
    return PutTrackSector(ctx, Rol16(n, 1));
}

AvU16 LocateByFatSize(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU16 fat = SectorsPerFat(ctx);
    return PutWord(ctx, fat <= 3 ? 3 : fat <= 7 ? 5 : 14);
}

AvU16 LocateTwoWordsByFatSize(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU16 fat = SectorsPerFat(ctx);
    const AvU16 first = fat <= 3 ? 9 : 1;
    const AvU16 second = fat <= 3 ? 0 : fat <= 7 ? 5 : 14;
    WriteU16LE(ctx->repairScratch, first);
    WriteU16LE(ctx->repairScratch + 2, second);
    return HandOver(ctx);
}

AvU16 LocateByteByFatSize(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU16 fat = SectorsPerFat(ctx);
    const AvU32 at = fat < 3 ? kFatSizeBytes[0] : fat < 7 ? kFatSizeBytes[1] : kFatSizeBytes[2];
    return PutBytes(ctx, {Byte(ctx, at)});
}

AvU16 LocateAfterRoot(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU32 perTrack = Word(ctx, kBpbSectorsPerTrack), heads = Word(ctx, kBpbHeads);
    if (perTrack == 0 || heads == 0) return kReject;
    const AvU32 n = Word(ctx, kBpbRootEntries) / 16u + 2u * SectorsPerFat(ctx);
    return PutBytes(ctx, {AvU8(n % perTrack + 1), AvU8((n / perTrack) % heads), AvU8((n / perTrack / heads) % heads)});
}

AvU16 LocateByDiskType(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    struct Place {
        AvU8 cylinder, head, sector;
    };
    static constexpr Place kPlaces[5] = {{39, 1, 9}, {79, 1, 15}, {79, 1, 9}, {79, 1, 18}, {0, 0, 7}};
    const AvU8 type = Byte(ctx, kDiskTypeAt);
    const Place& p = kPlaces[type < 4 ? type : 4];
    return PutBytes(ctx, {p.head, p.cylinder, p.sector});
}

AvU16 LocateBeforeData(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU16 n = AvU16(2u * SectorsPerFat(ctx) + Word(ctx, kBpbRootEntries) / 16u + 1u -
                          Word(ctx, kBpbSectorsPerTrack));
    return PutBytes(ctx, {AvU8(n >> 8), AvU8(n)});
}

// The value goes to the scratch like every other location value: the
// loaded signature data is shared by the context's duplicates and is never
// written by a repair.
AvU16 LocateByTotalSectors(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU8 total = Byte(ctx, kBpbTotalSectors);
    const AvU8 v = total == 0x60 ? 14 : total == 0x40 ? 15 : total == 0xA0 ? 5 : 3;
    return PutBytes(ctx, {v});
}

AvU16 LocateFromPartitionWords(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU16 w = Word(ctx, kPlaceWordAt);
    // The word is the BIOS packing of cylinder and sector: the place keeps it
    // as it is. It is where the virus keeps the original, so the boot
    // commands read the original back from there and write it over the object.
    BootState& b = ctx->boot;
    b.readBack = SectorPlace{Byte(ctx, kPlaceHeadAt), AvU16(w >> 8), AvU16(w & 0xFF)};
    b.readBackChosen = true;
    return HandOver(ctx);
}

AvU16 LocateByFlagByte(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    return PutWord(ctx, Byte(ctx, kFlagByteAt) == 1 ? 15 : 18);
}

}  // namespace av::rt
