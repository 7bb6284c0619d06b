// Directory walks: the one-call scan, the step-wise scan a window-based host
// drives one step per message, and the slack-cleaning walk.
//
// The walks use an explicit stack of levels in the buffers allocated with
// the signature data (the walk records: one find record per level, and the
// path buffer: 512 bytes per level). Every directory and file is announced
// to the host; files are scanned with the file scan. A directory path given
// by the host ends with a backslash. Directories whose names begin with "."
// are never entered, nor is a directory that is one already on the walk's
// path (a link or a share's server-side link back up the tree: the same
// volume and number, or the same resolved path); such a directory is passed
// over without a report. The depth limit is option word 8 (16 by default:
// at most 14 levels below the starting directory are entered).
#pragma once

#include "context.h"

namespace av {

// _DllAvScanDirectory: 0 done, 60 null argument, 0xFFFF no walk buffers or
// depth limit reached, 0x8000 stopped.
AvU16 ScanDirectory(AvBuffer* ctx, const char* directory);

// _DllAvScanDirectoryFirst: prepares a step walk over the directory in the
// host's path buffer (512 bytes; it holds the current path after every
// step). 0, or 0xFFFF without walk buffers.
AvU16 ScanDirectoryFirst(AvBuffer* ctx, char* pathBuffer);
// _DllAvScanDirectoryNext: 0 a step was done, 256 the walk is finished,
// 0x8000 stopped, 0xFFFF depth limit reached.
AvU16 ScanDirectoryNext(AvBuffer* ctx, char* pathBuffer);

// _DllAvCleanDirectoryExcess: walks the caller's directory string (at most
// 512 bytes are used) and cleans each file's slack.
AvU16 CleanDirectoryExcess(AvBuffer* ctx, char* directory);
// _DllAvCleanFileExcess: the cluster primitives are not available, so every
// file ends with AvNotifyCleanError 0x1000 (initialization error); the file
// is never changed. The result is 0x1000 (cleaning failed), with 0x8000 added
// when the host answered that notification with stop.
AvU16 CleanFileExcess(AvBuffer* ctx, const char* path, AvFileHandle file);

// The size of the host's path buffer of the step walk.
constexpr AvU32 kHostPathBufferSize = 512;

}  // namespace av
