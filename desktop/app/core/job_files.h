// The files of an unattended scan job, written with the desktop's own
// writers: a scan list that ticks given drives, directories or files, and
// an options file for a scan that asks nothing.
//
// Used by `scandesk_job_files` (the suite's main job, tools/scan-samples)
// and by the Windows tests. Portable.
#pragma once

#include <string>
#include <vector>

#include "options_record.h"
#include "target_tree.h"

namespace av {

// A tree host for writing scan lists: files through the C library (the
// tree's file handle is a FILE*), no scanning. The drives and the
// directory search come from the derived class.
class JobTreeHost : public desk::TreeHost {
public:
    size_t WriteFile(intptr_t file, const uint8_t* bytes, size_t count) override;
    size_t ReadFile(intptr_t file, uint8_t* bytes, size_t count) override;
    uint16_t StartDrive(desk::ScanTargetTree&, char, uint16_t) override { return 0; }
    int StartScanTarget(desk::ScanTargetTree&, const char*, int, int, uint16_t) override { return 0; }
    void ReportDriveKind(desk::ScanTargetTree&, int, int) override {}
};

// Ticks each path of `paths` in the tree ("T:" a drive, "T:\DIR" a
// directory, "T:\DIR\FILE.COM" a file; any case), opening the drives and
// directories on the way. False when a path is not in the tree (its drive
// does not exist, or the disk has no such entry).
bool TickPaths(desk::ScanTargetTree& tree, const std::vector<std::string>& paths);

// Writes the selection of a tree made with a JobTreeHost as a scan-list
// file. False when the file cannot be written whole.
bool WriteScanListFile(desk::ScanTargetTree& tree, const char* path);

// The options of a scan that never waits for an answer: files only (no boot
// sectors, no memory), repair where possible and otherwise leave the object,
// no samples, no beep, no data-age question, the reviewers' test files
// included (so the standard test file counts), and a report of the infected
// objects with the summary, overwritten in `reportDirectory` as
// `reportName`. With `reportOnly`, infected objects are only reported and
// every object is left as found. False when the directory does not fit its
// field or the name is not a plain file name.
bool MakeUnattendedOptions(OptionsRecord& options, const char* reportDirectory, const char* reportName,
                           bool reportOnly = false);

// Writes the whole options file (header and record). False on a write
// error.
bool WriteOptionsFileTo(const OptionsRecord& options, const char* path);

}  // namespace av
