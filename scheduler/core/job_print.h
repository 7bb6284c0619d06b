// The job printout: every job's summary line (FormatJobSummary), one line
// per job in list order, each copy starting on a new page.
//
// The layout is that of a 22-unit font on lines 28 units apart from y = 1
// (the n-th job at y = 28 x n + 1, x = 1), scaled to the font actually
// used: the font is sized in points (kPrintFontPoints), which makes it
// `fontHeight` device units high, and every distance is multiplied by
// fontHeight / 22, so lines never overlap whatever the printer's
// resolution. A line that would not fit on the page goes to the next page
// of the same copy.
#pragma once

#include <string>
#include <vector>

#include "job.h"
#include "options.h"

namespace av::sched {

inline constexpr int kPrintFontPoints = 10;
// The layout's own units.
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

// The font's height in device units at `dotsPerInch`.
int PrintFontHeight(int points, int dotsPerInch);

// The pages of `copies` copies (at least one; an empty list gives one empty
// page per copy). `pageHeight` is the printable height in device units (0
// or less: unknown, no page breaks).
std::vector<PrintPage> LayOutJobPrintout(const std::vector<JobRecord>& jobs, const SchedulerOptions& options,
                                         int copies, int fontHeight, int pageHeight);

}  // namespace av::sched
