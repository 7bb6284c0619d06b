// The document scan's fields in the engine context (AvBuffer::documents):
// what the scan keeps between the repeated calls of the file scan for one
// file, and the page cache that lives for one document scan.
//
// Everything here is plain data. CreateDocumentState empties the record
// (so a duplicate context never shares the page area of its origin); the
// page area is allocated by InitDocumentPageCache at the start of a
// document scan and freed by FreeDocumentPageCache at its end.
#pragma once

#include <cstdint>

#include "scaneng.h"

namespace av {

// Pages of 512 bytes the cache can hold at most.
constexpr int kPageCacheMaxPages = 112;
constexpr AvU32 kPageSize = 512;

struct DocumentPageCache {
    AvU8* pages;            // capacity x 512 bytes, null when there is no cache
    AvU16 capacity;         // pages the area holds
    AvI32 logical;          // where the next cached transfer starts (-1 unknown)
    int64_t real;           // the file pointer as last left (-1 unknown)
    AvU32 useCounter;       // the last use stamp given
    AvU16 inUse;            // slots filled so far
    AvU32 stamps[kPageCacheMaxPages];
    AvI32 offsets[kPageCacheMaxPages];  // file offset of each slot's page
    AvU16 lengths[kPageCacheMaxPages];  // bytes of each slot read from the file
};

// Embedded objects nest: an object extracted from the file may itself be a
// document with objects. The file is level 0; each object is scanned one
// level below the document that holds it, at most this deep (an object
// deeper than that is reported as a scan error, not scanned).
constexpr int kMaxEmbeddedDepth = 8;

// One level's hand-over: the embedded object that this level's document has
// extracted for the file scan (an OLE 1.0 native object or an Outlook
// attachment), and what became of the objects written back into it.
struct EmbeddedObjectLevel {
    AvU16 ordinal;          // the object last extracted (1-based), 0 none
    bool extracted;         // this call extracted an object
    bool repaired;          // the file scan changed the extracted copy (repaired it, or wrote a
                            // repaired object of its own back into it)
    bool tempOpen;          // the temporary file exists and must be removed
    char tempPath[260];     // the temporary file
    char name[256];         // the object's name for display
    bool wroteBack;         // a repaired object was written back into this level's document
    bool copyBroken;        // a write-back into this level's copy failed and could not be undone
};

constexpr int kEmbeddedLevels = kMaxEmbeddedDepth + 2;

struct EmbeddedObjectHandoff {
    AvU16 depth;            // the level of the document being scanned
    // Levels 0 to kMaxEmbeddedDepth scan documents; the one below them
    // holds an object too deep to scan while it is reported.
    EmbeddedObjectLevel levels[kEmbeddedLevels];
};

struct DocumentState;
// An embedded object's report held until its repair is in the file
// (embedded.cpp).
struct HeldReport;

// The reports of the embedded objects of one file: each is sent once what
// it says is true of the file on disk. A repaired object's report waits
// until its copy has been written back into every document that holds it,
// up to the file; a copy that is dropped or cannot go back makes it a failed
// repair. Reports go out in the order the objects' scans ended.
struct HeldReports {
    HeldReport* first;
    HeldReport* last;
    AvU32 serial;                        // of the next report held
    AvU32 levelSerial[kEmbeddedLevels];  // the first serial of the object each level scans now
    AvU16 fileStatus;                    // what the objects leave in the file's status (0x10)
    AvU32 failedRecord;                  // the virus record of the first object whose repair failed
    bool rollbackFailed;                 // a write-back into the file failed and could not be undone
};

// What the last report of an embedded object counted in the totals, kept
// through the scans of the file that holds it (its first scan and the
// rescans): a later report of the same object takes it back before it
// counts, so that the object counts once, by its last report.
constexpr int kCountedObjectsHeld = 64;
constexpr int kCountedCodes = 8;
struct CountedObject {
    uint64_t pathHash;            // of the object's shown path
    AvU16 codes[kCountedCodes];   // the totals its last report counted
    AvU8 count;
    bool taken;                   // matched by a report of the scan under way
};
struct CountedObjects {
    CountedObject entries[kCountedObjectsHeld];
    int used;
};

// A module stream the repair under way removed (Word 97 unlinks it while
// the project's lists still name it): its storage's entry and its name.
constexpr int kRemovedStreamsHeld = 64;
struct RemovedStream {
    AvU32 storage;
    AvU32 count;
    AvU16 units[31];
};

struct DocumentContext {
    char macroName[256];        // macro of the last detection or heuristic hit
    AvU16 hitContainer;         // 1-based ordinal of its container
    AvU16 containerCounter;     // running ordinals of the walk
    AvU16 macroCounter;
    AvU16 removedCount;         // macros removed by this repair
    bool keepHitMacro;          // a routine asked that the hit macro is not removed by name
    bool rescanMode;            // a type-2 repair command is running
    bool writeFailed;           // a write of the document repair under way failed or fell short
    AvU32 rescanRecord;         // the record whose further hits it removes
    // The module streams this repair removed, so that its own rescan does
    // not take them for missing ones (more than these are).
    RemovedStream removedStreams[kRemovedStreamsHeld];
    AvU32 removedStreamCount;
    EmbeddedObjectHandoff handoff;
    HeldReports held;
    CountedObjects counted;
    // The document records of the nesting levels. While an embedded object
    // is scanned, the document that handed it over stays open at its place
    // in its own record, so that its walk goes on from there; the object's
    // own document (when it is one) is read with the record of the level
    // below. fileDocument is the handle's own record (AvBuffer::document
    // outside an embedded object's scan); levelDocuments holds the others,
    // made when first needed and freed when the file's scan ends; levelUses
    // is the record each level scans with.
    DocumentState* fileDocument;
    DocumentState* levelDocuments[kEmbeddedLevels];
    DocumentState* levelUses[kEmbeddedLevels];
    DocumentPageCache cache;
};

}  // namespace av
