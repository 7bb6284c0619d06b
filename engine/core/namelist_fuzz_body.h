// One run of the name-list fuzzer: a fuzzed signature data file is loaded
// and, when the load accepts it, browsed with every list call (with its
// name list and again running over every record), described, and composed.
// Shared by the libFuzzer target and the test that replays its kept corpus.
//
// Input: the data file's bytes. Its parity word is mended unless bit 1 of
// the last byte is set; bit 0 of the last byte loads with filtering masks.
// The search names are taken from the input's last bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {
void FuzzNameListOnce(const uint8_t* data, size_t size);
}
