// Feeds arbitrary bytes as a job file (and as the options section of
// "AV.INI", and as the kept minute beside the job file) through the loader,
// plans the minute timer's ticks over what was loaded (a short gap and a
// long one), then deletes and toggles jobs, so the parser, the validity
// rules, the due check and the section shifting all see hostile input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "job_list.h"
#include "kept_minute.h"
#include "options.h"
#include "profile_text.h"
#include "scan_request.h"

namespace {

class QuietUi : public av::sched::JobListUi {
public:
    void ShowError(const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    av::sched::MemoryProfileFiles profiles;
    profiles.SetBytes("AVSCHD.INI", bytes);
    profiles.SetBytes("AV.INI", bytes);
    av::sched::LoadOptions(profiles, "AV.INI");
    av::sched::JobRecord handed;
    av::sched::FillHandedOverJob(av::sched::ReadScanJobRequest(profiles, "AV.INI"), handed);

    av::sched::JobList list(profiles, "AVSCHD.INI");
    QuietUi ui;
    list.Load(ui);
    profiles.SetBytes("AVSCHD.TIM", bytes);
    av::sched::MinuteMemory memory;
    av::sched::ClockReading kept;
    if (av::sched::ReadKeptMinute(profiles, "AVSCHD.INI", kept)) memory.Seed(kept);
    // A first tick, a gap of 44 minutes (run late) and one of three days
    // (missed).
    const int ticks[][3] = {{10, 8, 0}, {10, 8, 45}, {13, 8, 45}};
    for (const auto& tick : ticks) {
        av::sched::ClockReading now;
        now.year = 1999;
        now.month = 3;
        now.day = tick[0];
        now.hour = tick[1];
        now.minute = tick[2];
        av::sched::PlanTick(list, memory.Admit(now), now);
    }
    list.SetEnabled(0, list.Count(), av::sched::EnableHow::kToggle);
    if (list.Count() > 0) list.Delete(list.Count() / 2);
    av::sched::JobList again(profiles, "AVSCHD.INI");
    again.Load(ui);
    return 0;
}
