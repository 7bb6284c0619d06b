// libFuzzer target: random code through the 16-bit interpreter (see
// emu_fuzz_body.h for the input's layout).
#include "emu_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av::FuzzEmulatorOnce(data, size);
    return 0;
}
