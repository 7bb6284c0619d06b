// Unpacking the online service's update package ("AVCSRV.DNL") into the
// program directory.
//
// Package: "KP", the entry count n (one byte), 7 bytes not read, n entries,
// the trailer byte "X". Entry: L (4 bytes, little-endian: the body after
// the 8-byte header), the marker "X", the actions (0x80 run the file after
// extraction, 0x40 move it to its second name afterwards), the flags (0x02:
// extract), the skip byte (non-zero: do not extract); then the body: two
// 13-byte zero-terminated 8.3 names and the L - 26 bytes of the file. An
// entry that is not extracted has its L body bytes passed over.
//
// Nothing lands until the whole package has been read and checked: each
// extracted entry is staged in a file of its own (kPackageStageFormat);
// after the trailer, and once every entry has passed, the staged files are
// moved to their first names in the package's order (an installed file is
// kept aside under a backup name until all are in place, and put back when
// a move fails), as a placing of placing.h: its record lets the next start
// of any program of the suite undo a placing that a crash stopped, so the
// directory never holds a mix of old and new files. A file that ends as
// "VIRSIG.DAT" or "SCANENG.DLL" through a move to its second name (and is
// not run) goes straight there within the placing, so that the data and the
// engine change together. Then, in the package's order again, files with
// action 0x80 are run and files with action 0x40 moved to their second
// names. A failure before the last move leaves the directory as it was,
// with no staged file behind. A run or a move to the second name that fails cannot be undone
// (a program has run, files are in place): the result says that the files
// are installed and which step failed, and the steps after it are not
// taken.
//
// Everything read from the package is checked before use:
// - both names must be bare 8.3 names (no drive, no directory, no "..",
//   no device name), not of the updater's own temporary kind (".$T$"), and
//   no two extracted entries may land under one name (first or second);
// - L must hold the two names (L >= 26) and the body must be all there;
// - a file that is run, and a file that lands under a program name
//   (.EXE .DLL .COM .SCR .BAT .CMD .PIF .CPL .OCX .SYS .DRV .VXD, and the
//   script, installer, shortcut and registry kinds .MSI .VBS .JS .WSF .HTA
//   .LNK .PS1 .REG .INF), must
//   pass the publisher check first: unchecked code is never put where it
//   would be run and never run;
// - the engine and data checks apply to each file under the name it ends
//   with (its second name when it is moved there): the data that will be
//   "VIRSIG.DAT" (the package's, else the installed one) must load in the
//   engine that will be "SCANENG.DLL" (the package's, else the installed
//   one), with every check of a normal load, whenever the package brings
//   either; an entry that lands as "VIRSIG.DAT" or "SCANENG.DLL" and is then
//   moved to another name (which would leave neither the old file nor a new
//   one) is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "placing.h"

namespace updater {

// Staged entries and kept-aside files: "$AV$S001.$T$", "$AV$B001.$T$",
// each with the lowest number from 1 whose name is not in use (a file left
// by an earlier placing that something still holds is passed over).
inline constexpr const char* kPackageStageFormat = "$AV$S%03u.$T$";
inline constexpr const char* kPackageBackupFormat = "$AV$B%03u.$T$";
inline constexpr size_t kPackageNameField = 13;
inline constexpr size_t kPackagePiece = 512;

// The package file, read in order.
class PackageInput {
public:
    virtual ~PackageInput() = default;
    // Reads up to `size` bytes; the count read (a short count at the end or
    // on an error).
    virtual size_t Read(uint8_t* buffer, size_t size) = 0;
};

// The program directory, by bare file names (Exists, Replace and Remove of
// av::PlacingFiles).
class PackageTarget : public av::PlacingFiles {
public:
    // Creates (or truncates) the staging file `name`; false on failure.
    virtual bool CreateTemp(const char* name) = 0;
    virtual bool WriteTemp(const uint8_t* data, size_t size) = 0;
    virtual bool CloseTemp() = 0;
    // The publisher check of a downloaded program.
    virtual bool Verify(const char* name) = 0;
    // True when the data file `name` loads in the engine library
    // `engineName` (both in the directory) with every check of a normal
    // load.
    virtual bool CheckData(const char* name, const char* engineName) = 0;
    // Starts the program; false when it could not be started.
    virtual bool Run(const char* name) = 0;
};

// Status texts and counters of the progress window.
class PackageProgress {
public:
    virtual ~PackageProgress() = default;
    virtual void Status(const char* text) = 0;
    // Control 1703: "%s (%d)" of the second name and the extraction count.
    virtual void CurrentFile(const char* text) = 0;
    // After each piece: bytes of this file, its length, bytes of all files.
    virtual void Bytes(uint32_t done, uint32_t length, uint32_t total) = 0;
    // When the percent of this file changed.
    virtual void Percent(int percent) = 0;
};

struct PackageResult {
    // Not installed because this installed file could not be moved aside:
    // a running program holds it (empty otherwise).
    std::string heldFile;
    // Every file of the package is in place (under its first name at least).
    bool installed = false;
    // "SCANENG.DLL" is one of the files put in place under its final name.
    bool engineReplaced = false;
    // With `installed`: empty, or the step that failed after the files were
    // in place ("SETUP.EXE could not be started", "README.NEW could not be
    // moved to README.TXT").
    std::string failedStep;
};

PackageResult UnpackPackage(PackageInput& input, PackageTarget& target, PackageProgress& progress);

// 1 when the package was unpacked to its trailer, every file is in place
// and every run and move succeeded, else 0.
int UnpackServicePackage(PackageInput& input, PackageTarget& target, PackageProgress& progress);

// True for names whose extension makes them programs or libraries.
bool IsProgramName(const char* name);

}  // namespace updater
