// Names of files that arrive from outside (a ZMODEM sender, an update
// package): only bare DOS 8.3 names are ever used as they are.
#pragma once

#include <cstddef>

namespace commlib {

inline constexpr size_t kMaxBareName = 12;  // "NNNNNNNN.EEE"

// True for a bare 8.3 name: one to eight characters, optionally a dot and one
// to three more; letters, digits and !#$%&'()-@^_`{}~ only (no blank, no
// path separator, no drive, no wildcard, no control or 8-bit character); and
// not a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CLOCK$, CONIN$,
// CONOUT$, with or without an extension).
bool IsBareDosName(const char* name);

// ASCII case-insensitive equality.
bool SameName(const char* a, const char* b);

}  // namespace commlib
