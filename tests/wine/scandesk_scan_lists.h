// Scan lists for the scandesk tests, written with the desktop's own tree and
// writer over the real drives (so the tests link the desktop's libraries;
// the harness itself does not).
#pragma once

#include <string>
#include <vector>

namespace scandesk_test {

// Writes a scan-list file in which the paths (a drive "T:", a directory or
// a file, on the real drives) are ticked; false when a path is not there or
// the file cannot be written.
bool WriteScanList(const std::string& path, const std::vector<std::string>& ticked);

}  // namespace scandesk_test
