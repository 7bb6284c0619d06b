// "More information" about a virus, from the virus-found dialogs and the
// details window. The description file "VIRINFO.DAT" of the program
// directory must open; when it does not, message 12090 says so. The
// information window (not navigable) shows the engine's description of the
// virus the handle stands on.
#pragma once

#include "owl.h"
#include "scaneng.h"

namespace av {

// Nothing without an engine handle. `owner` owns the boxes and the window.
void ShowMoreInformation(owl::Window* owner, AvBuffer* handle, const char* virusName);

}  // namespace av
