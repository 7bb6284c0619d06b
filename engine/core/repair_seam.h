// The repair interpreter's entry points used by the scans (stand-ins until
// the interpreter is attached).
#pragma once

#include "context.h"

namespace av {

// Chooses the repair entries that fit the object; fills the current slot's
// repairRoutine and fittingSections (255 = must not repair). 0 none, -1
// cannot repair, else the number of fitting entries.
AvI16 SelectRepairSection(AvBuffer* ctx, const AvU8** firstEntry);
// Runs the file repair commands; the result is left in AvObjectStatus and
// RepairStep.
void RunRepairCommands(AvBuffer* ctx, AvI16 count, const AvU8* firstEntry);

}  // namespace av
