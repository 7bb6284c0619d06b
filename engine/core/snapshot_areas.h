// The live critical areas as the snapshots read and write them: CMOS
// bytes, the first hard disk's MBR and active partition boot sector, and
// the system files. Sector transfers go to drive 0x80 and keep their status
// as DeviceStatus.
#pragma once

#include <cstddef>

#include "context.h"

namespace av {

// Reads CMOS bytes 0-63 into `cmos`; false when the read fails or the clock
// bytes are not valid.
bool ReadValidCmos(AvBuffer* ctx, AvU8* cmos);
// Reads the MBR (drive 0x80, head 0, cylinder 0, sector 1) into `out`.
bool ReadFirstMbr(AvBuffer* ctx, AvU8* out);
// Reads the MBR, which must end in 0xAA55, and the boot sector of its first
// active partition entry, which must end in 0xAA55 too and lie where the
// entry starts (ActiveStartIsTheBootSectors), into `out` (512 bytes); bytes
// 0-3 of the entry go to `entry`.
bool ReadActiveBootSector(AvBuffer* ctx, AvU8* out, AvU8 entry[4]);
// Whether the linear start of an MBR's first active entry is where a boot
// sector says its volume lies: its hidden sectors or, where they are 0
// (exFAT), the sector the entry's packed start gives under the driver's
// geometry. An entry without a linear start has none to compare.
bool ActiveStartIsTheBootSectors(AvBuffer* ctx, const AvU8* mbr, const AvU8* boot);
// The first partition entry of an MBR whose boot indicator has bit 7 set,
// or null.
const AvU8* FirstActiveEntry(const AvU8* mbr);
// An MBR's partition table may be written back: no boot indicator other
// than 0 and 0x80, at most one 0x80.
bool PartitionTableConsistent(const AvU8* mbr);

// The system file of kind 1, 2 or 4 may be restored at a stored path: it is
// one of the two names of kind 1 or 2, or the shell COMSPEC names now or
// "C:\COMMAND.COM" (letters in any case).
bool SystemPathAllowed(AvU16 kind, const char* path);

}  // namespace av
