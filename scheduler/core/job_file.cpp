/*
 * Turns a job record into the keys of one numbered profile section and back. Reading stores
 * numbers as found, clamped to int, and judges neither dates nor gaps, so a caller must check the
 * record before using it. Writing and reading mirror each other: the frequency is shifted by one
 * and the parameters gain a pair of quotes on the way out. ReadRawSections continues from a given
 * index by the same Mode rule, but copies lines without interpreting them.
 */
#include "job_file.h"

#include <cstdio>

#include "numbers.h"

namespace av::sched {

namespace {

// Characters of the date and time values that are looked at.
constexpr size_t kDateTextMax = 14;

bool WriteNumber(ProfileFiles& profiles, const char* file, const char* section, const char* key, long long value) {
    std::string text = std::to_string(value);
    return profiles.WriteString(file, section, key, text.c_str());
}

// The three (or two) numbers of a date or time text.
void SplitNumbers(const std::string& text, char separator, long long* out, size_t count) {
    std::vector<std::string> pieces = SplitPieces(text, separator, count);
    for (size_t i = 0; i < count; ++i) out[i] = i < pieces.size() ? LeadingNumber(pieces[i]) : 0;
}

}  // namespace

std::string JobSectionName(int index) { return "Event " + std::to_string(index); }

bool ReadJobSection(ProfileFiles& profiles, const char* file, int index, JobRecord& job) {
    const std::string name = JobSectionName(index);
    const char* section = name.c_str();
    long long mode = ReadProfileNumber(profiles, file, section, "Mode", 0);
    // Returning before the first assignment leaves the caller's record untouched at the end of the
    // list.
    if (mode == 0) return false;
    job.mode = ClampToInt(mode);
    // Timing is one higher than the frequency, so Timing=3 reads as 2. Timing=0 gives -1, which is
    // passed on for the caller's check to reject.
    job.frequency = ClampToInt(ReadProfileNumber(profiles, file, section, "Timing", 2) - 1);

    long long date[3];
    SplitNumbers(profiles.GetString(file, section, "Start date", "00/00/0000", kDateTextMax), '/', date, 3);
    job.startDay = ClampToInt(date[0]);
    job.startMonth = ClampToInt(date[1]);
    job.startYear = ClampToInt(date[2]);
    long long time[2];
    SplitNumbers(profiles.GetString(file, section, "Start time", "00:00", kDateTextMax), ':', time, 2);
    job.startHour = ClampToInt(time[0]);
    job.startMinute = ClampToInt(time[1]);

    job.program = profiles.GetString(file, section, "Prog/Mess", "", kJobTextMax);
    long long runMode = ReadProfileNumber(profiles, file, section, "Mode run", 0);
    // The range is tested before narrowing: 4294967299 (2^32 + 3) would otherwise wrap to 3 and
    // pass as a real run mode.
    job.runMode = runMode >= 0 && runMode < kRunModeCount ? int(runMode) : kRunNormal;
    job.description = profiles.GetString(file, section, "Description", "", kJobTextMax);
    job.parameters = profiles.GetString(file, section, "Parameters", "", kJobTextMax);
    job.enabled = ReadProfileNumber(profiles, file, section, "Enable job", 1) != 0;
    job.audible = ReadProfileNumber(profiles, file, section, "Audible job", 1) != 0;
    job.gap = ClampToInt(ReadProfileNumber(profiles, file, section, "Gap", 1));
    return true;
}

bool WriteJobSection(ProfileFiles& profiles, const char* file, const JobRecord& job, int index) {
    const std::string name = JobSectionName(index);
    const char* section = name.c_str();
    // An int prints in at most 11 characters, so even three of them with two slashes and the
    // terminator need 36 bytes.
    char date[64], time[64];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", job.startDay, job.startMonth, job.startYear);
    std::snprintf(time, sizeof time, "%02d:%02d", job.startHour, job.startMinute);
    const std::string quoted = "\"" + job.parameters + "\"";
    // The && chain stops at the first failed key, leaving the earlier ones written; undoing that
    // is up to the caller. The frequency is widened first so that adding 1 cannot overflow an int.
    return WriteNumber(profiles, file, section, "Timing", (long long)job.frequency + 1) &&
           WriteNumber(profiles, file, section, "Mode", job.mode) &&
           profiles.WriteString(file, section, "Start date", date) &&
           profiles.WriteString(file, section, "Start time", time) &&
           profiles.WriteString(file, section, "Prog/Mess", job.program.c_str()) &&
           WriteNumber(profiles, file, section, "Mode run", job.runMode) &&
           profiles.WriteString(file, section, "Description", job.description.c_str()) &&
           profiles.WriteString(file, section, "Parameters", quoted.c_str()) &&
           profiles.WriteString(file, section, "Enable job", job.enabled ? "1" : "0") &&
           profiles.WriteString(file, section, "Audible job", job.audible ? "1" : "0") &&
           WriteNumber(profiles, file, section, "Gap", job.gap);
}

std::vector<std::vector<std::string>> ReadRawSections(ProfileFiles& profiles, const char* file, int first,
                                                     size_t limit) {
    std::vector<std::vector<std::string>> sections;
    // A limit of 0 reads nothing. The first section with no Mode ends the run, even if later ones
    // exist.
    for (int index = first; sections.size() < limit; ++index) {
        const std::string name = JobSectionName(index);
        if (ReadProfileNumber(profiles, file, name.c_str(), "Mode", 0) == 0) break;
        sections.push_back(profiles.GetSection(file, name.c_str()));
    }
    return sections;
}

}  // namespace av::sched
