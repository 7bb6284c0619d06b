// The `JobFile`: one profile section per job, "Event 0", "Event 1", ...,
// contiguous, read and written only through the profile functions. The list
// ends at the first section without a "Mode" (or with Mode 0).
//
// Keys, in the order WriteJobSection writes them (values as written; the
// reader's defaults for missing keys in brackets):
//   Timing       frequency + 1                      [2, Days]
//   Mode         1 program, 2 message               [0, ends the list]
//   Start date   "%02d/%02d/%04d" day, month, year  ["00/00/0000"]
//   Start time   "%02d:%02d" hour (0-23), minute    ["00:00"]
//   Prog/Mess    the program or the message         [""]
//   Mode run     0 Normal .. 3 Hidden               [0]
//   Description  the description                    [""]
//   Parameters   the parameters in one pair of quotes, which the profile
//                reader strips, so parameters that begin and end with a
//                quote or a blank come back as written ([""])
//   Enable job   "1" or "0"                         [1]
//   Audible job  "1" or "0"                         [1]
//   Gap          decimal                            [1]
// Texts read back are cut to kJobTextMax characters; dates and times are
// split as strtok splits them (runs of separators count as one; a missing or
// non-numeric piece counts as 0).
#pragma once

#include <string>
#include <vector>

#include "environment.h"
#include "job.h"

namespace av::sched {

// "Event %d".
std::string JobSectionName(int index);

// Reads section `index` into `job` (hundredths and seconds keep their
// values). False when the section has no Mode or Mode 0: the list ends
// there. Numbers are kept whole (see job.h); a run mode outside 0..3 reads as
// Normal, which is how the runner shows it.
bool ReadJobSection(ProfileFiles& profiles, const char* file, int index, JobRecord& job);

// Writes the eleven keys of `job` into section `index`; false (at the first
// key that could not be written) when the file cannot be written.
bool WriteJobSection(ProfileFiles& profiles, const char* file, const JobRecord& job, int index);

// The raw lines of sections `first`.. while each has a non-zero Mode, at
// most `limit` of them: the part of a file that a load did not take, kept so
// that it can be written back behind the list (see SchedulerCore).
std::vector<std::vector<std::string>> ReadRawSections(ProfileFiles& profiles, const char* file, int first,
                                                     size_t limit);

}  // namespace av::sched
