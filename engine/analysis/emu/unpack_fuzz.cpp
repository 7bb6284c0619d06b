// libFuzzer target: arbitrary objects through the three unpackers (see
// unpack_fuzz_body.h for the input's layout).
#include "unpack_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av::FuzzUnpackOnce(data, size);
    return 0;
}
