// Putting the downloaded engine and data in place when the monitor starts.
#pragma once

#include "file_system.h"

namespace mon {

// In this order: "SCANENG._DW" -> "SCANENG.DLL", then "VIRSIG._DW" ->
// "VIRSIG.DAT", in `directory` (with its trailing backslash). A "._DW"
// library that `verifier` refuses is deleted and the installed one stays;
// the data file is not a program and is not checked here (the engine checks
// it when it loads). Otherwise the download replaces the installed file in
// one step; when that fails (the file is in use) both stay as they were.
// Returns how many files were put in place.
int InstallMonitorDownloads(av::FileSystem& fs, const av::ProgramVerifier& verifier, const char* directory);

}  // namespace mon
