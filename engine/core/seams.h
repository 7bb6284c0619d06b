// Calls from the signature matcher into the engine parts that act on a
// detection, confirm it or read the object. Each is declared here with the
// contract of the real function.
#pragma once

#include "context.h"
#include "repair.h"  // ResolvePosition, ReadObjectBytes

namespace av {

// Runs per-virus routine n of the routine table with the context; its
// result (0 rejects a hit). 0 for n >= 201 (routines.cpp; the table and
// its contract are described in routines.h).
AvU16 RunSpecialRoutine(AvBuffer* ctx, AvU16 n);

// Reads n bytes of memory at the address a position code names, for the
// variant checks of memory objects: base 0 the hit + v, base 1 the hit - v,
// in the memory window of the work buffer. 1 when all n lie in the work
// buffer and were read; 0 for any other base (memscan.cpp).
int ReadMemoryAtPosition(AvBuffer* ctx, AvU8* buffer, const AvU8* code, AvU16 n);

// The value the boot scanner computes for a position code of the sector
// being scanned (ReadBootValue), with v the code's resolved value
// (ResolvePosition): base 4 the word at the sector (the head data) + v, 6 or
// 7 v itself, 8 the word at the RepairScratch + v, any other base the word
// in the work buffer at the hit (ctx->sig.object.scanPointer) + v. 0 when
// the code does not resolve or the word lies outside its area
// (bootscan.cpp).
AvU16 ReadBootValue(AvBuffer* ctx, const AvU8* code);

}  // namespace av
