/*
 * Converts a sector's place between packed bytes, a linear number and the plain head, cylinder and
 * sector the driver calls take, and transfers single sectors on top of that. UnpackPlace and
 * PackPlace are pure bit work, while the functions given a drive ask DrvGeometry, because the head
 * count decides how the head byte is read. A transfer resolves its place through PlaceOnDrive,
 * then calls the driver and leaves the status in ctx->fullError.deviceStatus.
 */
#include "sectorio.h"

#include "bytes.h"
#include "lowdrv.h"

namespace av {

namespace {

constexpr AvU16 kByteMax = 0xFF;
constexpr AvU16 kSectorBits = 0x3F;
constexpr AvU16 kHighBits = 0xC0;
constexpr AvU16 kMaxNarrowHead = 63;
constexpr AvU16 kMaxNarrowCylinder = 4095;
constexpr AvU16 kMaxWideHead = 255;
constexpr AvU16 kMaxWideCylinder = 1023;
constexpr AvU16 kMaxPackedSector = 63;
constexpr AvU16 kTransferFailed = 256;
// A partition entry: its packed start at 1-3, its linear start at 8.
constexpr AvU32 kEntryLinearStart = 8;
constexpr AvU16 kSaturatedCylinder = 1023;
// The driver's request blocks carry 16-bit cylinders.
constexpr AvU32 kMaxDriverCylinder = 0xFFFF;

}  // namespace

// Example with narrow heads: head 0x41, cylinder 0x23 and sector 0x85 give sector 5, head 1 and
// cylinder 0x23 + 0x200 + 0x400 = 1571. On failure *out keeps its old value.
bool UnpackPlace(SectorPlace place, bool wideHeads, SectorChs* out) {
    if (place.byLinear) return false;
    if (place.head > kByteMax || place.cylinder > kByteMax || place.sector > kByteMax) return false;
    SectorChs c;
    c.sector = place.sector & kSectorBits;
    c.cylinder = AvU16(place.cylinder | ((place.sector & kHighBits) << 2));
    if (wideHeads) {
        c.head = place.head;
    } else {
        c.head = place.head & kSectorBits;
        c.cylinder = AvU16(c.cylinder | ((place.head & kHighBits) << 4));
    }
    if (c.sector == 0) return false;
    *out = c;
    return true;
}

bool PackPlace(SectorChs chs, bool wideHeads, SectorPlace* out) {
    const AvU16 maxHead = wideHeads ? kMaxWideHead : kMaxNarrowHead;
    const AvU16 maxCylinder = wideHeads ? kMaxWideCylinder : kMaxNarrowCylinder;
    if (chs.head > maxHead || chs.cylinder > maxCylinder || chs.sector == 0 || chs.sector > kMaxPackedSector)
        return false;
    *out = SectorPlace{};
    // Cylinder 1571 with head 1 gives the head byte 0x41 on a narrow drive.
    out->head = wideHeads ? chs.head : AvU16(chs.head | ((chs.cylinder >> 10) << 6));
    out->cylinder = AvU16(chs.cylinder & kByteMax);
    // The mask drops cylinder bits 10-11, which the head byte already holds and which would not
    // fit in this byte.
    out->sector = AvU16(chs.sector | (((chs.cylinder >> 8) & 3) << 6));
    return true;
}

bool LinearToChs(AvU32 v, AvU16 sectorsPerTrack, AvU16 heads, SectorPlace* out) {
    if (sectorsPerTrack == 0 || heads == 0 || sectorsPerTrack > kMaxPackedSector || heads > kMaxWideHead)
        return false;
    SectorChs c;
    c.sector = AvU16(v % sectorsPerTrack + 1);
    const AvU32 track = v / sectorsPerTrack;
    c.head = AvU16(track % heads);
    const AvU32 cylinder = track / heads;
    // Tested before the cast to 16 bits, which would turn cylinder 65536 into 0. PackPlace then
    // applies the lower limit of 1023 for wide heads.
    if (cylinder > kMaxNarrowCylinder) return false;
    c.cylinder = AvU16(cylinder);
    return PackPlace(c, heads > kNarrowHeadsMax, out);
}

SectorPlace PartitionStart(const AvU8* entry) {
    SectorPlace p{entry[1], entry[3], entry[2]};
    const AvU16 cylinder = AvU16(entry[3] | ((entry[2] & kHighBits) << 2));
    // The head byte plays no part in this test: 0xFF in both bytes 2 and 3 gives 0xFF + 0x300 =
    // 1023, whatever the head.
    if (cylinder == kSaturatedCylinder) {
        p.byLinear = true;
        p.linear = ReadU32LE(entry + kEntryLinearStart);
    }
    return p;
}

bool PlaceOnDrive(AvBuffer* ctx, AvU8 drive, SectorPlace place, SectorChs* out) {
    AvU16 highestHead = 0, highestCylinder = 0, perTrack = 0;
    const bool geometry = DrvGeometry(ctx, drive, &highestHead, &highestCylinder, &perTrack) == 0;
    // Widened before the addition, so a highest head of 65535 cannot wrap to 0 and become a zero
    // divisor below. Without a geometry heads is 0, and packed places are read the narrow way.
    const AvU32 heads = geometry ? AvU32(highestHead) + 1 : 0;
    // The unpacked numbers are not compared with the drive's limits here; PlaceExists does that.
    if (!place.byLinear) return UnpackPlace(place, heads > kNarrowHeadsMax, out);
    // Sector 0 is the MBR: a partition never starts there.
    if (!geometry || perTrack == 0 || place.linear == 0) return false;
    const AvU32 track = place.linear / perTrack;
    const AvU32 cylinder = track / heads;
    if (cylinder > kMaxDriverCylinder) return false;
    out->sector = AvU16(place.linear % perTrack + 1);
    out->head = AvU16(track % heads);
    out->cylinder = AvU16(cylinder);
    return true;
}

bool PlaceExists(AvBuffer* ctx, AvU8 drive, SectorPlace place) {
    AvU16 highestHead = 0, highestCylinder = 0, perTrack = 0;
    const bool geometry =
        DrvGeometry(ctx, drive, &highestHead, &highestCylinder, &perTrack) == 0 && perTrack != 0;
    // A driver that saturates its cylinder count cannot tell where its disk ends.
    const bool knownEnd = geometry && highestCylinder < kMaxDriverCylinder;
    const AvU32 heads = AvU32(highestHead) + 1;
    if (place.byLinear) {
        if (place.linear == 0) return false;
        // knownEnd implies a geometry with a nonzero track length, so the short circuit also
        // guards the division.
        return !knownEnd || place.linear / perTrack / heads <= highestCylinder;
    }
    SectorChs c;
    if (!UnpackPlace(place, geometry && heads > kNarrowHeadsMax, &c)) return false;
    if (!geometry) return true;
    return c.sector <= perTrack && c.head <= highestHead && (!knownEnd || c.cylinder <= highestCylinder);
}

bool LinearOfPlace(AvBuffer* ctx, AvU8 drive, SectorPlace place, AvU32* out) {
    // A linear place passes through unchanged, without a driver call or a range check.
    if (place.byLinear) {
        *out = place.linear;
        return true;
    }
    AvU16 highestHead = 0, highestCylinder = 0, perTrack = 0;
    SectorChs c;
    // This inverts LinearToChs: with 255 heads and 63 sectors per track, cylinder 62, head 63,
    // sector 2 give (62 * 255 + 63) * 63 + 2 - 1 = 1000000.
    if (DrvGeometry(ctx, drive, &highestHead, &highestCylinder, &perTrack) != 0 || perTrack == 0 ||
        !PlaceOnDrive(ctx, drive, place, &c))
        return false;
    *out = (AvU32(c.cylinder) * (AvU32(highestHead) + 1) + c.head) * perTrack + c.sector - 1;
    return true;
}

bool PlaceOfLinear(AvBuffer* ctx, AvU8 drive, AvU32 v, SectorPlace* out) {
    AvU16 highestHead = 0, highestCylinder = 0, perTrack = 0;
    if (DrvGeometry(ctx, drive, &highestHead, &highestCylinder, &perTrack) != 0 || perTrack == 0) return false;
    // With 255 heads and 63 sectors per track, cylinder 1024 starts at sector 16450560, so from
    // there on the number itself is kept.
    if (LinearToChs(v, perTrack, AvU16(highestHead + 1), out)) return true;
    *out = SectorPlace{};
    out->byLinear = true;
    out->linear = v;
    return true;
}

AvU16 ReadSectorAt(AvBuffer* ctx, AvU8 drive, SectorPlace place, AvU8* out) {
    SectorChs c;
    // Starts as a failure, so a null buffer or an unresolved place reports 256 without reaching
    // the driver.
    AvU16 status = kTransferFailed;
    if (out && PlaceOnDrive(ctx, drive, place, &c))
        status = AvU16(DrvReadSector(ctx, drive, c.head, c.cylinder, c.sector, out));
    ctx->fullError.deviceStatus = status;
    return status;
}

AvU16 WriteSectorAt(AvBuffer* ctx, AvU8 drive, SectorPlace place, const AvU8* data) {
    SectorChs c;
    AvU16 status = kTransferFailed;
    if (data && PlaceOnDrive(ctx, drive, place, &c))
        status = AvU16(DrvWriteSector(ctx, drive, c.head, c.cylinder, c.sector, data));
    ctx->fullError.deviceStatus = status;
    return status;
}

// The word is little-endian: 0x55 at byte 510, 0xAA at byte 511. The buffer must therefore hold
// the full 512 bytes.
bool HasBootSignature(const AvU8* sector) { return ReadU16LE(sector + kBootSignatureOffset) == kBootSignature; }

}  // namespace av
