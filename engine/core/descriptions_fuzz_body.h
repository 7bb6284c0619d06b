// One run of the description fuzzer: a fuzzed description file read through
// the reader, the same bytes through the unpacker, and a composition for a
// fuzzed name and flags, each into buffers of exactly the caller's sizes.
// Shared by the libFuzzer target and the test that replays its kept corpus.
//
// Input: u16 text length (taken modulo 2,049), u16 description number, a
// flags byte (bit 0: the caller claims a file 64 KB longer than it is), u16
// infection flags, the information byte, u16 virus size, a name length byte
// (at most 40), the name, then the description file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {
// Aborts when a text is not terminated inside its buffer or a failed read
// leaves a text behind.
void FuzzDescriptionOnce(const uint8_t* data, size_t size);
}
