// Macro heuristics: a token walk over WordBasic macro texts and an
// abstract evaluation of compiled VBA modules. Both set the object's
// heuristic flags (0, 4, 13, 24-33 WordBasic; 42-53 VBA), which stay set
// for the rest of the document's scan and are named afterwards by
// NameGenericDetection.
#pragma once

#include "document_state.h"

namespace av {

// On the decoded Word macro text (text, length): 1 when flags 0, 26 and 4
// are all set after the walk.
int ScanWordBasicMacro(DocumentState* d, const AvU8* text, AvU32 length);
// On the current VBA module: 1 when a replication pattern (flags 45-53)
// was found; 0 otherwise or when the host stopped.
int ScanVbaModule(DocumentState* d);

// Results of EvaluateVbaInstruction besides a length.
enum : AvU32 {
    kVbaCall = 0xF000,
    kVbaEndProcedure = 0xF001,
    kVbaPattern = 0xF002,
};
// Evaluates one instruction (`n` bytes available from `code`): its length,
// or one of the three results above.
AvU32 EvaluateVbaInstruction(DocumentState* d, const AvU8* code, AvU32 n);

}  // namespace av
