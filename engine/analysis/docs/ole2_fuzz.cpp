// libFuzzer target of the document layer (see docs_fuzz_bodies.h).
#include "docs_fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    av::FuzzOle2Once(data, size);
    return 0;
}
