// Address translation of the emulated machine: fixed areas below the load
// start, the program image paged in from the object, and the rescan of the
// pages the program wrote.
#include "machine.h"

#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "heuristics.h"
#include "matcher.h"

namespace av {

namespace {

// Turns linear addresses of the emulated machine into host pointers. Addresses below the load
// start go to fixed windows; those of the program area go through a table of 512-byte pages,
// sorted by object offset, whose data lies in the work buffer in table order. A missing page is
// read from the object, matched against the signatures and, for an EXE, relocated. When the table
// fills, clean pages are dropped, so written pages must be marked, which also selects them for the
// rescan. Each load or drop may move page data, so earlier pointers and page numbers no longer
// hold.
constexpr AvU32 kMcbPspStart = 0xFFF0;
constexpr AvU32 kMcbPspLast = 0x100FF;
constexpr AvU32 kZBlockHeaderLast = 0xFFF8;  // touching the 'Z' header sets flag 7
constexpr AvU32 kEnvStart = 0x9000;
constexpr AvU32 kEnvLast = 0x9100;
constexpr AvU32 kLowMemoryLast = 0x0510;
constexpr AvU32 kBootOrigin = 0x7C00;
constexpr AvU32 kImageOrigin = 0x10000;
constexpr AvU32 kDosListBase = 0x0700;

constexpr AvI32 kFetchTailStart = 480;
// Look-behind of the match of a freshly loaded block.
constexpr int kLoadLookBehind = 100;
// Added to each relocated segment word: 0x0020 in the object becomes 0x1030 in memory.
constexpr AvU16 kLoadSegment = 0x1010;
// The EmulationTrap's state while it is armed and not reached.
constexpr AvU16 kTrapArmedOnly = 0x0001;

const AvU8 kIretStub[] = {0xCF};
const AvU8 kInt21Stub[] = {0xCD, 0x21, 0xCA, 0x02, 0x00};
const AvU8 kInt13Stub[] = {0xCD, 0x13, 0xCA, 0x02, 0x00};
const AvU8 kCall5Stub[] = {0x9D, 0x58, 0x5B, 0x9C, 0x50, 0x53, 0xCD, 0x21, 0xCA, 0x02, 0x00, 0x00, 0x00, 0x00};

// The environment: two variables, the end of the block, the word 1 and the
// program's own name.
const char kEnvironment[] = "PATH=C:\\DOS\0COMSPEC=C:\\COMMAND.COM\0\0\1\0VIRUS.EXE";

// An access may start only from first to last, but all size bytes are copied. An access at 0x0902
// can thus read the three bytes CA 02 00 through its pointer, while one starting at 0x0903 is
// unmapped.
struct Stub {
    AvU32 first, last;
    const AvU8* bytes;
    AvU32 size;
};
const Stub kStubs[] = {
    {0x0800, 0x0800, kIretStub, sizeof kIretStub},
    {0x0900, 0x0902, kInt21Stub, sizeof kInt21Stub},
    {0x0A00, 0x0A02, kInt13Stub, sizeof kInt13Stub},
    {0x08F0, 0x08FC, kCall5Stub, sizeof kCall5Stub},
};

// Areas of the DOS list block (linear addresses, tried in this order).
struct Range {
    AvU32 first, last;
};
const Range kDosListRanges[] = {{0x0775, 0x07B6}, {0x0700, 0x0724}, {0x0740, 0x075D}, {0x0730, 0x0734}};

// A fetch gets null; reads and writes get a scratch buffer cleared on each call, so reads see
// zeros and a stored value is gone at the next unmapped access. Callers can tell the case by the
// page number.
AvU8* Unmapped(EmulatorState& st, AvU16 mode, AvU16* page) {
    *page = kPageUnmapped;
    if (mode == kAccessFetch) return nullptr;
    std::memset(st.unmappedScratch, 0, sizeof st.unmappedScratch);
    return st.unmappedScratch;
}

AvU8* Fixed(AvU16* page, AvU8* p) {
    *page = kPageFixed;
    return p;
}

// The environment and the stubs are rebuilt on each access, so what a program writes there does
// not last. The other windows point into the emulator state itself and keep their changes.
AvU8* MapFixedArea(AvBuffer* ctx, AvU32 linear, AvU16 mode, AvU16* page) {
    EmulatorState& st = ctx->emu;
    if (linear >= kMcbPspStart && linear <= kMcbPspLast) {
        if (linear <= kZBlockHeaderLast) SetHeuristicFlag(ctx, 7);
        return Fixed(page, st.dos.mcbPsp + (linear - kMcbPspStart));
    }
    if (linear >= kEnvStart && linear <= kEnvLast) {
        static_assert(sizeof kEnvironment <= kEnvImageBytes, "environment image");
        std::memset(st.envWindow, 0, kEnvImageBytes);
        std::memcpy(st.envWindow, kEnvironment, sizeof kEnvironment);
        return Fixed(page, st.envWindow + (linear - kEnvStart));
    }
    if (linear <= kLowMemoryLast) return Fixed(page, st.lowMemory + linear);
    for (const Stub& s : kStubs) {
        if (linear < s.first || linear > s.last) continue;
        std::memset(st.stubScratch, 0, sizeof st.stubScratch);
        std::memcpy(st.stubScratch, s.bytes, s.size);
        return Fixed(page, st.stubScratch + (linear - s.first));
    }
    if (linear >= 0x0660 && linear <= 0x066F) return Fixed(page, st.dos.firstMcb + (linear - 0x0660));
    for (const Range& r : kDosListRanges)
        if (linear >= r.first && linear <= r.last) return Fixed(page, st.dos.dosList + (linear - kDosListBase));
    return Unmapped(st, mode, page);
}

AvI32 FloorToPage(AvI32 a) {
    // The % of C++ rounds toward zero, so a negative offset needs the second step: -1 gives
    // remainder 511 and page -512, not page 0.
    const AvI32 rem = ((a % AvI32(kEmuPageSize)) + AvI32(kEmuPageSize)) % AvI32(kEmuPageSize);
    return a - rem;
}

int FindPage(const EmulatorState& st, AvI32 fileOffset) {
    for (int i = 0; i < st.pageCount; ++i)
        if (st.pages[i].fileOffset == fileOffset) return i;
    return -1;
}

}  // namespace

AvU8* PageData(AvBuffer* ctx, int index) { return ctx->workData + AvU32(index) * kEmuPageSize; }

namespace {

// True while the EmulationTrap is armed and one of its two bytes lies in the
// page at `fileOffset`: the EB FE exist only there (a reload from the object
// would bring back the original bytes), so that page stays until the trap
// is reached.
bool HoldsArmedTrap(const EmulatorState& st, AvI32 fileOffset) {
    if (st.trapState != kTrapArmedOnly) return false;
    // 64 bits keep first + 1 from overflowing. A trap at 0x3FF holds both page 0x200 (its low byte
    // at offset 511) and page 0x400 (its high byte at offset 0).
    const int64_t first = st.trapPosition;
    return int64_t(fileOffset) <= first + 1 && first < int64_t(fileOffset) + kEmuPageSize;
}

}  // namespace

// Closes the table up over the dropped pages, moving entries and data together, and returns
// insertAt less the drops before it: with insertAt 3 and pages 1 and 4 dropped, the result is 2.
// Position 0 stays even when clean. The version goes up because page positions may change.
int DropCleanPages(AvBuffer* ctx, int insertAt) {
    EmulatorState& st = ctx->emu;
    ++st.pageVersion;
    int kept = 0, newInsert = insertAt;
    for (int i = 0; i < st.pageCount; ++i) {
        const bool keep = i == 0 || (st.pages[i].flags & (kPageDirtyMask | kPageResident)) ||
                          HoldsArmedTrap(st, st.pages[i].fileOffset);
        if (!keep) {
            if (i < insertAt) --newInsert;
            continue;
        }
        if (kept != i) {
            st.pages[kept] = st.pages[i];
            std::memmove(PageData(ctx, kept), PageData(ctx, i), kEmuPageSize);
        }
        ++kept;
    }
    st.pageCount = AvU16(kept);
    return newInsert;
}

namespace {

// Matches a freshly loaded block with a look-behind of up to 100 bytes; the
// look-behind stays inside the work buffer's data area.
bool MatchLoadedBlock(AvBuffer* ctx, int index, AvI32 fileOffset, AvU32 got, bool appended) {
    const AvU32 dataOffset = AvU32(index) * kEmuPageSize;
    // Either the full 100 bytes or none: the page at position 0 has nothing before it in the
    // buffer, while position 1 starts at byte 512. The look-behind lets a signature that began in
    // the preceding page be found.
    const AvU32 behind = dataOffset >= AvU32(kLoadLookBehind) ? AvU32(kLoadLookBehind) : 0;
    MatchObject& mo = ctx->sig.object;
    mo.scanPointer = ctx->workData + dataOffset - behind;
    mo.bufferOffset = fileOffset - AvI32(behind);
    return MatchSignatures(ctx, AvU16(got + behind), appended ? kMatchClearAfter : 0) != nullptr;
}

// Loads the pages from file offset e at table position insertAt (steps 4-7
// of a translation). The table position of the first new page, or -1 when
// the access fails.
int LoadPages(AvBuffer* ctx, AvI32 e, AvI32 f, int insertAt, AvI32 d, AvU16 mode) {
    EmulatorState& st = ctx->emu;
    const bool boot = EmulatingBootObject(ctx);
    const AvI32 size = AvI32(ctx->obj.objectSize > 0x7FFFFFFF ? 0x7FFFFFFF : ctx->obj.objectSize);
    bool cannotRead = boot || e < 0 || e >= size;
    AvI32 c;
    // Size of the block to load. In a 4096-byte object, offset 1024 has 3072 bytes left and loads
    // 1024 while the table holds up to 8 pages, then 512; offset 2048 has exactly 2048 left and
    // loads them all.
    if (!cannotRead && size - e > 2048) c = st.pageCount <= 8 ? 1024 : 512;
    else c = 2048;
    // The block must end where the next held page begins, or an offset would be in the table
    // twice: from 1024 with a page held at 2560, 2048 is cut to 1536.
    if (insertAt < st.pageCount) {
        const AvI32 distance = st.pages[insertAt].fileOffset - e;
        if (distance < c) c = distance <= 0 ? AvI32(kEmuPageSize) : distance;
    }
    // An instruction fetched from the last bytes of a page may run into the next one, so two pages
    // are loaded at once, unless the next is already held.
    if (c == AvI32(kEmuPageSize) && d > kFetchTailStart && mode == kAccessFetch &&
        !(insertAt < st.pageCount && st.pages[insertAt].fileOffset == e + AvI32(kEmuPageSize)))
        c = 1024;
    // Outside the object only a write creates a page of zeros. When e differs from f, the
    // addressed page exists and just its successor is missing, so a zero page is added for reads
    // and fetches too.
    if (cannotRead && mode != kAccessWrite && e == f) return -1;

    int h = c / AvI32(kEmuPageSize);
    // The count stays below kEmuPageCount. Clean pages are dropped only when the new block would
    // not fit; if it still does not, the access ends with -2, which the caller turns into null
    // even for a read.
    if (h + st.pageCount >= kEmuPageCount) insertAt = DropCleanPages(ctx, insertAt);
    if (h + st.pageCount >= kEmuPageCount) {
        ctx->obj.emulationResult |= kEmuTableFull;
        return -2;
    }
    // Make room and clear the new pages.
    ++st.pageVersion;
    const int moved = st.pageCount - insertAt;
    if (moved > 0) {
        std::memmove(PageData(ctx, insertAt + h), PageData(ctx, insertAt), AvU32(moved) * kEmuPageSize);
        // Entries move from the top down so that none is overwritten before it is copied: with 5
        // pages, insertAt 2 and h 2, entries 4, 3, 2 go to 6, 5, 4.
        for (int i = st.pageCount - 1; i >= insertAt; --i) st.pages[i + h] = st.pages[i];
    }
    // Cleared before the read, since the object may end inside the block and the rest must read as
    // zeros.
    std::memset(PageData(ctx, insertAt), 0, AvU32(h) * kEmuPageSize);
    for (int k = 0; k < h; ++k) st.pages[insertAt + k] = EmulatorPage{e + k * AvI32(kEmuPageSize), kPageLoaded, 512};
    st.pageCount = AvU16(st.pageCount + h);

    bool read = false;
    if (!cannotRead) {
        st.lastReadPosition = e;
        SeekObject(ctx, e);
        const AvU32 got = ReadObjectAt(ctx, PageData(ctx, insertAt), AvU32(h) * kEmuPageSize);
        if (got) {
            read = true;
            ++st.loadCounter;
            const bool appended = insertAt + h == st.pageCount;
            // Matching comes before relocation, so the new bytes are compared as the object holds
            // them. A hit also returns -2; kEmuFound tells it from a full table.
            if (MatchLoadedBlock(ctx, insertAt, e, got, appended)) {
                ctx->obj.emulationResult |= kEmuFound;
                st.endPosition = e + AvI32(got);
                st.pageLoaded = true;
                return -2;
            }
            st.endPosition = e + AvI32(got);
        }
    }
    // Runs once the whole block is read, so a word straddling two of its pages has both bytes in
    // place.
    if (read && ctx->sig.object.objectClass == kClassExe)
        for (int k = 0; k < h; ++k) RelocateEmulatedPage(ctx, insertAt + k);
    st.pageLoaded = true;
    return insertAt;
}

}  // namespace

bool EmulatingBootObject(const AvBuffer* ctx) { return ObjectIsBoot(ctx); }

// The page number returned is the table position plus one, or a special value for fixed and
// unmapped areas. Null means an unmapped fetch, a full table or a signature found during the load.
// When loaded comes back true, pointers and page numbers from earlier calls must be fetched again.
AvU8* MapEmulatedAddress(AvBuffer* ctx, AvU32 linear, AvU16 mode, AvU16* page, bool* loaded) {
    EmulatorState& st = ctx->emu;
    AvU16 dummy;
    if (!page) page = &dummy;
    if (loaded) *loaded = false;
    if (st.loadStart < 0 || linear < AvU32(st.loadStart)) return MapFixedArea(ctx, linear, mode, page);
    if (linear > kProgramAreaLast) return Unmapped(st, mode, page);

    // For a COM image with a bias of -0x100, linear 0x102FF is object offset 511: page 0, d 511.
    // In a boot object, 0x7C00 is offset 0.
    const AvI32 a = EmulatingBootObject(ctx) ? AvI32(linear) - AvI32(kBootOrigin)
                                             : AvI32(linear) - AvI32(kImageOrigin) + st.imageBias;
    const AvI32 f = FloorToPage(a);
    const AvI32 d = a - f;
    bool added = false;
    // At most: the following page for an access near the end, then the
    // addressed page itself when the first load dropped it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int found = FindPage(st, f);
        int insertAt;
        AvI32 e;
        bool extending = false;
        if (found >= 0) {
            // Near the page end the following page must be held too, since the access may run over
            // it. After one load, added accepts the page as it is, which ends the loop.
            const bool nextHeld = found + 1 < st.pageCount && st.pages[found + 1].fileOffset == f + AvI32(kEmuPageSize);
            if (d < kPageTailStart || nextHeld || added) {
                *page = AvU16(found + 1);
                return PageData(ctx, found) + d;
            }
            extending = true;
            insertAt = found + 1;
            e = f + AvI32(kEmuPageSize);
        } else {
            // Inserting before the first larger offset keeps the table sorted; the neighbour
            // checks here and in BytesToPageEnd rely on that.
            insertAt = 0;
            while (insertAt < st.pageCount && st.pages[insertAt].fileOffset <= f) ++insertAt;
            e = f;
        }
        const int at = LoadPages(ctx, e, f, insertAt, d, mode);
        if (at == -1) return Unmapped(st, mode, page);
        if (at < 0) {
            *page = kPageUnmapped;
            return nullptr;
        }
        added = true;
        if (loaded) *loaded = true;
        if (!extending) {
            *page = AvU16(at + 1);
            return PageData(ctx, at) + d;
        }
    }
    return Unmapped(st, mode, page);
}

// Counts the bytes usable from p upward, rounded down to even and with the next page added when it
// follows in the object too. From offset 500 that is 12, or 524 with the neighbour; from offset
// 511 it is 0 or 512. A page number that does not fit p gives 0.
AvU16 BytesToPageEnd(const AvBuffer* ctx, AvU16 page, const AvU8* p) {
    if (page == kPageUnmapped) return 496;
    if (page == kPageFixed) return 2;
    if (page == 0 || page >= kEmuPageCount || !p) return 0;
    const EmulatorState& st = ctx->emu;
    const int index = page - 1;
    if (index >= st.pageCount) return 0;
    const AvU8* base = ctx->workData + AvU32(index) * kEmuPageSize;
    if (p < base || p >= base + kEmuPageSize) return 0;
    AvU16 n = AvU16((kEmuPageSize - AvU32(p - base)) & ~1u);
    if (index + 1 < st.pageCount && st.pages[index + 1].fileOffset == st.pages[index].fileOffset + AvI32(kEmuPageSize))
        n = AvU16(n + kEmuPageSize);
    return n;
}

// The count downward includes the byte at p: offset 0 gives 1, offset 511 gives 512. Unlike
// BytesToPageEnd, it does not go on into the neighbouring page.
AvU16 BytesToPageStart(const AvBuffer* ctx, AvU16 page, const AvU8* p) {
    if (!p) return 0;
    if (page == 0 || page >= kEmuPageCount) return 1;
    const int index = page - 1;
    const AvU8* base = ctx->workData + AvU32(index) * kEmuPageSize;
    if (p < base || p >= base + kEmuPageSize) return 1;
    return AvU16(p - base + 1);
}

void MarkPageWritten(AvBuffer* ctx, AvU16 page) {
    if (page == 0 || page > kEmuPageCount) return;
    ctx->emu.pages[page - 1].flags |= kPageWritten;
}

void MarkBytesWritten(AvBuffer* ctx, AvU16 page, const AvU8* p, AvU32 n) {
    if (page == 0 || page > kEmuPageCount || !p || n == 0) return;
    EmulatorState& st = ctx->emu;
    const AvU8* data = ctx->workData;
    if (p < data || p >= data + AvU32(kEmuPageCount) * kEmuPageSize) return;
    // The pages are found from the pointer, not from the page number, so a store across a page end
    // marks both: 2 bytes at buffer offset 511 give first 0 and last (511 + 2 - 1) / 512 = 1.
    const AvU32 first = AvU32(p - data) / kEmuPageSize;
    AvU32 last = (AvU32(p - data) + n - 1) / kEmuPageSize;
    if (last >= st.pageCount) last = st.pageCount ? AvU32(st.pageCount - 1) : 0;
    for (AvU32 i = first; i <= last && i < st.pageCount; ++i) st.pages[i].flags |= kPageWritten;
}

void RestoreObjectWord(AvBuffer* ctx, AvI32 position, AvU16 word) {
    const EmulatorState& st = ctx->emu;
    // Each byte looks up its own page, as the two may lie in different pages and pages move in the
    // buffer. A byte whose page is not held is skipped.
    for (int k = 0; k < 2; ++k) {
        const int64_t at = int64_t(position) + k;
        const int64_t f = at - (((at % int64_t(kEmuPageSize)) + kEmuPageSize) % kEmuPageSize);
        const int index = FindPage(st, AvI32(f));
        if (index < 0 || index >= kEmuPageCount || f != st.pages[index].fileOffset) continue;
        PageData(ctx, index)[at - f] = AvU8(word >> (8 * k));
    }
}

// Adds to the words in place, so it must run just once per load; a page dropped and read again
// starts from the object's bytes and needs it anew.
void RelocateEmulatedPage(AvBuffer* ctx, int index) {
    EmulatorState& st = ctx->emu;
    if (index < 0 || index >= st.pageCount || index >= kEmuMaxPages) return;
    const EmulatorPage& e = st.pages[index];
    AvU8* data = PageData(ctx, index);
    for (AvU16 k = 0; k < st.relocationCount; ++k) {
        const AvI32 p = st.relocations[k];
        if (p < e.fileOffset || p >= e.fileOffset + AvI32(e.validLength)) continue;
        // A word at the page's last byte runs into the next page's storage,
        // which is inside the data area for every index below 31.
        AvU8* w = data + (p - e.fileOffset);
        WriteU16LE(w, AvU16(ReadU16LE(w) + kLoadSegment));
    }
}

// Handles the header relocations beyond the relocationCount held in the state, reading them from
// the object and applying those that hit the first 8 bytes of the entry code. A word at distance 7
// also changes entry[8], so the buffer needs at least 9 bytes.
void ApplyEntryRelocations(AvBuffer* ctx, AvU8* entry) {
    EmulatorState& st = ctx->emu;
    if (!entry || st.headerRelocationCount <= st.relocationCount) return;
    const AvI32 entryPosition = ctx->obj.entryPointPosition;
    AvU32 left = AvU32(st.headerRelocationCount - st.relocationCount);
    AvI32 at = AvI32(st.relocationTableOffset) + 4 * AvI32(st.relocationCount);
    AvU8 block[512];
    while (left) {
        const AvU32 want = left * 4 < sizeof block ? left * 4 : AvU32(sizeof block);
        SeekObject(ctx, at);
        const AvU32 got = ReadObjectAt(ctx, block, want);
        for (AvU32 i = 0; i + 4 <= got; i += 4) {
            // Each table entry is an offset word, then a segment word. With a 0x200-byte header,
            // 0010:0005 gives 0x200 + 0x100 + 5 = 0x305, which is distance 5 from an entry point
            // at 0x300.
            const AvI32 target = AvI32(st.exeHeaderSize) + AvI32(ReadU16LE(block + i + 2)) * 16 +
                                 AvI32(ReadU16LE(block + i));
            const AvI32 distance = target - entryPosition;
            if (distance >= 0 && distance <= 7) WriteU16LE(entry + distance, AvU16(ReadU16LE(entry + distance) + kLoadSegment));
        }
        if (got < want) return;
        left -= want / 4;
        at += AvI32(want);
    }
}

// Neighbouring dirty pages are matched as one piece, so a signature across their border is found:
// dirty pages at 0x200, 0x400 and 0xA00 make one run of two pages and one of a single page. Null
// means no match or a scan that was stopped.
const char* RescanWrittenPages(AvBuffer* ctx) {
    EmulatorState& st = ctx->emu;
    const int count = st.pageCount < kEmuMaxPages ? st.pageCount : kEmuMaxPages;
    for (int i = 0; i < count;) {
        if (!(st.pages[i].flags & kPageDirtyMask)) {
            ++i;
            continue;
        }
        // Page keys compare modulo 2^32: the 32-bit machine keys its pages by
        // virtual address, which may lie anywhere below 4 GB.
        int last = i;
        while (last + 1 < count && (st.pages[last + 1].flags & kPageDirtyMask) &&
               AvU32(st.pages[last + 1].fileOffset) == AvU32(st.pages[last].fileOffset) + kEmuPageSize)
            ++last;
        const AvU32 length = AvU32(last - i) * kEmuPageSize + st.pages[last].validLength;
        const bool atEnd = last == st.pageCount - 1 && last < kEmuPageCount - 2;
        MatchObject& mo = ctx->sig.object;
        mo.scanPointer = PageData(ctx, i);
        mo.bufferOffset = st.pages[i].fileOffset;
        if (const char* name = MatchSignatures(ctx, AvU16(length), atEnd ? kMatchClearAfter : 0)) return name;
        if (ctx->objectStatus & AV_STATUS_STOPPED) return nullptr;
        i = last + 1;
    }
    return nullptr;
}

// Clears the trap, step and pass requests but leaves the page table alone. With trapState 0,
// HoldsArmedTrap no longer keeps a page from being dropped.
void ResetEmulationRequests(AvBuffer* ctx) {
    EmulatorState& st = ctx->emu;
    st.trapState = 0;
    st.trapWord = 0;
    st.trapPosition = 0;
    st.singleStepSwitch = false;
    st.noInterruptSimulation = 0;
    st.secondPassWanted = false;
    st.emulationDone = false;
}

}  // namespace av
