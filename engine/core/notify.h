// Notifications to the host: one sender per notification code.
//
// Each sender fills the host-interface record (AvDllBuffer) with the code's
// payload, stores the value and sends AV_NOTIFY_MESSAGE to the host's
// window; the low 16 bits of the window procedure's result are the answer.
// Without a window the engine asks nothing: each sender gives the neutral
// answer, prints to the console when console output is on, and performs the
// windowless behaviour of its code (UIBuffer callback, ".AVB" back-up,
// ".DMP" sector file).
#pragma once

#include "context.h"

namespace av {

// True when console output is on (EngineOptions 0x8000).
bool ConsoleOutputEnabled(const AvBuffer* ctx);

// Copies the first `length` characters of the path `text` (a file's path or
// a directory's, with or without its trailing backslash; by default all of
// it, none when it is null) into `out`, which holds `outSize` bytes with the
// terminator. A text that does not fit keeps
// its last component whole, with as much of its beginning as fits before
// it and kShortenedPathMark between the two; a last component too long for
// that keeps its last characters after the mark. True when the text was
// copied whole. Every path a notification names goes through here, so a
// report always names its file, and a shortened one names no file at all.
// With EngineOptions 0x800 (ctx may be null) the byte after a lead byte is
// neither a separator nor a place to cut.
bool CopyPathForReport(const AvBuffer* ctx, char* out, size_t outSize, const char* text,
                       size_t length = size_t(-1));

AvU16 NotifyLoadProgress(AvBuffer* ctx, AvU16 done, AvU16 total);
// area: 0 conventional, 1 high, 2 expanded, 3 extended.
AvU16 NotifyMemoryProgress(AvBuffer* ctx, int area, AvU32 areaKilobytes, AvU32 blocksDone, AvU32 areaBlocks);
AvU16 NotifyScanDirectory(AvBuffer* ctx, const char* directory);
// The same for the directory of the first `length` characters of `text`.
AvU16 NotifyScanDirectory(AvBuffer* ctx, const char* text, size_t length);
AvU16 NotifyScanFile(AvBuffer* ctx, const char* path);
// The answer's AvAction bits; an unhandled notification (0xEEEE) gives 0.
AvU16 NotifyAskAction(AvBuffer* ctx);
// The object is the file's path, or empty for other objects; an object
// without a path names itself in the path part (`objectText`, as its
// result reports will: "Master Boot Record"), so that no earlier object's
// text stays there. A null `objectText` leaves the path part as it is.
AvU16 NotifyVirusFound(AvBuffer* ctx, const char* virusName, const char* objectPath,
                       const char* objectText = nullptr);
AvU16 NotifyIntegrityProgress(AvBuffer* ctx, AvU32 done, AvU32 total);
// 0 when the load goes on (0 or 0xEEEE answered); else the refusing answer.
AvU16 NotifyDataOutdated(AvBuffer* ctx, AvU16 months);
AvU16 NotifyCleanError(AvBuffer* ctx, AvU16 errorCode, const char* file);
AvU16 NotifyCleanDirectory(AvBuffer* ctx, const char* directory);
AvU16 NotifyCleanFile(AvBuffer* ctx, const char* file);
// Codes 12 and 18: fullText is the object's text (or null), namePart points
// into it (or is null), virusName may be null. The object field gets the
// name part whole, or its last 254 characters when it is longer; the path
// part gets the text before them (the whole text when there is no name
// part), shortened as CopyPathForReport does when it is longer than 511
// characters.
AvU16 NotifyObjectScanned(AvBuffer* ctx, const char* fullText, const char* namePart, const char* virusName,
                          AvU16 result);
AvU16 NotifyObjectResult(AvBuffer* ctx, const char* fullText, const char* namePart, const char* virusName,
                         AvU16 result);
AvU16 NotifySectorProgress(AvBuffer* ctx, AvI16 drive, AvI16 head, AvI16 cylinder, AvU16 percent);
// 0 when the object was backed up; anything else means the back-up failed.
AvU16 NotifyBackupFile(AvBuffer* ctx, const char* path, AvFileHandle file);
// 2 delete, 0x8000 stop, 0 leave (every other answer).
AvU16 NotifyHandlingError(AvBuffer* ctx, AvU16 failureBits, const char* file);
// 0 when the sector was saved; anything else means the back-up failed.
AvU16 NotifyDumpSector(AvBuffer* ctx, const AvU8* sector, const char* virusName);
// The directory (ending in a backslash) for snapshot files, or null for the
// current directory.
const char* NotifyAskCriticalDir(AvBuffer* ctx);
AvU16 NotifyFileError(AvBuffer* ctx, const char* path, AvU16 errorBits);

// After a failed repair whose write-back failed too: with console output
// on, a line names the file and the kept copy of the bytes the repair
// changed (the undo record's, see undo.h), or says that even that copy could
// not be written (`keptCopy` empty).
void ConsoleRollbackFailed(AvBuffer* ctx, const char* path, const char* keptCopy);

// Lets the host stop a long operation: 0x8000 means stop.
AvU16 PollHost(AvBuffer* ctx, AvUPtr value);

// The windowless back-up of an open file to a new file "<path with
// extension AVB>" (".AVB" appended to a name without extension), or, when
// that exists, the first free of AV0 to AV9 (an existing back-up is never
// overwritten); and the windowless sector dump
// "<first 8 of the name>.DMP"; 0 or -1.
int BackupToAvbFile(const char* path, AvFileHandle file);
int DumpSectorToFile(const char* virusName, const AvU8* sector);

}  // namespace av
