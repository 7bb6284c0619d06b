// libFuzzer target: the virus-name list over fuzzed signature data (see
// namelist_fuzz_body.h).
#include "namelist_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av::FuzzNameListOnce(data, size);
    return 0;
}
