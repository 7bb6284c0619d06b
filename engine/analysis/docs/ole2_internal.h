// Shared helpers of the OLE2 reader's files (not for other layers).
#pragma once

#include "document_state.h"

namespace av::ole2 {

// Header fields.
constexpr AvU32 kSignatureLow = 0xE011CFD0u;
constexpr AvU32 kSignatureHigh = 0xE11AB1A1u;
constexpr AvU32 kOffSectorShift = 0x1E;
constexpr AvU32 kOffFatSectors = 0x2C;
constexpr AvU32 kOffFirstDir = 0x30;
constexpr AvU32 kOffFirstMiniFat = 0x3C;
constexpr AvU32 kOffMiniFatSectors = 0x40;
constexpr AvU32 kOffFirstDifat = 0x44;
constexpr AvU32 kOffDifatSectors = 0x48;
constexpr AvU32 kOffHeaderDifat = 0x4C;
constexpr AvU32 kHeaderDifatEntries = 109;
constexpr AvU16 kSectorShift = 9;
constexpr AvU32 kMaxDifatSectors = 256;
// The DIFAT table is held in memory up to this many entries.
constexpr AvU32 kMaxDifatTable = 0x3FFF;
// FAT and mini FAT are held in memory up to these sizes in bytes.
constexpr AvU32 kMaxFatBytes = 0xFFFF;
constexpr AvU32 kMaxMiniFatBytes = 0xFFFF;
// Entries per FAT sector and DIFAT entries per extension sector (the last
// u32 of an extension sector links to the next one).
constexpr AvU32 kEntriesPerSector = kSectorSize / 4;
constexpr AvU32 kDifatPerSector = kEntriesPerSector - 1;
// Chain values from this one up end a chain.
constexpr AvU32 kFirstSpecial = 0xFFFFFF00u;

// Directory entry fields.
constexpr AvU32 kOffNameLength = 64;
constexpr AvU32 kOffType = 66;
constexpr AvU32 kOffLeft = 68;
constexpr AvU32 kOffRight = 72;
constexpr AvU32 kOffChild = 76;
constexpr AvU32 kOffStart = 116;
constexpr AvU32 kOffSize = 120;
constexpr AvU32 kMaxStoredName = 64;

// Directory work of all lookups of one open document, at most (entries
// read or visited): a base and a share per entry, so a crafted directory
// cannot make the lookups of a document grow faster than its size.
constexpr AvU32 kLookupBudgetBase = 1u << 20;
constexpr AvU32 kLookupBudgetPerEntry = 64;

inline int64_t SectorOffset(AvU32 n) { return (int64_t(n) << kSectorShift) + kSectorSize; }

// Sectors the file can hold: no chain is longer.
inline AvU32 MaxChainLength(const DocumentState* d) { return d->fileSize / kSectorSize + 1; }

// Tables and directory.
int LoadTables(DocumentState* d);
void ReleaseTables(DocumentState* d);
int LoadDirectory(DocumentState* d);
void ReleaseDirectory(DocumentState* d);

// The 128 bytes of entry `id` (from the copy, or from the file); false when
// it cannot be read.
bool ReadRawEntry(DocumentState* d, AvU32 id, AvU8* out);
bool WriteRawEntry(DocumentState* d, AvU32 id, const AvU8* raw);
// Fills a node from raw bytes; false when the name does not fold.
bool FillNode(const DocumentState* d, AvU32 id, const AvU8* raw, DirectoryNode* node);

// True for a node built in the tree whose parent is `parent`.
bool BuiltFrom(const DocumentState* d, AvU32 link, AvU32 parent);

// Takes n units of the open document's lookup budget; false (and
// lookupsCut set) when it has run out.
bool SpendLookups(DocumentState* d, AvU32 n);

// Budgeted counted memory block for the directory copy.
bool TakeBudget(DocumentState* d, AvU32 size);
void GiveBudget(DocumentState* d, AvU32 size);

}  // namespace av::ole2
