// Boot repair routines that reach beyond the boot sector: the master boot
// record a virus keeps in a cluster (slot 198) and the hard-disk decryption
// of the viruses that encrypt whole cylinders (slots 141 and 178).
#include <cstring>
#include <memory>
#include <new>

#include "bootscan.h"
#include "bytes.h"
#include "lowdrv.h"
#include "notify.h"
#include "outcome.h"
#include "routines_internal.h"
#include "sectorio.h"

namespace av::rt {

namespace {

constexpr AvU8 kFirstHardDisk = 0x80;
constexpr AvU16 kStopAnswer = 0x8000;

// ---- Slot 198 ------------------------------------------------------------------
// The infected sector keeps, from offset 85: the cluster word, the sector
// within the cluster, and the offset of the virus's marker word.
constexpr AvU32 kClusterWordAt = 85;
constexpr AvU32 kClusterSectorAt = 87;
constexpr AvU32 kMarkerOffsetAt = 89;
constexpr AvU16 kClusterMarker = 0x5A56;  // our synthetic virus's marker ("VZ")
constexpr AvU16 kFirstDataCluster = 2;
constexpr AvU32 kRootEntryBytes = 32;
constexpr AvU32 kPartitionTableAt = 446;
constexpr AvU8 kActive = 0x80;

// ---- Slots 141 and 178 -----------------------------------------------------------
struct DiskKeyLayout {
    AvU32 firstCylinderAt;  // in the MBR
    AvU32 keyAt;            // in body sector + 3
    AvU32 driveHeadAt;      // in the MBR: DX of the virus's body
    AvU32 sectorCylinderAt; // in the MBR: CX of the virus's body
    AvU32 endCylinderAt;    // in body sector + 2
    bool wordKey;           // slot 178: one key word for every word
};
constexpr DiskKeyLayout kWordKeyLayout = {41, 465, 23, 28, 140, true};   // slot 178
constexpr DiskKeyLayout kRotatingLayout = {47, 481, 29, 34, 112, false}; // slot 141
// Slot 178 keeps its key elsewhere when the MBR byte 451 says so.
constexpr AvU32 kAltKeyTestAt = 451;
constexpr AvU8 kAltKeyTest = 0xF7;
constexpr AvU32 kAltKeyAt = 446;

bool ReadDisk(AvBuffer* ctx, AvU8 drive, SectorPlace place, AvU8* out) {
    NextStep(ctx);
    return ReadSectorAt(ctx, drive, place, out) < kSectorFailed;
}

// The body sector moved by `delta` within its track (the packed sector byte
// keeps its cylinder bits).
SectorPlace Moved(SectorPlace body, int delta) {
    const int sector = int(body.sector & 0x3F) + delta;
    if (sector < 1 || sector > 63) return SectorPlace{0, 0, 0};  // does not unpack: the read fails
    return SectorPlace{body.head, body.cylinder, AvU16((body.sector & 0xC0) | sector)};
}

void Decrypt(AvU8* sector, AvU16 key, bool wordKey) {
    if (wordKey) {
        for (AvU32 i = 0; i < kSector; i += 2) WriteU16LE(sector + i, AvU16(ReadU16LE(sector + i) ^ key));
        return;
    }
    for (AvU32 i = 0; i + 2 <= kSector; ++i) {
        WriteU16LE(sector + i, AvU16(ReadU16LE(sector + i) ^ key));
        key = Ror16(key, 1);
    }
}

// Writes back the encrypted sectors of a cylinder that the walk had
// already decrypted (`count` of them, in the walk's order), so that the
// disk is again what the virus's MBR says: decrypted below its cylinder,
// encrypted from it on.
void PutBackCylinder(AvBuffer* ctx, AvU8 drive, AvU16 cylinder, AvU16 highestHead, AvU16 perTrack,
                     const AvU8* kept, AvU32 count) {
    AvU32 i = 0;
    for (int head = highestHead; head >= 0 && i < count; --head)
        for (AvU16 s = 1; s <= perTrack && i < count; ++s, ++i) {
            NextStep(ctx);
            DrvWriteSector(ctx, drive, AvU16(head), cylinder, s, kept + size_t(i) * kSector);
        }
}

// The walk runs on the disk of the object. The virus's MBR tells where its
// key is, so it stays until the last cylinder is decrypted: after each
// cylinder its first-encrypted-cylinder word is moved on, and a later scan
// goes on from there without decrypting any sector twice (a cylinder whose
// walk failed half-way is put back as it was). A stop or a failed transfer
// leaves the object as it is then: a failed repair, no image over it.
AvU16 DecryptDisk(AvBuffer* ctx, const DiskKeyLayout& l) {
    if (!IsFirstSectorObject(ctx) || !IsHardDisk(ctx)) return kReject;
    ctx->obj.routineOutcome = kOutcomeFailed;
    const AvU8 drive = ctx->boot.physicalDrive;
    AvU8 mbr[kSector], sector[kSector], saved[kSector];
    if (!ReadDisk(ctx, drive, SectorPlace{0, 0, 1}, mbr)) return kReject;
    // Whatever follows, the disk may hold encrypted cylinders whose key only
    // this MBR can lead to.
    ctx->boot.leaveAsIs = true;
    const AvU16 firstCylinder = ReadU16LE(mbr + l.firstCylinderAt);
    const AvU16 dx = ReadU16LE(mbr + l.driveHeadAt), cx = ReadU16LE(mbr + l.sectorCylinderAt);
    const SectorPlace body{AvU16(dx >> 8), AvU16(cx >> 8), AvU16(cx & 0xFF)};
    AvU32 keyAt = l.keyAt;
    if (l.wordKey && mbr[kAltKeyTestAt] == kAltKeyTest) keyAt = kAltKeyAt;
    if (!ReadDisk(ctx, drive, Moved(body, 3), sector)) return kReject;
    const AvU16 key = ReadU16LE(sector + keyAt);
    if (!ReadDisk(ctx, drive, Moved(body, 2), sector)) return kReject;
    const AvU16 endCylinder = ReadU16LE(sector + l.endCylinderAt);
    // The geometry bounds the walk before anything is written.
    AvU16 highestHead = 0, highestCylinder = 0, perTrack = 0;
    if (DrvGeometry(ctx, drive, &highestHead, &highestCylinder, &perTrack) != 0 || perTrack == 0 ||
        perTrack > 63 || endCylinder > AvU32(highestCylinder) + 1 || firstCylinder > endCylinder)
        return kReject;
    if (!ReadDisk(ctx, drive, Moved(body, -1), saved) || !HasObjectShape(ctx, saved)) return kReject;
    KeepFoundTable(ctx, saved);
    const size_t cylinderBytes = size_t(highestHead + 1) * perTrack * kSector;
    std::unique_ptr<AvU8[]> kept(new (std::nothrow) AvU8[cylinderBytes]);
    if (!kept) return kReject;
    for (AvU32 cylinder = firstCylinder; cylinder < endCylinder; ++cylinder) {
        if (PollHost(ctx, cylinder) == kStopAnswer) {
            ctx->objectStatus |= kStatusStopped;
            return kReject;
        }
        AvU32 done = 0;
        bool ok = true;
        for (int head = highestHead; head >= 0 && ok; --head) {
            for (AvU16 s = 1; s <= perTrack && ok; ++s) {
                AvU8* original = kept.get() + size_t(done) * kSector;
                NextStep(ctx);
                ok = DrvReadSector(ctx, drive, AvU16(head), AvU16(cylinder), s, original) == 0;
                if (!ok) break;
                std::memcpy(sector, original, kSector);
                Decrypt(sector, key, l.wordKey);
                ok = DrvWriteSector(ctx, drive, AvU16(head), AvU16(cylinder), s, sector) == 0;
                if (ok) ++done;
            }
        }
        if (ok) {
            WriteU16LE(mbr + l.firstCylinderAt, AvU16(cylinder + 1));
            NextStep(ctx);
            ok = WriteSectorAt(ctx, drive, SectorPlace{0, 0, 1}, mbr) < kSectorFailed;
        }
        if (!ok) {
            PutBackCylinder(ctx, drive, AvU16(cylinder), highestHead, perTrack, kept.get(), done);
            return kReject;
        }
    }
    NextStep(ctx);
    if (WriteSectorAt(ctx, drive, SectorPlace{0, 0, 1}, saved) >= kSectorFailed) return kReject;
    ctx->boot.leaveAsIs = false;
    return kAccept;
}

}  // namespace

AvU16 DecryptDiskWordKey(AvBuffer* ctx) { return DecryptDisk(ctx, kRotatingLayout); }
AvU16 DecryptDiskPlainKey(AvBuffer* ctx) { return DecryptDisk(ctx, kWordKeyLayout); }

AvU16 RestoreMbrFromCluster(AvBuffer* ctx) {
    if (!IsFirstSectorObject(ctx)) return kReject;
    ctx->obj.routineOutcome = kOutcomeFailed;
    AvU8* s = SectorData(ctx);
    const AvU32 perCluster = s[kBpbSectorsPerCluster];
    const AvU32 bytesPerSector = SectorWord(ctx, 0x0B);
    const AvU16 cluster = SectorWord(ctx, kClusterWordAt);
    const AvU8 inCluster = s[kClusterSectorAt];
    const AvU16 markerAt = SectorWord(ctx, kMarkerOffsetAt);
    if (perCluster == 0 || bytesPerSector != kSector || cluster < kFirstDataCluster || inCluster >= perCluster ||
        markerAt + 2u > kSector || SectorWord(ctx, markerAt) != kClusterMarker)
        return kReject;
    const AvU32 rootSectors = (AvU32(SectorWord(ctx, kBpbRootEntries)) * kRootEntryBytes + kSector - 1) / kSector;
    const AvU32 firstData =
        AvU32(SectorWord(ctx, kBpbReserved)) + AvU32(s[kBpbFats]) * SectorWord(ctx, kBpbSectorsPerFat) + rootSectors;
    const uint64_t linear = uint64_t(ReadU32LE(s + kBpbHiddenSectors)) + firstData +
                            uint64_t(cluster - kFirstDataCluster) * perCluster + inCluster;
    SectorPlace place;
    if (linear > 0xFFFFFFFFu ||
        !LinearToChs(AvU32(linear), SectorWord(ctx, kBpbSectorsPerTrack), SectorWord(ctx, kBpbHeads), &place))
        return kReject;
    NextStep(ctx);
    if (ReadSectorAt(ctx, ctx->boot.physicalDrive, place, s) >= kSectorFailed || !EndsInBootSignature(s))
        return kReject;
    if (ctx->boot.physicalDrive == kFirstHardDisk) {
        int active = 0;
        for (AvU32 e = 0; e < 4; ++e) active += s[kPartitionTableAt + 16 * e] == kActive;
        if (active != 1) return kReject;
    }
    return WritePlace(ctx, 0, 0, 1, s) ? kAccept : kReject;
}

}  // namespace av::rt
