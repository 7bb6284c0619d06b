// The boot scan: diskette boot sectors, the master boot records of the hard
// disks with the first sector of every active partition, and the boot image
// of an El Torito CD; the repair of an infected sector from the copy the
// virus saved, and the clean rewrite with our own boot images.
//
// Sectors are read into the start of the work buffer's data area (the
// matcher's look-behind and look-ahead around it) and written through the
// low-level driver (sectorio.h). The place of the sector being scanned, the
// place a detection was repaired at and the drive of the last boot scan are
// kept in ctx->boot.
#pragma once

#include "context.h"

namespace av {

// _DllAvScanBoot: the AvObjectStatus of the boot objects behind a drive
// letter (upper or lower case): the OR of each object's status (each object
// is reported with its own), 0x4010 for a letter outside A-Z, a drive type
// without boot objects, or a sector that cannot be read. Each repaired
// object is scanned again as option word 10 allows; one the repairs never
// clean is rewritten with a clean image. A repaired object is reported and
// counted once, after the others, with its final result: repaired when
// found clean or given the image, a failed repair while it holds a virus.
AvU16 ScanBoot(AvBuffer* ctx, char letter);

// _DllAvDeleteBoot: rewrites the sector at a packed place with a clean
// image. Letters above 'B' address the hard disk of the last boot scan
// (the disk of the object it repaired when it repaired one, whatever disk
// its rescans read last; 0x80 when the last boot scan was not of a hard
// disk), A: and B: the
// diskettes 0 and 1. Place 0/0/1 of a hard disk is its MBR: the master-boot
// code replaces bytes 0 to 0x1B7; the disk signature (0x1B8-0x1BD), the
// partition table and the last word stay (61 without 0xAA55 unless forced;
// on disk 0x80 a partition table whose boot indicators are not all 0 or 0x80
// with exactly one 0x80 gives 62; 61, forced or not, on any disk for a
// sector whose table is none, such as a volume's boot sector on a disk
// formatted without a partition table). A place equal to the reported location of
// a partition beyond cylinder 1023 (its entry's placeholder) means that
// partition's first sector. Any other sector gets the boot image that its
// system name chooses (61 when none fits). 0 rewritten, 12 the sector
// cannot be read (also for a place outside the packing), 13 it cannot be
// written, 60 for a null handle or a letter outside A-Z.
AvU16 DeleteBoot(AvBuffer* ctx, char letter, AvU16 head, AvU16 cylinder, AvU16 sector, AvU16 force);
// The clean rewrite of the sector at a place of a physical drive, for the
// drive index (letter - 'A') it was scanned as: the MBR image at 0/0/1 of a
// hard disk, else the boot image the sector's system name chooses; the
// results of _DllAvDeleteBoot.
AvU16 RewriteClean(AvBuffer* ctx, AvU8 drive, AvU32 driveIndex, SectorPlace place, AvU16 force = 0);

// One boot object whose `length` bytes (512, or 2,048 for a CD image) are at
// the start of the work buffer's data area: matched, emulated, named, acted
// on and repaired (ScanBootSector). ctx->objectStatus holds the object's
// status afterwards. 0 clean or handled, 2 not repaired (no repair data, or
// a repair command failed), 3 must not be repaired, 4 the clean rewrite
// that took the place of the repair could not be made (the status then
// has 0x10: no sector was written, the repair failed).
int ScanBootSector(AvBuffer* ctx, AvU32 length);

// Whether a sector has the shape of the boot object being repaired: it
// ends in 0xAA55 and, for a master boot record, can stand as one
// (IsPlausibleMbr); for a partition boot sector, its bytes 0x1BE-0x1FD
// differ from the disk's partition table (it is no copy of the MBR). What
// a repair routine writes over the object must have it.
bool HasObjectShape(const AvBuffer* ctx, const AvU8* sector);
// Whether a sector read back as the object's saved original may be written
// over it: it has the object's shape and, for a partition boot sector, its
// bytes per sector, sectors per track, heads and hidden sectors are the
// object's. A diskette boot sector needs only the signature (its virus may
// have overwritten the parameter block the original has).
bool IsPlausibleOriginal(const AvBuffer* ctx, const AvU8* sector);

// Before a sector read back as an MBR's original is written over it, by
// any road (the boot commands, a repair routine): when the table found on
// the disk is plausible, the sector keeps the found disk signature
// (0x1B8-0x1BB); when that table differs from the sector's (a partition
// added or changed since the infection), the sector takes the found bytes
// 0x1B8-0x1FF (disk signature, table, last word), so that only the
// original's code goes back - unless an entry's linear start moved (the
// original's entry in that slot starts elsewhere) and no volume's boot
// sector at the new start places its volume there: then a virus moved the
// partition, and the whole original goes back. Entries in slots the
// original left empty, a grown entry and a changed active flag stay. Other
// objects and whole-disk volumes are left as they are.
void KeepFoundTable(AvBuffer* ctx, AvU8* sector);

// The El Torito boot image of a CD drive letter (ScanCdBoot); the status.
AvU16 ScanCdBoot(AvBuffer* ctx, char letter);

// Sets up the context for a new boot object of class `cls` at `place`: no
// object name, no detection, cleared status and flags; the location of
// _DllAvGetVirusLocation too, unless a detection of this boot scan has set it.
void BeginBootObject(AvBuffer* ctx, AvU16 cls, SectorPlace place);
// The location of _DllAvGetVirusLocation: the drive letter and the packed
// place of the current boot object.
void SetBootLocation(AvBuffer* ctx);

// Counts a scanned boot object of `bytes` bytes in the totals unless its
// status is a scan or open error.
void CountBootObject(AvBuffer* ctx, AvU32 bytes);

}  // namespace av
