// The results of a scan as the results window writes and shows them: the
// ReportFile, the elapsed time, the list items, the details text and the
// columns of a printed line.
//
// ReportFile: a text file (every line end CR LF on disk) named either by the
// options' report file name or, with the report name mode 2, by the current
// date ("%04d%02d%02d.REP" for the date order 1, month-day-year for 4,
// day-month-year otherwise), in the options' report directory; it is
// created or truncated (existing-file mode 1) or appended to (any other
// mode). Its content, each label a string resource:
//     \t\t<product title>
//     Engine version: <v>\t\tEngine date: <d>
//     Data file version: <v>\tData file date: <d>
//     (empty line)
//     Scanning date: <date>\tScanning time: <time>
//     <79 dashes>, empty line
//     the result lines
//     two empty lines
//     the summary (when "what to report" has bit 3): "\t\tScan summary",
//       empty line, then "label:\t\t<n>" lines (three tabs for "Infected
//       files" and "Files scanned") for the totals 17+33+49, 33, 17, 32, 240,
//       16 and the elapsed time
//     empty line, three dash lines, empty line
// The result lines come from the scan's ResultListFile read as a text file:
// every line (at most 511 characters, as a C library would read it) loses
// its leading blanks and gets two blanks in front when it holds no
// backslash. The list file's lines end CR CR LF; read in text mode they keep
// one CR, so in the report they end CR CR LF again. Without the list file the
// lines come from memory: a line with a backslash gives the part before its
// last backslash on a line of its own, then two blanks and each
// tab-separated field padded to 25 characters.
//
// The scanning date follows the options' date order (1 year/month/day,
// 2 day/month/year, else month/day/year); the time follows the time format
// (2: 12-hour with AM or PM, noon and the hour after it as PM; any other
// value: 24-hour).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desk_files.h"
#include "desk_strings.h"
#include "result_list.h"
#include "scan_engine.h"

namespace av::desk {

// A scan's start or end time as the options keep it.
struct ClockTime {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t hundredths = 0;
};

struct CalendarTime {
    int year = 1980;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The options' report fields.
struct ReportSettings {
    uint8_t reportTo = 0;          // bit 1 (0x02): write a report file
    uint8_t whatToReport = 0x0A;   // bit 3 (0x08): the summary
    uint8_t reportNameMode = 1;    // 1 the report file name, 2 the date
    uint8_t existingReport = 2;    // 1 overwrite, 2 append
    uint8_t dateOrder = 2;         // 1 Y/M/D, 2 D/M/Y, 4 M/D/Y
    uint8_t timeFormat = 1;        // 1 24-hour, 2 12-hour
    std::string reportDirectory;   // no trailing backslash (one is dropped)
    std::string reportFileName;    // "REP" by default
};

constexpr uint8_t kReportToFile = 0x02;
constexpr uint8_t kReportSummary = 0x08;
constexpr uint8_t kReportNameByDate = 2;
constexpr uint8_t kReportOverwrite = 1;
constexpr uint8_t kTime12Hour = 2;

struct ReportInputs {
    std::string productTitle;  // the caption form (with " for Windows 95/98")
    std::string engineVersion, engineDate, dataVersion, dataDate;  // FillVersionTexts
    CalendarTime now;
    ClockTime scanStart, scanEnd;
    ResultsSnapshot results;
};

// The engine's and the data's version and date texts for the report: each
// version word as "%d.%02d" of (word / 100 less the version offset) and word
// modulo 100; each DOS date word in the options' date order, as the scanning
// date is written (FormatScanDate), so the whole report reads one way.
void FillVersionTexts(ScanEngine& engine, AvBuffer* handle, int versionOffset, uint8_t dateOrder,
                      ReportInputs& inputs);
std::string FormatVersionWord(AvU16 word, int versionOffset);
// A DOS date word (day in bits 0-4, month in 5-8, year less 1980 in 9-15) in
// a date order of the options, as FormatScanDate writes it.
std::string FormatDosDateInOrder(AvU16 date, uint8_t dateOrder);

std::string FormatScanDate(uint8_t dateOrder, int year, int month, int day);
std::string FormatScanTime(uint8_t timeFormat, int hour, int minute, int second);
// Elapsed time, field by field with borrows (a day added past midnight).
std::string ElapsedReportText(const ClockTime& start, const ClockTime& end);
// Elapsed time from seconds of the day (the end a day later when it is
// before the start); the hours are kept to 8 bits.
std::string ElapsedWindowText(const ClockTime& start, const ClockTime& end);

// The report's path; false when no report can be named safely: the report
// directory is empty or the options' file name is not a plain file name
// (empty, a path, "..", a drive).
bool ReportFilePath(const ReportSettings& settings, const CalendarTime& now, std::string& path);

// The report's bytes as written to disk (CR LF line ends; the result lines
// of the list file keep their CR).
std::string BuildReport(const ReportSettings& settings, const ReportInputs& inputs,
                        const DeskStrings& strings, DeskFiles& files, ScanEngine& engine,
                        AvBuffer* handle);

// Writes the report when the options ask for one. 0 when written or not
// asked for; otherwise the message to show: 12077 (overwrite mode) or 12076
// (append mode) when the file cannot be named, opened or fully written.
uint16_t WriteReportFile(const ReportSettings& settings, const ReportInputs& inputs,
                         const DeskStrings& strings, DeskFiles& files, ScanEngine& engine,
                         AvBuffer* handle);

// ---- the results window ---------------------------------------------------

extern const char kFullListItem[];  // the 51st item when 50 lines are held

// The list items: each line's part after its last backslash, and the item
// that opens the full list when the scan window holds 50 lines.
std::vector<std::string> ResultsListItems(const std::vector<std::string>& lines);

// The details of item `index`: a line without a backslash is put under the
// directory (up to and including the last backslash) of the nearest line
// before it that has one. Empty for an index out of range.
std::string DetailsText(const std::vector<std::string>& lines, size_t index);

// The figures of the results window's edit controls.
struct ResultsFigures {
    std::string bootFound;     // 13111: totals 33
    std::string filesFound;    // 13112: totals 17
    std::string directories;   // 13114: totals 240
    std::string files;         // 13115: totals 16
    std::string elapsed;       // 13116
    std::string filesCleaned;  // 13121: totals 262
    std::string bootCleaned;   // 13124: totals 518
    std::string drives;        // 13174: totals 64 + 80 + 96
};
ResultsFigures GetResultsFigures(ScanEngine& engine, AvBuffer* handle, const ClockTime& start,
                                 const ClockTime& end);

// A printed line of the list file: its first 27 characters, characters 28
// to 51 and the rest from character 53; `directory` when it holds a
// backslash (then only the first part is printed).
struct PrintColumns {
    bool directory = false;
    std::string first, second, third;
};
PrintColumns SplitPrintLine(const std::string& line);

}  // namespace av::desk
