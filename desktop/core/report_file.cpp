/*
 * Turns a finished scan's totals, times and result lines into the report on disk and into the
 * texts of the results window. WriteReportFile names the file, has BuildReport compose the whole
 * text in memory with plain LF line ends, converts nothing itself and writes the bytes in one go.
 * The window side (ResultsListItems, DetailsText, GetResultsFigures) works from the lines in
 * memory and from the engine's totals. No state is kept between calls; the totals are asked from
 * the engine each time, through the handle the caller passes.
 */
#include "report_file.h"

#include <cstdarg>
#include <cstdio>

#include "tree_text.h"

namespace av::desk {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to its source file.
const char kFullListItem[] = "***  Double click right\t here to  get the  full \tlist  ***";

namespace {

// Totals codes of the engine.
constexpr AvU16 kTotalFilesScanned = 16;
constexpr AvU16 kTotalInfectedFiles = 17;
constexpr AvU16 kTotalBootScanned = 32;
constexpr AvU16 kTotalInfectedBoot = 33;
constexpr AvU16 kTotalInfectedOther = 49;
constexpr AvU16 kTotalDrivesRemovable = 64;
constexpr AvU16 kTotalDrivesFixed = 80;
constexpr AvU16 kTotalDrivesRemote = 96;
constexpr AvU16 kTotalDirectories = 240;
constexpr AvU16 kTotalFilesCleaned = 262;
constexpr AvU16 kTotalBootCleaned = 518;

constexpr uint8_t kDateYmd = 1;
constexpr uint8_t kDateDmy = 2;
// Tested only for the report's file name, where an unknown order falls back to day first.
// FormatScanDate has no test for it and falls back to month first.
constexpr uint8_t kDateMdy = 4;
constexpr int kSecondsPerDay = 86400;
constexpr int kNoon = 12;

// What a C library's fgets takes at most with a 512-character buffer.
constexpr size_t kReadLineChars = 511;
// The list file is read at most this far (a full scan writes far less).
constexpr size_t kMaxListBytes = size_t(64) << 20;
constexpr size_t kFieldWidth = 25;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Longer output is cut to 1023 characters. The callers here pass only numbers, which stay far
    // below that; texts of free length are joined with += instead.
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// A text already at or over the width is returned whole, so a long field pushes the next ones to
// the right rather than losing characters.
std::string Padded(const std::string& text, size_t width) {
    std::string out = text;
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

// Every LF becomes CR LF, as a text-mode file writes it.
std::string TextModeBytes(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // A CR already in front of the LF stays, so "A\r\n" becomes "A\r\r\n".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The list file read as a text file: CR LF becomes LF (a CR before another
// CR stays), cut into the lines a 512-character fgets returns.
std::vector<std::string> ReadTextLines(DeskFiles& files, DeskHandle file) {
    std::string raw;
    char buf[4096];
    for (;;) {
        long n = files.Read(file, buf, sizeof buf);
        // The end of the file and a failed read both stop here, and what was read so far is used.
        if (n <= 0) break;
        raw.append(buf, size_t(n));
        if (raw.size() > kMaxListBytes) {
            raw.resize(kMaxListBytes);
            break;
        }
    }
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The LF counts as part of its line; a last line without one takes the rest of the text.
        // The length is at least 1 either way, so the loop ends.
        size_t len = end == std::string::npos ? text.size() - at : end - at + 1;
        // The remainder of a longer line becomes a line of its own: 600 characters and an LF give
        // pieces of 511 and 90.
        if (len > kReadLineChars) len = kReadLineChars;
        lines.push_back(text.substr(at, len));
        at += len;
    }
    return lines;
}

// The list file wins whenever it opens, even if it turns out to be empty; the lines in memory
// serve only when it has no name or cannot be opened.
void AppendResultLines(std::string& out, const ReportInputs& inputs, DeskFiles& files) {
    DeskHandle list = inputs.results.listFileName.empty()
                          ? kNoHandle
                          : files.OpenRead(inputs.results.listFileName.c_str());
    if (list != kNoHandle) {
        for (const std::string& line : ReadTextLines(files, list)) {
            size_t start = line.find_first_not_of(' ');
            // A piece made only of blanks has no start and counts as empty. With an LF behind the
            // blanks, the start is the LF itself, so the line end survives.
            std::string rest = start == std::string::npos ? std::string() : line.substr(start);
            if (rest.find('\\') == std::string::npos) out += "  ";
            // No line end is added, since the piece still carries its own.
            out += rest;
        }
        files.Close(list);
        return;
    }
    for (const std::string& l : inputs.results.lines) {
        std::string line = l;
        // For "C:\DOS\A.COM", a tab and "X", this writes the line "C:\DOS", then two blanks,
        // "A.COM" padded to 25 characters and "X" padded likewise. The directory is written again
        // for each line that holds one, even when it repeats.
        size_t slash = line.rfind('\\');
        if (slash != std::string::npos) {
            out += line.substr(0, slash);
            out += '\n';
            line = line.substr(slash + 1);
        }
        out += "  ";
        size_t at = 0;
        for (;;) {
            size_t tab = line.find('\t', at);
            // The last field is padded too, so these lines end in blanks.
            out += Padded(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at),
                          kFieldWidth);
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        out += '\n';
    }
}

std::string Count(ScanEngine& engine, AvBuffer* handle, AvU16 code) {
    return Format("%lu", static_cast<unsigned long>(engine.GetTotals(handle, code)));
}

}  // namespace

std::string FormatVersionWord(AvU16 word, int versionOffset) {
    // With an offset of 1, the word 312 gives "2.12"; with 0, the word 305 gives "3.05".
    return Format("%d.%02d", int(word / 100) - versionOffset, int(word % 100));
}

std::string FormatDosDateInOrder(AvU16 date, uint8_t dateOrder) {
    // The word 0x246F splits into year 18, month 3 and day 15, so date order 2 gives "15/03/1998".
    // Nothing checks the ranges: a zero word gives month 00 and day 00 of 1980.
    return FormatScanDate(dateOrder, (date >> 9) + 1980, (date >> 5) & 0x0F, date & 0x1F);
}

void FillVersionTexts(ScanEngine& engine, AvBuffer* handle, int versionOffset, uint8_t dateOrder,
                      ReportInputs& inputs) {
    // Zeroed first, so that a word the engine leaves unset still formats to a fixed text.
    AvU16 engineVersion = 0, dataVersion = 0, engineDate = 0, dataDate = 0;
    engine.GetEngineVersions(handle, &engineVersion, &dataVersion, &engineDate, &dataDate);
    inputs.engineVersion = FormatVersionWord(engineVersion, versionOffset);
    inputs.dataVersion = FormatVersionWord(dataVersion, versionOffset);
    inputs.engineDate = FormatDosDateInOrder(engineDate, dateOrder);
    inputs.dataDate = FormatDosDateInOrder(dataDate, dateOrder);
}

std::string FormatScanDate(uint8_t dateOrder, int year, int month, int day) {
    if (dateOrder == kDateYmd) return Format("%04d/%02d/%02d", year, month, day);
    if (dateOrder == kDateDmy) return Format("%02d/%02d/%04d", day, month, year);
    return Format("%02d/%02d/%04d", month, day, year);
}

std::string FormatScanTime(uint8_t timeFormat, int hour, int minute, int second) {
    if (timeFormat != kTime12Hour) return Format("%02d:%02d:%02d", hour, minute, second);
    // Midnight's hour shows as 00; noon and after are PM.
    if (hour < kNoon) return Format("%02d:%02d:%02d AM", hour, minute, second);
    // Twelve stays twelve: 12:05:00 shows as "12:05:00 PM" and 15:05:00 as "03:05:00 PM".
    int shown = hour > kNoon ? hour - kNoon : hour;
    return Format("%02d:%02d:%02d PM", shown, minute, second);
}

std::string ElapsedReportText(const ClockTime& start, const ClockTime& end) {
    // From 23:59:50 to 00:00:05 the seconds give -45, so 15 with a borrow; the minutes give -60,
    // so 0 with a borrow; the hours give -24, so 0. The text is "00:00:15".
    int seconds = int(end.second) - int(start.second);
    int borrow = 0;
    if (seconds < 0) {
        seconds += 60;
        borrow = 1;
    }
    int minutes = int(end.minute) - int(start.minute) - borrow;
    borrow = 0;
    if (minutes < 0) {
        minutes += 60;
        borrow = 1;
    }
    int hours = int(end.hour) - int(start.hour) - borrow;
    // The clock times carry no date, so a scan of a day or more shows only what exceeds whole
    // days.
    if (hours < 0) hours += 24;
    return Format("%02d:%02d:%02d", hours, minutes, seconds);
}

std::string ElapsedWindowText(const ClockTime& start, const ClockTime& end) {
    int from = start.hour * 3600 + start.minute * 60 + start.second;
    int to = end.hour * 3600 + end.minute * 60 + end.second;
    // From 23:59:50 (86390) to 00:00:05 (5), the end becomes 86405 and the difference 15 seconds.
    if (to < from) to += kSecondsPerDay;
    int diff = to - from;
    return Format("%02d:%02d:%02d", (diff / 3600) & 0xFF, (diff / 60) % 60, diff % 60);
}

bool ReportFilePath(const ReportSettings& settings, const CalendarTime& now, std::string& path) {
    // Cleared first, so the path is empty whenever the result is false.
    path.clear();
    std::string dir = settings.reportDirectory;
    // "C:\" becomes "C:" and gets its backslash back when the name is joined on. A lone backslash
    // becomes empty and is refused below.
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    if (dir.empty()) return false;
    std::string name;
    if (settings.reportNameMode == kReportNameByDate) {
        if (settings.dateOrder == kDateYmd) {
            name = Format("%04d%02d%02d.REP", now.year, now.month, now.day);
        } else if (settings.dateOrder == kDateMdy) {
            name = Format("%02d%02d%04d.REP", now.month, now.day, now.year);
        } else {
            name = Format("%02d%02d%04d.REP", now.day, now.month, now.year);
        }
    } else {
        name = settings.reportFileName;
        // Only the name from the options needs this check; the names built from the date hold
        // digits and ".REP". Without it, a name with a path in it could lead out of the report
        // directory.
        if (!IsPlainNodeName(name.c_str())) return false;
    }
    path = dir + "\\" + name;
    return true;
}

std::string BuildReport(const ReportSettings& settings, const ReportInputs& inputs,
                        const DeskStrings& strings, DeskFiles& files, ScanEngine& engine,
                        AvBuffer* handle) {
    auto S = [&](uint16_t id) { return strings.Load(id); };
    const std::string dashes = S(kStrDashLine);
    std::string out;
    out += "\t\t" + inputs.productTitle + "\n";
    out += S(kStrEngineVersion) + ": " + inputs.engineVersion;
    out += "\t\t" + S(kStrEngineDate) + ": " + inputs.engineDate + "\n";
    out += S(kStrDataVersion) + ": " + inputs.dataVersion;
    out += "\t" + S(kStrDataDate) + ": " + inputs.dataDate + "\n";
    const CalendarTime& now = inputs.now;
    out += "\n" + S(kStrScanningDate) + ": " +
           FormatScanDate(settings.dateOrder, now.year, now.month, now.day);
    out += "\t" + S(kStrScanningTime) + ": " +
           FormatScanTime(settings.timeFormat, now.hour, now.minute, now.second) + "\n";
    out += dashes + "\n\n";
    // The list file is opened and read at this point, so its lines must have been written by now.
    AppendResultLines(out, inputs, files);
    out += "\n\n";
    if (settings.whatToReport & kReportSummary) {
        // The cast comes before the additions, so they are not done in a narrower type. The third
        // total has no line of its own below, so the sum can exceed the boot and file counts
        // together.
        unsigned long total = static_cast<unsigned long>(engine.GetTotals(handle, kTotalInfectedFiles)) +
                              engine.GetTotals(handle, kTotalInfectedBoot) +
                              engine.GetTotals(handle, kTotalInfectedOther);
        out += "\t\t" + S(kStrScanSummary) + "\n\n";
        out += S(kStrTotalViruses) + ":\t\t" + Format("%lu", total) + "\n";
        out += S(kStrInfectedBoot) + ":\t\t" + Count(engine, handle, kTotalInfectedBoot) + "\n";
        out += S(kStrInfectedFiles) + ":\t\t\t" + Count(engine, handle, kTotalInfectedFiles) + "\n";
        out += S(kStrBootScanned) + ":\t\t" + Count(engine, handle, kTotalBootScanned) + "\n";
        out += S(kStrDirectoriesScanned) + ":\t\t" + Count(engine, handle, kTotalDirectories) + "\n";
        out += S(kStrFilesScanned) + ":\t\t\t" + Count(engine, handle, kTotalFilesScanned) + "\n";
        out += S(kStrTotalTime) + ":\t\t" + ElapsedReportText(inputs.scanStart, inputs.scanEnd) + "\n";
    }
    out += "\n" + dashes + "\n" + dashes + "\n" + dashes + "\n\n";
    // The only conversion of line ends, done once over the whole text; a second pass would double
    // every CR.
    return TextModeBytes(out);
}

uint16_t WriteReportFile(const ReportSettings& settings, const ReportInputs& inputs,
                         const DeskStrings& strings, DeskFiles& files, ScanEngine& engine,
                         AvBuffer* handle) {
    if (!(settings.reportTo & kReportToFile)) return 0;
    const bool overwrite = settings.existingReport == kReportOverwrite;
    // Chosen before anything can fail, so each failure below returns the message that fits the
    // mode.
    const uint16_t failed = overwrite ? kStrReportOverwriteFailed : kStrReportAppendFailed;
    std::string path;
    if (!ReportFilePath(settings, inputs.now, path)) return failed;
    // Built before the file is opened, so an old report is not truncated until the new content is
    // ready.
    std::string bytes = BuildReport(settings, inputs, strings, files, engine, handle);
    DeskHandle file = overwrite ? files.CreateTruncate(path.c_str()) : files.OpenAppend(path.c_str());
    if (file == kNoHandle) return failed;
    bool ok = WriteAll(files, file, bytes.data(), bytes.size());
    // Close stands first so that it runs even after a failed write; its own failure counts as
    // well. A partly written file is left in place.
    ok = files.Close(file) && ok;
    return ok ? 0 : failed;
}

std::vector<std::string> ResultsListItems(const std::vector<std::string>& lines) {
    std::vector<std::string> items;
    for (const std::string& line : lines) {
        size_t slash = line.rfind('\\');
        items.push_back(slash == std::string::npos ? line : line.substr(slash + 1));
    }
    // Item i matches line i, so a list index can go straight to DetailsText. This extra item comes
    // after the last line, where DetailsText returns an empty text.
    if (lines.size() >= kMaxResultLines) items.push_back(kFullListItem);
    return items;
}

std::string DetailsText(const std::vector<std::string>& lines, size_t index) {
    if (index >= lines.size()) return {};
    const std::string& line = lines[index];
    if (line.find('\\') != std::string::npos) return line;
    // Runs from index - 1 down to 0; testing before the decrement keeps the unsigned counter from
    // wrapping. With "C:\DOS\A.COM" followed by "B.COM", index 1 gives "C:\DOS\B.COM".
    for (size_t i = index; i-- > 0;) {
        size_t slash = lines[i].rfind('\\');
        if (slash != std::string::npos) return lines[i].substr(0, slash + 1) + line;
    }
    return line;
}

ResultsFigures GetResultsFigures(ScanEngine& engine, AvBuffer* handle, const ClockTime& start,
                                 const ClockTime& end) {
    ResultsFigures f;
    f.bootFound = Count(engine, handle, kTotalInfectedBoot);
    f.filesFound = Count(engine, handle, kTotalInfectedFiles);
    f.directories = Count(engine, handle, kTotalDirectories);
    f.files = Count(engine, handle, kTotalFilesScanned);
    f.elapsed = ElapsedWindowText(start, end);
    f.filesCleaned = Count(engine, handle, kTotalFilesCleaned);
    f.bootCleaned = Count(engine, handle, kTotalBootCleaned);
    // Removable, fixed and remote drives are shown as one figure.
    unsigned long drives = static_cast<unsigned long>(engine.GetTotals(handle, kTotalDrivesRemovable)) +
                           engine.GetTotals(handle, kTotalDrivesFixed) +
                           engine.GetTotals(handle, kTotalDrivesRemote);
    f.drives = Format("%lu", drives);
    return f;
}

PrintColumns SplitPrintLine(const std::string& line) {
    static constexpr size_t kFirst = 27, kSecondAt = 27, kSecond = 24, kThirdAt = 52;
    PrintColumns c;
    // Cuts at the first CR or LF, so a line ending in CR CR LF leaves no stray CR in a column;
    // without either, the whole line is kept.
    std::string text = line.substr(0, line.find_first_of("\r\n"));
    c.directory = text.find('\\') != std::string::npos;
    c.first = text.substr(0, kFirst);
    // The size tests keep substr from throwing on a short line. A line of 60 characters gives
    // parts of 27, 24 and 8; the character at offset 51 separates the last two and is dropped.
    if (text.size() > kSecondAt) c.second = text.substr(kSecondAt, kSecond);
    if (text.size() > kThirdAt) c.third = text.substr(kThirdAt);
    return c;
}

}  // namespace av::desk
