// Calls from the signature matcher into the engine parts that act on a
// detection, confirm it or read the object. Each is declared here with the
// contract of the real function; seams_standin.cpp holds stand-ins that are
// replaced, one by one, by the real functions as those parts are built.
#pragma once

#include "context.h"
#include "repair.h"  // ResolvePosition, ReadObjectBytes

namespace av {

// Acts on a counting detection of the current object: classifies it, tells
// the host, takes or asks the action, backs up, deletes or prepares the
// repair. Keeps the current record number in ctx->sig.handledRecord.
// Returns 1 when the object is to be repaired now, else 0; a host that
// stopped leaves AV_STATUS_STOPPED in ctx->objectStatus.
// Stand-in: keeps the record number and returns 0.
AvU16 HandleInfectedObject(AvBuffer* ctx);

// Reports the current object's result to the host and counts it.
// Stand-in: does nothing.
void ReportObjectResult(AvBuffer* ctx);

// Runs per-virus routine n of the routine table with the context; its
// result (0 rejects a hit). 0 for n >= 201.
// Stand-in: no routine exists yet; returns 0.
AvU16 RunSpecialRoutine(AvBuffer* ctx, AvU16 n);

// Reads n bytes of memory at the address a position code names, for the
// variant checks of memory objects. 1 when all n were read.
// Stand-in: no memory scan yet; returns 0.
int ReadMemoryAtPosition(AvBuffer* ctx, AvU8* buffer, const AvU8* code, AvU16 n);

// The value the boot scanner computes for a position code of the sector
// being scanned (ReadBootValue): base 4 the word at the head data + v, 6 or
// 7 the value itself, 8 the word at the RepairScratch + v, any other base
// the word in the work buffer at the hit + v.
// Stand-in: the same rule over the work buffer, the scratch area and the hit
// (ctx->sig.object.scanPointer); a word outside its area gives 0.
AvU16 ReadBootValue(AvBuffer* ctx, const AvU8* code);

}  // namespace av
