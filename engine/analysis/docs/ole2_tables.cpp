// Opening and closing a compound file; the DIFAT, FAT and mini FAT.
#include <cstring>

#include "bytes.h"
#include "doc_io.h"
#include "ole2.h"
#include "ole2_internal.h"
#include "port.h"
#include "vba.h"

namespace av {

using namespace ole2;

namespace {

// Whole 512-byte sectors of the file behind the header.
AvU32 WholeSectors(const DocumentState* d) { return d->fileSize > kSectorSize ? (d->fileSize - kSectorSize) / kSectorSize : 0; }

// A sector cut short by the end of the file does not count: a 1300-byte file has (1300 - 512) /
// 512 = 1, so only sector 0 is usable. Markers such as kEndOfChain fail too, because a 32-bit file
// size gives far smaller counts.
bool UsableSector(const DocumentState* d, AvU32 n) { return n < WholeSectors(d); }

// Reads one whole sector; false when short.
bool ReadSector(DocumentState* d, AvU32 n, AvU8* out) {
    return UsableSector(d, n) && DocumentReadAt(d, SectorOffset(n), out, kSectorSize);
}

// The DIFAT entry at position k, read from the header or by following the
// extension chain (used when no DIFAT table is held). kEndOfChain when the
// position holds nothing usable.
AvU32 DifatEntryOnDemand(DocumentState* d, AvU32 k) {
    AvU32 v;
    if (k < kHeaderDifatEntries) {
        v = ReadU32LE(d->header + kOffHeaderDifat + 4 * k);
    } else {
        // Each extension sector holds 127 entries and, in its last four bytes, the number of the
        // next one. Position 239 gives j = 130: one link to follow, then slot 3.
        const AvU32 j = k - kHeaderDifatEntries;
        const AvU32 steps = j / kDifatPerSector;
        if (steps >= d->difatSectors) return kEndOfChain;
        AvU32 s = d->firstDifatSector;
        AvU8 buf[kSectorSize];
        for (AvU32 i = 0;; ++i) {
            if (!ReadSector(d, s, buf)) return kEndOfChain;
            if (i == steps) break;
            s = ReadU32LE(buf + kSectorSize - 4);
        }
        v = ReadU32LE(buf + 4 * (j % kDifatPerSector));
    }
    return UsableSector(d, v) ? v : kEndOfChain;
}

// Where FAT sector k lies; kEndOfChain when not known.
AvU32 FatSectorLocation(DocumentState* d, AvU32 k) {
    // With a table held, difatCount is the number of entries kept; without one, it is the number
    // of positions that may be asked for.
    if (d->difat) return k < d->difatCount ? d->difat[k] : kEndOfChain;
    if (k >= d->difatCount) return kEndOfChain;
    return DifatEntryOnDemand(d, k);
}

// Returns -1 only for too many DIFAT sectors. A result of 0 with d->difat still null means that
// entries are looked up on demand, so callers must test the pointer.
int LoadDifat(DocumentState* d) {
    // Tested first because the limit also sizes chain[] below and keeps the entry count from
    // overflowing.
    if (d->difatSectors > kMaxDifatSectors) return -1;
    const bool extended = d->firstDifatSector != kEndOfChain && d->difatSectors != 0;
    const AvU32 entries = kHeaderDifatEntries + (extended ? kDifatPerSector * d->difatSectors : 0);
    d->difatCount = entries;
    if (entries > kMaxDifatTable) return 0;  // on demand
    d->difat = static_cast<AvU32*>(DocumentAlloc(d, entries * 4));
    if (!d->difat) return 0;
    // difatCount shrinks below; the capacity keeps the allocated size for ReleaseTables.
    d->difatCapacity = entries;
    AvU32 n = 0;
    for (AvU32 k = 0; k < kHeaderDifatEntries; ++k) d->difat[n++] = ReadU32LE(d->header + kOffHeaderDifat + 4 * k);
    // The extension sectors in chain order; their own numbers are dropped
    // with every other entry that is no usable FAT sector.
    AvU32 chain[kMaxDifatSectors];
    AvU32 chainLength = 0;
    if (extended) {
        AvU32 s = d->firstDifatSector;
        AvU8 buf[kSectorSize];
        // A number outside the file, a repeated sector or a short read ends the chain without
        // failing; the entries gathered so far stay.
        for (AvU32 i = 0; i < d->difatSectors && UsableSector(d, s); ++i) {
            bool seen = false;
            for (AvU32 c = 0; c < chainLength; ++c) seen = seen || chain[c] == s;
            if (seen || !ReadSector(d, s, buf)) break;
            chain[chainLength++] = s;
            for (AvU32 k = 0; k < kDifatPerSector; ++k) d->difat[n++] = ReadU32LE(buf + 4 * k);
            s = ReadU32LE(buf + kSectorSize - 4);
        }
    }
    // Compacts in place: kept never passes k, so no unread entry is overwritten. FAT ordinals then
    // count usable entries only: 5, free, 9 becomes 5, 9, and FAT sector 1 lies at 9.
    AvU32 kept = 0;
    for (AvU32 k = 0; k < n; ++k) {
        const AvU32 v = d->difat[k];
        bool usable = UsableSector(d, v);
        for (AvU32 c = 0; usable && c < chainLength; ++c) usable = chain[c] != v;
        if (usable) d->difat[kept++] = v;
    }
    d->difatCount = kept;
    return 0;
}

// Reads the FAT into memory when it is small enough; false on a short read.
bool LoadFat(DocumentState* d, bool* allocationFailed) {
    *allocationFailed = false;
    // Computed in 64 bits because the count comes straight from the header: 0x00800000 sectors
    // would wrap to 0 in 32 bits.
    const uint64_t bytes = uint64_t(d->fatSectors) * kSectorSize;
    if (!d->difat || bytes > kMaxFatBytes) {
        d->fatOnDemand = true;
        return true;
    }
    d->fat = static_cast<AvU32*>(DocumentAlloc(d, AvU32(bytes)));
    if (!d->fat) {
        d->fatOnDemand = true;
        *allocationFailed = true;
        return true;
    }
    // Set before the read, so that ReleaseTables passes the right size even when a FAT sector
    // turns out to be missing.
    d->fatEntries = d->fatSectors * kEntriesPerSector;
    AvU8 buf[kSectorSize];
    for (AvU32 k = 0; k < d->fatSectors; ++k) {
        const AvU32 s = FatSectorLocation(d, k);
        if (s == kEndOfChain || !ReadSector(d, s, buf)) return false;
        for (AvU32 i = 0; i < kEntriesPerSector; ++i) d->fat[k * kEntriesPerSector + i] = ReadU32LE(buf + 4 * i);
    }
    return true;
}

// Needs the FAT, in memory or on demand, because the mini FAT is itself a chain of regular sectors
// followed with NextSector. Too large a table or no memory is no failure; a chain that ends early
// or names itself is.
bool LoadMiniFat(DocumentState* d) {
    if (d->miniFatSectors == 0) return true;
    const uint64_t bytes = uint64_t(d->miniFatSectors) * kSectorSize;
    if (!d->onDemand && bytes <= kMaxMiniFatBytes) d->miniFat = static_cast<AvU32*>(DocumentAlloc(d, AvU32(bytes)));
    if (!d->miniFat) {
        d->miniFatOnDemand = true;
        d->onDemand = true;
        return true;
    }
    d->miniFatEntries = d->miniFatSectors * kEntriesPerSector;
    AvU32 s = d->firstMiniFatSector;
    AvU8 buf[kSectorSize];
    for (AvU32 k = 0; k < d->miniFatSectors; ++k) {
        if (s == kEndOfChain || !ReadSector(d, s, buf)) return false;
        for (AvU32 i = 0; i < kEntriesPerSector; ++i) d->miniFat[k * kEntriesPerSector + i] = ReadU32LE(buf + 4 * i);
        // The end of the chain is tested only when another sector is wanted, so the last one may
        // end it. Longer loops are bounded by the sector count.
        const AvU32 next = NextSector(d, s);
        if (next == s) return false;
        s = next;
    }
    return true;
}

}  // namespace

namespace ole2 {

// The order matters: the DIFAT locates the FAT sectors and the FAT links the mini FAT. On -1 some
// tables may be held already; OpenDocument frees them through CloseDocument.
int LoadTables(DocumentState* d) {
    if (LoadDifat(d) != 0) return -1;
    if (!d->difat) {
        d->fatOnDemand = d->miniFatOnDemand = d->onDemand = true;
    }
    bool allocationFailed = false;
    if (!LoadFat(d, &allocationFailed)) return -1;
    // A FAT that is merely too large leaves onDemand alone; a failed allocation moves the mini FAT
    // to on-demand reading as well.
    if (allocationFailed) d->miniFatOnDemand = d->onDemand = true;
    if (!d->miniFatOnDemand && !LoadMiniFat(d)) return -1;
    return 0;
}

// The sizes repeat those given to DocumentAlloc. A table never allocated has a null pointer and,
// after the clearing in OpenDocument, a count of 0.
void ReleaseTables(DocumentState* d) {
    DocumentFree(d, d->difat, d->difatCapacity * 4);
    d->difat = nullptr;
    DocumentFree(d, d->fat, d->fatEntries * 4);
    d->fat = nullptr;
    DocumentFree(d, d->miniFat, d->miniFatEntries * 4);
    d->miniFat = nullptr;
}

// 0xFFFFFFFF means no limit and is never counted down. Otherwise a refused request leaves the
// budget as it was: with 1000 left, 600 is granted and a second 600 fails, leaving 400.
bool TakeBudget(DocumentState* d, AvU32 size) {
    if (d->memoryBudget == 0xFFFFFFFFu) return true;
    if (size > d->memoryBudget) return false;
    d->memoryBudget -= size;
    return true;
}

void GiveBudget(DocumentState* d, AvU32 size) {
    if (d->memoryBudget != 0xFFFFFFFFu) d->memoryBudget += size;
}

}  // namespace ole2

// Whatever cannot be followed comes back as kEndOfChain: a number past the FAT, a marker, a target
// beyond the file or an unreadable FAT sector. Loops are not noticed here, so callers must bound
// their walks.
AvU32 NextSector(DocumentState* d, AvU32 n) {
    if (uint64_t(n) * 4 >= uint64_t(d->fatSectors) * kSectorSize) return kEndOfChain;
    AvU32 v;
    if (d->fat) {
        v = d->fat[n];
    } else {
        // With 128 entries to a sector, n = 300 is entry 44 of FAT sector 2. One FAT sector is
        // cached, so a run of nearby sectors needs one read.
        const AvI32 k = AvI32(n / kEntriesPerSector);
        if (AvU32(k) >= d->difatCount) return kEndOfChain;
        if (k != d->cachedFatOrdinal) {
            const AvU32 s = FatSectorLocation(d, AvU32(k));
            if (s == kEndOfChain || !ReadSector(d, s, d->fatCache)) {
                d->cachedFatOrdinal = -1;
                return kEndOfChain;
            }
            d->cachedFatOrdinal = k;
        }
        v = ReadU32LE(d->fatCache + 4 * (n % kEntriesPerSector));
    }
    // Looser than UsableSector: a last sector that is cut short still counts when its start lies
    // in the file.
    if (v >= kFirstSpecial || SectorOffset(v) >= int64_t(d->fileSize)) return kEndOfChain;
    return v;
}

AvU32 NextMiniSector(DocumentState* d, AvU32 n) {
    if (uint64_t(n) * 4 >= uint64_t(d->miniFatSectors) * kSectorSize) return kEndOfChain;
    AvU32 v;
    if (d->miniFat) {
        v = d->miniFat[n];
    } else {
        AvU32 s = d->firstMiniFatSector;
        const AvU32 steps = n / kEntriesPerSector;
        // Walks the mini FAT chain from its start on each call; the test at the top keeps steps
        // below miniFatSectors, which bounds a looping chain.
        for (AvU32 i = 0; i < steps && s != kEndOfChain; ++i) s = NextSector(d, s);
        AvU8 buf[4];
        if (s == kEndOfChain || !DocumentReadAt(d, SectorOffset(s) + 4 * (n % kEntriesPerSector), buf, 4))
            return kEndOfChain;
        v = ReadU32LE(buf);
    }
    if (v >= kFirstSpecial || uint64_t(v) * kMiniSectorSize >= d->fileSize) return kEndOfChain;
    return v;
}

// The caller sets ctx and the memory budget beforehand. A document that is still open is refused,
// since clearing it would lose its tables.
int OpenDocument(DocumentState* d, const char* path, AvFileHandle file, AvU32 fileSize) {
    if (!d || d->open) return -1;
    AvBuffer* ctx = d->ctx;
    const AvU32 budget = d->memoryBudget;
    const uint64_t reads = d->directoryReads, steps = d->lookupSteps;
    const uint64_t records = d->moduleRecordsTotal, dirRecords = d->dirRecordsTotal, inflated = d->decompressedTotal;
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->ctx = ctx;
    d->memoryBudget = budget;
    d->directoryReads = reads;
    d->lookupSteps = steps;
    d->moduleRecordsTotal = records;
    d->dirRecordsTotal = dirRecords;
    d->decompressedTotal = inflated;
    d->dirCopy.globalHandle = -1;
    // Zero would name FAT sector 0 as cached, so an empty cache needs a value that is no ordinal.
    d->cachedFatOrdinal = -1;
    d->cachedDirOrdinal = -2;
    d->miniCursorSector = d->miniCursorOrdinal = kEndOfChain;
    d->path = path;
    d->file = file;
    d->fileSize = fileSize;
    if (file == AV_NO_FILE) return -1;
    ForgetDocumentFilePosition(ctx);

    if (!DocumentReadAt(d, 0, d->header, kSectorSize)) return -1;
    const AvU8* h = d->header;
    d->fatSectors = ReadU32LE(h + kOffFatSectors);
    d->firstDirSector = ReadU32LE(h + kOffFirstDir);
    d->firstMiniFatSector = ReadU32LE(h + kOffFirstMiniFat);
    d->miniFatSectors = ReadU32LE(h + kOffMiniFatSectors);
    d->firstDifatSector = ReadU32LE(h + kOffFirstDifat);
    d->difatSectors = ReadU32LE(h + kOffDifatSectors);
    if (ReadU32LE(h) != kSignatureLow || ReadU32LE(h + 4) != kSignatureHigh) return -1;
    // Only 512-byte sectors are read: every transfer of this reader moves
    // 512-byte units, so other sector sizes would be misread. Such a file is
    // a compound document all the same, and it is not read.
    if (ReadU16LE(h + kOffSectorShift) != kSectorShift) return kDocumentOtherSectorSize;
    if (d->fatSectors == 0 || d->firstDirSector == kEndOfChain) return -1;
    // Set before loading because CloseDocument does nothing for a document that is not open, and a
    // failed load would then keep its memory.
    d->open = true;
    if (LoadTables(d) != 0 || LoadDirectory(d) != 0) {
        CloseDocument(d);
        return -1;
    }
    return 0;
}

// The memory budget and the counters are not cleared, and OpenDocument carries them over when the
// same state is opened again.
int CloseDocument(DocumentState* d) {
    if (!d || !d->open) return -1;
    ReleaseVbaDirectory(d);
    ReleaseDirectory(d);
    ReleaseTables(d);
    std::memset(static_cast<void*>(&d->container), 0, sizeof d->container);
    d->containerActive = false;
    d->open = false;
    return 0;
}

}  // namespace av
