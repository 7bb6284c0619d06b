// Hebrew letters between DOS code page 862 and Windows-1255. The 27 letters
// sit at 0x80-0x9A in the DOS page and at 0xE0-0xFA in the Windows page, in
// the same order; every other byte is the same in both directions here.
#pragma once

#include <cstddef>

namespace av {

// In place: bytes 0x80-0x9A become that byte plus 0x60. Returns the text's
// length; a null text counts as empty.
size_t DosHebrewToWindows(char* text);

// In place: bytes 0xE0-0xFA become that byte minus 0x60. Returns the length.
size_t WindowsHebrewToDos(char* text);

}  // namespace av
