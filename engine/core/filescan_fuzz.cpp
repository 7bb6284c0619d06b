// libFuzzer target: the file scan of arbitrary bytes, with the actions the
// options choose (see filescan_fuzz_body.h).
#include "filescan_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av::FuzzFileScanOnce(data, size);
    return 0;
}
