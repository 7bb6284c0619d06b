// libFuzzer target: every per-virus routine over arbitrary objects and
// disks (see routines_fuzz_body.h).
#include "routines_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av::FuzzRoutineOnce(data, size);
    return 0;
}
