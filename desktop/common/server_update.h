// Server update at start: in a network installation "AV.INI" names a server
// directory whose newer files are staged into "<destination>UPDATE" and put
// in place when the computer next starts.
//
// AV.INI keys: [Update] Method ("Server", compared without blanks and case,
// turns the update on; another non-empty value turns it off), [Update]
// SourceDir, [Update] DestinationDir, and [Server] Path (another name of the
// source). The module fills in [Update] Method, SourceDir and DestinationDir
// when they are missing.
//
// Staged files are put in place at the next start in two ways:
//  - the batch file "<destination>ZORVUPD.BAT", called by its line
//    "CALL <d>ZORVUPD.BAT" at the top of "C:\Autoexec.Bat", copies them over
//    the destination and deletes them (DOS-based Windows runs it);
//  - on NT-family Windows, which does not run "C:\Autoexec.Bat", each staged
//    copy is also registered with MoveFileEx(MOVEFILE_DELAY_UNTIL_REBOOT |
//    MOVEFILE_REPLACE_EXISTING), which works where the process has the
//    rights (an administrator); otherwise the files stay staged.
// <d> is the destination's short (8.3) path with a trailing backslash; when
// the destination has no short form the long path is written in double
// quotes instead.
//
// Callers (scandesk before it installs downloads and binds the engine,
// guardmon after its start-up memory scan):
//     if (IsServerUpdateConfigured(fs, iniPath)) {
//         ... show the wait box ...
//         int r = InstallServerUpdate(fs, verifier, iniPath);
//         // -1: "update failed" box; 1: "Windows needs to be restarted" box
//     }
#pragma once

#include "file_system.h"

namespace av {

constexpr const char* kAutoexecPath = "C:\\Autoexec.Bat";
constexpr const char* kUpdateBatchName = "ZORVUPD.BAT";
constexpr const char* kStagingName = "UPDATE";
constexpr const char* kSettingsFileName = "AV.INI";
// Last-write times closer than this count as equal: FAT keeps times in
// steps of two seconds, so a copy on another file system may differ by up to
// that much from its original.
constexpr uint64_t kSameTimeTolerance = 2 * kTicksPerSecond;

// 1 when the server update is on. With [Update] Method set, 1 exactly when
// it reads "SERVER" once blanks are removed and it is upper-cased. Without
// it, when [Server] Path or [Update] SourceDir has a value, Method=Server is
// written and 1 returned; else 0. A missing AV.INI gives 0.
int IsServerUpdateConfigured(FileSystem& fs, const char* iniPath);

enum : int {
    kServerUpdateFailed = -1,
    kServerUpdateStaged = 1,    // files staged: Windows must be restarted
    kServerUpdateNothing = 2,
};

// Finds the source ([Update] SourceDir, else [Server] Path, which is then
// written to SourceDir; none gives 2) and the destination ([Update]
// DestinationDir, else the directory of AV.INI, which is then written), and
// runs CopyUpdatedFiles.
int InstallServerUpdate(FileSystem& fs, const ProgramVerifier& verifier, const char* iniPath);

// Stages every plain file of `source` (subdirectories are not entered; AV.INI
// is never staged) whose copy in `destination` is missing or has a
// last-write time differing by more than kSameTimeTolerance. Programs and
// libraries (see IsProgramFileName) are staged only when `verifier` accepts
// the staged copy. Steps: -1 for a source or destination not given (null or
// empty) or a source path of 257 characters or more; list the source (a
// source directory that does not exist lists nothing); when something is to be
// staged, add the CALL line to "C:\Autoexec.Bat" (-1 when that fails,
// nothing staged), create the staging directory, copy, register the reboot
// moves on NT; rewrite the batch file (with its two lines when a file was
// staged, else empty; -1 when it cannot be written). Result 1 when at least
// one file was staged, else 2. Nothing is undone after a failure.
int CopyUpdatedFiles(FileSystem& fs, const ProgramVerifier& verifier, const char* source,
                     const char* destination);

// Programs and libraries whose publisher is checked before they are staged:
// names ending in .EXE, .DLL, .COM, .SYS, .DRV, .VXD, .OCX, .CPL or .SCR, and
// the downloaded libraries "SCANENG._DW" and "DOSSCAN._DW".
bool IsProgramFileName(const char* name);

// The form of a directory (with its trailing backslash) used in the batch
// lines: its short path when it has one, else the long path; `quoted` is set
// when the form is not a valid 8.3 path and must be quoted.
std::string BatchDirectoryForm(FileSystem& fs, const char* directory, bool* quoted);

}  // namespace av
