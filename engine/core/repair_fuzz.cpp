// libFuzzer target: the repair-section selection and the file-repair
// interpreter over fuzzed repair data and a fuzzed object file (see
// repair_fuzz_body.h).
#include "repair_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av::FuzzRepairOnce(data, size);
    return 0;
}
