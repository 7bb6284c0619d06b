// The object being scanned: its file, its positions, its per-object scan
// state, and the reader the scans and repairs use to read it.
//
// The matcher's view of the object (class, category mask, scan pointer and
// the buffer's file offset) lives in ctx->sig.object; everything else that
// belongs to the current object lives here. The whole record is reset when
// a scan of a new object starts; a pass of the same object resets only the
// per-pass fields (ResetPassState).
#pragma once

#include <cstdint>

#include "scaneng.h"

struct AvBuffer;

namespace av {

// Per-object scan flags (ObjectState::scanFlags).
enum : AvU16 {
    kScanRelocationsCut = 0x0001,  // the EXE relocation table was cut to the head
    kScanRoutineChanged = 0x0010,  // a per-virus routine changed the file
    kScanSecondEmulation = 0x0020, // the second emulation pass of a device driver
    kScanWalkRunning = 0x0800,     // inside a directory walk: the walk has announced the file
};

// Bytes of the new-format header kept in the work buffer.
constexpr AvU32 kNewHeaderBytes = 768;
// Bytes of the head read into the work buffer.
constexpr AvU32 kHeadSmallFile = 4096;
constexpr AvU32 kHeadBytes = 1024;

constexpr int kHeuristicFlagBytes = 9;

struct ObjectState {
    // The file.
    AvFileHandle file;       // the object's handle, AV_NO_FILE when none
    bool engineOpened;       // the engine opened the handle (and closes it)
    bool reopened;           // reopened for a repair or delete
    bool wasReadOnly;        // the read-only attribute was cleared for a repair
    bool dateTimeSaved;      // dateTime holds the times before a repair
    AvU32 dateTime[2];       // DOS date and time before a repair
    const char* path;        // the path being scanned (valid during the scan)
    const char* namePart;    // its name part
    char fileName[520];      // the path given to the last file scan (_DllAvGetFileName)
    char keptCopy[260];      // the copy kept to mend the file after a failed write-back, or empty
    // The totals the file's last report counted: a rescan's report takes
    // them back, so that a file counts once, by its final outcome.
    AvU16 countedCodes[8];
    AvU8 countedCount;
    const char* countedPath;  // the path of the report that counted them

    AvU8 driveIndex;         // drive letter - 'A'
    AvU8 physicalDrive;      // the drive of a boot or sector scan
    AvU32 objectSize;        // ObjectSize: the object's size as the 32-bit fields hold it
    int64_t objectEnd;       // the object's size in full (see ObjectEnd)
    AvU32 sectorLocation;
    AvU8 memoryArea;         // the memory area of a memory object (0, 1, 3)

    // Positions (file offsets; -1 when not known).
    AvU16 newHeaderOffset;    // NewHeaderOffset (0: no new-format header)
    int64_t readPosition;     // the object reader's logical position
    int64_t cachedPosition;   // the file's position as last seen; -1 unknown
    bool justOpened;          // the engine just opened the file: it is at offset 0
    AvI32 entryPointPosition; // EntryPointPosition
    AvI32 jumpTargetPosition; // JumpTargetPosition
    int64_t virusStart;       // VirusStart: the object position of the hit

    AvU32 readCount;          // reads through ReadObjectAt since the object's scan began
    uint64_t bytesRead;       // the bytes they read
    bool interrupted;         // the host answered Stop to a poll during the object's scan

    AvU16 scanFlags;          // kScan* bits
    AvU16 routineOutcome;     // RoutineOutcome
    AvU16 routineFlags;       // the per-object flag word of the per-virus routines
    bool detectionsDropped;   // detections in this file are neither reported nor acted on
    bool handled;             // the current detection was handled
    bool answeredFromMemo;    // the action came from the answer memo

    // Per-pass analysis state.
    AvU8 heuristicFlags[kHeuristicFlagBytes];  // HeuristicFlags, 72 flags
    AvU16 unpackRequests;     // UnpackRequest bits 1, 2, 4
    bool wholeFileRequest;    // a per-virus routine asked for the whole-file pass
    AvU16 extraPasses;        // passes the 16-bit emulator asked for
    AvU32 instructionsEmulated;
    AvU16 emulationBudget;    // EmulationBudget, preset to 30 rounds
    AvU16 emulationResult;    // EmulationResult

    // EngineOptions 0x10: the hit that ended the match was handled when it
    // was found (the answer, and the repair entries chosen for it), and
    // whether the object's last detection was reported already.
    bool hitTaken;
    AvU16 hitAnswer;
    AvI16 hitCount;
    const AvU8* hitFirst;
    bool resultReported;
};

// A file size or position as the 32-bit fields hold it: a negative
// (unknown) one is 0, one of 4 GB or more 0xFFFFFFFF.
inline AvU32 SaturatedSize(int64_t size) { return size < 0 ? 0 : size > 0xFFFFFFFF ? 0xFFFFFFFFu : AvU32(size); }

// Notes the object's size: in full, and as the 32-bit fields hold it.
inline void SetObjectSize(ObjectState& o, int64_t size) {
    o.objectSize = SaturatedSize(size);
    o.objectEnd = size < 0 ? 0 : size;
}
// Where the object ends: its size in full when the 32-bit field saturated
// (a file of 4 GB or more), else that field (which repairs keep up to date).
inline int64_t ObjectEnd(const ObjectState& o) {
    return o.objectSize == 0xFFFFFFFFu && o.objectEnd > int64_t(o.objectSize) ? o.objectEnd : int64_t(o.objectSize);
}

// Clears everything of the object record (a new object).
void ResetObjectState(AvBuffer* ctx);
// Clears the per-pass fields before a pass.
void ResetPassState(AvBuffer* ctx);

// Reads n bytes at the object's logical read position, seeking only when
// the cached file position differs; advances both. A failed seek makes the
// cached position the current one and returns 0; a read of 0 bytes sets the
// cached position to -1 (not known). The number of bytes read.
AvU32 ReadObjectAt(AvBuffer* ctx, void* buffer, AvU32 n);
// Moves the logical read position (a file offset; negative positions read
// nothing).
void SeekObject(AvBuffer* ctx, int64_t position);

// Long reads of the object (the whole-file pass, the content hash after a
// repair) let the host stop them: after every kPollBytes read they send
// code 20 (PollHost) with the position reached. A stop answer marks the
// object's scan as interrupted and its status stopped (0x8000); true then.
constexpr AvU32 kPollBytes = 4u << 20;
bool PollDuringRead(AvBuffer* ctx, AvU32* sincePoll, AvU32 got, int64_t position);
// Code 20 (PollHost) with `value` from a poll inside the object's scan (the
// emulators' round ends): a stop answer marks the object's scan as
// interrupted and its status stopped, as a read's poll does; true then.
bool PollDuringObjectScan(AvBuffer* ctx, AvUPtr value);

// n bytes at an offset from the new-format header: from the header bytes
// held in the work buffer when offset + n <= 768, else from the file. The
// number of bytes read.
AvU32 ReadNewHeader(AvBuffer* ctx, void* buffer, AvU32 offset, AvU32 n);

// Where the work buffer's data area keeps the new-format header bytes: after
// the largest head and the matcher's 256 bytes of slack behind it.
constexpr AvU32 kNewHeaderOffsetInWork = 0x1200;
AvU8* NewHeaderBytes(AvBuffer* ctx);

// Per-object flag word of the per-virus routines: the object was disposed of.
constexpr AvU16 kRoutineDisposed = 0x0010;

// True when the object is a file (ObjectClass 16 to 31).
bool ObjectIsFile(const AvBuffer* ctx);
// True for the boot classes (32 to 47).
bool ObjectIsBoot(const AvBuffer* ctx);

}  // namespace av
