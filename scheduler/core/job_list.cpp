#include "job_list.h"

#include "due_check.h"
#include "job_file.h"
#include "profile_text.h"

namespace av::sched {

namespace {

constexpr const char* kInMemory = "JOBS";

// Text the in-memory profile reads as the profile functions do (lines
// ending at CR LF, LF or a lone CR): no byte-order mark (the functions
// would read such a file as UTF-16 or UTF-8) and no NUL. Any other file is
// read and changed key by key, so that nothing read is written back short.
bool IsPlainProfileText(const std::string& bytes) {
    if (bytes.find('\0') != std::string::npos) return false;
    const unsigned char first = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]);
    return first != 0xEF && first != 0xFE && first != 0xFF;
}

// The file read whole into `memory`, to be read as the profile functions
// read it; false when it cannot be (then the functions read it key by key).
bool ReadIntoMemory(ProfileFiles& profiles, const std::string& file, MemoryProfileFiles& memory) {
    std::string bytes;
    if (!profiles.ReadWhole(file.c_str(), bytes) || !IsPlainProfileText(bytes)) return false;
    memory.SetBytes(kInMemory, bytes);
    return true;
}

}  // namespace

int JobList::Load(JobListUi& ui) {
    jobs_.clear();
    current_ = -1;
    // Read whole once: each profile-function call would look the section up
    // in the whole file again.
    MemoryProfileFiles memory;
    const bool whole = !keyByKey_ && ReadIntoMemory(profiles_, file_, memory);
    ProfileFiles& source = whole ? memory : profiles_;
    const char* file = whole ? kInMemory : file_.c_str();
    for (int n = 0; n < kMaxJobs; ++n) {
        JobRecord job;
        if (!ReadJobSection(source, file, n, job)) break;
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

namespace {

// One change of the job file, landing whole or not at all: the file is
// always the old one or the new one, never a mix of both.
//
// As a rule the change is built in memory from the file as read, through
// the same profile-file calls as on the file itself, then written once into
// a copy of the file that replaces it; a change that changes nothing writes
// nothing. Every section, key and line it does not touch stays, and the
// jobs read back are the ones the profile functions would leave. The text
// is the functions' byte for byte in all but two shapes, where the one
// write keeps a line the functions drop: a second key without a name
// right after one (the functions keep the first), and a comment or a bare
// key in a section that a delete moves down behind a bad section (the
// functions write it back without them).
// Key by key (each call writing the copy on disk) is kept for a file that
// cannot be read whole or is not plain text, and for comparison.
class JobFileChange {
public:
    JobFileChange(ProfileFiles& profiles, const std::string& file, bool keyByKey)
        : profiles_(profiles), file_(file) {
        keyByKey_ = keyByKey || !ReadIntoMemory(profiles, file, memory_);
        if (keyByKey_) {
            staged_ = profiles.StageCopy(file.c_str());
            ok_ = !staged_.empty();
            return;
        }
        before_ = memory_.Bytes(kInMemory);
    }
    ~JobFileChange() {
        if (!done_ && !staged_.empty()) profiles_.DropStaged(staged_);
    }
    JobFileChange(const JobFileChange&) = delete;
    JobFileChange& operator=(const JobFileChange&) = delete;

    // Where the change's profile calls go, and under which file name; false
    // once a write has failed (later writes are then not made).
    ProfileFiles& Target() { return keyByKey_ ? profiles_ : memory_; }
    const char* Name() const { return keyByKey_ ? staged_.c_str() : kInMemory; }
    bool Ok() const { return ok_; }
    void Note(bool written) { ok_ = ok_ && written; }

    // Puts the new file in place; false (the old one staying) when a write
    // failed or the file could not be replaced.
    bool Commit() {
        done_ = true;
        if (!ok_) {
            if (!staged_.empty()) profiles_.DropStaged(staged_);
            return false;
        }
        if (!keyByKey_) {
            const std::string after = memory_.Bytes(kInMemory);
            if (after == before_) return true;
            staged_ = profiles_.StageText(file_.c_str(), after);
            if (staged_.empty()) return false;
        }
        return profiles_.ReplaceWithStaged(staged_, file_.c_str());
    }

private:
    ProfileFiles& profiles_;
    const std::string file_;
    bool keyByKey_ = false;
    MemoryProfileFiles memory_;
    std::string before_;
    std::string staged_;
    bool ok_ = true;
    bool done_ = false;
};

}  // namespace

int JobList::SaveNewJob(const JobRecord& job) {
    JobFileChange file(profiles_, file_, keyByKey_);
    file.Note(file.Ok() && WriteJobSection(file.Target(), file.Name(), job, Count()));
    if (!file.Commit()) return kWriteFailed;
    return Append(job);
}

int JobList::SaveChangedJob(const JobRecord& job) {
    if (current_ < 0 || current_ >= Count()) return -1;
    JobFileChange file(profiles_, file_, keyByKey_);
    file.Note(file.Ok() && WriteJobSection(file.Target(), file.Name(), job, current_));
    if (!file.Commit()) return kWriteFailed;
    jobs_[size_t(current_)] = job;
    return current_;
}

JobList::Change JobList::Delete(int index) {
    if (index < 0 || index >= Count()) return Change::kNoSuchJob;
    const int oldCount = Count();
    std::vector<JobRecord> after = jobs_;
    after.erase(after.begin() + index);
    JobFileChange file(profiles_, file_, keyByKey_);
    ProfileFiles& target = file.Target();
    // The sections behind the list that the load did not take.
    const std::vector<std::vector<std::string>> tail =
        file.Ok() ? ReadRawSections(target, file.Name(), oldCount,
                                    size_t(kMaxJobs - oldCount > 0 ? kMaxJobs - oldCount : 0))
                  : std::vector<std::vector<std::string>>();
    for (int k = index; k < int(after.size()) && file.Ok(); ++k)
        file.Note(WriteJobSection(target, file.Name(), after[size_t(k)], k));
    for (size_t i = 0; i < tail.size() && file.Ok(); ++i) {
        const std::string name = JobSectionName(int(after.size() + i));
        file.Note(target.WriteSection(file.Name(), name.c_str(), tail[i]));
    }
    const std::string last = JobSectionName(int(after.size() + tail.size()));
    file.Note(file.Ok() && target.WriteString(file.Name(), last.c_str(), nullptr, nullptr));
    if (!file.Commit()) return Change::kWriteFailed;

    jobs_ = std::move(after);
    if (jobs_.empty())
        current_ = -1;
    else
        current_ = index < Count() ? index : 0;
    return Change::kDone;
}

std::vector<int> JobList::SetEnabled(int first, int last, EnableHow how, bool* writeFailed) {
    std::vector<int> changed;
    if (writeFailed) *writeFailed = false;
    if (last < first || first < 0 || first >= Count()) return changed;
    std::vector<JobRecord> after = jobs_;
    JobFileChange file(profiles_, file_, keyByKey_);
    for (int k = first; k <= last && k < Count() && file.Ok(); ++k) {
        JobRecord& job = after[size_t(k)];
        switch (how) {
        case EnableHow::kToggle: job.enabled = !job.enabled; break;
        case EnableHow::kEnable: job.enabled = true; break;
        case EnableHow::kDisable: job.enabled = false; break;
        }
        file.Note(WriteJobSection(file.Target(), file.Name(), job, k));
        changed.push_back(k);
    }
    if (!file.Commit()) {
        if (writeFailed) *writeFailed = true;
        return {};
    }
    jobs_ = std::move(after);
    return changed;
}

std::vector<int> DueJobs(const JobList& list, const ClockReading& now) {
    std::vector<int> due;
    for (int k = 0; k < list.Count(); ++k)
        if (IsJobDue(list.Job(k), now)) due.push_back(k);
    return due;
}

TickPlan PlanTick(const JobList& list, const MinuteTick& tick, const ClockReading& now) {
    TickPlan plan;
    if (!tick.checkNow) return plan;
    if (tick.gapMinutes > kRunLateGapMinutes) {
        for (int k = 0; k < list.Count(); ++k) {
            ClockReading due;
            if (FirstDueMinute(list.Job(k), tick.gapFirst, tick.gapMinutes, due)) plan.missed.push_back({k, due});
        }
    } else {
        ClockReading minute = tick.gapFirst;
        for (long long i = 0; i < tick.gapMinutes; ++i, minute = NextMinute(minute))
            for (int k : DueJobs(list, minute)) plan.late.push_back({k, minute});
    }
    plan.now = DueJobs(list, now);
    return plan;
}

std::vector<DueRun> DueAfter(const JobList& list, const ClockReading& after, const ClockReading& upTo) {
    const long long minutes = MinuteNumber(upTo) - MinuteNumber(after);
    if (minutes <= 0) return {};
    MinuteTick tick;
    tick.checkNow = true;
    tick.gapMinutes = minutes;
    tick.gapFirst = NextMinute(after);
    tick.gapFirst.second = 0;
    tick.gapFirst.hundredths = 0;
    TickPlan plan = PlanTick(list, tick, upTo);
    plan.late.insert(plan.late.end(), plan.missed.begin(), plan.missed.end());
    return plan.late;
}

}  // namespace av::sched
