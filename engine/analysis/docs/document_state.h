// DocumentState: the open OLE2 document of an engine context and what the
// document scan and the macro layers keep between calls.
//
// One record per context (and per duplicate), created with the context and
// freed with it. It is closed between documents; OpenDocument fills it and
// CloseDocument releases what the open built. Every number that comes from
// the document (sectors, chains, entries, sizes, table offsets) is checked
// before use by the functions that read it; the record itself only holds
// the results.
//
// Directory nodes carry no pointers: the tree is an array indexed by entry
// identifier, links are identifiers, and a node copied into a caller's
// record is a self-contained stream handle (position and chain cursor).
#pragma once

#include "context.h"

namespace av {

constexpr AvU32 kNoEntry = 0xFFFFFFFFu;      // a missing directory link
constexpr AvU32 kEndOfChain = 0xFFFFFFFEu;   // -2: a chain ends, or no sector
constexpr AvU32 kSectorSize = 512;
constexpr AvU32 kMiniSectorSize = 64;
constexpr AvU32 kEntrySize = 128;
constexpr AvU32 kMiniStreamCutoff = 4096;    // smaller streams live in the mini stream
constexpr int kFoldedNameMax = 32;

// Directory entry types and the bits that select them.
enum : AvU8 {
    kEntryStorage = 1,
    kEntryStream = 2,
    kEntryRoot = 5,
    kTypeHoldsChildren = 0x01,
    kTypeHasData = 0x02,
};

struct DirectoryNode {
    AvI16 mark;                 // 1 once filled
    char name[kFoldedNameMax + 1];  // folded name
    AvU16 nameLength;           // stored name length in bytes (terminator included)
    AvU8 type;
    AvU32 start;                // first sector or mini sector
    AvU32 position;             // current byte position of reads and writes
    AvU32 size;
    AvU32 id;                   // index in the directory (root 0)
    AvU32 parentId;             // the node from which this one was reached
    AvU32 storageId;            // the storage that holds it (kNoEntry none; tree mode)
    AvU32 leftId, rightId, childId;  // links as stored (kNoEntry none)
    AvU32 cursorSector;         // sector reached by the last transfer (kEndOfChain none)
    AvU32 cursorOrdinal;        // its ordinal in the chain (kEndOfChain none)
};

// Word command table (Word 6/95 in the document stream, Word 97 in a table
// stream): where its records are.
constexpr int kWordRecordTypes = 19;  // types 1..18 are tracked
struct WordTable {
    AvU32 offset;               // table offset in its stream
    AvU32 length;               // table length (0: no table)
    AvU32 end;                  // Word 97: where the table ends in its stream (offset + length as
                                // the file information block gives them, within the stream)
    AvU32 position[kWordRecordTypes];  // body position of kept records
    bool present[kWordRecordTypes];
    bool protectedDoc;          // encryption key field set (Word 97: table not read)
    bool inTableStream;         // Word 97: the table lives in tableStream
    bool broken;                // Word 97: the file information block declares a table that cannot be
                                // found or walked; it is left as it is and no removal may proceed
    DirectoryNode tableStream;
};

// Excel 5/95 project positions in the "dir" stream.
struct Excel5Project {
    DirectoryNode dir;
    AvU32 p1, p2, p3, p4;
    AvU32 s3, s4;
    AvU16 moduleCount;
};

// Office 97 VBA project positions.
struct VbaProject {
    DirectoryNode vbaStorage;   // "VBA" in the container storage
    DirectoryNode project;      // "_VBA_PROJECT"
    DirectoryNode identReader;  // the same stream, read by the identifier look-ups (a cursor of
                                // their own, so that they do not send the module walk back)
    AvU8 format;                // 1 or 2
    bool swapped;               // byte-swapped project: read only
    AvU32 moduleList;           // position of the first module record
    AvU16 moduleCount;
    AvU32 identTable;           // position of the first identifier entry
    AvU16 identCount;
    bool stopMark;              // a module's format-1 scan met a zero word
    bool protectedDoc;          // a FILEPASS record was met
    // Positions of every 64th identifier entry, filled as lookups walk.
    AvU32 identMarks[1024];
    AvU32 identMarkCount;
};

// The "dir" stream of the active VBA project, decompressed, and where its
// module records begin; a byte per directory entry telling which module
// streams the macro walk has matched. Allocated by the project's open,
// released by the next one and by the document's close.
struct VbaDirectory {
    AvU8* text;                 // null: no "dir" stream, or one that cannot be read
    AvU32 textBytes;            // allocated
    AvU32 length;               // decompressed bytes
    AvU32* modules;             // position of each module record (its name record)
    AvU32* moduleEnds;          // where each module's records end (kDirEndedByTerminator marked)
    AvU32 moduleCount;
    AvU16 codePage;
    AvU8* seen;                 // entryCount bytes: kSeenCompiled
    // The sources matched by this walk: (stream entry, offset) pairs in an
    // open-addressed table of sourceSlots keys (0: free).
    uint64_t* sources;
    AvU32 sourceSlots;
};

struct ContainerState {
    bool walkStarted;
    AvU32 walkId;               // the directory entry last yielded
    AvU32 walkSteps;            // entries yielded (bounded by the directory)
    char kind;                  // 'W', 'C', 'V', 'M', 'E', 'O', 'B' or 0
    char secondary;             // 'V' or 'E' for a workbook stream
    bool hasMain;
    bool mainScanned;
    DirectoryNode main;         // the main stream
    bool hasStorage;
    DirectoryNode storage;      // the container storage ('E', 'M', 'V')
    WordTable word;
    Excel5Project xl5;
    VbaProject vba;
};

// The macro being looked at.
struct MacroRecord {
    bool started;               // the walk has begun
    AvU32 index;                // walk index (Word entries, modules)
    AvU32 nextRecordPos;        // VBA: the module record after the one used last
    bool hasCode;
    bool last;                  // the list ends after this macro (stop mark)
    AvU16 hasCodeWord;
    AvU16 nameIndex;            // display-name identifier index
    AvU8 format;                // VBA module format
    DirectoryNode module;       // the module stream
    AvU32 a, l, t, m, q, n;     // code start, code length, line table, lines, text, text length
    // VBA: the walk of the modules the "dir" stream names (after those of
    // the project stream), and the current module's compressed source.
    bool dirPhase;
    AvU8 dirName;               // which of the "dir" module's stream names
    bool skipCompiled;          // its compiled text was matched already
    bool hasSource;
    AvU32 sourceOffset;
};

struct MacroInfo {
    char name[256];
    bool hasStream;
    DirectoryNode stream;       // holds the text
    AvU32 offset, length;
    AvU8 key;                   // Word: XOR key of the text
    AvU16 nameId;               // Word: name identifier
};

// WordBasic string variables.
constexpr int kWordBasicVariables = 20;
struct WordBasicVariable {
    bool inUse;
    char name[64];
    bool hasValue;
    char value[257];
};

// VBA evaluation: values, variables, procedures.
constexpr int kVbaStackValues = 20;
constexpr int kVbaStackBytes = 1024;
constexpr int kVbaStringMax = 200;
constexpr int kVbaVariables = 20;
constexpr int kVbaVariableText = 250;
constexpr int kVbaProcedures = 20;
struct VbaValue {
    bool isString;
    AvU32 number;
    AvU16 length;
    char text[kVbaStringMax + 1];
};
struct VbaVariable {
    AvU16 ident;
    bool isString;
    AvU32 number;
    char text[kVbaVariableText + 1];
};
struct MacroHeuristicsState {
    AvU32 wordTextLength;       // bytes of the decoded Word text in the work buffer
    WordBasicVariable wb[kWordBasicVariables];
    int wbCurrent;              // current string variable, -1 none
    VbaValue stack[kVbaStackValues];
    int stackCount;
    int stackBytes;
    VbaVariable vars[kVbaVariables];
    int varCount;
    AvU16 procIdent[kVbaProcedures];
    AvU32 procLine[kVbaProcedures];
    int procCount;
    AvI32 callTarget, returnLine;
    MacroRecord saved;
    AvU32 textWindowStart, textWindowLength;
    AvU32 identWindowStart, identWindowLength;
};

// The directory without the tree: every entry's links, type and name hash,
// read once when the document is opened, and what lookups need derived
// from them: the entry that links to each one (the first in index order),
// the storage that holds it and each storage's children in index order.
// One allocation of entryCount x kIndexBytesPerEntry bytes.
struct DirectoryIndex {
    AvU32* left;
    AvU32* right;
    AvU32* child;
    AvU32* nameHash;            // of the folded name, ignoring case
    AvU32* holder;              // kNoEntry none; kViaChild set: through the child link
    AvU32* storage;             // the storage that holds the entry, kNoEntry none
    AvU32* firstChild;          // first entry held by this storage
    AvU32* nextSibling;         // next entry held by the same storage
    AvU8* type;
    bool derived;               // holder, storage and children match the links
};
constexpr AvU32 kIndexBytesPerEntry = 8 * 4 + 1;
constexpr AvU32 kViaChild = 0x80000000u;

// Every entry that a storage holds, by storage and name: lookups by name
// search it instead of walking a storage's children, so that a lookup
// costs steps in the logarithm of the siblings. Sorted by storage, then
// the hash of the folded name ignoring case, then the type bits, then the
// order in which a walk of the storage's children meets the entry (so that
// of two entries with the same name the one a walk would find first comes
// first). Made
// at the first lookup after the open, again after an entry was rewritten;
// lookups walk the children when it cannot be allocated.
struct DirectoryChild {
    AvU32 storage;
    AvU32 nameHash;
    AvU8 typeBits;              // the entry type's bits 0-1
    AvU32 order;
    AvU32 id;
};
struct DirectoryChildren {
    DirectoryChild* entries;
    AvU32 count;
    AvU32 capacity;             // entries allocated
    // By storage identifier: where its children begin and end in entries
    // (equal when it holds none), so that a lookup searches only those.
    AvU32* begin;
    AvU32* end;
    bool valid;                 // matches the directory as it is now
};

// Where a document's walk stopped to hand an embedded object to the file
// scan, and what the walk had gathered up to there: the document stays
// open, and the next pass over it goes on at that object (to write its
// repaired copy back) instead of walking again from the first container.
// Cleared by every open.
struct WalkResumePoint {
    bool valid;
    AvU16 objectOrdinal;        // the object handed over (1-based)
    AvU16 containerCounter;     // its container's ordinal
    AvU16 scanError;            // AvObjectStatus 0x4010 when a container before it could not be scanned
    // The walk's findings that the file scan's next pass would clear:
    // heuristic flags, the pending detection, the per-virus routines'
    // object state, and the macro of the last heuristic hit.
    AvU8 heuristicFlags[kHeuristicFlagBytes];
    PendingDetection pending;
    RoutineState routines;
    AvU16 routineFlags;
    char macroName[256];
    AvU16 hitContainer;
};

struct DocumentState {
    AvBuffer* ctx;

    ContainerState container;
    MacroRecord record;
    MacroInfo info;
    bool containerActive;

    bool open;
    bool onDemand;              // the directory is read from the file
    AvU8 sector[kSectorSize];   // scratch sector
    bool changed;               // a macro deletion was requested
    AvU16 renamedSheets;
    char nextSheetLetter;

    AvFileHandle file;
    AvU32 fileSize;
    const char* path;

    // Header fields.
    AvU8 header[kSectorSize];
    AvU32 fatSectors, firstDirSector, firstMiniFatSector, miniFatSectors, firstDifatSector, difatSectors;

    // Directory.
    MemoryBlock dirCopy;        // the directory stream (tree mode and, when it fits, on demand)
    bool dirCopyHeld;
    AvU32 entryCount;
    DirectoryNode* nodes;       // tree mode: entryCount nodes by identifier
    DirectoryNode root;
    DirectoryNode scratch[2];
    AvU8 rawEntry[kEntrySize];
    AvI32 cachedDirOrdinal;     // -2 none
    AvU32 cachedDirSector;
    DirectoryIndex index;       // on demand: null arrays when it could not be allocated
    DirectoryChildren children; // both modes
    // Directory work (entries read or visited) left to the lookups of this
    // open: one budget per document, linear in its entries. When it runs
    // out, lookups find nothing and lookupsCut tells the scan.
    AvU32 lookupBudget;
    bool lookupsCut;
    // A macro list stopped before its end because a module could not be
    // read: the scan reports the document as not fully scanned.
    bool macrosUnread;
    // A lookup by name found several children that fit: the one an
    // application would take is not known, so the scan is incomplete.
    bool namesAmbiguous;
    // Work of this open on VBA projects, against its bounds: module records
    // read (both lists, every walk) and bytes decompressed ("dir" streams
    // and sources). Beyond either, the project is not read further and the
    // scan is incomplete.
    AvU32 moduleRecordsRead;
    AvU32 decompressedBytes;

    // Allocation tables.
    AvU32* difat;               // FAT sector numbers in order, or null
    AvU32 difatCount;
    AvU32 difatCapacity;        // entries allocated
    AvU32* fat;                 // the whole FAT, or null (on demand)
    AvU32 fatEntries;
    AvU32* miniFat;
    AvU32 miniFatEntries;
    bool fatOnDemand;
    bool miniFatOnDemand;
    AvI32 cachedFatOrdinal;     // -1 none
    AvU8 fatCache[kSectorSize];

    // Cursor of the root chain for mini-stream transfers.
    AvU32 miniCursorSector, miniCursorOrdinal;

    MacroHeuristicsState heur;
    VbaDirectory vbaDir;

    // Bytes the document layer may still allocate for its tables, copies
    // and nodes: unlimited normally; tests lower it to make allocations fail.
    AvU32 memoryBudget;
    // Directory entries read, and steps of lookups by name, since the
    // record was created (kept across opens; the tests read them).
    uint64_t directoryReads;
    uint64_t lookupSteps;
    // Likewise the module records read, the "dir" stream records read and
    // the bytes decompressed.
    uint64_t moduleRecordsTotal;
    uint64_t dirRecordsTotal;
    uint64_t decompressedTotal;

    WalkResumePoint resume;
};

// Null when memory is short. Also empties the context's document fields.
DocumentState* CreateDocumentState(AvBuffer* ctx);
// Another record for the same context (the document of an embedded
// object), leaving the context's document fields alone; its memory budget
// is that of `like`. Null when memory is short.
DocumentState* CreateLevelDocumentState(AvBuffer* ctx, const DocumentState* like);
// Frees the records CreateLevelDocumentState made (the context's
// levelDocuments).
void FreeLevelDocumentStates(AvBuffer* ctx);
// Closes an open document, then frees the record (null is ignored).
void FreeDocumentState(DocumentState* state);

// Allocations of the document layer: zero-filled, counted against the
// record's memory budget; null when the budget or the memory runs out.
void* DocumentAlloc(DocumentState* d, AvU32 size);
void DocumentFree(DocumentState* d, void* p, AvU32 size);

}  // namespace av
