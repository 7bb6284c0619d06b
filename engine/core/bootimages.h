// The clean boot images written over an infected boot sector or master boot
// record, and the choice of the image that fits a sector.
//
// Six boot-sector images, one per system the engine recognises by a system
// file name that its boot code holds at a fixed offset, and one image of
// master-boot code. The code is our own: a boot sector image prints that the
// disk is not a system disk and restarts the machine on a key; the master
// boot image loads and starts the boot sector of the active partition. Each
// boot-sector image is a short jump followed by code that begins at the
// jump's target, so the disk's BIOS parameter block between them is kept.
#pragma once

#include "bootstate.h"
#include "scaneng.h"

namespace av {

constexpr int kBootImageCount = 6;
// IdentifyBootSystem's result for a master boot record.
constexpr int kMbrImageId = 7;
// Bytes of master-boot code written at offset 0 of the MBR; bytes from
// here to the disk signature are cleared.
constexpr AvU32 kMbrImageSize = 168;
// The disk signature (four bytes and a word) by which Windows NT finds its
// disks; the partition table follows it.
constexpr AvU32 kDiskSignatureOffset = 0x1B8;
constexpr AvU32 kPartitionTableOffset = 0x1BE;
constexpr AvU32 kPartitionEntrySize = 16;
constexpr int kPartitionEntries = 4;

// The image that fits a sector (IdentifyBootSystem): 7 for the first sector
// of a hard disk (driveIndex above 1, place 0/0/1); else the first image
// (1 to 6) whose system name the sector holds at that image's offset; else
// 1 for a diskette (driveIndex 0 or 1), 0 when no image fits.
int IdentifyBootSystem(const AvU8* sector, AvU32 driveIndex, SectorPlace place);

// Writes boot image `id` (1-6) into a 512-byte sector: the jump to bytes
// 0-1, the code from the jump's target on, 0xAA55 at 0x1FE; every other
// byte is kept. False for another id.
bool WriteBootImage(AvU8* sector, int id);

// Writes the master-boot image into a 512-byte MBR: bytes 0 to 0x1B7
// cleared, the code at 0; the disk signature, the partition table and the
// last word are kept.
void WriteMbrImage(AvU8* sector);

// The number of partition table entries of an MBR whose boot indicator is
// 0x80, or -1 when an indicator is neither 0 nor 0x80.
int ActivePartitionCount(const AvU8* mbr);

// A sector that can stand as a master boot record: it ends in 0xAA55 and
// has a plausible partition table (HasPlausibleTable). A boot sector (whose
// table area is zeros or code) is none.
bool IsPlausibleMbr(const AvU8* sector);
// Whether the bytes at 0x1BE-0x1FD can be a partition table: boot
// indicators 0 or 0x80 with at most one 0x80, and at least one entry that
// names a partition type. The signature is not looked at.
bool HasPlausibleTable(const AvU8* sector);
// Whether a sector carries a volume's BIOS parameter block: bytes per
// sector a power of two from 512 to 4,096, sectors per cluster a power of
// two, reserved sectors not 0 and one or two FATs; or the OEM name of an
// NTFS or exFAT volume.
bool HasVolumeBpb(const AvU8* sector);

// Where image `id` (1-6) keeps its code and how many bytes (jump + code) it
// has; false for another id. For the tests.
bool BootImageLayout(int id, AvU32* codeStart, AvU32* length);

}  // namespace av
