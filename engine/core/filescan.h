// The file scan: one file read, classified and matched where viruses sit in
// each kind of program, with the action taken on what it finds, rescans
// after a repair and the file's times restored.
#pragma once

#include "context.h"

namespace av {

// _DllAvScanFile: the AvObjectStatus of the file (OR 0x8000 when the host
// stopped). `handle` is an open handle of the file or AV_NO_FILE.
AvU16 ScanFile(AvBuffer* ctx, const char* path, AvFileHandle handle);

// Reports an object that cannot be scanned: a file that cannot be opened
// or read, a directory that cannot be listed or lies past the walk's depth
// limit, an entry whose path does not fit the engine's path buffers. It
// goes through the object report as a scan error (codes 12 and 18 with
// 0x4010, counted in total 19, no virus name); `text` is the object's path
// (a directory's without its trailing backslash).
void ReportUnreachableObject(AvBuffer* ctx, const char* text, AvU16 status);

// The object scan, repeated for every embedded object the document scanner
// extracts. Returns what the objects leave in the file's status without
// making the file itself infected: 0x10 when a repaired object could not go
// back into the file, 0x4010 when the file holds more objects than are
// scanned, 0x8000 when the host stopped while their reports went out.
AvU16 ScanEmbeddedObjects(AvBuffer* ctx, const char* namePart);

// One object scan of the open file (ctx->obj.file, its size in ctx->obj).
void ScanFileCore(AvBuffer* ctx, const char* namePart);

// Matches the file from an offset to its end (ObjectEnd: its size in full,
// past 4 GB too) in 8 KB windows that overlap by 256 bytes; the name of a
// counting detection or null. Polls the host every few MB: a stop answer
// ends the pass and marks the object's scan interrupted (PollDuringRead).
const char* ScanWholeFile(AvBuffer* ctx, int64_t offset);

// The same pass matching only the positions below `stop` (each with the
// bytes after it it would have had), reading no window that begins at the
// stop or later; *name as above. Why it ended: a counting hit, every
// position up to the stop or the end matched, a read that came up short,
// or the host's stop.
enum class WholeFileEnd { kHit, kEnd, kShort, kStopped };
WholeFileEnd MatchObjectRange(AvBuffer* ctx, int64_t offset, int64_t stop, const char** name);

// Matches `length` bytes at `data` (inside the work buffer, with 256 bytes
// of slack before and after) that lie at file offset `fileOffset`.
const char* MatchObjectBytes(AvBuffer* ctx, AvU8* data, AvU16 length, int64_t fileOffset, int mode);

// Where the work buffer's data area keeps the windows of the whole-file
// pass and the entry-code reads of the program walks.
constexpr AvU32 kWindowOffsetInWork = 0x1F00;
constexpr AvU32 kWindowSize = 8192;
constexpr AvU32 kEntryOffsetInWork = 0x1600;

}  // namespace av
