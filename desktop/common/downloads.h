// Putting downloaded "._DW" files in place at start.
#pragma once

#include "file_system.h"

namespace av {

// Pairs, in this order: "VIRSIG._DW" -> "VIRSIG.DAT", "DOSSCAN._DW" ->
// "DOSSCAN.DLL", "SCANENG._DW" -> "SCANENG.DLL", all in `directory` (which
// has its trailing backslash). For each "._DW" file that can be opened for
// reading: a library that `verifier` refuses is deleted and the installed
// library stays; otherwise the "._DW" file replaces the target in one step
// (a move with replace). The installed file is never deleted before its
// replacement is in place: when the move fails (the target is in use by a
// running program of the suite) both files stay as they were and the
// "._DW" file waits for the next start. Returns how many files were put in
// place.
int InstallDownloadedFiles(FileSystem& fs, const ProgramVerifier& verifier, const char* directory);

}  // namespace av
