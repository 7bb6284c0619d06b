// The desktop's option words (AvFlags): the 17 words a host passes to
// _DllAvSetFlags, with the desktop's defaults.
#pragma once

#include "engine_binder.h"
#include "scaneng.h"

namespace av {

struct AvFlags {
    AvU16 words[AV_HOST_FLAG_WORDS];
};

// Desktop defaults, words 0-16: 0, 0, 0, 2, 0, 1, 8, 272, 16, 1, 20, 255, 1,
// 20, 2, 0, 255 (normal scan, heuristics on, ask on infection, recurse,
// report mode 2, ask after a failed repair).
extern const AvFlags kDefaultAvFlags;

// Allocates a zeroed record into *out: 0, or -1 when memory is short (then
// *out is null).
int NewAvFlags(AvFlags** out);
// Frees the record the variable holds and clears the variable; 0.
int DeleteAvFlags(AvFlags** variable);
// Copies the 17 words; 0, or -1 when either is null.
int CopyAvFlags(AvFlags* destination, const AvFlags* source);
void SetDefaultAvFlags(AvFlags* flags);

// Passes a copy of the 17 words to the engine (_DllAvSetFlags with the count
// 17, so the engine's words 17 and 18 keep their values): 0 when the engine
// returns 0, else -1 (also for a null record or an unbound operation).
int ApplyAvFlags(const EngineBinding& engine, AvBuffer* handle, const AvFlags* flags);

}  // namespace av
