#include "job_list.h"

#include "due_check.h"
#include "job_file.h"

namespace av::sched {

int JobList::Load(JobListUi& ui) {
    jobs_.clear();
    current_ = -1;
    const char* file = file_.c_str();
    for (int n = 0; n < kMaxJobs; ++n) {
        JobRecord job;
        if (!ReadJobSection(profiles_, file, n, job)) break;
        JobCheck check = CheckJob(job);
        if (check != JobCheck::kOk) {
            if (const char* message = JobCheckMessage(check)) ui.ShowError(message);
            break;
        }
        jobs_.push_back(job);
    }
    return Count();
}

int JobList::Append(const JobRecord& job) {
    jobs_.push_back(job);
    current_ = Count() - 1;
    return current_;
}

int JobList::SaveNewJob(const JobRecord& job) {
    if (!WriteJobSection(profiles_, file_.c_str(), job, Count())) return kWriteFailed;
    return Append(job);
}

int JobList::SaveChangedJob(const JobRecord& job) {
    if (current_ < 0 || current_ >= Count()) return -1;
    if (!WriteJobSection(profiles_, file_.c_str(), job, current_)) return kWriteFailed;
    jobs_[size_t(current_)] = job;
    return current_;
}

bool JobList::WriteTailAt(int firstIndex, const std::vector<std::vector<std::string>>& tail) {
    for (size_t i = 0; i < tail.size(); ++i) {
        const std::string name = JobSectionName(firstIndex + int(i));
        if (!profiles_.WriteSection(file_.c_str(), name.c_str(), tail[i])) return false;
    }
    return true;
}

JobList::Change JobList::Delete(int index) {
    if (index < 0 || index >= Count()) return Change::kNoSuchJob;
    const char* file = file_.c_str();
    const int oldCount = Count();
    // The sections behind the list that the load did not take.
    std::vector<std::vector<std::string>> tail =
        ReadRawSections(profiles_, file, oldCount, size_t(kMaxJobs - oldCount > 0 ? kMaxJobs - oldCount : 0));

    jobs_.erase(jobs_.begin() + index);
    bool written = true;
    for (int k = index; k < Count() && written; ++k) written = WriteJobSection(profiles_, file, jobs_[size_t(k)], k);
    written = written && WriteTailAt(Count(), tail);
    const std::string last = JobSectionName(Count() + int(tail.size()));
    written = written && profiles_.WriteString(file, last.c_str(), nullptr, nullptr);

    if (jobs_.empty())
        current_ = -1;
    else
        current_ = index < Count() ? index : 0;
    return written ? Change::kDone : Change::kWriteFailed;
}

std::vector<int> JobList::SetEnabled(int first, int last, EnableHow how, bool* writeFailed) {
    std::vector<int> changed;
    if (writeFailed) *writeFailed = false;
    if (last < first || first < 0 || first >= Count()) return changed;
    for (int k = first; k <= last && k < Count(); ++k) {
        JobRecord job = jobs_[size_t(k)];
        switch (how) {
        case EnableHow::kToggle: job.enabled = !job.enabled; break;
        case EnableHow::kEnable: job.enabled = true; break;
        case EnableHow::kDisable: job.enabled = false; break;
        }
        if (!WriteJobSection(profiles_, file_.c_str(), job, k)) {
            if (writeFailed) *writeFailed = true;
            break;
        }
        jobs_[size_t(k)] = job;
        changed.push_back(k);
    }
    return changed;
}

std::vector<int> DueJobs(const JobList& list, const ClockReading& now) {
    std::vector<int> due;
    for (int k = 0; k < list.Count(); ++k)
        if (IsJobDue(list.Job(k), now)) due.push_back(k);
    return due;
}

}  // namespace av::sched
