// The undo record of an object's repair: every byte a repair overwrites or
// cuts away is kept before it changes, with the object's length, so that a
// repair that fails half-way can put the object back exactly as it was.
//
// One record per context, kept for one file handle from UndoBegin to
// UndoCommit or UndoRollback. Writes and cuts go through UndoableWrite and
// UndoableTruncate (or call UndoKeepWrite / UndoKeepCut just before their
// own port call); writes to other handles are not kept. Only the first
// change of a byte is kept, and nothing past the length the object had when
// the record began, so the record never holds more than that length. The
// bytes are kept in a counted memory area of 64 KB and, beyond that, in a
// temporary file; the rollback writes everything back through the same
// handle and restores the length. The file is never replaced by another, so
// a handle the host holds stays valid.
//
// When the write-back itself fails (a full disk, a device gone), the kept
// bytes are not thrown away: the temporary file is left in place as the
// kept copy, holding every kept byte and where it belongs, all little-endian:
//   - the store: the kept bytes, back to back, at their store offsets;
//   - at offset S (the store's size), one 20-byte entry per kept range:
//     u64 object position, u32 byte count, u64 store offset;
//   - a 32-byte trailer: "AVUNDO01", u64 the object's length before the
//     repair, u64 S, u32 the number of ranges, u32 0.
// Writing every range back at its position and setting the length mends
// the object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scaneng.h"

struct AvBuffer;

namespace av {

struct UndoRange {
    int64_t at;       // object position of the first kept byte
    AvU32 n;          // bytes kept
    uint64_t stored;  // where they are in the store (memory area, then temporary file)
};

struct UndoRecord {
    AvFileHandle file;      // the object's handle; AV_NO_FILE when no record is kept
    int64_t length;         // the object's length when the record began
    UndoRange* ranges;      // kept ranges, sorted by position, never overlapping
    AvU32 rangeCount;
    AvU32 rangeCapacity;
    AvU8* memory;           // the first kUndoMemoryBytes of the store
    uint64_t stored;        // bytes in the store
    AvFileHandle spill;     // the store from kUndoMemoryBytes on, at its store offsets (the
                            // first kUndoMemoryBytes of the file are left for a kept copy);
                            // AV_NO_FILE until needed
    char spillName[260];
    bool rollingBack;       // the write-back is under way
    bool moved;             // a change may have reached the object (a write or cut was let
                            // through that did not fail whole)
};

// The kept copy's trailer mark and sizes.
inline constexpr char kUndoKeptMark[9] = "AVUNDO01";
constexpr AvU32 kUndoKeptRangeBytes = 20;
constexpr AvU32 kUndoKeptTrailerBytes = 32;

// Bytes of the store kept in memory before the temporary file is used.
constexpr AvU32 kUndoMemoryBytes = 0x10000;

// Clears the record (no record kept). For a new context.
void UndoReset(UndoRecord* record);

// Starts keeping the changes to `file`. False when a record is already kept
// or the file's length cannot be read; the repair must then write nothing.
bool UndoBegin(AvBuffer* ctx, AvFileHandle file);
// True while a record is kept for `file`.
bool UndoActive(const AvBuffer* ctx, AvFileHandle file);

// Keeps the bytes that writing n bytes at `at` of `file` will overwrite.
// True when they are kept or no record is kept for that handle; false when
// they could not be kept (the write must then not be made). The file
// position is left where it was.
bool UndoKeepWrite(AvBuffer* ctx, AvFileHandle file, int64_t at, AvU32 n);
// Keeps the bytes that setting the length of `file` to newLength removes.
bool UndoKeepCut(AvBuffer* ctx, AvFileHandle file, int64_t newLength);

// True when the record's object holds what it held when the record began:
// its length is that length and every byte changed through the record is
// back to what it was. False also when the object cannot be read. The file
// position is left where it was.
bool UndoObjectUnchanged(AvBuffer* ctx);

// Writes every kept byte back through the record's handle and restores the
// length the object had when the record began; ends the record. True when
// the object is back as it was, also when the write-back failed on an
// object that holds what it held (no change reached it, or every kept
// range reads back as it was). When it is not, every kept byte stays in
// the kept copy (above), whose name goes to `keptCopy` (empty when even
// that copy could not be written; the partial file is then removed).
bool UndoRollback(AvBuffer* ctx, char* keptCopy = nullptr, size_t keptCopySize = 0);
// Ends the record and discards what it kept.
void UndoCommit(AvBuffer* ctx);

// The port's positioned write and truncate with the overwritten bytes kept
// first: the bytes written (0 when they could not be kept, nothing written),
// and 0 or -1.
AvU32 UndoableWrite(AvBuffer* ctx, AvFileHandle file, int64_t at, const void* buffer, AvU32 n);
int UndoableTruncate(AvBuffer* ctx, AvFileHandle file, int64_t length);

}  // namespace av
