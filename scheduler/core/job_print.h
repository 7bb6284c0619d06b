// The job printout: one page per copy, holding every job's summary line
// (FormatJobSummary) at x = 1 and y = 28 x n + 1 for the n-th job (from 1),
// in a font 22 printer units high. Lines below the printable area are lost.
#pragma once

#include <string>
#include <vector>

#include "job.h"
#include "options.h"

namespace av::sched {

inline constexpr int kPrintFontHeight = 22;
inline constexpr int kPrintLineStep = 28;
inline constexpr int kPrintLeft = 1;
inline constexpr const char* kPrintTitleTail = " Events report";
// More copies than this are not printed (the print dialog's own limit is
// higher than any sensible job list needs).
inline constexpr int kMaxPrintCopies = 999;

struct PrintLine {
    int x = 0;
    int y = 0;
    std::string text;
};
using PrintPage = std::vector<PrintLine>;

// The pages of `copies` copies (at least one).
std::vector<PrintPage> LayOutJobPrintout(const std::vector<JobRecord>& jobs, const SchedulerOptions& options,
                                         int copies);

}  // namespace av::sched
