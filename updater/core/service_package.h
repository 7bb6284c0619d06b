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
// An extracted file is written to the temporary file kPackageTempName,
// which then replaces the file of its first name; with action 0x80 it is
// run (after the publisher check), with 0x40 it then replaces the file of
// its second name.
//
// Everything read from the package is checked before use:
// - both names must be bare 8.3 names (no drive, no directory, no "..",
//   no device name) and neither may be the temporary file's name;
// - L must hold the two names (L >= 26) and the body must be all there;
// - a file that is run, and a file that lands under a program name
//   (.EXE .DLL .COM .SCR .BAT .CMD .PIF .CPL .OCX .SYS .DRV .VXD, and the
//   script, installer, shortcut and registry kinds .MSI .VBS .JS .WSF .HTA
//   .LNK .PS1 .REG .INF), must
//   pass the publisher check first: unchecked code is never put where it
//   would be run and never run.
// The first failure ends the unpacking (0); files already extracted stay.
#pragma once

#include <cstddef>
#include <cstdint>

namespace updater {

inline constexpr const char* kPackageTempName = "$AV$CSRV.$T$";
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

// The program directory, by bare file names.
class PackageTarget {
public:
    virtual ~PackageTarget() = default;
    // Creates (or truncates) the temporary file; false on failure.
    virtual bool CreateTemp() = 0;
    virtual bool WriteTemp(const uint8_t* data, size_t size) = 0;
    virtual bool CloseTemp() = 0;
    // Deletes `to` and moves `from` to it; false when the move failed.
    virtual bool Replace(const char* from, const char* to) = 0;
    // The publisher check of a downloaded program.
    virtual bool Verify(const char* name) = 0;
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

// 1 when the package was unpacked to its trailer, else 0.
int UnpackServicePackage(PackageInput& input, PackageTarget& target, PackageProgress& progress);

// True for names whose extension makes them programs or libraries.
bool IsProgramName(const char* name);

}  // namespace updater
