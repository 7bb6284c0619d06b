// Stand-ins of the repair interpreter: nothing fits, nothing is repaired.
#include "repair_seam.h"

namespace av {

AvI16 SelectRepairSection(AvBuffer* ctx, const AvU8** firstEntry) {
    if (firstEntry) *firstEntry = nullptr;
    if (ctx->sig.current) {
        ctx->sig.current->repairRoutine = 0;
        ctx->sig.current->fittingSections = 0;
    }
    return 0;
}

void RunRepairCommands(AvBuffer* ctx, AvI16, const AvU8*) { ctx->objectStatus |= 0x02; }

}  // namespace av
