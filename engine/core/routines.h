// Per-virus routines: the table of 201 compiled routines that a signature
// record names when the generic machinery cannot confirm or repair a virus.
//
// RunSpecialRoutine(ctx, n) (declared in seams.h) calls routine n with the
// context and returns its 16-bit result; an index of 201 or more is not
// called and gives 0, and the 115 slots without a routine of their own hold
// the null routine (nothing done, result 0). The same table serves two uses:
//
//  - Detection (the matcher, after a signature hit): 0 rejects the hit,
//    anything else accepts it. A routine that only prepares later analysis
//    (a longer emulation, an unpacker, the emulation trap) returns 0 and may
//    have made the hit the pending detection first.
//  - Repair (a routine entry of the chosen repair section): called with
//    RoutineOutcome and RepairStep preset by the repair driver of the object
//    kind (files 4 and 20, boot sectors 2 and 20, documents 4 and 20). File
//    routines either prepare the RepairScratch for the section's commands
//    or repair the file outright; boot routines hand a location to the boot
//    commands (RoutineOutcome 0, result 0), or restore the sector
//    themselves (result 1), or ask for the clean image (RoutineOutcome left
//    at 4 or set to 3, result 0). Every sector or file transfer a repair
//    routine makes adds 1 to RepairStep, so _DllAvGetFullErrorCode shows
//    where it stopped; a failed file read leaves RoutineOutcome 4.
//
// Everything a routine reads from the object (offsets, sizes, counts, saved
// bytes, keys, bytes around the hit) is checked before it is used. A
// routine reads and writes only the object (the file within its size, the
// sector being repaired and the sectors its virus is known to use), the
// RepairScratch and the work buffer; a routine refuses (result 0) an object
// of a kind it does not handle: boot routines work on boot sectors and
// master boot records only (classes 33 to 35), file routines on files with
// an open handle, the Windows-executable routines on EXE files (class 18),
// the document routines on an open document. No routine changes
// AvObjectStatus except the one that refuses the 3,275-byte virus file
// (slot 25: status bits 3).
#pragma once

#include "context.h"

namespace av {

// Slots of the routine table; an index at or above this is never called.
constexpr AvU16 kSpecialRoutineCount = 201;

// A file object starts (the file scan, once per object and per embedded
// object): clears RoutineMark, the document call count, the second-pass
// flag, MultipartState and the per-object flag word of the routines.
void ResetRoutineObject(AvBuffer* ctx);
// A boot object starts: clears RoutineMark, the document call count and
// the second-pass flag.
void ResetRoutineMark(AvBuffer* ctx);
// A memory window starts, or the 16-bit emulator is about to run: clears
// MultipartState (a three-part detection must be seen within one of them).
void ResetMultipartState(AvBuffer* ctx);
// The file scan's pass after its first, or the boot scan's match after the
// emulation: the second-pass flag that slot 200 reads.
void SetRoutineSecondPass(AvBuffer* ctx, bool on);

}  // namespace av
