// The signature state a context keeps: the loaded tables (shared read-only
// with duplicates), the record slots of the current detection, the matcher's
// position fields and the pending detection.
//
// Lifetimes:
//  - SignatureTables exist from a successful _DllAvLoadData to the unload.
//    A duplicate holds a byte copy of its origin's table pointers and only
//    reads through them; `loaded` is true in both.
//  - Everything else belongs to the context that holds it. Pointers in the
//    slots (name, repair data, checks, data, variants) point into that
//    slot's own buffers and stay valid until the slot is decoded again or
//    cleared.
//
// Included by context.h only (it needs MemoryBlock from there).
#pragma once

#include <cstdint>

#include "scaneng.h"

namespace av {

// One decoded VirusRecord. Each pointer is null when the field is absent.
struct VirusRecordSlot {
    AvU8 header[6];             // byte 0 categories, 2 info, 3-4 infection flags, 5 flags
    AvU8 checkCount;            // tag 1: bytes of further bytes or variant checks
    const AvU8* checks;
    AvU8 nameLength;            // tag 3: length of the name with its NUL
    const char* name;           // unmasked, NUL-terminated
    AvU16 routine;              // tag 2: per-virus routine number
    bool hasRoutine;            // tag 2 present: the routine must confirm a hit
    AvU16 repairRoutine;        // set by SelectRepairSection
    AvU16 repairLength;         // tag 4
    const AvU8* repair;
    AvU8 fittingSections;       // set by SelectRepairSection; 255 = must not repair
    AvU16 dataLength;           // tag 5
    const AvU8* data;
    AvU8 variantCount;          // tag 6
    const AvU8* variants;       // variantCount u32 references (little-endian)
    AvU16 virusSize;            // the u16 at tag-5 data offset 2 (0 when shorter)
    AvU32 recordNumber;         // 1-based, 0 when the slot is empty
    AvU8 buffer[1370];          // the record as read (name unmasked in place)
    char refName[100];          // a name fetched from a referenced record
    AvU8 refRepair[1024];       // repair data fetched from a referenced record
};

// The latest signature hit that did not count for the object being scanned.
struct PendingDetection {
    bool present;
    AvU32 record;         // the current record at the hit (a variant when one was chosen)
    AvU32 baseRecord;     // the record the signature named, when `record` is a variant
    int64_t bufferOffset; // file offset of the buffer at the hit
    int64_t hitOffset;    // object position of the hit
    AvU8* positionPointer;
    AvU8* scanPointer;
    AvU16 virusFlags;
};

// The matcher's view of one signature's further bytes, built at load time
// from its record, so that candidates are checked without reading the record
// block. A match needs the eight data bytes after the key (position + 5 to
// + 12, little-endian) to equal `prefix` under `prefixMask`; only then are
// the further bytes compared in full.
struct FurtherView {
    uint64_t prefix;
    uint64_t prefixMask;
    AvU32 at;        // offset of the further bytes (as stored) in SignatureTables::viewBytes
    AvU8 header;     // the record's header byte 5
    AvU8 count;      // further bytes (0: none)
    AvU8 readable;   // 0: the record cannot be read, the signature never matches
    AvU8 reserved;
    AvU32 search;    // on the first of a long run of equal keys: its RunSearch + 1; else 0
};

// The second level of a long run of equal keys (kRunSearchMin or more
// signatures sharing bucket and key), so that a position costs the same
// however many of them share the bytes after the key. Each signature of the
// run is described by the data bytes it fixes one after the other from
// position + 5 on (its fixed bytes: plain further bytes in data order, or
// masked ones up to the first wildcard; none when it skips 0x90), split into
// the leading run of equal bytes and the rest. The run's entries, from
// `entries` on: `fills` whose fixed bytes are one byte repeated, by byte and
// length; `keyed` with more after their leading run, by byte, length and
// rest; `tailed` whose fixed bytes are one byte repeated up to wildcards
// that take a fixed number of bytes (the gap) and go on with more fixed
// bytes after them, by byte, length, gap and those bytes (their rest);
// `open` that fix no byte, by index. A signature matches only where its
// fixed bytes are all there, so only the entries those bytes select are
// compared in full.
struct RunSearch {
    AvU32 entries;      // index of the first entry in SignatureTables::searchEntries
    AvU16 fills;
    AvU16 keyed;
    AvU16 open;
    AvU16 longestLead;  // the longest leading run of its entries
    AvU32 groups;       // index of its first group in SignatureTables::searchGroups
    AvU16 groupCount;   // keyed entries of one lead form a group; a last one ends them
    AvU16 tailed;
    AvU32 tailGroups;   // index of its first tailed group (two words each: lead << 16 | gap,
                        // first tailed entry) in SignatureTables::searchGroups
    AvU16 tailGroupCount;  // tailed entries of one lead and gap; a last one ends them
    AvU16 reserved;
};

struct KeyRunEntry {
    AvU32 rest;        // offset of the bytes after the leading run (tailed: after the gap)
                       // in SignatureTables::searchBytes
    AvU16 sig;         // the signature's index
    AvU16 lead;        // the leading run: its byte << 8 | its length (1 to 99)
    AvU16 parent;      // keyed and tailed: the nearest earlier entry of the run (counted from
                       // its first keyed, or tailed, one) of its group whose rest begins this
                       // one's, or kNoParent
    AvU8 restLength;
    AvU8 gap;          // tailed: the data bytes the wildcards after the leading run take
};

constexpr int kRunSearchMin = 8;
constexpr AvU16 kNoParent = 0xFFFF;

// The loaded tables. Arrays of the signatures are indexed from 0 here; the
// data's numbers are 1-based.
struct SignatureTables {
    bool loaded;                // set only after every check passed
    bool owner;                 // this context allocated the tables (not a duplicate)
    AvU16* buckets;             // 4,096 entries (8,192 bytes, counted)
    AvU16* filter;              // 4,096 filter words (8,192 bytes, counted)
    AvU32* prefilter;           // 2^kPrefilterBits bits over the first three bytes
    AvU16 count;                // number of signatures
    AvU32* keyFilter;           // kKeyFilterWords (counted), see below
    AvU8* lead;                 // kLeadSize bytes (counted), the lead filter, see below; null: unused
    bool leadBypass;            // some bypass byte of the lead filter is 1
    FurtherView* views;         // one per signature (counted)
    AvU8* viewBytes;            // the further bytes the views point into (counted)
    AvU32 viewBytesSize;
    RunSearch* searches;        // the long runs of equal keys (counted)
    AvU32 searchCount;
    KeyRunEntry* searchEntries; // (counted)
    AvU32 searchEntryCount;
    AvU8* searchBytes;          // the rests of the keyed entries (counted)
    AvU32 searchBytesSize;
    AvU32* searchGroups;        // per keyed group: its lead << 16 | its first keyed entry; then
                                // the tailed groups (counted)
    AvU32 searchGroupCount;
    AvU16 matchWindow;          // the most bytes from a position any signature reads (at least 5)
    AvU8* pool;                 // counted plain allocation
    AvU16 poolSize;
    AvU32 indexEntries;         // record index size / 4
    AvU16 kindCounts[4];        // records of the name list per kind mask 1, 2, 4, 8
};

constexpr int kPrefilterBits = 20;
// The key filter, for the short signatures (pool signatures have the
// pre-filter). Two tables of 2^kKeyFilterBits bits: a signature that fixes
// the eight bytes after its first (key and four further bytes) sets their
// bit in the first table, and in the second the bit of the twelve bytes
// after its first when it fixes them too, else its second bit of the eight;
// one that fixes fewer than eight sets the bit of its first five bytes
// (bucket byte and key) in the first table, and its first three bytes go to
// the pre-filter. Then three sets of 4,096 bits, one bit per bucket: the
// buckets that hold a signature of the last kind, those that hold pool
// signatures, and those that hold a signature that fixes eight bytes after
// its first but not twelve.
constexpr int kKeyFilterBits = 20;
constexpr AvU32 kKeyFilterSecondWords = (1u << kKeyFilterBits) / 32;  // word index of the second table
constexpr AvU32 kKeyFilterBucketBits = 2 * kKeyFilterSecondWords;     // word index of the first bucket set
constexpr AvU32 kKeyFilterPoolBits = kKeyFilterBucketBits + 4096 / 32;
constexpr AvU32 kKeyFilterEightBits = kKeyFilterPoolBits + 4096 / 32;
constexpr AvU32 kKeyFilterWords = kKeyFilterEightBits + 4096 / 32;

// The lead filter, the matcher's first test of a position: 2^kLeadBits bytes
// over the position's first four bytes (LeadHash), 1 for every four bytes a
// signature can begin with, then 65,536 bytes over its first two bytes, 1
// where a position of those two bytes goes past the hashed bytes (a pool
// signature whose first three bytes are not all fixed). A position goes on
// when its filter word bit is set and its bypass byte or its hashed byte is
// 1: never fewer positions than a signature can match at, far fewer than the
// filter words alone pass. Bytes, not bits: the test of a position is one
// load without a shift.
constexpr int kLeadBits = 18;
constexpr AvU32 kLeadBypass = 1u << kLeadBits;  // offset of the bypass bytes
constexpr AvU32 kLeadSize = kLeadBypass + 65536;

// The matcher's view of the object being scanned. The object scans set these
// before they call MatchSignatures.
struct MatchObject {
    AvU16 objectClass;     // ObjectClass of the object
    AvU16 categoryMask;    // signature categories used for this object
    AvU8* scanPointer;     // first byte to match; the hit after a counting hit
    int64_t bufferOffset;  // file offset of the buffer's first byte
    int64_t hitOffset;     // object position of the last hit (bufferOffset + its index)
};

struct SignatureState {
    SignatureTables t;
    MemoryBlock keys;      // u32 per signature (virtual memory once loaded)
    MemoryBlock flags;     // u16 per signature
    MemoryBlock chains;    // u16 per signature; a bucket's first holds its count
    MemoryBlock index;     // u32 record offsets
    MemoryBlock records;   // the records
    MemoryBlock nameList;  // u32 record offsets of the listed records

    // Load state (only during _DllAvLoadData).
    AvU16 loadStep;
    AvU16 headerWord8;   // the word at offset 8 of the data file
    AvU32 bytesToLoad;
    AvU32 bytesLoaded;

    // Records.
    VirusRecordSlot main;
    VirusRecordSlot variant;
    VirusRecordSlot* current;  // &main, &variant or null
    AvU32 currentRecord;       // record number of the current detection
    AvU32 baseRecord;          // the signature's record when a variant is current
    AvU32 handledRecord;       // kept by HandleInfectedObject for _DllAvGetVirusName

    // Matcher.
    MatchObject object;
    AvU8* positionPointer;     // hit position + 1 of the last hit
    AvU16 unmatched;           // positions not yet matched at the last counting hit
    AvU32 candidatesPassed;    // candidates whose bytes matched (before their records were
                               // looked at), counted as matching goes; wraps
    AvU8 further[201];         // byte 0 header byte 5, byte 1 count, then the bytes
    PendingDetection pending;
};

}  // namespace av
