// Stand-ins of the later_seams.h hand-over points: nothing is run, nothing
// is found, nothing is rewritten.
#include "later_seams.h"

namespace av {


}  // namespace av
