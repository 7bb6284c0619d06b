// The memory scan and the scan of physical sectors: the machine's memory
// or a disk's tracks read through the low-level driver into the work
// buffer's data area piece by piece, each piece matched together with the
// last 256 bytes of the one before it.
//
// A resident virus found in memory can be neutralised in place by the
// memory entries of its record's repair data (8 bytes each: kind 0x10,
// command type, PositionCode A, PositionCode B). Memory positions: base 0
// the hit + v, base 1 the hit - v (addresses in the work buffer), base 6
// the value v; any other base is invalid. Commands:
//   0    write the word value A at address B
//   64   nothing
//   129  at address A: 2E FF 2E and the word value B (jmp far cs:[B])
//   130  at address B: EA and the far pointer in interrupt vector value A
//   131  at address A: a short (EB) or near (E9) jump to address B
// Every byte goes to memory through the driver (and into the window, so
// what is matched afterwards is what memory now holds).
#pragma once

#include "context.h"

namespace av {

// _DllAvScanMemory: the OR of the results of the windows matched (1
// something found, 2 a detection not acted on, 0x4000 a detection handled,
// 0x8000 the host stopped), 0x4010 when a block cannot be read.
// MemoryOptions (option word 9) chooses the areas: bits 0-1 the
// conventional area (1 the first 40 blocks, 2 blocks 40 to the end, 3 all),
// 0x10 the extended area; high and expanded memory have no blocks here.
AvU16 ScanMemory(AvBuffer* ctx);

// _DllAvScanSectors: every track of a diskette (A:, B:) or of the first
// hard disk (any letter above 'B'), in two halves per track; the OR of the
// window results, 0x4010 when the geometry cannot be read or has more than
// 64 (or no) sectors per track, a read fails, or the letter is not A-Z.
AvU16 ScanSectors(AvBuffer* ctx, char letter);

// Matches `length` bytes from the start of the work buffer's data area (the
// window; ctx->boot.window says where its bytes come from) as one object
// of the current class: each counting hit is acted on (ScanMemoryBlock) and
// reported, and matching resumes after it while the object's status is not
// 0. `clearMode` is the matcher's clear bits for the first match. The OR of
// the ScanMemoryBlock results. The caller carries the last bytes on.
AvU16 MatchWindow(AvBuffer* ctx, AvU16 length, int clearMode);

// Moves the window's last 256 matched and 256 unmatched bytes to the 512
// bytes around the data area's start (look-behind and carried bytes).
void CarryWindow(AvBuffer* ctx, AvU16 length);

// Writes one byte of memory at an offset from the data area's start, as the
// window maps it (WriteMemoryByte): a window after the first of its area
// holds the previous block's last 512 bytes in front (offsets -256 to 255,
// the previous block at 0x3F00 + offset), then its block. True when the
// offset belongs to a block read in this window and the driver wrote it.
bool WriteMemoryByte(AvBuffer* ctx, int64_t offset, AvU8 value);

// The 32-bit value at a linear address below 0x10000 (ReadVectorValue,
// for interrupt vectors); 0 on failure.
AvU32 ReadVectorValue(AvBuffer* ctx, AvU32 linear);

}  // namespace av
