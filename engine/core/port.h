// The port layer: every contact of the engine with the operating system.
//
// One interface, two back ends (port_win32.cpp, port_posix.cpp) and the
// shared part (port_common.cpp: memory blocks, paths, temporary names).
// Results follow the engine's conventions: -1 for a failed handle or
// position, byte counts for transfers, 0/-1 or 1/0 for success as listed.
//
// Paths are DOS paths on both platforms ("C:\DIR\FILE.EXE"). Natively the
// drive letters map to directories that tests (or AV_NATIVE_DRIVES) set, see
// PortSetNativeDrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "context.h"
#include "scaneng.h"

namespace av {

// ---- Memory ---------------------------------------------------------------

// Zero-filled read-write memory; null on failure. Not counted in the
// context's figures (counted callers add the size themselves).
void* PortAllocMemory(AvU32 size);
void PortFreeMemory(void* p);  // null is ignored

// Fixed global-heap blocks: a handle, or -1.
intptr_t PortGlobalAlloc(AvU32 size);
void PortGlobalFree(intptr_t handle);  // -1 is ignored
int PortGlobalRead(intptr_t handle, void* buffer, AvU32 offset, AvU32 length);
int PortGlobalWrite(intptr_t handle, AvU32 offset, const void* buffer, AvU32 length);

// MemoryBlock flags: 1 try the global heap first, 2 no second try.
enum : int { kBlockGlobalFirst = 1, kBlockNoFallback = 2 };

// Allocates block->size bytes (set the size first). 1 or 0; on failure the
// block is left empty.
int AllocMemoryBlock(AvBuffer* ctx, MemoryBlock* block, int flags);
// Frees what the block holds and subtracts it from its counter; 1, or 0 for
// a null or empty block.
int FreeMemoryBlock(AvBuffer* ctx, MemoryBlock* block);
// Copies out / in; 0 when the offset is at or past the end or the block is
// empty; a length running past the end is cut; 1 on success.
int ReadMemoryBlock(AvBuffer* ctx, const MemoryBlock* block, void* buffer, AvU32 offset, AvU32 length);
int WriteMemoryBlock(AvBuffer* ctx, MemoryBlock* block, AvU32 offset, const void* buffer, AvU32 length);
// Direct pointer to the bytes of a virtual-memory block, null otherwise.
inline AvU8* BlockBytes(const MemoryBlock& b) { return static_cast<AvU8*>(b.pointer); }

// ---- Files ----------------------------------------------------------------

enum PortSeekOrigin : int { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

// Opens "<data directory>\<data file name>" for reading (mode must be 1).
AvFileHandle PortOpenDataFile(AvBuffer* ctx, int mode);
// Existing file, reading, others may read.
AvFileHandle PortOpenFileRead(const char* name);
// The same, with the size of the file as opened in *size (-1 when unknown).
AvFileHandle PortOpenFileReadSized(const char* name, int64_t* size);
// Clears the read-only attribute, then opens the existing file for reading
// and writing; others may read and write.
AvFileHandle PortOpenForRepair(const char* name);
// Opens or creates for reading and writing; others may read and write.
AvFileHandle PortOpenFileAlways(const char* name);
// Existing file only, reading and writing, others may read (the windowless
// back-up and sector-dump files).
AvFileHandle PortOpenExistingReadWrite(const char* name);
// Existing file, reading and writing, and no other handle may open it while
// this one is open (a file a program keeps to itself).
AvFileHandle PortOpenExclusive(const char* name);
// Creates a new file exclusively (fails when the name exists); reading and
// writing, others may read.
AvFileHandle PortCreateNewFile(const char* name);
int PortCloseFile(AvFileHandle h);                         // 0 or -1
int PortCloseAndDeleteFile(AvFileHandle h, const char* name);  // 0
int64_t PortSeekFile(AvFileHandle h, int64_t offset, int origin);  // position or -1
int PortTruncateFile(AvFileHandle h, AvU32 position);       // 0 or -1
AvU32 PortReadFile(AvFileHandle h, void* buffer, AvU32 n);  // bytes read
// Reads up to n bytes at offset, in one system call where the system reads
// at a position (no seek first). The handle's position afterwards is not
// known. Bytes read, or -1 when offset cannot be reached (no seek there).
int64_t PortReadFileAt(AvFileHandle h, void* buffer, AvU32 n, int64_t offset);
AvU32 PortWriteFile(AvFileHandle h, const void* buffer, AvU32 n);  // bytes written
// Test seam: while a fault is set, PortWriteFile and PortTruncateFile ask it
// first and fail without touching the file when it answers true (a full
// disk, a device that went away). Null removes it. Process-wide, for tests
// only: nothing in the engine or the programs sets it.
using PortWriteFault = bool (*)(AvFileHandle h, void* user);
void PortSetWriteFault(PortWriteFault fault, void* user);
// Writes / reads exactly n bytes at the file position; false on a short
// transfer.
bool WriteAll(AvFileHandle h, const AvU8* p, AvU32 n);
bool ReadAll(AvFileHandle h, AvU8* p, AvU32 n);
int64_t PortGetFileSize(AvFileHandle h);                    // size, -1 on failure
// Last-write time as DOS date and DOS time into out[0] (date) and out[1].
int PortGetFileDateTime(AvFileHandle h, AvU32 out[2]);      // 0 or -1
// Sets the last-write time from saved values; marks the file read-only again
// when readOnly is set. 0, or 0x8000 when any step fails.
int PortRestoreFileDateTime(AvFileHandle h, const AvU32 saved[2], const char* name, bool readOnly);
int PortNeedsWriteAccess(const char* name);  // 1 when it cannot be opened read-write
int PortMakeWritable(const char* name);      // 0 or -1
int PortIsReadOnly(const char* name);        // 1, 0, or -1 when it does not exist
int PortSetReadOnly(const char* name, bool readOnly);  // 0 or -1
int PortRenameFile(const char* oldName, const char* newName);  // 0 or -1
int PortDeleteFile(const char* name);        // 0 or -1
int PortFileExists(const char* name);        // 1 or 0
// Replaces `target` by `source` in one step (rename over); 0 or -1.
int PortReplaceFile(const char* source, const char* target);

// TEMP (as a DOS path) and a backslash, then "TMP<n>.$$$" that no existing
// file has. `out` holds at least 260 bytes. 0 or -1.
int PortMakeTempFileName(char* out);
// Like PortMakeTempFileName, in `directory` (or TEMP when null), and creates
// the file exclusively: never opens a file that already exists. The handle,
// or -1.
AvFileHandle PortCreateTempFile(const char* directory, char* out, size_t outSize);

// ---- Directory searches -----------------------------------------------------

// Directory-search record as the walks keep it (272 bytes): u32 search link,
// u32 size, u32 attributes (0x10 directory), u16 DOS time, u16 DOS date,
// char[256] name.
constexpr size_t kFindLinkOffset = 0;
constexpr size_t kFindSizeOffset = 4;
constexpr size_t kFindAttrOffset = 8;
constexpr size_t kFindTimeOffset = 12;
constexpr size_t kFindDateOffset = 14;
constexpr size_t kFindNameOffset = 16;
constexpr AvU32 kAttrReadOnly = 0x01;
constexpr AvU32 kAttrHidden = 0x02;
constexpr AvU32 kAttrSystem = 0x04;
constexpr AvU32 kAttrDirectory = 0x10;
constexpr AvU32 kAttrArchive = 0x20;

// Starts a search (hidden, system, directory and archive entries included).
// 0 when nothing is found, else copies the name to nameOut (at most
// nameOutSize bytes with the terminator) and the size to *sizeOut and returns
// 2 for a directory, 1 for a file. The record needs kFindRecordSize bytes.
// With 0, *unreadable (when given) tells a directory that cannot be read
// (missing, no access, no search slot left) from one with nothing to list.
// A caller that passes no sizeOut needs names and kinds only: natively the
// record of a plain file or directory then carries no size, time or
// read-only bit (the listing has none without a look at each entry).
int PortFindFirst(AvBuffer* ctx, char* nameOut, size_t nameOutSize, AvU8* record, const char* pattern,
                  AvU32* sizeOut, bool* unreadable = nullptr);
// Whether a search lists an entry with these attributes and (for a reparse
// point) this reparse tag: a directory that is a name surrogate (junction,
// symbolic link, mount point) leads elsewhere, maybe back up the tree, and
// is not listed; placeholders (cloud files, deduplicated files) are.
bool PortWalkTakesEntry(AvU32 attributes, AvU32 reparseTag);
int PortFindNext(AvBuffer* ctx, char* nameOut, size_t nameOutSize, AvU8* record, AvU32* sizeOut);
// Ends a search and releases what it holds.
void PortFindClose(AvBuffer* ctx, AvU8* record);
// Whether the entry an open search delivered last is a symbolic link that
// leads to a plain file. Natively only; elsewhere false (not told).
bool PortFindEntryIsFileLink(AvBuffer* ctx, const AvU8* record);
// Where the link `path` leads, as seen from the directory `root` (both DOS
// paths): true when it leads to a plain file below `root` whose path from
// there, written to relOut with backslashes, holds only directories that
// can be listed and names of at most 255 bytes without a backslash of their
// own. False otherwise (a target elsewhere, one that cannot be told).
bool PortLinkedFileBelow(const char* path, const char* root, char* relOut, size_t relOutSize);

// What tells one directory from every other: its volume and its number on
// that volume (on Windows the volume serial number and the file id or
// index, natively the device and the inode), and on Windows also its path
// as the system resolves it, every link followed. A link, a mount or a
// share that follows links on the server can show one directory under many
// paths; its identity stays the same.
struct PortDirectoryId {
    uint64_t volume = 0;
    uint64_t fileHigh = 0, fileLow = 0;
    std::string resolved;  // empty when the system does not tell it
    // Where the number is not known: the directory's times (Windows), 0
    // when not read.
    uint64_t stamp = 0;
    // A number with a zero half was not truly read: systems give such
    // values for volumes or file systems that have no numbers of their own
    // (Wine gives volume 0 to a drive mapped after it started and to every
    // folder on another file system than the drive's root, whose numbers
    // then repeat across those file systems).
    bool NumberKnown() const { return volume != 0 && (fileHigh | fileLow) != 0; }
};
// Whether two identities are known to be one directory: equal numbers
// where both numbers are known; else equal resolved paths, with equal file
// indexes where both have one; else one file index with the same times to
// the tick. A file index alone never decides (it repeats across file
// systems), and an identity that could not be read is never the same as
// another.
bool PortSameDirectory(const PortDirectoryId& a, const PortDirectoryId& b);
// The identity of the directory `path` names (with or without its trailing
// backslash). False when nothing of it could be read.
bool PortDirectoryIdentity(const char* path, PortDirectoryId* id);
// The identity of the directory an open search lists, read when the search
// started. False when nothing of it was read or the record holds no open
// search.
bool PortFindDirectoryIdentity(AvBuffer* ctx, const AvU8* record, PortDirectoryId* id);
// Closes every search the context still holds.
void PortFindCloseAll(AvBuffer* ctx);

// DOS wildcard match of a name against a pattern ('*', '?'), case-insensitive,
// with the DOS rule that "*.*" also matches names without a dot.
bool PortWildcardMatch(const char* pattern, const char* name);
// A listed name that holds a backslash or a slash would be joined into a
// path naming another entry: each such character is shown as '?', which no
// entry's name opens, so the entry is reported as one that cannot be
// scanned. True when the name held one.
bool PortMaskSeparators(char* name);

// ---- Drives, clock, paths --------------------------------------------------

// Drive type code of the drive's root; only for handle -1 (else -1).
int PortDriveType(AvBuffer* ctx, char letter, AvFileHandle handle);
// Today as year * 16 + month (the context's override when set).
AvU16 PortToday(AvBuffer* ctx);
// Local date and time now as DOS date and time words.
void PortNowDos(AvU16* dosDate, AvU16* dosTime);

// The mark a report puts in place of the part of a path it leaves out to
// fit the host-interface record (the notifications keep a file's name
// whole and shorten its directory part). '<' and '>' are allowed in no
// Windows file name, and every file operation of the port refuses a path
// that holds the mark, so a shortened path names no file on any system.
inline constexpr char kShortenedPathMark[] = "<...>";
inline constexpr size_t kShortenedPathMarkLength = sizeof kShortenedPathMark - 1;
// True when the path holds the mark (it was shortened for a report).
bool PortPathIsShortened(const char* path);

bool PortIsLeadByte(AvU8 b);
// Pointer to the character after the last '\' or '/'; the path itself when
// there is none. With EngineOptions 0x800 the byte after a lead byte is never
// a separator.
const char* PortFileNamePart(AvBuffer* ctx, const char* path);

// The current directory as a DOS path ending in a backslash.
int PortCurrentDirectory(char* out, size_t outSize);

// ---- Sectors and CD ----------------------------------------------------------

// Kind 2 reads one sector into the work buffer's first 512 bytes, kind 3
// writes one from it; other kinds give 0x0F00. 0 success, 256 failure; the
// result is also the first FullErrorCode word.
AvU16 PortSectorTransfer(AvBuffer* ctx, int kind, AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector);
// Reads one 2,048-byte CD sector: the sector the real-mode CD call addresses,
// i.e. `sector` - 1. Only for handle -1 and a letter up to 'Z'. 0 or -1.
int PortReadCdSector(AvBuffer* ctx, AvU8* buffer, AvU32 sector, AvU16 size, char letter, AvFileHandle handle);

// Memory areas for the memory scan, as counts of 16 KB blocks.
AvU32 PortConventionalBlocks(AvBuffer* ctx);
AvU32 PortExtendedBlocks(AvBuffer* ctx);

// ---- Host window -------------------------------------------------------------

// Sends the notification message to the host window and returns the window
// procedure's whole result.
AvUPtr PortSendHostMessage(AvWindow window, AvU16 code, AvBuffer* ctx);

// Console of the windowless engine.
void PortConsoleWrite(const char* text);
// Reads one key; -1 at end of input.
int PortConsoleReadKey();
// A key that is waiting, without blocking; -1 when none.
int PortConsolePollKey();

#if !defined(_WIN32)
// Native stand-in for a host window: the window value given to the engine is
// the address of one of these, and the engine calls proc as SendMessage
// would call the window procedure.
struct AvNativeWindow {
    AvUPtr (*proc)(AvNativeWindow* self, AvU32 message, AvUPtr wParam, AvUPtr lParam);
    void* user;
};

// Maps a drive letter to a host directory and a drive type code; a null root
// removes the mapping. Also read from AV_NATIVE_DRIVES
// ("C=/path:80;D=/other:112") on first use.
void PortSetNativeDrive(char letter, const char* root, int driveType);
void PortClearNativeDrives();
// Resolves a DOS path to a host path (case-insensitive per component where
// the exact name does not exist). False when the drive is not mapped.
bool PortResolvePath(const char* dosPath, char* out, size_t outSize);
#endif

}  // namespace av
