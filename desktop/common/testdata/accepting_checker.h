// For tests of the downloads' installing that are not about the data's
// trial load: a checker that takes every data file, and the installing of
// the desktop's files with it.
#pragma once

#include "downloads.h"

namespace av {

class AcceptingChecker : public DataFileChecker {
public:
    DataTrial TrialLoad(const char*, const char*) override { return DataTrial::kAccepted; }
};

// How many of `set`'s files were put in place, every data file accepted.
inline int InstallAccepting(FileSystem& fs, const ProgramVerifier& verifier, const char* directory,
                            DownloadSet set = DownloadSet::kDesktop) {
    AcceptingChecker checker;
    return InstallDownloadedFiles(fs, verifier, checker, directory, set).installed;
}

}  // namespace av
