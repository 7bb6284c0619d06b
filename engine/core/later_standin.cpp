// Stand-ins of the later_seams.h hand-over points: nothing is run, nothing
// is found, nothing is rewritten.
#include "later_seams.h"

namespace av {

bool SetupPeEmulation(AvBuffer*) { return false; }
AvU16 RunPeEmulation(AvBuffer*) { return 0; }
const char* RescanPePages(AvBuffer*) { return nullptr; }

}  // namespace av
