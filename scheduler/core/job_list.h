// The scheduler's job list and its mirror in the `JobFile`.
//
// Jobs are kept in list order (row i of the Jobs page is job i). Every
// operation that changes a job writes the file at once: the new text is
// built in memory from the file as read, as the profile functions would
// leave it, and written once into a copy of the file that then replaces the
// file in one step. A write that fails leaves the file as it was (never some
// sections or keys new and others old), and the list too. The
// list also knows which job the editor edits (the current job, or none while
// a new job is edited).
//
// A load stops at the first section that fails the validity rules; the
// sections from there on (the "tail") stay in the file untouched. Deleting a
// job moves the tail down by one section together with the jobs after the
// deleted one, so the tail stays right behind the list and reappears as soon
// as the bad section is repaired (a plain shift of the loaded jobs would
// leave a gap in front of it, cutting it off for good).
#pragma once

#include <string>
#include <vector>

#include "due_check.h"
#include "environment.h"
#include "job.h"

namespace av::sched {

// What the list operations show the user.
class JobListUi {
public:
    virtual ~JobListUi() = default;
    // A message box with an error icon and the scheduler's title.
    virtual void ShowError(const char* text) = 0;
};

// How SetJobsEnabled changes the flags.
enum class EnableHow : int { kToggle = 0, kEnable = 1, kDisable = 2 };

// Sections a load and a delete look at: far more jobs than anyone keeps, so
// a crafted file cannot make a load run for long.
inline constexpr int kMaxJobs = 10000;
// A save whose section could not be written.
inline constexpr int kWriteFailed = -2;

class JobList {
public:
    JobList(ProfileFiles& profiles, std::string jobFile) : profiles_(profiles), file_(std::move(jobFile)) {}

    const std::string& JobFile() const { return file_; }
    // Changes made key by key through the profile functions, each call
    // writing the copy of the file (slow for long lists: each call rewrites
    // the whole file); kept to compare the two.
    void SetKeyByKey(bool keyByKey) { keyByKey_ = keyByKey; }
    void SetJobFile(std::string file) { file_ = std::move(file); }

    int Count() const { return int(jobs_.size()); }
    const JobRecord& Job(int index) const { return jobs_[size_t(index)]; }
    const std::vector<JobRecord>& Jobs() const { return jobs_; }

    // The job the editor edits: -1 for none.
    int Current() const { return current_; }
    // Makes job `index` current; an index outside the list makes none current.
    void SetCurrent(int index) { current_ = index >= 0 && index < Count() ? index : -1; }

    // LoadJobFile: drops the list and reads "Event 0", "Event 1", ... until
    // a section without Mode; a section failing the validity rules shows its
    // message (none for mode 0 or a bad frequency) and ends the load. The
    // current job is none afterwards. Returns the number of jobs loaded.
    int Load(JobListUi& ui);

    // Appends a copy of `job`, makes it current and returns its index. The
    // section is not written (SaveNewJob does both).
    int Append(const JobRecord& job);

    // Saving from the editor: a new job is written to section count and
    // then appended; a changed job is written to the current job's section
    // and then overwrites it. Returns the job's index; -1 when there is no
    // current job to change; kWriteFailed when the file could not be
    // written: file and list are left as they were, so no job is shown as
    // saved that is not in the file.
    int SaveNewJob(const JobRecord& job);
    int SaveChangedJob(const JobRecord& job);

    // DeleteJob after the user agreed: removes job `index`, rewrites the
    // sections from there on (the tail moving with them) and deletes the
    // former last section. Afterwards the job at the same index, or the
    // first job when the index is now past the end, is current (none when
    // the list is empty). kNoSuchJob for an index outside the list;
    // kWriteFailed when the file could not be written: file and list stay
    // as they were.
    enum class Change { kDone, kNoSuchJob, kWriteFailed };
    Change Delete(int index);

    // SetJobsEnabled: for each job from `first` to `last` that exists, sets
    // its flag and writes its section. Returns the indices changed. When the
    // file cannot be written, no job is changed and `*writeFailed` (when
    // given) is set.
    std::vector<int> SetEnabled(int first, int last, EnableHow how, bool* writeFailed = nullptr);

private:
    ProfileFiles& profiles_;
    std::string file_;
    std::vector<JobRecord> jobs_;
    int current_ = -1;
    bool keyByKey_ = false;
};

// The indices of the jobs due at `now`, in list order.
std::vector<int> DueJobs(const JobList& list, const ClockReading& now);

// What one tick of the minute timer does, worked out before any job runs
// (a job's message box lets the list change meanwhile).
struct DueRun {
    int index = 0;     // the job's place in the list
    ClockReading due;  // the minute it was due
};
struct TickPlan {
    // A gap of more than kRunLateGapMinutes: every job due in it, once, at
    // the first minute it was due there, in list order. Logged as missed,
    // not run.
    std::vector<DueRun> missed;
    // A shorter gap: every minute of it at which a job was due, in time
    // order and list order within a minute. Run late.
    std::vector<DueRun> late;
    // The jobs due at the minute now, in list order.
    std::vector<int> now;
    bool Runs() const { return !late.empty() || !now.empty(); }
};
TickPlan PlanTick(const JobList& list, const MinuteTick& tick, const ClockReading& now);

// The jobs due after the minute `after` and up to the minute `upTo`, as a
// gap of the minute timer has them (each due minute of a short gap, the
// first one of each job in a long one); none when `upTo` is not later.
std::vector<DueRun> DueAfter(const JobList& list, const ClockReading& after, const ClockReading& upTo);

}  // namespace av::sched
