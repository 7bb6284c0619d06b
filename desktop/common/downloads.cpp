#include "downloads.h"

#include <string>

namespace av {

namespace {

struct DownloadPair {
    const char* download;
    const char* target;
    bool isProgram;  // checked with the verifier before it is installed
};

constexpr DownloadPair kPairs[] = {
    {"VIRSIG._DW", "VIRSIG.DAT", false},
    {"DOSSCAN._DW", "DOSSCAN.DLL", true},
    {"SCANENG._DW", "SCANENG.DLL", true},
};

}  // namespace

int InstallDownloadedFiles(FileSystem& fs, const ProgramVerifier& verifier, const char* directory) {
    int installed = 0;
    std::string dir = directory ? directory : "";
    for (const DownloadPair& p : kPairs) {
        std::string download = dir + p.download, target = dir + p.target;
        if (!fs.CanRead(download.c_str())) continue;
        if (p.isProgram && !verifier.Verify(download.c_str())) {
            fs.Remove(download.c_str());
            continue;
        }
        if (fs.Replace(download.c_str(), target.c_str())) ++installed;
    }
    return installed;
}

}  // namespace av
