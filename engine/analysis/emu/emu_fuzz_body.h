// The body of the emulator fuzzer, shared with the test that replays its
// kept inputs. Input: a mode byte (bits 0-1 the object kind: COM, EXE,
// device driver, boot sector; bit 2 first pass; bit 3 heuristics; bit 4
// single steps; bit 5 an armed trap; bit 6 an object larger than its image;
// bit 7 the verdict step afterwards), ten bytes of registers (SS, SP, DS,
// ES, FLAGS), then the program image (at most 4 KB).
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {

void FuzzEmulatorOnce(const uint8_t* data, size_t size);

}  // namespace av
