// The `ScanJobRequest` that the desktop scanner leaves in "AV.INI" for the
// scheduler: section "zOrV AntiVirus Job Manager", key "Parameters", value
// "<scanner path>*<scan-list file>*<options file>". The scheduler reads it
// (at most 999 characters), deletes the key and offers the request as a new
// job in its editor.
#pragma once

#include <string>

#include "environment.h"
#include "job.h"

namespace av::sched {

inline constexpr const char* kScanJobSection = kSchedulerTitle;
inline constexpr const char* kScanJobKey = "Parameters";
inline constexpr size_t kScanJobValueMax = 999;
inline constexpr const char* kScanJobDescription = "Tovo for Windows";

// The request's value, "" when there is none.
std::string ReadScanJobRequest(ProfileFiles& profiles, const char* avIni);
void DeleteScanJobRequest(ProfileFiles& profiles, const char* avIni);

// Fills the handed-over job from a request value split at asterisks (runs
// count as one, leading ones are skipped): the first piece becomes the
// program; the parameters are "\"<list>\"" when there is a second piece,
// then " \"-O<options>\"" when there is a third, then " \"/X\"" always; the
// description "Tovo for Windows". Every other field keeps its value.
// Returns kNoPiece (nothing changed) for a value without any piece;
// kTooLong (nothing changed) when the program or the parameters would not
// fit the job's kJobTextMax characters: cutting them would make a job that
// runs something else than was asked; kBadName (nothing changed) when a
// piece holds a double quote or a control character, which no file name
// has and which would break the quoting of the arguments.
enum class HandOver { kFilled, kNoPiece, kTooLong, kBadName };
HandOver FillHandedOverJob(const std::string& request, JobRecord& job);
inline constexpr const char* kScanJobTooLong =
    "The scan job handed over by the scanner is too long for a job (its file names have more than 254 characters).";
inline constexpr const char* kScanJobBadName =
    "The scan job handed over by the scanner names a file with a double quote or a control character.";

}  // namespace av::sched
