// Repair data and the file-repair interpreter.
//
// A record's repair data (tag 4) tells the engine how to undo an infection:
//
//   byte 0     entry count in bits 0-5 (bits 6-7 are not part of the count;
//              the engine marks its own decoded copy with bit 7 once the
//              document entries are unmasked, see SelectRepairSection)
//   byte 1...  the entries, back to back
//
// Every entry starts with a kind byte: bits 0-5 the object kind, bit 6 a
// routine entry (u16 special-routine number follows), bit 7 "cannot
// repair". Entry sizes (RepairEntrySize):
//
//   routine entry (bit 6)                     3   kind, u16 routine
//   memory (bit 4)                            8   kind, type, PositionCode A, B
//   boot (kind & 7 > 4), type below 16       5   kind, type, PositionCode A
//   boot, type 16 and up                     10   as a file entry
//   document (kind & 4)                     3+n   kind, type, n, n masked bytes
//   file kinds 1-3                           10   kind, type, A, B, u16 length
//
// A PositionCode is a base byte and a 16-bit value stored high byte first;
// ResolvePosition turns it into an object position or a value.
//
// The functions below work on the current object of the context
// (ctx->obj, ctx->sig.object) and the current record slot
// (ctx->sig.current). File positions are AvI32 object offsets. Reads go
// through the object reader (ReadObjectAt) and writes through the port; both
// leave the file position and the reader's positions as they found them.
// Every offset, length and position is checked against the object, the
// 512-byte RepairScratch, the work buffer and the repair data before it is
// used: nothing here reads or writes outside them.
#pragma once

#include "context.h"

namespace av {

// Bits of the kind byte and of the count byte.
constexpr AvU8 kRepairKindMask = 0x3F;
constexpr AvU8 kRepairCountMask = 0x3F;
// Set in byte 0 of a slot's repair data once its document entries are
// unmasked, so a second selection never masks them again.
constexpr AvU8 kRepairUnmaskedMark = 0x80;

// Entry sizes by layout.
constexpr AvU32 kRepairFileEntrySize = 10;
constexpr AvU32 kRepairRoutineEntrySize = 3;
constexpr AvU32 kRepairMemoryEntrySize = 8;
constexpr AvU32 kRepairBootEntrySize = 5;

// Bytes of the RepairScratch.
constexpr AvU32 kRepairScratchSize = 512;
// The head data that position base 4 addresses: the largest head the file
// scan keeps at the start of the work buffer's data area.
constexpr AvU32 kRepairHeadArea = kHeadSmallFile;
// The longest block DecodeBlock takes.
constexpr AvU16 kRepairMaxDecode = 512;

// RepairStep values besides the 1-based step number.
constexpr AvU8 kRepairStepUnknownCommand = 9;
constexpr AvU8 kRepairStepRoutine = 20;
// A failed repair whose write-back of the original bytes failed as well:
// the file is neither repaired nor as it was (the undo record's kept copy
// holds what is needed to mend it).
constexpr AvU8 kRepairStepRollback = 0xFE;
// RoutineOutcome while a special repair routine runs.
constexpr AvU16 kRepairRoutineOutcome = 4;

// The size of the repair entry at `entry`, of which `available` bytes lie
// inside the repair data; 0 when available is 0 or the entry runs past the
// end. Memory entries are 8 bytes, as our signature compiler writes them and
// the memory patcher reads them.
AvU32 RepairEntrySize(const AvU8* entry, AvU32 available);

// The end of the repair data that holds `entry`: the current slot's repair
// data, or the built-in entry of a generic macro detection. Null when entry
// lies in neither. Drivers use it with RepairEntrySize to walk a section.
const AvU8* RepairDataEnd(const AvBuffer* ctx, const AvU8* entry);

// Picks the entries of the current slot's repair data that fit the object
// class (ctx->sig.object.objectClass) and returns how many there are:
// 0 none (no slot, no repair data, no fitting entry, or repair data cut
// short), -1 the object must not be repaired (repair data of length 1, or a
// fitting entry marked "cannot repair"), else the count, routine entries
// included. *firstEntry receives the section's first entry (null for 0 and
// -1). Sets the slot's repairRoutine (the last fitting routine entry's
// number, 0 when none) and fittingSections (the count, 255 for -1).
//
// Generic macro detections (AvVirusFlags kind with bit 1 or 3 set, named
// "This document contains macros!", "WinWord.Generic" or beginning "VBA")
// get a built-in document entry instead; their AvVirusFlags bits 0-1 are
// cleared and the result is 1.
//
// The data bytes of document entries are stored masked; the first selection
// on a decoded record unmasks every document entry of it in place (the
// slot's copy, never the loaded data) and marks the copy, so the bytes stay
// unmasked however often the selection runs.
AvI16 SelectRepairSection(AvBuffer* ctx, const AvU8** firstEntry);

// File repair with the section SelectRepairSection chose. The result is
// only in ctx->objectStatus and ctx->fullError.repairStep:
//  - a special repair routine named by the slot runs first (RoutineOutcome
//    4, RepairStep 20); 0 from it ends the repair: the object is left as
//    handled when the routine marked it disposed of (kRoutineDisposed
//    clears status bits 0x100 and 0x200), else status bit 0x10;
//  - count 0 without routine: status bits 2; count -1: status bits 3;
//  - otherwise each entry is one step (RepairStep counts them from 1; the
//    two-part commands 3-6 count two). A check or command that fails sets
//    status bit 0x10 and ends the run with RepairStep at the failing step;
//    an unknown command type sets RepairStep 9. What earlier steps wrote
//    stays written.
void RunRepairCommands(AvBuffer* ctx, AvI16 count, const AvU8* firstEntry);

// Resolves a 3-byte PositionCode (base byte, value high byte first) into
// *out; 1 valid, 0 invalid (bases 5, 9 and 18-255; a base whose reference
// position is not known; a result outside 32 bits; and, for file objects
// (class 16-31), a file position outside 0..ObjectSize-1 for bases 0-3, 10,
// 11, 14-17). The base (code[0]) tells where the bytes live: 4 the head data
// in the work buffer, 8 the RepairScratch, 12 and 13 the work buffer around
// the hit, 6 and 7 none (a value), any other the object file.
int ResolvePosition(AvBuffer* ctx, AvI32* out, const AvU8* code);

// Copies count bytes to object position `destination` in chunks of the
// work-buffer capacity: each chunk is taken whole into the start of the
// work buffer's data area (overwriting the head data there), then written.
// The source by base: 8 the RepairScratch, 12 and 13 the work buffer at the
// hit, any other the object file. A destination may be at most ObjectSize
// (ObjectSize appends; ObjectSize grows with the file). A non-zero
// adjustment is subtracted from the chunk's second little-endian word for a
// 4-byte chunk, else from its first. 1, or 0 when a check, read or write
// fails (chunks already written stay written).
int CopyObjectBytes(AvBuffer* ctx, AvU8 sourceBase, AvI32 source, AvI32 destination, AvU32 count,
                    AvU16 adjustment);

// Removes the bytes first..last of the object (with base 12 or 13 first is
// taken from the hit: VirusStart is added). Refuses first < 0, first past
// last + 1, a range outside the object, and a cut of the whole file. The
// tail moves down, the freed end is overwritten with zeros and cut off;
// ObjectSize becomes the new length and ObjectClass 18 for an "MZ"/"ZM"
// head, else 17. For an EXE cut from a non-zero position the header's
// length fields (offsets 2 and 4) are rewritten for the new length. 1 or 0.
int CutObjectBytes(AvBuffer* ctx, AvU8 base, AvI32 first, AvI32 last);

// Decodes `length` bytes (at most 512) into the RepairScratch for a file
// entry of type 16-31 (bit 0 word mode; type & 0x0E the operation: 0 xor,
// 2 add, 4 subtract, 6 rotate right, 8 rotate left). `entry` is the whole
// 10-byte entry: its bases (entry[2] for a, entry[5] for b) say where the
// data and the key live. Nothing is written to the object. 1, or 0 with
// status bit 0x10 set.
int DecodeBlock(AvBuffer* ctx, const AvU8* entry, AvU16 length, AvI32 a, AvI32 b);

// Reads / writes n bytes of the current object at `position` (plus
// BufferPosition when `relative` is non-zero). 1 when all n bytes were
// transferred, else 0. The file position and the object reader's positions
// are the same afterwards as before.
int ReadObjectBytes(AvBuffer* ctx, AvU8* buffer, AvI32 position, AvU16 n, int relative);
int WriteObjectBytes(AvBuffer* ctx, const AvU8* buffer, AvI32 position, AvU16 n, int relative);

}  // namespace av
