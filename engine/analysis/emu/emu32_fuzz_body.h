// The body of the 32-bit emulator's fuzzer, shared with the test that
// replays its kept inputs. Input: a mode byte; with bit 0 the rest is a
// whole program file, set up from its PE header (found through the DOS
// head) and run as the file scan does; without it, 36 bytes of registers
// (EAX-EDI, FLAGS), then code for a one-section image held in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {

void FuzzEmu32Once(const uint8_t* data, size_t size);

}  // namespace av
