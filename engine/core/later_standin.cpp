// Stand-ins of the later_seams.h hand-over points that are not built yet
// (none at present): nothing is run, nothing is found, nothing is
// rewritten.
#include "later_seams.h"

namespace av {}  // namespace av
