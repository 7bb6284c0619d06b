// Feeds arbitrary bytes as a job file (and as the options section of
// "AV.INI") through the loader, then deletes and toggles jobs on what was
// loaded, so the parser, the validity rules and the section shifting all
// see hostile input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "job_list.h"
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
    list.SetEnabled(0, list.Count(), av::sched::EnableHow::kToggle);
    if (list.Count() > 0) list.Delete(list.Count() / 2);
    av::sched::JobList again(profiles, "AVSCHD.INI");
    again.Load(ui);
    return 0;
}
