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

// The embedded object that the document scan has extracted for the file
// scan (an OLE 1.0 native object or an Outlook attachment).
struct EmbeddedObjectHandoff {
    AvU16 ordinal;          // the object last extracted (1-based), 0 none
    bool extracted;         // this call extracted an object
    bool repaired;          // the file scan repaired the extracted copy
    bool tempOpen;          // the temporary file exists and must be removed
    char tempPath[260];     // the temporary file
    char name[256];         // the object's name for display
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
