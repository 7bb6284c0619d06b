// scandesk's command line:
//
//     scandesk [/?]  [[file.scl] [-Ofile.opt] [/X | /S]]
//
// Portable: the program's entry and the usage dialog use it on Windows, the
// tests natively. Arguments are plain 8-bit texts; comparisons of names are
// case-sensitive, the switch letters are not.
#pragma once

#include <string>

namespace av {

// The switch that asks for the usage dialog.
inline constexpr const char* kUsageSwitch = "/?";
// The program word of the usage texts, replaced by the program's base name.
inline constexpr const char* kProgramWord = "scandesk";
// Extensions given to names that hold no dot.
inline constexpr const char* kOptionsExtension = ".OPT";
inline constexpr const char* kScanListExtension = ".SCL";

// What the command line asks for. An empty name means none was given (a
// given name is never empty: at least its extension is there).
struct CommandLine {
    std::string optionsFile;   // -O<name> or /O<name>
    std::string scanListFile;  // any argument that is not a switch
    bool startScan = false;      // -S or /S: new scan windows start at once
    bool exitAfterScan = false;  // -X or /X: like /S, and the program ends after a scan
};

// True when any of the `argc` arguments, the program path argv[0] included,
// holds "/?" anywhere in it. Null entries are passed over.
bool HasUsageSwitch(int argc, const char* const argv[]);

// Reads the arguments after the program path argv[0]:
//  - an argument that occurs inside the program path (case-sensitive; so
//    also an empty argument) is passed over;
//  - "-" or "/" followed by O or o: the rest of the argument is the options
//    file, ".OPT" appended when it holds no dot ("-O" alone gives ".OPT");
//  - followed by S or s (further characters ignored): start-scan switch;
//  - followed by X or x (further characters ignored): exit-after-scan switch;
//  - followed by any other character, or by nothing: passed over;
//  - any other argument: the scan-list file, ".SCL" appended when it holds
//    no dot.
// A later options or scan-list file replaces an earlier one. Null entries
// are passed over; argc below 1 or a null argv gives the empty record.
CommandLine ParseCommandLine(int argc, const char* const argv[]);

// The program's base name: the part of `programPath` after its last
// backslash, cut at its first dot ("C:\ZORV\SCANDESK.EXE" -> "SCANDESK").
std::string ProgramBaseName(const char* programPath);

// `text` with the first occurrence of the program word "scandesk" replaced
// by `baseName` (of any length); a text without the word comes back whole.
std::string ReplaceProgramWord(const std::string& text, const std::string& baseName);

}  // namespace av
