// The body of the emulator fuzzer, shared with the test that replays its
// kept inputs. Input: a mode byte (bits 0-1 the object kind: COM, EXE,
// device driver, boot sector; bit 2 first pass; bit 3 heuristics; bit 4
// single steps; bit 5 an armed trap; bit 6 an object larger than its image;
// bit 7 the verdict step afterwards), ten bytes of registers (SS, SP, DS,
// ES, FLAGS), then the program image (at most 4 KB). Every run is made
// twice, through the interpreter's short path and through its full cycle
// only; the two must leave the same machine (its pages, low memory, DOS
// areas and environment window among it). Inputs run one after another on
// one handle, and every program run must start from the machine a new handle
// lays out, whatever ran before.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {

// Runs one input; false when the two ways of running it disagreed or the
// run did not start from a new handle's machine.
bool RunEmulatorInput(const uint8_t* data, size_t size);
// The fuzzer's body: RunEmulatorInput, and a disagreement stops the process.
void FuzzEmulatorOnce(const uint8_t* data, size_t size);

}  // namespace av
