// The document scan's fields in the engine context (AvBuffer::documents):
// what the scan keeps between the repeated calls of the file scan for one
// file, and the page cache that lives for one document scan.
//
// Everything here is plain data. CreateDocumentState empties the record
// (so a duplicate context never shares the page area of its origin); the
// page area is allocated by InitDocumentPageCache at the start of a
// document scan and freed by FreeDocumentPageCache at its end.
#pragma once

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
    bool writeBackFailed;   // a repaired object could not be taken back, here or deeper
};

struct EmbeddedObjectHandoff {
    AvU16 depth;            // the level of the document being scanned
    // Levels 0 to kMaxEmbeddedDepth scan documents; the one below them
    // holds an object too deep to scan while it is reported.
    EmbeddedObjectLevel levels[kMaxEmbeddedDepth + 2];
};

struct DocumentContext {
    char macroName[256];        // macro of the last detection or heuristic hit
    AvU16 hitContainer;         // 1-based ordinal of its container
    AvU16 containerCounter;     // running ordinals of the walk
    AvU16 macroCounter;
    AvU16 removedCount;         // macros removed by this repair
    bool keepHitMacro;          // a routine asked that the hit macro is not removed by name
    bool rescanMode;            // a type-2 repair command is running
    AvU32 rescanRecord;         // the record whose further hits it removes
    EmbeddedObjectHandoff handoff;
    DocumentPageCache cache;
};

}  // namespace av
