/*
 * Walks a fixed table of downloads and puts each readable one in place of its target, after the
 * verifier has accepted it if the entry is a program. One entry's failure does not stop the next.
 */
#include "monitor_downloads.h"

#include <string>

namespace mon {

namespace {

struct Download {
    const char* download;
    const char* target;
    bool isProgram;
};

constexpr Download kDownloads[] = {
    {"SCANENG._DW", "SCANENG.DLL", true},
    {"VIRSIG._DW", "VIRSIG.DAT", false},
};

}  // namespace

int InstallMonitorDownloads(av::FileSystem& fs, const av::ProgramVerifier& verifier, const char* directory) {
    const std::string dir = directory ? directory : "";
    int installed = 0;
    for (const Download& d : kDownloads) {
        const std::string from = dir + d.download, to = dir + d.target;
        if (!fs.CanRead(from.c_str())) continue;
        if (d.isProgram && !verifier.Verify(from.c_str())) {
            fs.Remove(from.c_str());
            continue;
        }
        // Only a replacement that succeeded is counted.
        if (fs.Replace(from.c_str(), to.c_str())) ++installed;
    }
    return installed;
}

}  // namespace mon
