// The object results of a scan: the entry texts a scan window keeps (at most
// 50) and the ResultListFile ("C:\VIRLST%02d.TXT") that holds all of them.
//
// Entry text: the location, " \t ", the virus name (a single blank when there
// is none), " \t " and the status text. The location is the directory and
// the name of the object; the directory is left out while it stays the same
// as the one the last entry named.
//
// ResultListFile lines for an entry, each ended by CR CR LF (the lines were
// CR LF texts written through a text-mode channel, which turned every LF
// into CR LF):
//  - when the entry holds a backslash, a directory line: the entry up to and
//    including its last backslash, left-justified and blank-padded to 77
//    characters (a longer text is not cut);
//  - an entry line: two blanks, then the three tab-separated parts of the
//    rest (the name with its trailing blank, the virus name and the status
//    with their leading blanks), each left-justified and blank-padded to 25
//    characters (longer parts are not cut).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "desk_files.h"
#include "scaneng.h"

namespace av::desk {

constexpr size_t kMaxResultLines = 50;
constexpr size_t kMaxEntryChars = 511;
constexpr int kResultListNames = 100;
constexpr size_t kDirectoryColumn = 77;
constexpr size_t kEntryColumn = 25;
extern const char kResultLineEnd[];  // "\r\r\n"

// The string id of the status text of an object result (AvObjectStatus);
// `virusFlags` (AvVirusFlags) decides for 0x10.
uint16_t ResultStatusString(AvU16 status, AvU16 virusFlags);

// The entry text of an object result, cut to 511 characters.
std::string ResultEntry(const std::string& location, const char* virusName,
                        const std::string& statusText);

// The ResultListFile bytes of one entry.
std::string ResultListLines(const std::string& entry);

// "C:\VIRLST%02d.TXT" of n.
std::string ResultListName(int n);

// What a results window keeps of a scan when it opens.
struct ResultsSnapshot {
    std::vector<std::string> lines;
    std::string listFileName;
};

class ScanResults {
public:
    // The start of a scan: forgets the lines, takes the first of
    // C:\VIRLST00.TXT to C:\VIRLST99.TXT that does not exist and creates it.
    // Without a free name, or when it cannot be created, the scan keeps its
    // lines in memory only.
    void Open(DeskFiles& files);
    // The end of a scan: closes the file (it stays on disk for the results).
    void Close(DeskFiles& files);
    // Before a new scan and when the window closes: forgets the last
    // directory and the lines, and deletes the previous scan's list file.
    // The name is forgotten with the file, so a later scan of another window
    // that takes the same name never loses its file to this window.
    void Clear(DeskFiles& files);
    // Deletes the list file when it is still `name` (a results window that
    // closes with its close button); a list file of a newer scan stays.
    void DeleteListFileIf(DeskFiles& files, const std::string& name);

    // An object result (the engine's code 18): directory and name as the
    // engine gives them, the virus name and the status text.
    void Add(DeskFiles& files, const char* directory, const char* name, const char* virusName,
             const std::string& statusText);

    const std::vector<std::string>& Lines() const { return lines_; }
    const std::string& ListFileName() const { return listFileName_; }
    bool ListOpen() const { return listFile_ != kNoHandle; }
    const std::string& LastDirectory() const { return lastDirectory_; }
    ResultsSnapshot Snapshot() const { return {lines_, listFileName_}; }

private:
    std::vector<std::string> lines_;
    std::string lastDirectory_;
    std::string listFileName_;
    DeskHandle listFile_ = kNoHandle;
};

}  // namespace av::desk
