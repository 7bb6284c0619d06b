#include "job_print.h"

#include "job_text.h"

namespace av::sched {

std::vector<PrintPage> LayOutJobPrintout(const std::vector<JobRecord>& jobs, const SchedulerOptions& options,
                                         int copies) {
    if (copies < 1) copies = 1;
    if (copies > kMaxPrintCopies) copies = kMaxPrintCopies;
    PrintPage page;
    int n = 1;
    for (const JobRecord& job : jobs) page.push_back(PrintLine{kPrintLeft, kPrintLineStep * n++ + 1,
                                                               FormatJobSummary(job, options)});
    return std::vector<PrintPage>(size_t(copies), page);
}

}  // namespace av::sched
