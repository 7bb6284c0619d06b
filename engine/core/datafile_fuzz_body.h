// One run of the data-file fuzzer: the bytes as "VIRSIG.DAT" in a scratch
// directory, loaded (plain or filtered by the last byte), every record
// decoded and read, and the bytes themselves matched as several objects.
// Shared by the libFuzzer target and the test that replays its corpus.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {
void FuzzDataFileOnce(const uint8_t* data, size_t size);
}
