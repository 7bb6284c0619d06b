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

// The plain numbers of a packed place; false when a field holds more than a
// byte or the sector number is 0 (no such sector).
bool UnpackPlace(SectorPlace place, SectorChs* out);
// The packed place of plain numbers; false when they do not fit the packing
// (head above 63, cylinder above 4,095, sector 0 or above 63).
bool PackPlace(SectorChs chs, SectorPlace* out);

inline bool IsFirstSector(SectorPlace p) { return p.head == 0 && p.cylinder == 0 && p.sector == 1; }

// The packed place of linear sector v on a disk of `sectorsPerTrack` and
// `heads` (LinearToChs): sector = v mod s + 1, head = (v / s) mod h, cylinder
// = v / s / h, cylinder bits 8-9 into the sector byte and 10-11 into the head
// byte. False when s or h is 0, when s is above 63 or h above 64, or when
// the cylinder does not fit 12 bits.
bool LinearToChs(AvU32 v, AvU16 sectorsPerTrack, AvU16 heads, SectorPlace* out);

// Reads / writes one 512-byte sector of a physical drive (0, 1, 0x80,
// 0x81) at a packed place through the low-level driver. The status (0, or
// 256 for a failure, also for a place that does not unpack) is returned and
// kept as DeviceStatus.
AvU16 ReadSectorAt(AvBuffer* ctx, AvU8 drive, SectorPlace place, AvU8* out);
AvU16 WriteSectorAt(AvBuffer* ctx, AvU8 drive, SectorPlace place, const AvU8* data);

// True when a sector ends in the boot signature.
bool HasBootSignature(const AvU8* sector);

}  // namespace av
