// Critical-area snapshots: the first hard disk's master boot record and
// active partition boot sector, the CMOS memory, the two DOS system files
// and the command shell, saved while the machine is clean, checked later
// and written back on request.
//
// A snapshot is an information record (snapshot_record.h) plus the saved
// bytes. The file variant keeps each area in a file of its own ("BIOS.SIG",
// "DOS.SIG", "SHELL.SIG", "PARTSECT.SIG", "BOOTSECT.SIG", "CMOS.SIG", the
// record in "INFO.SIG") in the directory the host names when asked
// (AvNotifyAskCriticalDir; the current directory without an answer); the
// handle variant keeps the record in one file and the areas, one after
// another (CMOS 48 bytes, MBR 512, boot sector 512, then the BIOS file, the
// DOS file and the shell with their stored sizes, for every kind the record
// holds), in a second file, both opened by the host.
//
// Everything read back from a snapshot is checked before it is used: the
// record's size and version, every stored path against the names of its
// system file, and each area's bytes against the record's sum or checksum
// and size before anything is written to a disk, the CMOS or a file.
#pragma once

#include <cstddef>

#include "context.h"

namespace av {

// Results are the area kinds (snapshot_record.h).
constexpr AvU16 kSnapshotRecordWritten = 0x8000;
constexpr AvU16 kSnapshotMemoryChanged = 0x0100;

// File variant.
// Writes a fresh "INFO.SIG" (version 1, no kinds, the driver's memory size).
// 0, or 0xFFFF when it cannot be created or written.
AvU16 CreateCriticalAreaFile(AvBuffer* ctx);
// Saves the areas of `kinds`: the kinds saved, OR 0x8000 when the record
// was rewritten; 0 when "INFO.SIG" cannot be read or is not a record.
AvU16 PutInCriticalAreaFile(AvBuffer* ctx, AvU16 kinds);
// The kinds of `kinds` saved in the record whose areas are unchanged, OR
// 0x8000, OR 0x0100 when the driver's memory size differs from the
// record's; 0 when the record cannot be read.
AvU16 CheckCriticalAreas(AvBuffer* ctx, AvU16 kinds);
// Writes back the areas of `kinds` that the record holds and whose saved
// bytes are whole: the kinds written back; 0 when the record cannot be read.
AvU16 RestoreCriticalAreas(AvBuffer* ctx, AvU16 kinds);

// Handle variant: the record at offset 0 of `info`, the areas in `data`
// from its current position. The record's memory word is the caller's
// value; after a save it names exactly the kinds that save put in `data`.
AvU16 CreateCriticalAreaHandle(AvFileHandle info, AvU16 value);
AvU16 PutInCriticalAreaHandle(AvBuffer* ctx, AvU16 kinds, AvFileHandle info, AvU16 value, AvFileHandle data);
AvU16 RestoreCriticalAreasHandle(AvBuffer* ctx, AvU16 kinds, AvFileHandle info, AvFileHandle data);
AvU16 CheckCriticalAreasHandle(AvBuffer* ctx, AvU16 kinds, AvFileHandle info);

// OpenAreaFile modes.
enum : int { kAreaCreate = 3, kAreaUpdate = 4, kAreaRead = 0 };

// The snapshot file of a kind in the snapshot directory: mode 3 created
// anew (its read-only attribute cleared and the old file deleted first),
// mode 4 the existing file for reading and writing (read-only attribute
// cleared), any other mode for reading. -1 for an unknown kind, a path of
// more than 260 characters, or a file that cannot be opened.
AvFileHandle OpenAreaFile(AvBuffer* ctx, AvU16 kind, int mode);
// Finds and opens a system file for reading (kinds 1, 2, 4) and leaves its
// path in `path` (`length` bytes): "C:\IO.SYS" else "C:\IBMBIO.COM",
// "C:\MSDOS.SYS" else "C:\IBMDOS.COM", the file COMSPEC names when it
// exists else "C:\COMMAND.COM". -1 when none opens or the path does not fit.
AvFileHandle OpenSystemFile(AvBuffer* ctx, AvU16 kind, char* path, size_t length);
// Makes a kind's snapshot file read-only.
void ProtectAreaFile(AvBuffer* ctx, AvU16 kind);

}  // namespace av
