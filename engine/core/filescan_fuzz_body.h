// The body of the file-scan fuzzer, shared by the libFuzzer target and the
// test that replays its kept inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {

// Scans the bytes as a file with options chosen by the first byte: the name
// (COM, EXE, or an archive name), normal or thorough scan, and the action
// (leave, repair, delete, back up). Must never crash, hang or leak.
void FuzzFileScanOnce(const uint8_t* data, size_t size);

}  // namespace av
