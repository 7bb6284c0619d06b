// Pieces the two back ends of the port layer give the shared part.
#pragma once

#include <cstddef>

#include "scaneng.h"

namespace av {

// TEMP as a DOS path (empty when unset), without a trailing backslash added.
void PortTempDirectory(char* out, size_t outSize);

// Reads the 2,048-byte sector `sector` of the CD in drive `letter` straight
// from the system (used when the low-level driver does not serve the drive).
int PortReadCdSectorDirect(char letter, AvU32 sector, AvU8* buffer);

}  // namespace av
