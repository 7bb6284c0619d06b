// libFuzzer target: hostile update packages (service_package_fuzz_body.h).
#include "service_package_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    updater::FuzzServicePackageOnce(data, size);
    return 0;
}
