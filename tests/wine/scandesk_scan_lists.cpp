/*
 * Builds a scan target tree whose drive and directory lookups go through a host to the real disk,
 * ticks the given paths in it and writes the list from that tree.
 */
#include "scandesk_scan_lists.h"

#include "desk_win32.h"
#include "job_files.h"

namespace scandesk_test {

namespace {

// A tree host over the real drives, for the scan lists.
class DiskHost : public av::JobTreeHost {
public:
    void GetDrives(uint8_t kinds[26]) override { disk_.GetDrives(kinds); }
    int FindFirst(const char* p, av::desk::TreeSearch& s, std::string& n) override { return disk_.FindFirst(p, s, n); }
    int FindNext(av::desk::TreeSearch& s, std::string& n) override { return disk_.FindNext(s, n); }
    void FindClose(av::desk::TreeSearch& s) override { disk_.FindClose(s); }

private:
    av::Win32TreeDisk disk_;
};

}  // namespace

bool WriteScanList(const std::string& path, const std::vector<std::string>& ticked) {
    DiskHost host;
    av::desk::ScanTargetTree* tree = nullptr;
    // The tree gets the host's address; the host is a local that lives until after
    // ZorvFileTerminate below.
    if (av::desk::ZorvFileInitialize(&tree, av::desk::kDesktopNameSize, av::desk::kDesktopPathSize, 0, 0, 0,
                                     &host) != av::desk::kTreeOk) {
        return false;
    }
    // A failed tick skips the writer, so a partly ticked tree is not written.
    const bool ok = av::TickPaths(*tree, ticked) && av::WriteScanListFile(*tree, path.c_str());
    // Reached after a failed tick or write too, as the result waits in ok.
    av::desk::ZorvFileTerminate(tree);
    return ok;
}

}  // namespace scandesk_test
