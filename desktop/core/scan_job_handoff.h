// The scan-job hand-off from the desktop to the scheduler: the request the
// desktop leaves in "AV.INI" for the scheduler to pick up, the scheduler's
// own options file with its presets, and the paths the scheduler dialog
// shows and hands over.
//
// The request is one value, section "zOrV AntiVirus Job Manager" (the
// scheduler's title, string 16099), key "Parameters": the scanner's program
// path, the scan-list path and the options path joined by "*". The
// scheduler splits it at the asterisks (runs of them count as one) and reads
// at most 999 characters, so a path holding "*" or a value longer than that
// would hand over other files than the user chose: such a request is never
// made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "options_record.h"

namespace av::desk {

inline constexpr const char* kScheduleOptionsName = "SCHEDULE.OPT";
inline constexpr const char* kScheduleListName = "SCHEDULE.SCL";
inline constexpr const char* kScanJobRequestKey = "Parameters";
inline constexpr const char* kScheduledReportName = "SCANNER.LOG";
// Longest request value the scheduler reads whole.
inline constexpr size_t kScanJobRequestMax = 999;

// The request value "%s*%s*%s"; false (and `value` empty) when a path is
// empty or holds "*", or the value would be longer than 999 characters.
bool MakeScanJobRequest(const std::string& program, const std::string& scanList, const std::string& options,
                        std::string& value);

// A path as the dialog reads it from an edit: leading blanks dropped, and a
// name with neither "\" nor ":" gets the program directory (with its
// trailing backslash) in front. An empty text stays empty.
std::string ResolveJobPath(const std::string& text, const std::string& programDirectory);

// A path as the dialog shows it: the bare file name when the path's
// directory is the program directory (compared without regard to case),
// else the whole path.
std::string ShownJobPath(const std::string& path, const std::string& programDirectory);

// The record of "SCHEDULE.OPT": the built-in defaults, except that a virus
// is reported at the end, one that cannot be handled is ignored, and the
// report is written (appended) to "SCANNER.LOG" in the program directory.
void MakeScheduledScanOptions(OptionsRecord& rec, const char* programDirectory, int iDate);

// An empty report directory becomes the program directory without its
// trailing backslash; true when the record changed (the file is then
// written again).
bool FillEmptyReportDirectory(OptionsRecord& rec, const char* programDirectory);

}  // namespace av::desk
