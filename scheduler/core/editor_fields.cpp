/*
 * Turns a job record into the texts of the editor's fields and back, and keeps the number fields
 * within their limits. Showing replaces bad values with ones that can be shown, while reading back
 * refuses nothing, so a record read from the fields still has to pass CheckJob. The 12-hour
 * functions all go through the hour of the day (0..23) and write the hour text and caption
 * together, so the two cannot disagree. Nothing is kept between calls; the caller owns the fields
 * and the arrows.
 */
#include "editor_fields.h"

#include <cstdio>

#include "numbers.h"

namespace av::sched {

namespace {

constexpr int kBackspace = 8;

// The format must take exactly one int; with the widths used here any int fits the buffer.
std::string Format(const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Nine digits give at most 999999999, so a long run of typed digits cannot overflow an int.
long long FieldNumber(const std::string& text) { return LeadingNumber(text.substr(0, kNumberFieldRead)); }

// An hour of the day in the 12-hour fields: the hour text "%02d" of its
// 12-hour reading and the Am/Pm caption. Returns the hour shown.
int ShowTwelveHour(int hour, std::string& hourText, std::string& amPm) {
    const TwelveHourClock t = ToTwelveHour(hour);
    hourText = Format("%02d", t.hour);
    amPm = t.pm ? kPm : kAm;
    return t.hour;
}

std::string Cut(const std::string& text) { return text.size() > kJobTextMax ? text.substr(0, kJobTextMax) : text; }

}  // namespace

void ShowJobInFields(const JobRecord& job, const SchedulerOptions& options, const ClockReading& now,
                     EditorFields& f) {
    f.frequencyIndex = job.frequency >= 0 && job.frequency < kFrequencyCount ? job.frequency : kDays;
    f.audible = job.audible;
    f.every = std::to_string(job.gap >= kMinGap && job.gap <= kMaxGap ? job.gap : 1);
    f.messageMode = IsMessageJob(job);

    int day = job.startDay, month = job.startMonth, year = job.startYear;
    // A bad date is replaced as a whole: 31 February becomes today, not 28 February, so day, month
    // and year always belong together.
    if (!IsValidDate(year, day, month)) {
        day = now.day;
        month = now.month;
        year = now.year;
    }
    f.day = Format("%02d", day);
    f.month = Format("%02d", month);
    f.year = Format("%04d", year);

    int hour = job.startHour, minute = job.startMinute;
    if (!IsValidTime(minute, hour)) {
        hour = now.hour;
        minute = now.minute;
    }
    // The caption is left untouched in 24-hour mode.
    if (options.timeType != kTwelveHour) {
        f.hour = Format("%02d", hour);
    } else {
        ShowTwelveHour(hour, f.hour, f.amPm);
    }
    f.minute = Format("%02d", minute);

    f.program = job.program;
    if (!IsMessageJob(job)) {
        f.parameters = job.parameters;
        f.description = job.description;
        f.runModeIndex = job.runMode >= 0 && job.runMode < kRunModeCount ? job.runMode : kRunNormal;
    }
}

JobRecord ReadJobFromFields(const EditorFields& f, const SchedulerOptions& options, const ClockReading& now) {
    JobRecord job = MakeDefaultJob(now);
    // Taken unchecked: an index outside the list, such as -1, is refused later by CheckJob.
    job.frequency = f.frequencyIndex;
    job.mode = f.messageMode ? kMessageJob : kProgramJob;
    job.audible = f.audible;
    job.startDay = ClampToInt(FieldNumber(f.day));
    job.startMonth = ClampToInt(FieldNumber(f.month));
    job.startYear = ClampToInt(FieldNumber(f.year));
    long long hour = FieldNumber(f.hour);
    // The caption has to be applied before the hour is stored, since the record holds only hours
    // of the day: 03 with Pm is stored as 15.
    if (options.timeType == kTwelveHour) hour = TwelveHourFieldToHour(hour, f.amPm);
    job.startHour = ClampToInt(hour);
    job.startMinute = ClampToInt(FieldNumber(f.minute));
    job.gap = ClampToInt(FieldNumber(f.every));
    job.program = Cut(f.program);
    // For a message job these keep the empty texts and normal run mode of the default record, even
    // if the fields still hold something.
    if (!f.messageMode) {
        job.parameters = Cut(f.parameters);
        job.description = Cut(f.description);
        job.runMode = f.runModeIndex;
    }
    job.enabled = true;
    return job;
}

std::string NormalizeNumberField(const std::string& text, int width, const Arrows& arrows) {
    std::string cut = text.substr(0, kNumberFieldRead);
    // Cutting comes before the range check, so the number checked is the one that will be shown:
    // "123" at width 2 is judged as 12.
    if (cut.size() > size_t(width)) cut.resize(size_t(width));
    long long n = LeadingNumber(cut);
    if (n < (long long)arrows.min + 1 || n > (long long)arrows.max - 1) n = arrows.min + 1;
    char out[32];
    std::snprintf(out, sizeof out, "%0*lld", width, n);
    return out;
}

std::string StepUpDown(Arrows& a, bool up) {
    // Minimum and maximum are stops just outside the valid numbers. Minutes run from -1 to 60, so
    // reaching 60 going up gives 0 and reaching -1 going down gives 59.
    if (up && a.position >= a.max) a.position = a.min + 1;
    if (!up && a.position <= a.min) a.position = a.max - 1;
    const char* format = a.max >= 1000 ? "%04d" : a.max >= 100 ? "%03d" : a.max < 10 ? "%d" : "%02d";
    return Format(format, a.position);
}

int DayArrowsMaximum(int monthPosition, long long yearNumber) {
    // A month outside 1..12 has 0 days and is counted as 31, giving a maximum of 32.
    int days = DaysInMonth(monthPosition, yearNumber);
    return (days ? days : 31) + 1;
}

long long TwelveHourFieldToHour(long long number, const std::string& amPm) {
    if (number == 0) return 0;
    if (number >= 1 && number <= 12) return FromTwelveHour(int(number), amPm == kPm);
    return number;
}

bool FoldTwelveHour(std::string& hourText, std::string& amPm, int& hourPosition) {
    const long long n = FieldNumber(hourText);
    // 1..12 already read correctly, and 24 or more stays as typed for the validity check to
    // refuse.
    if (n != 0 && (n < 13 || n > 23)) return false;
    hourPosition = ShowTwelveHour(int(n), hourText, amPm);
    return true;
}

void StepTwelveHour(std::string& hourText, std::string& amPm, bool up, int& hourPosition) {
    long long hour = TwelveHourFieldToHour(FieldNumber(hourText), amPm);
    if (hour < 0 || hour > 23) hour = 0;
    // Going down adds 23 instead of subtracting 1, because the remainder of a negative number is
    // negative in C++: midnight gives 23 % 24 = 23, which shows as 11 Pm.
    hour = (hour + (up ? 1 : 23)) % 24;
    hourPosition = ShowTwelveHour(int(hour), hourText, amPm);
}

bool IsNumberFieldKey(int key) { return (key >= '0' && key <= '9') || key == kBackspace || key == ' ' || key == '.'; }

bool IsLinkFile(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return ext == ".LNK";
}

std::string BareName(const std::string& path) {
    // The directory goes first, so a full stop in a directory name is not taken for the extension:
    // "C:\V1.2\TOOL" gives "TOOL".
    std::string name = FileNamePart(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

JobRecord JobFromDroppedFile(const std::string& droppedPath, const std::string& linkTarget, const JobRecord& base) {
    // The description is part of this cut path, so it needs no cut of its own.
    const std::string path = Cut(droppedPath);
    JobRecord job = base;
    job.description = BareName(path);
    if (IsLinkFile(path))
        job.program = linkTarget.empty() ? job.description : Cut(linkTarget);
    else
        job.program = path;
    return job;
}

}  // namespace av::sched
