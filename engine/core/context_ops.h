// Creating, duplicating and releasing contexts, and the option words.
#pragma once

#include "context.h"

namespace av {

AvU16 CreateContext(AvBuffer** out);
AvU16 DuplicateContext(AvBuffer** out, AvBuffer* source);
AvU16 FreeDuplicateContext(AvBuffer* duplicate);
AvU16 TerminateContext(AvBuffer* ctx);

// Applies the first `count` option words in order (at most 19 take effect);
// 60 for a null handle or words, or for a count above 19.
AvU16 SetOptionWords(AvBuffer* ctx, const AvU16* words, AvU16 count);
void SetDefaultOptions(Options& opt);
// Stores the words into an options record as _DllAvSetFlags does.
void SetOptionWordsInto(Options& opt, const AvU16* words, AvU16 count);

// The buffers that live from the data load to the unload: the date/time
// area, the two report directory memories, the answer memo, the walk
// records and the path stack, sized by option words 6, 13, 7 and 8. Each is
// counted in the own memory figure. 0, or 10 when memory is short (what was
// allocated stays until FreeScanBuffers).
AvU16 AllocScanBuffers(AvBuffer* ctx);
void FreeScanBuffers(AvBuffer* ctx);

// Sizes the option words ask for (32-bit arithmetic).
AvU32 DateTimeAreaSize(const Options& opt);
AvU32 WalkSlotSize(const Options& opt);  // 0 when word 7 is 0

// The data file's name, "VIRSIG.DAT" when none was set.
const char* DataFileName(AvBuffer* ctx);

}  // namespace av
