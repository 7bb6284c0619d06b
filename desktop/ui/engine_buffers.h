// Engine-handle and directory helpers of the dialog layer, used by the scan
// windows and the virus list, which each work on a duplicate of the main
// window's engine handle.
//
// The engine's operations come from the program's engine binding; the
// helpers take the two they call, so they do not depend on how the binding
// is kept:
//   DupEngineBuffer(engine._DllAvDupAvBuffer, &duplicate, frameHandle);
//   ...
//   FreeEngineBuffer(engine._DllAvFreeDupAvBuffer, &duplicate);
#pragma once

#include <cstddef>

#include "scaneng.h"

namespace av {

// Clears *duplicate, then makes a duplicate of `origin` into it; true when
// the engine returns 0. False also for a missing operation or out pointer.
bool DupEngineBuffer(AvFn_DllAvDupAvBuffer dup, AvBuffer** duplicate, AvBuffer* origin);

// When *duplicate is set: frees it with the engine and clears it (nothing
// happens without the operation).
void FreeEngineBuffer(AvFn_DllAvFreeDupAvBuffer freeDup, AvBuffer** duplicate);

// The program's directory, without a trailing backslash, into `buffer`: the
// program's path cut at its last backslash, when the path is shorter than
// `length`; otherwise the buffer is left as it is.
void GetExeDirectory(char* buffer, size_t length);

}  // namespace av
