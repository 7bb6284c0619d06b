// Sector transfers of the boot scan, the boot rewrite and the snapshots at
// places in the BIOS packing, and the conversions between packed places,
// plain numbers and linear sector numbers.
#pragma once

#include "context.h"

namespace av {

constexpr AvU32 kSectorSize = 512;
// Offset of the boot signature word 0xAA55 in a boot sector or MBR.
constexpr AvU32 kBootSignatureOffset = 0x1FE;
constexpr AvU16 kBootSignature = 0xAA55;
// A transfer status at or above this value is a failure.
constexpr AvU16 kSectorFailed = 0x100;
// Drives of more heads than this keep the whole head in a place's head byte.
constexpr AvU16 kNarrowHeadsMax = 64;

// The plain numbers of a packed place; false when a field holds more than a
// byte or the sector number is 0 (no such sector). With `wideHeads` (a drive
// of more than 64 heads) the head byte is the whole head; otherwise its bits
// 6-7 are cylinder bits 10-11. A place by linear number does not unpack.
bool UnpackPlace(SectorPlace place, bool wideHeads, SectorChs* out);
// The packed place of plain numbers; false when they do not fit the packing
// (sector 0 or above 63; head above 63 and cylinder above 4,095, or with
// `wideHeads` head above 255 and cylinder above 1,023).
bool PackPlace(SectorChs chs, bool wideHeads, SectorPlace* out);

inline bool IsFirstSector(SectorPlace p) { return !p.byLinear && p.head == 0 && p.cylinder == 0 && p.sector == 1; }
inline bool SamePlace(SectorPlace a, SectorPlace b) {
    if (a.byLinear || b.byLinear) return a.byLinear == b.byLinear && a.linear == b.linear;
    return a.head == b.head && a.cylinder == b.cylinder && a.sector == b.sector;
}

// The packed place of linear sector v on a disk of `sectorsPerTrack` and
// `heads` (LinearToChs): sector = v mod s + 1, head = (v / s) mod h, cylinder
// = v / s / h, cylinder bits 8-9 into the sector byte; on a disk of at most
// 64 heads cylinder bits 10-11 go into the head byte, on one of more heads
// (up to 255) the head byte is the whole head. False when s or h is 0, s is
// above 63, h above 255, or the cylinder does not fit the packing.
bool LinearToChs(AvU32 v, AvU16 sectorsPerTrack, AvU16 heads, SectorPlace* out);

// Where the partition of a 16-byte partition table entry starts: its packed
// start (bytes 1-3), or, when that names the saturated cylinder 1023 (the
// placeholder of a partition beyond what the packing can say), its linear
// start sector (offset 8).
SectorPlace PartitionStart(const AvU8* entry);

// The plain numbers of a place on a physical drive: the packing is read as
// the drive's geometry asks (head bits 6-7 belong to the head on a drive of
// more than 64 heads); a place by linear number goes through the geometry.
// False when the place names no sector the driver can address.
bool PlaceOnDrive(AvBuffer* ctx, AvU8 drive, SectorPlace place, SectorChs* out);

// Whether a place can name a sector of a physical drive: it unpacks (sector
// not 0; by linear number, not sector 0) and its head, sector and cylinder
// lie within the driver's geometry. Where the driver gives no geometry, or
// saturates its cylinder count, the end of the disk is not known: only the
// packing is judged there.
bool PlaceExists(AvBuffer* ctx, AvU8 drive, SectorPlace place);

// The linear sector number of a place on a physical drive, by the drive's
// geometry; false when the geometry is unknown or the place names no sector.
bool LinearOfPlace(AvBuffer* ctx, AvU8 drive, SectorPlace place, AvU32* out);
// The place of linear sector v on a physical drive: packed by the drive's
// geometry where the packing can say it, else by its linear number. False
// when the geometry is unknown.
bool PlaceOfLinear(AvBuffer* ctx, AvU8 drive, AvU32 v, SectorPlace* out);

// Reads / writes one 512-byte sector of a physical drive (0, 1, 0x80,
// 0x81) at a place through the low-level driver. The status (0, or 256 for
// a failure, also for a place that does not resolve) is returned and kept
// as DeviceStatus.
AvU16 ReadSectorAt(AvBuffer* ctx, AvU8 drive, SectorPlace place, AvU8* out);
AvU16 WriteSectorAt(AvBuffer* ctx, AvU8 drive, SectorPlace place, const AvU8* data);

// True when a sector ends in the boot signature.
bool HasBootSignature(const AvU8* sector);

}  // namespace av
