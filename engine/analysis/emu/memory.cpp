// Memory and stack accesses of the 16-bit interpreter.
#include "bytes.h"
#include "cpu.h"
#include "machine.h"

namespace av {

namespace {

// Fills `cache` from a translation that gave program page `page` for `linear`.
void FillPageCache(Cpu& c, PageCache& cache, AvU32 linear, AvU16 page) {
    // The position in the object is linear + programDelta, and the page offset d is taken from
    // that position rather than from the linear address: a program starting at 0x10100 does not
    // have its pages on 512-byte linear boundaries.
    const EmulatorState& st = *c.st;
    const int index = page - 1;
    const AvI32 a = AvI32(linear) + c.programDelta;
    const AvU32 d = AvU32(a & AvI32(kEmuPageSize - 1));
    const AvU32 first = linear - d;
    const bool nextHeld = index + 1 < st.pageCount &&
                          st.pages[index + 1].fileOffset == st.pages[index].fileOffset + AvI32(kEmuPageSize);
    // A cache entry counts only while its version equals pageVersion, so every early return below
    // leaves it unusable.
    cache.version = st.pageVersion - 1;  // invalid unless the page lies wholly in the program area
    // The following page must fit as well: a page at 0x9FC00 ends its pair at 0x9FFFF and passes,
    // one at 0x9FE00 would reach 0xA01FF and is refused.
    if (linear < c.programFirst || first < c.programFirst || first + 2 * kEmuPageSize - 1 > kProgramAreaLast) return;
    if (st.pages[index].fileOffset != a - AvI32(d)) return;
    cache.linear = first;
    cache.data = c.ctx->workData + AvU32(index) * kEmuPageSize;
    cache.page = page;
    // Without the next page in the table, offsets from 482 on must go through the full
    // translation, which loads it. With it held, the storage of both is contiguous and the whole
    // page may be served.
    cache.reach = AvU16(nextHeld ? kEmuPageSize : AvU32(kPageTailStart));
    cache.room = AvU16(nextHeld ? 2 * kEmuPageSize : kEmuPageSize);
    cache.version = st.pageVersion;
}

}  // namespace

// Fixed areas and unmapped scratch are not cached, as some of them are filled afresh at each
// access.
AvU8* MapAndCache(Cpu& c, AvU32 linear, AvU16 mode, AvU16* page, PageCache& cache) {
    AvU8* p = MapEmulatedAddress(c.ctx, linear, mode, page);
    if (p && *page >= 1 && *page <= kEmuMaxPages) FillPageCache(c, cache, linear, *page);
    return p;
}


AvU8 ReadByte(Cpu& c, AvU32 linear) {
    AvU16 page;
    const AvU8* p = MapFast(c, linear, kAccessRead, &page, c.dataCache);
    if (!p) {
        EndOnFailedAccess(c, kExitNoReason);
        return 0;
    }
    return p[0];
}

AvU16 ReadWord(Cpu& c, AvU32 linear) {
    AvU16 page;
    const AvU8* p = MapFast(c, linear, kAccessRead, &page, c.dataCache);
    if (!p) {
        EndOnFailedAccess(c, kExitNoReason);
        return 0;
    }
    return ReadU16LE(p);
}

void WriteByte(Cpu& c, AvU32 linear, AvU8 v) {
    AvU16 page;
    AvU8* p = MapFast(c, linear, kAccessWrite, &page, c.dataCache);
    if (!p) {
        EndOnFailedAccess(c, kExitNoReason);
        return;
    }
    p[0] = v;
    NoteWrite(c, page, p, linear, 1);
}

void WriteWord(Cpu& c, AvU32 linear, AvU16 v) {
    AvU16 page;
    AvU8* p = MapFast(c, linear, kAccessWrite, &page, c.dataCache);
    if (!p) {
        EndOnFailedAccess(c, kExitNoReason);
        return;
    }
    WriteU16LE(p, v);
    NoteWrite(c, page, p, linear, 2);
}

// SP changes only once the translation has succeeded, so a failed push leaves it alone. It wraps
// at 16 bits: from 0 the word goes to SS:FFFE.
bool Push(Cpu& c, AvU16 v) {
    const AvU16 sp = AvU16(c.r[kSP] - 2);
    const AvU32 linear = Linear(c.s[kSS], sp);
    AvU16 page;
    AvU8* p = MapFast(c, linear, kAccessWrite, &page, c.stackCache);
    if (!p || page == kPageUnmapped) {
        EndOnFailedAccess(c, kExitPushUnmapped);
        return false;
    }
    c.r[kSP] = sp;
    WriteU16LE(p, v);
    NoteWrite(c, page, p, linear, 2);
    return true;
}

// Unmapped memory reads as zeros through a valid pointer, so the page number is checked too;
// otherwise the run would continue at a return address of 0. On failure neither *v nor SP changes.
bool PopReturn(Cpu& c, AvU16* v) {
    AvU16 page;
    const AvU8* p = MapFast(c, Linear(c.s[kSS], c.r[kSP]), kAccessRead, &page, c.stackCache);
    if (!p || page == kPageUnmapped) {
        EndOnFailedAccess(c, kExitReturnUnmapped);
        return false;
    }
    *v = ReadU16LE(p);
    c.r[kSP] = AvU16(c.r[kSP] + 2);
    return true;
}

// Unlike PopReturn, this accepts unmapped memory, giving 0, and moves SP even on failure.
// Translating for writing lets a stack page beyond the object be created instead of reading as
// unmapped.
AvU16 PopData(Cpu& c) {
    AvU16 page;
    const AvU8* p = MapFast(c, Linear(c.s[kSS], c.r[kSP]), kAccessWrite, &page, c.stackCache);
    c.r[kSP] = AvU16(c.r[kSP] + 2);
    if (!p) {
        EndOnFailedAccess(c, kExitNoReason);
        return 0;
    }
    return ReadU16LE(p);
}

}  // namespace av
