/*
 * Places the summary lines of the jobs on pages. The distances are scaled to the font once, a
 * single copy is laid out, and its pages are then repeated for the number of copies asked for.
 */
#include "job_print.h"

#include "job_text.h"

namespace av::sched {

namespace {

constexpr int kPointsPerInch = 72;

// `units` of the layout in device units, rounded.
int Scaled(int units, int fontHeight) {
    // Doubling before the division and halving after adding 1 rounds to the nearest unit: 28 units
    // at font height 42 give 106, then 107 / 2 = 53. The product is 64 bits wide so that it cannot
    // overflow.
    return int((long long)units * fontHeight * 2 / kPrintFontHeight + 1) / 2;
}

}  // namespace

int PrintFontHeight(int points, int dotsPerInch) {
    if (points < 1 || dotsPerInch < 1) return kPrintFontHeight;
    return int(((long long)points * dotsPerInch * 2 / kPointsPerInch + 1) / 2);
}

std::vector<PrintPage> LayOutJobPrintout(const std::vector<JobRecord>& jobs, const SchedulerOptions& options,
                                         int copies, int fontHeight, int pageHeight) {
    if (copies < 1) copies = 1;
    if (copies > kMaxPrintCopies) copies = kMaxPrintCopies;
    if (fontHeight < 1) fontHeight = kPrintFontHeight;
    const int step = Scaled(kPrintLineStep, fontHeight);
    const int top = Scaled(1, fontHeight);
    const int left = Scaled(kPrintLeft, fontHeight);

    std::vector<PrintPage> one(1);
    int n = 1;
    for (const JobRecord& job : jobs) {
        int y = step * n + top;
        // A page takes at least one line even when it is too short for it; without n > 1 the first
        // page would stay blank.
        if (pageHeight > 0 && y + fontHeight > pageHeight && n > 1) {
            one.emplace_back();
            n = 1;
            y = step + top;
        }
        one.back().push_back(PrintLine{left, y, FormatJobSummary(job, options)});
        ++n;
    }
    std::vector<PrintPage> pages;
    for (int copy = 0; copy < copies; ++copy) pages.insert(pages.end(), one.begin(), one.end());
    return pages;
}

}  // namespace av::sched
