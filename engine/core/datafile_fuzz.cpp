// libFuzzer target: the data-file loader, the filtered load, the update
// package and the record decoder (see datafile_fuzz_body.h).
#include "datafile_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av::FuzzDataFileOnce(data, size);
    return 0;
}
