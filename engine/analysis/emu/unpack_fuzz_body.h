// The body of the unpackers' fuzzer, shared with the test that replays its
// kept inputs. Input: a selector byte (bits 0-1 the unpacker, 1-3, 0 taken
// as 3; bit 2 the object is an EXE, else COM-like), then the object's
// bytes, written to a scratch file and scanned by that unpacker.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {

void FuzzUnpackOnce(const uint8_t* data, size_t size);

}  // namespace av
