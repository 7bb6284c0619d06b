// libFuzzer target: hostile boot sectors, MBRs, CD catalogs, memory, tracks
// and snapshot records and areas (see lowlevel_fuzz_body.h).
#include "lowlevel_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av::FuzzLowLevelOnce(data, size);
    return 0;
}
