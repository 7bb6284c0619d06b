// Putting a set of staged files in place in the program directory so that a
// crash at any moment leaves either the files it held before or the new
// ones: before the first move a record names every staged file, the name
// its installed file is kept aside under and the name it goes to; every
// start of a program of the suite puts back what the record names (under
// the install mutex) before anything else touches those files.
//
// The placing: the record is written (to a temporary name, then moved onto
// kPlacingRecord in one step); for each file, the installed one is moved
// to its backup name and the staged one onto its name; once all are in,
// the record is removed, and only then the backups. Removing the record is
// the moment the new set counts as installed: a start that finds the
// record undoes the moves (UndoPlacing), a start that finds backups no
// record names removes them (they hold files that were replaced).
#pragma once

#include <string>
#include <vector>

#include "file_system.h"

namespace av {

// The placing record and its temporary name, beside the files.
inline constexpr const char* kPlacingRecord = "$AV$PLAC.$T$";
inline constexpr const char* kPlacingRecordNew = "$AV$PLAN.$T$";

// One file of a placing, by bare names.
struct PlacedFile {
    std::string staged;      // the new file until it is moved in
    std::string backup;      // where the installed file is kept meanwhile
    std::string target;      // the name it is installed under
    bool keptAside = false;  // a file of that name was installed when the placing began
};

// The program directory by bare file names.
class PlacingFiles {
public:
    virtual ~PlacingFiles() = default;
    virtual bool Exists(const char* name) = 0;
    // Moves `from` onto `to` in one step, replacing `to`; false when the
    // move failed (both are then as they were).
    virtual bool Replace(const char* from, const char* to) = 0;
    virtual bool Remove(const char* name) = 0;
};

std::string FormatPlacingRecord(const std::vector<PlacedFile>& files);
// False for a record that is not one of ours (then `out` is empty).
bool ParsePlacingRecord(const std::string& text, std::vector<PlacedFile>& out);

// Undoes a placing, last file first: each target gets back what it held
// when the placing began (a target that held nothing is removed once its
// staged file has moved in). What was not moved yet stays as it is; the
// staged files are not removed. True when every target holds its old file
// again. It can be repeated: a second run after an interrupted one finishes
// it.
bool UndoPlacing(PlacingFiles& files, const std::vector<PlacedFile>& placed);

// True for names of the updater's staging and backup files ("$AV$S*" and
// "$AV$B*" with the ".$T$" extension) and of the placing record.
bool IsPlacingLeftover(const char* name);

// At a program's start, under the install mutex: an interrupted placing in
// `directory` (with its trailing backslash) is undone from its record and
// the record removed; then staging and backup files that no record names
// are removed when nothing holds them. Returns false when a placing could
// not be undone (its record stays for the next start).
bool FinishInterruptedPlacing(FileSystem& fs, const char* directory);

}  // namespace av
