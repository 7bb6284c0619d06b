// One run of the repair fuzzer: a context whose object is a small file and
// whose current record carries fuzzed repair data, taken through the
// section selection and the file-repair interpreter. Shared by the libFuzzer
// target and the test that replays its kept corpus.
//
// Input: byte 0 the object class (an index into a list), byte 1 flags
// (generic names, kind bits, routine flags, unknown entry point), u16 each
// VirusStart, EntryPointPosition, JumpTargetPosition, NewHeaderOffset, the
// hit's offset in the work buffer and BufferPosition, u16 the repair-data
// length (at most 1,024), the repair data, then the object file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {
// Aborts when the object's size and the file's length disagree afterwards.
void FuzzRepairOnce(const uint8_t* data, size_t size);
}
