// The signature data file. The loader is not attached yet: a load reports a
// failure and leaves the context unloaded.
#include "datafile.h"

#include "context_ops.h"

namespace av {

void ResetSignatureData(AvBuffer*) {}
void DetachSignatureData(AvBuffer*) {}

AvU16 LoadSignatureData(AvBuffer* ctx) {
    (void)ctx;
    return AV_ERR_FAILED;
}

void UnloadSignatureData(AvBuffer*) {}

AvU16 GetDataVersion(AvBuffer*, AvU16*, AvU16*) { return AV_ERR_FAILED; }

}  // namespace av
