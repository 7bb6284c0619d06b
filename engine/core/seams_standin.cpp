// Stand-ins for the calls of seams.h whose real functions are not built yet.
#include "bytes.h"
#include "seams.h"

namespace av {

AvU16 RunSpecialRoutine(AvBuffer*, AvU16) { return 0; }

int ReadMemoryAtPosition(AvBuffer*, AvU8*, const AvU8*, AvU16) { return 0; }

AvU16 ReadBootValue(AvBuffer* ctx, const AvU8* code) {
    const AvU16 v = ReadU16BE(code + 1);
    const AvU8* base = nullptr;
    const AvU8* lo = nullptr;
    const AvU8* hi = nullptr;
    switch (code[0]) {
    case 6:
    case 7: return v;
    case 8: base = ctx->repairScratch; lo = base; hi = base + sizeof ctx->repairScratch; break;
    case 4: base = ctx->workData; lo = ctx->work; hi = ctx->work + kWorkBufferSize; break;
    default: base = ctx->sig.object.scanPointer; lo = ctx->work; hi = ctx->work + kWorkBufferSize; break;
    }
    if (!base || !lo) return 0;
    const AvU8* p = base + v;
    if (p < lo || p + 2 > hi) return 0;
    return ReadU16LE(p);
}

}  // namespace av
