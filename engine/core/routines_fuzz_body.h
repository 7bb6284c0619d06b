// One run of the routine fuzzer: every routine number over an arbitrary
// object (a file or a boot sector) and an arbitrary disk. Shared by the
// libFuzzer target and the test that replays its kept corpus.
//
// Input: u16 the routine number (modulo 202, so 201 is tried too), byte the
// object class (an index into a list), byte flags (bit 0 hard disk, bit 1
// second pass, bit 2 the trap was reached, bit 3 a short disk geometry),
// u16 each VirusStart, the hit's offset in the data area (look-behind
// included), EntryPointPosition, JumpTargetPosition, NewHeaderOffset, u16
// the length of the disk pool (at most 8 KB), the pool whose bytes every
// sector read returns, then the object's bytes (a boot object's first 512
// are its sector).
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {
// Aborts when a file's size and ObjectSize disagree afterwards.
void FuzzRoutineOnce(const uint8_t* data, size_t size);
}
