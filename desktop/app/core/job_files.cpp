/*
 * Ticks paths in a scan-target tree by driving its cursor, and writes scan-list and options files
 * through the C library. The tree's toggles take no node and act at the cursor, so TickPath finds
 * a node, moves the cursor to it and then toggles. For scan lists, the FILE* opened here travels
 * through the tree as an integer and is turned back in JobTreeHost's methods.
 */
#include "job_files.h"

#include <cstdio>
#include <cstring>

namespace av {

namespace {

constexpr size_t kDriveLength = 2;  // "T:"

// Moves the cursor to `node` (which must be visible).
bool MoveCursorTo(desk::ScanTargetTree& tree, const desk::TargetNode* node) {
    const uint32_t count = tree.GetVisibleCount();
    for (uint32_t i = 0; i < count; ++i) {
        tree.GotoIndex(i);
        if (tree.CursorNode() == node) return true;
    }
    return false;
}

bool TickPath(desk::ScanTargetTree& tree, const std::string& path) {
    if (path.size() < kDriveLength || path[1] != ':') return false;
    std::string prefix = path.substr(0, kDriveLength);
    size_t at = kDriveLength;
    // Goes down one level a round: for "T:\A\V.COM" the prefix is "T:", then "T:\A", then the
    // whole path. Runs of backslashes count as one, and trailing ones are ignored.
    for (;;) {
        const desk::TargetNode* node = tree.FindPath(prefix.c_str());
        if (!node || !MoveCursorTo(tree, node)) return false;
        while (at < path.size() && path[at] == '\\') ++at;
        if (at >= path.size()) {
            // A toggle would clear a node that is already ticked, so a path given twice is left
            // alone.
            return node->Selected() || tree.ToggleSelection() == desk::kTreeOk;
        }
        if (node->IsFile()) return false;
        // Opens the node before its child is looked up in the next round; toggling an open one
        // would close it.
        if (!node->Expanded() && tree.ToggleExpansion() != desk::kTreeOk) return false;
        const size_t end = path.find('\\', at);
        prefix += "\\" + path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? path.size() : end;
    }
}

}  // namespace

bool TickPaths(desk::ScanTargetTree& tree, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // Stops at the first failure; paths ticked before it stay ticked.
        if (!TickPath(tree, path)) return false;
    }
    return true;
}

size_t JobTreeHost::WriteFile(intptr_t file, const uint8_t* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, reinterpret_cast<FILE*>(file));
}

size_t JobTreeHost::ReadFile(intptr_t file, uint8_t* bytes, size_t count) {
    return std::fread(bytes, 1, count, reinterpret_cast<FILE*>(file));
}

bool WriteScanListFile(desk::ScanTargetTree& tree, const char* path) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const int rc = tree.WriteScanList(reinterpret_cast<intptr_t>(file));
    // The file is closed even if the tree failed. A close can report a late write error, so its
    // result counts too.
    const bool closed = std::fclose(file) == 0;
    return rc == desk::kTreeOk && closed;
}

bool MakeUnattendedOptions(OptionsRecord& o, const char* reportDirectory, const char* reportName, bool reportOnly) {
    // Both lengths must leave room for the ending zero. The checks come before any change, so a
    // refusal leaves `o` as it was.
    if (!reportDirectory || std::strlen(reportDirectory) >= sizeof o.reportDirectory) return false;
    if (!reportName || !IsPlainFileName(reportName) || std::strlen(reportName) >= sizeof o.reportFileName) return false;
    // Must come first, as it would overwrite the choices below.
    SetDefaultOptions(o, "C:\\", 100);
    o.virusAction = reportOnly ? kVirusReport : kVirusRemove;
    o.cannotHandleAction = kCannotIgnore;
    o.samples = kSamplesOff;
    o.objectsToScan = kObjectsFiles;
    o.memoryToScan = 0;
    o.scanAlsoFor = kAlsoReviewers;
    o.alarm = 0;
    o.other = 0;
    o.reportTo = kReportToFile;
    o.whatToReport = kReportInfected | kReportSummary;
    o.reportNameMode = kReportNameGiven;
    o.existingReport = kReportOverwrite;
    std::memset(o.reportDirectory, 0, sizeof o.reportDirectory);
    std::memcpy(o.reportDirectory, reportDirectory, std::strlen(reportDirectory));
    std::memset(o.reportFileName, 0, sizeof o.reportFileName);
    std::memcpy(o.reportFileName, reportName, std::strlen(reportName));
    return true;
}

bool WriteOptionsFileTo(const OptionsRecord& options, const char* path) {
    uint8_t bytes[kOptionsFileSize];
    EncodeOptionsFile(options, bytes);
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
    // fclose stands first so that a short write still closes the file.
    return std::fclose(file) == 0 && written;
}

}  // namespace av
