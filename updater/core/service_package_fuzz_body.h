// One run of the service-package fuzzer: arbitrary bytes given to the
// package unpacker as the downloaded package, over a program directory in
// memory that aborts the process when an invariant breaks: only bare 8.3
// names are ever written or moved to, a program name only ever receives a
// file that passed the publisher check, only such files are run, and the
// engine and the data are never moved away (only kept aside).
#pragma once

#include <cstddef>
#include <cstdint>

namespace updater {

void FuzzServicePackageOnce(const uint8_t* data, size_t size);

}  // namespace updater
