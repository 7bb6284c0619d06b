// The 32-bit machine's memory: set-up from the PE header, the section map,
// the translation of virtual addresses with page loads from the sections,
// the stack window, and the file scan's hand-over.
#include <cstring>

#include "bytes.h"
#include "emu32.h"
#include "later_seams.h"
#include "machine.h"
#include "matcher.h"
#include "object.h"
#include "outcome.h"

namespace av {

namespace {

constexpr AvU32 kMaxOptionalHeader = 768;
constexpr AvU32 kSectionEntryBytes = 40;
// Lies inside the stack window, with 20 bytes from here through kStackWindowLast.
constexpr AvU32 kStackStart = 0xFFFEFFE8;
constexpr AvU16 kCodeSegment = 0x137;
constexpr AvU16 kDataSegment = 0x13F;
constexpr AvU16 kStartFlags = 0x0A80;
constexpr int kPeMaxPages = 28;
constexpr AvU32 kFetchTailStart = 462;
constexpr AvU32 kLoadLookBehind = 100;
// Work-buffer space the run takes from the page area (stack window and the
// space behind the 28 pages).
constexpr AvU16 kWorkSizeReserved = 1536;

// The stack window.
constexpr AvU32 kStackWindowOffset = 0x3A00;
// The window's base corresponds to kStackWindowOffset in the work buffer, so the starting stack
// pointer FFFEFFE8 lands at 3A00h + 3E8h = 3DE8h. The lowest accepted address is one above the
// base.
constexpr AvU32 kStackWindowBase = 0xFFFEFC00;
constexpr AvU32 kStackWindowFirst = 0xFFFEFC01;
constexpr AvU32 kStackWindowLast = 0xFFFEFFFB;
constexpr AvU32 kStackWindowBytes = 1020;

// A failed fetch gives null. Other modes get a scratch area that is zeroed on each failure, so
// reads see zeros and a write is gone by the next failed access.
AvU8* Fail(EmulatorState& st, AvU16 mode, AvU16* page) {
    *page = kPageUnmapped;
    if (mode == kAccessFetch) return nullptr;
    std::memset(st.unmappedScratch, 0, sizeof st.unmappedScratch);
    return st.unmappedScratch;
}

// In this machine a page's fileOffset holds its virtual address, stored as signed. The cast back
// to unsigned keeps addresses from 80000000h up in the right order.
AvU32 Key(const EmulatorPage& p) { return AvU32(p.fileOffset); }

int FindPage(const EmulatorState& st, AvU32 address) {
    for (int i = 0; i < st.pageCount; ++i)
        if (Key(st.pages[i]) == address) return i;
    return -1;
}

// The map entry a load at `address` comes from: the last entry (in map
// order) whose virtual address is at most the address; -1 for none.
int SectionOf(const PeEmulatorState& pe, AvU32 address) {
    int found = -1;
    // No early exit: the map follows the section table, which need not be sorted. The caller still
    // has to check the entry's size.
    for (int i = 0; i < pe.mapCount; ++i)
        if (pe.map[i].virtualAddress <= address) found = i;
    return found;
}

// Loads pages from virtual page address e at table position insertAt. The
// table position of the first new page; -1 when the access fails, -2 when
// the table is full or a signature was found.
int LoadPages(AvBuffer* ctx, AvU32 e, AvU32 d, int insertAt, AvU16 mode) {
    EmulatorState& st = ctx->emu;
    const PeEmulatorState& pe = ctx->emu32.pe;
    const AvU32 remaining = ctx->obj.objectSize - e;  // unsigned on purpose
    // Here e is a virtual address, so for a small file the subtraction wraps: 3000h - 401000h
    // gives FFC02000h. The load is then 1024 bytes while at most eight pages are held, and 512
    // after that.
    AvU32 c = remaining > 2048 ? (st.pageCount <= 8 ? 1024 : 512) : 2048;
    const bool nextLoaded = insertAt < st.pageCount && Key(st.pages[insertAt]) == e + kEmuPageSize;
    if (insertAt < st.pageCount) {
        // The load stops at the next held page, so no address gets two pages in the table.
        const AvU32 distance = Key(st.pages[insertAt]) - e;
        if (distance < c) c = distance == 0 ? kEmuPageSize : distance;
    }
    // An instruction fetched near the page end may run into the next page, so both are loaded at
    // once. The nextLoaded test keeps this from duplicating a held page.
    if (c == kEmuPageSize && d > kFetchTailStart && mode == kAccessFetch && !nextLoaded) c = 1024;

    const int s = SectionOf(pe, e);
    if (s < 0) return -1;
    const PeSectionEntry& entry = pe.map[s];
    if (e - entry.virtualAddress > entry.size) return -1;
    // The file position below comes from one entry only, so a load is cut where the next section
    // begins, rounded down to whole pages but never below one.
    if (s + 1 < pe.mapCount) {
        const AvU32 next = pe.map[s + 1].virtualAddress;
        if (next > e && next - e < c) {
            const AvU32 room = (next - e) & ~(kEmuPageSize - 1);
            c = room < kEmuPageSize ? kEmuPageSize : room;
        }
    }

    const int h = int(c / kEmuPageSize);
    // Dropping pages shifts the table, so the insertion position is taken anew. If there is still
    // no room, the run is marked as table full.
    if (h + st.pageCount > kPeMaxPages) insertAt = DropCleanPages(ctx, insertAt);
    if (h + st.pageCount > kPeMaxPages) {
        ctx->obj.emulationResult |= kEmuTableFull;
        return -2;
    }
    ++st.pageVersion;
    // Opens a gap of h pages in both the data and the table. Entries are copied from the last one
    // down because the ranges can overlap. Pointers into pages at or behind insertAt are stale
    // after this.
    const int moved = st.pageCount - insertAt;
    if (moved > 0) {
        std::memmove(PageData(ctx, insertAt + h), PageData(ctx, insertAt), AvU32(moved) * kEmuPageSize);
        for (int i = st.pageCount - 1; i >= insertAt; --i) st.pages[i + h] = st.pages[i];
    }
    // Zeroed before reading, so whatever a short read or an unusable file position leaves unfilled
    // reads as zero.
    std::memset(PageData(ctx, insertAt), 0, AvU32(h) * kEmuPageSize);
    for (int k = 0; k < h; ++k)
        st.pages[insertAt + k] = EmulatorPage{AvI32(e + AvU32(k) * kEmuPageSize), kPageLoaded, AvU16(kEmuPageSize)};
    st.pageCount = AvU16(st.pageCount + h);

    // With a section at 401000h whose raw data start at 400h, page 401200h is read from file
    // position 600h.
    const AvU32 position = e - entry.virtualAddress + entry.fileOffset;
    if (position <= 0x7FFFFFFFu) {
        st.lastReadPosition = AvI32(position);
        SeekObject(ctx, AvI32(position));
        const AvU32 got = ReadObjectAt(ctx, PageData(ctx, insertAt), AvU32(h) * kEmuPageSize);
        if (got) {
            ++st.loadCounter;
            const AvU32 dataOffset = AvU32(insertAt) * kEmuPageSize;
            // The match starts 100 bytes before the new data, so a signature that began in the
            // preceding page of the buffer is still seen. The first page has nothing before it.
            // bufferOffset moves back by the same amount to stay in step with scanPointer.
            const AvU32 behind = dataOffset >= kLoadLookBehind ? kLoadLookBehind : 0;
            MatchObject& mo = ctx->sig.object;
            mo.scanPointer = ctx->workData + dataOffset - behind;
            mo.bufferOffset = AvI32(position) - AvI32(behind);
            const bool appended = insertAt + h == st.pageCount;
            if (MatchSignatures(ctx, AvU16(got + behind), appended ? kMatchClearAfter : 0)) {
                ctx->obj.emulationResult |= kEmuFound;
                return -2;
            }
        }
    }
    st.pageLoaded = true;
    return insertAt;
}

}  // namespace

// Sets the start registers, builds the section map and clears the stack window. It returns false
// only for an optional header above 768 bytes, and then the map is left as it was. A section table
// that cannot be read completely just yields fewer sections.
bool SetupPeEmulation(AvBuffer* ctx) {
    const AvU8* h = NewHeaderBytes(ctx);
    PeEmulatorState& pe = ctx->emu32.pe;
    EmulatorState& st = ctx->emu;
    st.pageCount = 0;

    // Offsets count from the PE signature: the optional header starts at 24, with the entry point
    // at 16 and the image base at 28 within it.
    const AvU32 optionalSize = ReadU16LE(h + 20);
    pe.imageBase = ReadU32LE(h + 24 + 28);
    std::memset(&pe.regs, 0, sizeof pe.regs);
    pe.regs.eip = pe.imageBase + ReadU32LE(h + 24 + 16);
    pe.regs.general[kSP] = kStackStart;
    pe.regs.general[kBP] = kStackStart;
    pe.regs.general[kAX] = pe.regs.eip;
    pe.regs.segment[kCS] = kCodeSegment;
    pe.regs.segment[kDS] = pe.regs.segment[kES] = pe.regs.segment[kSS] = kDataSegment;
    pe.regs.flags = kStartFlags;
    if (optionalSize > kMaxOptionalHeader) return false;

    // The section table follows the optional header: from the header bytes
    // the file scan keeps, and from the object for entries beyond them.
    const AvU32 table = 24 + optionalSize;
    AvU32 sections = ReadU16LE(h + 6);
    // Entries are stored from map[1] on, so the map needs one place more than this limit.
    if (sections > AvU32(kPeMaxSections)) sections = kPeMaxSections;
    AvU32 taken = 0;
    pe.imageEnd = pe.imageBase;
    for (; taken < sections; ++taken) {
        AvU8 entry[kSectionEntryBytes];
        if (ReadNewHeader(ctx, entry, table + kSectionEntryBytes * taken, kSectionEntryBytes) != kSectionEntryBytes)
            break;
        const AvU32 va = ReadU32LE(entry + 12);
        const AvU32 virtualSize = ReadU32LE(entry + 8);
        pe.map[taken + 1] = PeSectionEntry{pe.imageBase + va, ReadU32LE(entry + 20), virtualSize};
        // Overwritten by each section, so the last one in table order decides where the image ends
        // for MapPeAddress.
        pe.imageEnd = pe.imageBase + va + virtualSize;
    }
    sections = taken;
    // Entry 0 stands for the headers: file offset 0, reaching up to the first section's raw data.
    // Without sections the image is empty and only stack addresses translate.
    pe.map[0] = PeSectionEntry{pe.imageBase, 0, sections ? pe.map[1].fileOffset : 0};
    pe.mapCount = AvU16(sections + 1);
    st.lastReadPosition = -1;
    std::memset(ctx->workData + kStackWindowOffset, 0, kStackWindowBytes);
    return true;
}

// Addresses that no entry covers come back unchanged. The first fitting entry is used: with a
// section at 401000h and raw data at 400h, 401010h becomes 410h.
AvU32 VirtualToFileOffset(const AvBuffer* ctx, AvU32 address) {
    const PeEmulatorState& pe = ctx->emu32.pe;
    if (pe.mapCount == 0 || address < pe.map[0].virtualAddress) return address;
    for (int i = 0; i < pe.mapCount; ++i) {
        const PeSectionEntry& e = pe.map[i];
        if (address >= e.virtualAddress && address - e.virtualAddress <= e.size)
            return address - e.virtualAddress + e.fileOffset;
    }
    return address;
}

// Translates an address to a pointer into the work buffer, loading pages on demand. *page receives
// the table index plus one, or a marker for stack and failed addresses. A later load can move
// pages, so the pointer must not be kept across calls.
AvU8* MapPeAddress(AvBuffer* ctx, AvU32 address, AvU16 mode, AvU16* page) {
    EmulatorState& st = ctx->emu;
    const PeEmulatorState& pe = ctx->emu32.pe;
    AvU16 dummy;
    if (!page) page = &dummy;
    if (address >= pe.imageEnd || address < pe.imageBase) {
        if (address >= kStackWindowFirst && address <= kStackWindowLast) {
            *page = kPageFixed;
            return ctx->workData + kStackWindowOffset + (address - kStackWindowBase);
        }
        return Fail(st, mode, page);
    }
    const AvU32 f = address & ~(kEmuPageSize - 1);
    const AvU32 d = address - f;
    bool added = false;
    // Loading a following page can shift or drop the wanted one, so each round looks it up again.
    // Three rounds bound the retries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int found = FindPage(st, f);
        int insertAt;
        AvU32 e;
        bool extending = false;
        if (found >= 0) {
            const bool nextHeld = found + 1 < st.pageCount && Key(st.pages[found + 1]) == f + kEmuPageSize;
            // Near the page end the following page is wanted too, since neighbours in the table
            // are contiguous in the buffer. Once this call has loaded something, it does not
            // extend again.
            if (d < AvU32(kPageTailStart) || nextHeld || added) {
                *page = AvU16(found + 1);
                return PageData(ctx, found) + d;
            }
            extending = true;
            insertAt = found + 1;
            e = f + kEmuPageSize;
        } else {
            // Keeps the table sorted by address, which the distance and next-page checks rely on.
            insertAt = 0;
            while (insertAt < st.pageCount && Key(st.pages[insertAt]) <= f) ++insertAt;
            e = f;
        }
        const int at = LoadPages(ctx, e, d, insertAt, mode);
        // LoadPages returns -1 before it changes the table, so found is still valid here.
        if (at == -1) {
            // The following page lies outside every section: the byte
            // itself is still there (a reader that crosses the page end
            // translates again).
            if (extending) {
                *page = AvU16(found + 1);
                return PageData(ctx, found) + d;
            }
            return Fail(st, mode, page);
        }
        // A full table or a found signature gives null in every mode, not the scratch area that
        // Fail hands out.
        if (at < 0) {
            *page = kPageUnmapped;
            return nullptr;
        }
        added = true;
        if (!extending) {
            *page = AvU16(at + 1);
            return PageData(ctx, at) + d;
        }
    }
    return Fail(st, mode, page);
}

// ---- The file scan's hand-over ---------------------------------------------------------

AvU16 RunPeEmulation(AvBuffer* ctx) {
    const AvU16 size = ctx->workDataSize;
    // The smaller size holds only during the run and keeps the reserved space out of the page
    // area. The full size is put back whatever the result.
    ctx->workDataSize = AvU16(size - kWorkSizeReserved);
    const AvU16 result = RunPeEmulator(ctx);
    ctx->workDataSize = size;
    return result;
}

const char* RescanPePages(AvBuffer* ctx) {
    EmulatorState& st = ctx->emu;
    // Marks pages that were only loaded as written too, so that the rescan of written pages takes
    // in the whole table.
    for (int i = 0; i < st.pageCount; ++i) st.pages[i].flags |= kPageWritten;
    const char* name = RescanWrittenPages(ctx);
    if (name) ctx->virusFlags |= kFlagEmulated;
    return name;
}

}  // namespace av
