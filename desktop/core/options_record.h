// The desktop's scan options: the OptionsRecord, its options file (".OPT"),
// the custom message file (".CST") and the translation into the engine's
// option words.
//
// OptionsRecord holds the 7,390 saved bytes as typed fields; they are
// written and read field by field (EncodeOptionsRecord /
// DecodeOptionsFile), never by copying the structure. The in-memory part
// behind them (brush, scan clock, counters) is never written.
//
// Saved layout (offsets in the record; the options file puts a 5-byte header
// in front: 'W', 0x00, 0x1A and the version word 2102 little-endian):
//   0 virus action          1 reserved            2 cannot-handle action
//   3 samples               4 samples dir [512]    516 objects to scan
//   517 scanning mode       518 files to scan      519 specific types
//   520 other types [512]   1032 report to         1033 what to report
//   1034 reserved           1035 report dir [512]  1547 report name [512]
//   2059 report name mode   2060 existing report   2061 reserved
//   2062 memory to scan     2063 rigorous          2064 heuristic (u32)
//   2068 scan also for      2069 reserved (u16)    2071 alarm
//   2072 custom msg [700]   2772 reserved          2773 reserved [512]
//   3285 date order         3286 time format       3287 other
//   3288 month count (i16)  3290 exclusion count   3292 inclusion count
//   3294 exclusion list [2048]                     5342 inclusion list [2048]
// Texts are 8-bit and zero-terminated inside their field. A list is a run of
// zero-terminated names closed by an empty name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace av {

constexpr size_t kOptionsRecordSize = 7390;
constexpr size_t kOptionsHeaderSize = 5;
constexpr size_t kOptionsFileSize = kOptionsHeaderSize + kOptionsRecordSize;  // 7,395
constexpr uint16_t kOptionsFileVersion = 2102;
constexpr uint8_t kOptionsMagic0 = 'W';
constexpr uint8_t kOptionsMagic1 = 0x00;
constexpr uint8_t kOptionsMagic2 = 0x1A;

constexpr size_t kOptionsPathField = 512;
constexpr size_t kCustomMessageField = 700;
constexpr size_t kCustomMessageMax = kCustomMessageField - 1;  // 699 characters
constexpr size_t kOptionsListField = 2048;
constexpr size_t kOptionsListNameMax = 12;  // a file name or pattern, 8.3
constexpr size_t kOptionWordCount = 17;     // the words a host passes

// Field values.
enum : uint8_t {
    kVirusAsk = 1, kVirusReport = 2, kVirusRemove = 4, kVirusDelete = 8,
    kCannotAsk = 1, kCannotIgnore = 2, kCannotDelete = 8,
    kSamplesCopy = 1, kSamplesOff = 4,
    kObjectsBoot = 0x01, kObjectsFiles = 0x02,
    kModeFast = 2, kModeSecure = 4,
    kFilesAll = 1, kFilesSpecific = 2,
    kReportToPrinter = 0x01, kReportToFile = 0x02,
    kReportAll = 0x01, kReportInfected = 0x02, kReportSummary = 0x08,
    kReportNameGiven = 1, kReportNameDate = 2,
    kReportOverwrite = 1, kReportAppend = 2,
    kMemoryConventional = 0x01, kMemoryUpper = 0x02, kMemoryExtended = 0x08,
    kRigorousThorough = 0x08, kRigorousAllFile = 0x10, kRigorousAllBoot = 0x20,
    kRigorousAllMemory = 0x40,
    kAlsoTrojans = 0x01, kAlsoJokes = 0x02, kAlsoDroppers = 0x04, kAlsoReviewers = 0x08,
    kAlarmReboot = 0x01, kAlarmBeep = 0x02, kAlarmMessage = 0x04,
    kDateYmd = 1, kDateDmy = 2, kDateMdy = 4,
    kTime24 = 1, kTime12 = 2,
    kOtherWarnOldData = 0x02,
};

// Start or end of a scan as the scan windows record it.
struct ScanClock {
    uint8_t minute = 0;
    uint8_t hour = 0;
    uint8_t hundredths = 0;
    uint8_t second = 0;
};

struct OptionsRecord {
    // ---- saved part ----
    uint8_t virusAction = 0;
    uint8_t reserved1 = 0;
    uint8_t cannotHandleAction = 0;
    uint8_t samples = 0;
    char samplesDirectory[kOptionsPathField] = {};
    uint8_t objectsToScan = 0;
    uint8_t scanningMode = 0;
    uint8_t filesToScan = 0;
    uint8_t specificTypes = 0;
    char otherTypes[kOptionsPathField] = {};
    uint8_t reportTo = 0;
    uint8_t whatToReport = 0;
    uint8_t reserved1034 = 0;
    char reportDirectory[kOptionsPathField] = {};
    char reportFileName[kOptionsPathField] = {};
    uint8_t reportNameMode = 0;
    uint8_t existingReport = 0;
    uint8_t reserved2061 = 0;
    uint8_t memoryToScan = 0;
    uint8_t rigorous = 0;
    uint32_t heuristic = 0;
    uint8_t scanAlsoFor = 0;
    uint16_t reserved2069 = 0;
    uint8_t alarm = 0;
    char customMessage[kCustomMessageField] = {};
    uint8_t reserved2772 = 0;
    uint8_t reserved2773[kOptionsPathField] = {};
    uint8_t dateOrder = 0;
    uint8_t timeFormat = 0;
    uint8_t other = 0;
    int16_t monthCount = 0;
    uint16_t exclusionCount = 0;
    uint16_t inclusionCount = 0;
    char exclusionList[kOptionsListField] = {};
    char inclusionList[kOptionsListField] = {};

    // ---- in memory only ----
    uintptr_t backgroundBrush = 0;  // HBRUSH of the dialogs (light grey)
    ScanClock startTime;
    ScanClock endTime;
    uint16_t bootSampleCount = 0;
    uint32_t virusFound = 0;
};

// Fills the saved part with the built-in defaults. `programDirectory` is the
// directory with its trailing backslash (the report directory becomes it
// without that backslash); `iDate` is WIN.INI [intl] iDate (pass 100 when the
// key is missing). The in-memory part is left alone.
void SetDefaultOptions(OptionsRecord& rec, const char* programDirectory, int iDate);

// Date order and time format for a WIN.INI iDate value: 0 -> month-day-year
// with a 12-hour clock; 1 -> day-month-year, 24-hour; 2 -> year-month-day,
// 12-hour; anything else -> day-month-year, 24-hour.
void DateFormatFromIDate(int iDate, uint8_t* dateOrder, uint8_t* timeFormat);

// Writes the 7,390 saved bytes of the record.
void EncodeOptionsRecord(const OptionsRecord& rec, uint8_t out[kOptionsRecordSize]);
// Writes the header and the record: the whole options file, 7,395 bytes.
void EncodeOptionsFile(const OptionsRecord& rec, uint8_t out[kOptionsFileSize]);

enum class OptionsFileStatus {
    kOk,                // the record now holds the file's options
    kNotOptionsFile,    // the header bytes are wrong (message 12087)
    kBadContents,       // a text or list runs past its field, or the report
                        // file name is not a plain file name
};

// Reads an options file held in `data`. The header must start with 'W', 0,
// 0x1A; the version word is not checked. A file shorter than 7,395 bytes
// fills only the leading part of the record (the rest keeps its values).
// Every text field must be terminated inside its field, each list must be
// closed by its empty name within 2,048 bytes and hold names of at most 12
// characters, and the report file name must be empty or a plain file name
// (IsPlainFileName). On any failure `rec` is left exactly as
// it was.
OptionsFileStatus DecodeOptionsFile(const uint8_t* data, size_t size, OptionsRecord& rec);

// The custom message file holds the message alone, without terminator.
// Returns the number of bytes to write (the message's length, at most 699),
// pointing *bytes at the message.
size_t EncodeCustomMessage(const OptionsRecord& rec, const char** bytes);
// After the message was saved: an empty message clears the alarm's
// "show the custom message" bit.
void AfterCustomMessageSaved(OptionsRecord& rec);
// Takes the file's bytes (the caller reads at most 700): the message ends
// after them, keeping at most 699 characters; an empty file (size 0) gives
// an empty message. A file that could not be opened (`data` null) leaves the
// message the record holds, which an options file may have brought. The
// alarm byte is not changed.
void DecodeCustomMessage(const uint8_t* data, size_t size, OptionsRecord& rec);

// The settings whose bytes an options file may hold with a value that no
// choice of the options window names, in record order.
enum class OptionsSetting : uint8_t {
    kVirusAction,         // 0: 1, 2, 4 or 8
    kCannotHandleAction,  // 2: 1, 2 or 8
    kSamples,             // 3: 1 or 4
    kScanningMode,        // 517: any value with bit 1 or bit 2 set
    kFilesToScan,         // 518: 1 or 2
    kReportNameMode,      // 2059: 1 or 2
    kExistingReport,      // 2060: 1 or 2
    kHeuristic,           // 2064: 0 or 1
    kDateOrder,           // 3285: 1, 2 or 4
    kTimeFormat,          // 3286: 1 or 2
    kMonthCount,          // 3288: 0 to 32767
};
constexpr size_t kOptionsSettingCount = 11;

// Puts the value of `defaults` (the built-in defaults, SetDefaultOptions)
// into every setting above whose value is out of its range, and appends the
// setting to `reset` (when given). Returns the number of settings reset.
// Bit fields are not checked: bits no choice names are kept.
size_t ResetOutOfRangeOptions(OptionsRecord& rec, const OptionsRecord& defaults, OptionsSetting* reset = nullptr);

// Rewrites the seven option words that the record decides (words 0, 1, 2, 3,
// 9, 11 and 16); the other words stay. `words` has kOptionWordCount entries.
void OptionsToAvFlags(const OptionsRecord& rec, uint16_t* words);

// Names of list fields: walks the names of a list field. Returns the number
// of names before the closing empty name, or -1 when the list is not closed
// inside its field or a name is longer than 12 characters.
int CountListNames(const char* list, size_t fieldSize);

// True when `name` is a plain file name that stays in the directory it is
// joined to: not empty, no '\\', '/' or ':', and something besides dots once
// trailing dots and blanks are dropped (so not ".", "..", ".. " or "...").
bool IsPlainFileName(const char* name);

// Joins a directory and a plain file name as "dir\name", dropping one
// trailing backslash of the directory. False (and `out` empty) when the name
// is not plain or the result does not fit in `outSize`.
bool JoinDirectoryAndName(const char* directory, const char* name, char* out, size_t outSize);

// The part of a path after its last '\\', '/' or ':' (the whole path when it
// has none). Used for the sample copy's file name.
const char* PathLastPart(const char* path);

// Default file names of a program: from argv[0], the base name after the
// last backslash up to its first dot; "_%s_.OPT" and "_%s_.SCL" of that name
// cut to 6 characters, and the help file "<base>.HLP". Each output is
// `size` bytes and always terminated.
void MakeDefaultFileNames(const char* programPath, char* optionsName, char* scanListName,
                          char* helpName, size_t size);

// The custom message file's name: "%s%s.%s" of the program directory (with
// its trailing backslash), the short name and "CST". False when the short
// name is not a plain file name of at most 8 characters or the result does
// not fit.
bool MakeCustomMessageFileName(const char* programDirectory, const char* shortName, char* out,
                               size_t outSize);

}  // namespace av
