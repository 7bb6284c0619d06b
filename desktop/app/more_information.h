// "More information" about a virus, from the virus-found dialogs and the
// details window. The description file "VIRINFO.DAT" of the program
// directory must open; when it does not, message 12090 says so. Without the
// engine's virus-name list and descriptions (not built yet) the information
// window shows the virus name alone.
#pragma once

#include "owl.h"
#include "scaneng.h"

namespace av {

// Nothing without an engine handle. `owner` owns the boxes and the window.
void ShowMoreInformation(owl::Window* owner, AvBuffer* handle, const char* virusName);

}  // namespace av
