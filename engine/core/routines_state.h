// What the per-virus routines keep in the context between their calls on
// one object (ctx->routines). The routines themselves keep no state: every
// field here belongs to the object being scanned and is cleared by the
// scans when an object starts (ResetRoutineObject, routines.h).
//
// Included by context.h only; the record holds plain values, so a
// duplicate context may start as a byte copy of its origin.
#pragma once

#include "scaneng.h"

namespace av {

// RoutineMark bits.
enum : AvU16 {
    kMarkLongEmulation = 0x8000,  // a routine asked for a long emulation of the object
};

// MultipartState part bits.
enum : AvU8 {
    kPartFirst = 1,
    kPartSecond = 2,
    kPartThird = 4,
    kPartsAll = kPartFirst | kPartSecond | kPartThird,
};

struct RoutineState {
    // RoutineMark: per object, cleared when a file or boot object starts.
    AvU16 mark;
    // Calls of the document routine that counts them (slot 53) on this object.
    AvU16 documentCalls;
    // MultipartState: the record a three-part detection belongs to and the
    // parts seen so far; cleared when a file object or a memory window
    // starts and before every run of the 16-bit emulator.
    AvU32 multipartRecord;
    AvU8 multipartParts;
    // The second-pass flag of the file and boot scans: set while the file
    // scan runs a pass after its first, and while the boot scan matches a
    // sector again after emulating it.
    bool secondPass;
};

}  // namespace av
