// Heuristic flags and the generic verdicts drawn from them.
//
// HeuristicFlags: 72 flags (0 to 71) kept as 9 bytes of the object state;
// flag n is bit n mod 8 of byte n / 8. The emulators and the macro analysis
// set them; when an object's scan finds no signature, NameGenericDetection
// turns them into a generic detection (kind 10, "heuristic detection").
// Everything here is used only while heuristics are on (option word 3 bit 1).
#pragma once

#include "context.h"

namespace av {

void SetHeuristicFlag(AvBuffer* ctx, int n);    // numbers outside 0-71 are ignored
void ClearHeuristicFlag(AvBuffer* ctx, int n);
// 1 or 0; -1 for numbers below 0 or above 79; 0 for 72-79.
int TestHeuristicFlag(const AvBuffer* ctx, int n);

// The generic name of the current object, or null. First the flag pattern
// is matched against the heuristic-pattern signatures; then fixed flag
// combinations name documents, programs and boot sectors. A generic name
// becomes the current detection with AvVirusFlags 0x0A00; program and boot
// objects then have no repair data.
const char* NameGenericDetection(AvBuffer* ctx);

}  // namespace av
