// libFuzzer target: arbitrary programs and code through the 32-bit entry
// emulator (see emu32_fuzz_body.h for the input's layout).
#include "emu32_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av::FuzzEmu32Once(data, size);
    return 0;
}
