#include "sectorio.h"

#include "bytes.h"
#include "lowdrv.h"

namespace av {

namespace {

constexpr AvU16 kByteMax = 0xFF;
constexpr AvU16 kSectorBits = 0x3F;
constexpr AvU16 kHighBits = 0xC0;
constexpr AvU16 kMaxPackedHead = 63;
constexpr AvU16 kMaxPackedCylinder = 4095;
constexpr AvU16 kMaxPackedSector = 63;
constexpr AvU16 kTransferFailed = 256;

}  // namespace

bool UnpackPlace(SectorPlace place, SectorChs* out) {
    if (place.head > kByteMax || place.cylinder > kByteMax || place.sector > kByteMax) return false;
    SectorChs c;
    c.sector = place.sector & kSectorBits;
    c.head = place.head & kSectorBits;
    c.cylinder = AvU16(place.cylinder | ((place.sector & kHighBits) << 2) | ((place.head & kHighBits) << 4));
    if (c.sector == 0) return false;
    *out = c;
    return true;
}

bool PackPlace(SectorChs chs, SectorPlace* out) {
    if (chs.head > kMaxPackedHead || chs.cylinder > kMaxPackedCylinder || chs.sector == 0 ||
        chs.sector > kMaxPackedSector)
        return false;
    out->head = AvU16(chs.head | ((chs.cylinder >> 10) << 6));
    out->cylinder = AvU16(chs.cylinder & kByteMax);
    out->sector = AvU16(chs.sector | (((chs.cylinder >> 8) & 3) << 6));
    return true;
}

bool LinearToChs(AvU32 v, AvU16 sectorsPerTrack, AvU16 heads, SectorPlace* out) {
    if (sectorsPerTrack == 0 || heads == 0 || sectorsPerTrack > kMaxPackedSector || heads > kMaxPackedHead + 1)
        return false;
    SectorChs c;
    c.sector = AvU16(v % sectorsPerTrack + 1);
    const AvU32 track = v / sectorsPerTrack;
    c.head = AvU16(track % heads);
    const AvU32 cylinder = track / heads;
    if (cylinder > kMaxPackedCylinder) return false;
    c.cylinder = AvU16(cylinder);
    return PackPlace(c, out);
}

AvU16 ReadSectorAt(AvBuffer* ctx, AvU8 drive, SectorPlace place, AvU8* out) {
    SectorChs c;
    AvU16 status = kTransferFailed;
    if (out && UnpackPlace(place, &c)) status = AvU16(DrvReadSector(ctx, drive, c.head, c.cylinder, c.sector, out));
    ctx->fullError.deviceStatus = status;
    return status;
}

AvU16 WriteSectorAt(AvBuffer* ctx, AvU8 drive, SectorPlace place, const AvU8* data) {
    SectorChs c;
    AvU16 status = kTransferFailed;
    if (data && UnpackPlace(place, &c)) status = AvU16(DrvWriteSector(ctx, drive, c.head, c.cylinder, c.sector, data));
    ctx->fullError.deviceStatus = status;
    return status;
}

bool HasBootSignature(const AvU8* sector) { return ReadU16LE(sector + kBootSignatureOffset) == kBootSignature; }

}  // namespace av
