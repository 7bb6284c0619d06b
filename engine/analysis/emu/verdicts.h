// The verdicts after a run of the DOS machine: the state the program left
// behind becomes heuristic flags, and the flags of a DOS-program run become
// one of the verdicts multipartite (37), direct infector (36) or resident
// (35), which the generic detection names.
#pragma once

#include "context.h"

namespace av {

// Sets flags 8 (INT 21h hooked), 14 (INT 13h hooked), 20 (a DOS-owned 'Z'
// block at 0x8FFF after an allocation), 34 (DOS check areas changed) and 22
// (BIOS memory below 640 KB) from the machine state.
void CheckEmulatedSystemState(AvBuffer* ctx);

// The verdict of a DOS-program or device-driver run that found nothing: 1
// when a verdict flag was set, else 0. When the only sign of residency is a
// hooked INT 21h, runs the program's handler twice more with an EXEC request
// for a bait program (EXE, then COM) and calls it resident when the handler
// opens the bait for writing; those re-runs replace the run's flags.
AvU16 EvaluateDosHeuristics(AvBuffer* ctx);

}  // namespace av
