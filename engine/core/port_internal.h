// Pieces the two back ends of the port layer give the shared part.
#pragma once

#include <cstddef>
#include <string>

#include "scaneng.h"

namespace av {

// True when the test seam's write fault (PortSetWriteFault) fails this
// write or length change.
bool PortWriteFaults(AvFileHandle h);

// TEMP as a DOS path (empty when unset), without a trailing backslash added.
void PortTempDirectory(char* out, size_t outSize);

// Reads the 2,048-byte sector `sector` of the CD in drive `letter` straight
// from the system (used when the low-level driver does not serve the drive).
int PortReadCdSectorDirect(char letter, AvU32 sector, AvU8* buffer);

#if defined(_WIN32)
// A path in the system code page as the wide text the file functions take.
// Paths of MAX_PATH characters or more (less the room of a file name in a
// directory), and paths with a name that ends in a dot or a space, in the
// \\?\ form, made absolute with "." and ".." resolved here and every name
// kept as it is (the system's normalisation would drop those dots and
// spaces). False when the text is not valid in the code page or holds the
// mark of a shortened path.
bool PortWidePath(const char* name, std::wstring* out);
// A name from the system into the code page: true when every character has
// its own code there (no best-fit mapping); otherwise those that have none
// are '?' (empty when it does not fit `outSize`).
bool PortAnsiName(const wchar_t* name, char* out, size_t outSize);
#endif

}  // namespace av
