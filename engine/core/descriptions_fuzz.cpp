// libFuzzer target: the description reader, the unpacker and the
// composition (see descriptions_fuzz_body.h).
#include "descriptions_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av::FuzzDescriptionOnce(data, size);
    return 0;
}
