// Stand-ins for the calls of seams.h whose real functions are not built yet.
#include "seams.h"

namespace av {

AvU16 RunSpecialRoutine(AvBuffer*, AvU16) { return 0; }

}  // namespace av
