// What the fuzzers that feed the signature data file share: the bytes written
// as VIRSIG.DAT in a scratch directory and loaded by a fresh handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "context.h"

namespace av {

// A private directory for the process's scratch files, made on first use.
const std::string& FuzzScratchDirectory();

// Writes data as the scratch directory's VIRSIG.DAT and loads it in a new
// handle. Most inputs get their parity word mended so the fuzzer reaches the
// table checks and the records; bit 1 of the last byte keeps the input as it
// is, bit 0 sets the desktop's option words first. Returns the handle (the
// caller terminates it) and stores _DllAvLoadData's status in *loadStatus;
// nullptr when no handle could be made.
AvBuffer* LoadFuzzedDataFile(const uint8_t* data, size_t size, int* loadStatus);

}  // namespace av
