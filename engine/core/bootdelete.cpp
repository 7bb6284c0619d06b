// The clean rewrite of a boot sector or master boot record.
#include <cctype>

#include "bootimages.h"
#include "bootscan.h"
#include "bytes.h"
#include "later_seams.h"
#include "port.h"
#include "sectorio.h"

namespace av {

namespace {

constexpr AvU8 kFirstHardDisk = 0x80;

bool HasTypedEntry(const AvU8* sector) {
    for (int i = 0; i < kPartitionEntries; ++i)
        if (sector[kPartitionTableOffset + i * kPartitionEntrySize + 4] != 0) return true;
    return false;
}

// The master-boot code goes only over a sector whose table can be one: a
// disk formatted without a partition table has its volume's boot sector
// there, which the image would destroy (61, forced or not). On the first
// hard disk a table without a single active entry is refused as such (62).
AvU16 RewriteMbr(AvBuffer* ctx, AvU8 drive, SectorPlace place, bool force) {
    AvU8* sector = ctx->repairScratch;
    if (ReadSectorAt(ctx, drive, place, sector) >= kSectorFailed) return AV_ERR_NO_DESCRIPTION;
    if (!force && !HasBootSignature(sector)) return AV_ERR_NO_BOOT_SIGNATURE;
    // A volume's boot sector has code where a table would be: its bytes
    // are no entries to judge (they may look typed and active).
    if (!HasPlausibleTable(sector) && HasVolumeBpb(sector)) return AV_ERR_NO_BOOT_SIGNATURE;
    const bool singleActive = ActivePartitionCount(sector) == 1;
    if (drive == kFirstHardDisk && !singleActive && HasTypedEntry(sector)) return AV_ERR_ACTIVE_PARTITION;
    if (!HasPlausibleTable(sector)) return AV_ERR_NO_BOOT_SIGNATURE;
    if (drive == kFirstHardDisk && !singleActive) return AV_ERR_ACTIVE_PARTITION;
    WriteMbrImage(sector);
    if (WriteSectorAt(ctx, drive, place, sector) >= kSectorFailed) return AV_ERR_SECTOR_WRITE;
    return AV_OK;
}

AvU16 RewriteBootSector(AvBuffer* ctx, AvU8 drive, AvU32 driveIndex, SectorPlace place) {
    AvU8* sector = ctx->repairScratch;
    if (ReadSectorAt(ctx, drive, place, sector) >= kSectorFailed) return AV_ERR_NO_DESCRIPTION;
    // The image is chosen by the sector being rewritten.
    const int id = IdentifyBootSystem(sector, driveIndex, place);
    if (!WriteBootImage(sector, id)) return AV_ERR_NO_BOOT_SIGNATURE;
    if (WriteSectorAt(ctx, drive, place, sector) >= kSectorFailed) return AV_ERR_SECTOR_WRITE;
    return AV_OK;
}

// The physical drive a letter above 'B' addresses: the drive of the last
// boot scan when that was a hard disk or this letter, else the first hard
// disk for a fixed drive. The drive of the last boot scan is the disk of
// the object it acted on when there is one (the rescans after a repair may
// have read the other disk last). A letter of another type that the last
// boot scan did not name has no disk to address.
bool HardDiskOf(AvBuffer* ctx, char letter, AvU32 driveIndex, AvU8* drive) {
    const BootState& b = ctx->boot;
    const AvU8 last = b.savedInThisScan ? b.savedDrive : b.physicalDrive;
    if (b.scanned && ((last & kFirstHardDisk) || b.scannedIndex == driveIndex)) {
        *drive = last;
        return true;
    }
    if (PortDriveType(ctx, letter, AV_NO_FILE) != AV_DRIVE_FIXED) return false;
    *drive = kFirstHardDisk;
    return true;
}

}  // namespace

AvU16 RewriteClean(AvBuffer* ctx, AvU8 drive, AvU32 driveIndex, SectorPlace place, AvU16 force) {
    if (driveIndex > 1 && IsFirstSector(place)) return RewriteMbr(ctx, drive, place, force != 0);
    return RewriteBootSector(ctx, drive, driveIndex, place);
}

AvU16 DeleteBoot(AvBuffer* ctx, char letter, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 force) {
    const int up = std::toupper(static_cast<unsigned char>(letter));
    if (!ctx || up < 'A' || up > 'Z') return AV_ERR_BAD_ARGUMENT;
    const AvU32 driveIndex = AvU32(up - 'A');
    AvU8 drive = AvU8(driveIndex);
    SectorPlace place{head, cylinder, sector};
    SectorChs unused;
    if (!UnpackPlace(place, true, &unused) || (up > 'B' && !HardDiskOf(ctx, char(up), driveIndex, &drive))) {
        ctx->fullError.deviceStatus = 256;
        return AV_ERR_NO_DESCRIPTION;
    }
    // The location a boot scan reported for a partition beyond cylinder
    // 1023 is its entry's placeholder: it stands for the partition's
    // linear start.
    const SectorPlace& saved = ctx->boot.saved;
    if (saved.byLinear && saved.head == head && saved.cylinder == cylinder && saved.sector == sector) place = saved;
    return RewriteClean(ctx, drive, driveIndex, place, force);
}

int RewriteBootObjectClean(AvBuffer* ctx) {
    const BootState& b = ctx->boot;
    return RewriteClean(ctx, b.physicalDrive, ctx->obj.driveIndex, b.location) == AV_OK ? 0 : 1;
}

}  // namespace av
