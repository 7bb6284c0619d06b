// Routines for Windows executables: the viruses that add a section to a
// portable executable (PE) or a segment to a new executable (NE). Every
// field read from the headers is checked against the file before it is
// used; a header that does not make sense fails the routine.
#include <cstring>

#include "bytes.h"
#include "port.h"
#include "routines_internal.h"

namespace av::rt {

namespace {

constexpr AvU32 kMzNewHeaderAt = 0x3C;
constexpr AvU32 kDefaultNewHeader = 60;
constexpr AvU32 kHeaderBytes = 200;

// ---- PE layout ---------------------------------------------------------------------
constexpr AvU32 kPeSectionCountAt = 6;
constexpr AvU32 kPeOptionalSizeAt = 20;
constexpr AvU32 kPeOptionalAt = 24;
// The optional header's magic: the routines know the 32-bit layout only (a
// PE32+ file keeps a 64-bit image base where PE32 keeps the base of data).
constexpr AvU16 kPe32Magic = 0x10B;
constexpr AvU32 kPeEntryAt = kPeOptionalAt + 16;
constexpr AvU32 kPeImageBaseAt = kPeOptionalAt + 28;
constexpr AvU32 kSectionHeader = 40;
constexpr AvU32 kSectionVirtualAddress = 12;
constexpr AvU32 kSectionRawSize = 16;
constexpr AvU32 kSectionRawStart = 20;
constexpr AvU32 kSectionFlags = 36;
constexpr AvU32 kMaxSections = 15;
constexpr AvU32 kMemExecute = 0x20000000;

// Slot 26: the virus body keeps the original entry (a virtual address) and
// its table of patched blocks: u16 count, then {u32 RVA, u16 length} each.
constexpr int64_t kPatchEntryAt = 8;
constexpr int64_t kPatchTableAt = 16;
constexpr AvU32 kPatchRecord = 6;
constexpr AvU32 kMaxPatchBytes = 1020;
// Slot 188: where the saved entry sits, by the byte at the hit.
constexpr int64_t kSavedEntryAt[3] = {-52, -84, -167};
constexpr AvU8 kSavedEntryKind[3] = {0, ' ', '+'};
// Slot 194.
constexpr AvU32 kKlunkyEntryAt = 516;
constexpr const char* kKlunkyDriver = "C:\\MrKlunky.vxd";

// ---- NE layout ---------------------------------------------------------------------
constexpr AvU32 kNeIpAt = 0x14;
constexpr AvU32 kNeCsAt = 0x16;
constexpr AvU32 kNeSegmentCountAt = 0x1C;
constexpr AvU32 kNeSegmentTableAt = 0x22;
constexpr AvU32 kNeAlignShiftAt = 0x32;
constexpr AvU32 kNeHeaderEnd = 0x40;
constexpr AvU32 kSegmentEntry = 8;
constexpr AvU16 kSegmentHasRelocations = 0x0100;
constexpr AvU32 kRelocationRecord = 8;
constexpr AvU8 kRelocationInternal = 0;  // flags & 3: an internal reference
constexpr AvU32 kMaxRelocations = 512;
constexpr AvU16 kMaxAlignShift = 15;

// The new header's offset and its first 200 bytes ("PE" or "NE" at the start).
bool ReadNewHeader(AvBuffer* ctx, const char* magic, AvU32* at, AvU8 (&h)[kHeaderBytes]) {
    if (!IsExeFile(ctx)) return false;
    AvU32 offset = ctx->obj.newHeaderOffset;
    if (offset == 0) {
        AvU8 raw[4];
        if (!ReadAt(ctx, raw, kMzNewHeaderAt, 4)) return false;
        offset = ReadU32LE(raw);
        if (offset == 0) offset = kDefaultNewHeader;
    }
    if (!ReadAt(ctx, h, offset, kHeaderBytes)) return false;
    if (h[0] != AvU8(magic[0]) || h[1] != AvU8(magic[1])) return false;
    *at = offset;
    return true;
}

struct PeImage {
    AvU32 at;                   // file offset of "PE"
    AvU8 header[kHeaderBytes];
    AvU32 sections;             // section headers read
    AvU32 tableAt;              // file offset of the section table
    AvU8 table[kMaxSections * kSectionHeader];
};

bool ReadPe(AvBuffer* ctx, PeImage& pe) {
    if (!ReadNewHeader(ctx, "PE", &pe.at, pe.header)) return false;
    if (pe.header[2] != 0 || pe.header[3] != 0) return false;
    if (ReadU16LE(pe.header + kPeOptionalAt) != kPe32Magic) return false;
    const AvU16 count = ReadU16LE(pe.header + kPeSectionCountAt);
    if (count == 0) return false;
    pe.sections = count < kMaxSections ? count : kMaxSections;
    pe.tableAt = pe.at + kPeOptionalAt + ReadU16LE(pe.header + kPeOptionalSizeAt);
    return ReadAt(ctx, pe.table, pe.tableAt, pe.sections * kSectionHeader);
}

const AvU8* Section(const PeImage& pe, AvU32 i) { return pe.table + i * kSectionHeader; }

// The last section's header (only when every section header was read).
const AvU8* LastSection(const PeImage& pe) {
    const AvU16 count = ReadU16LE(pe.header + kPeSectionCountAt);
    return count == pe.sections ? Section(pe, count - 1) : nullptr;
}

bool WritePeHeader(AvBuffer* ctx, const PeImage& pe) { return WriteAt(ctx, pe.header, pe.at, kHeaderBytes); }

// The file offset of n bytes at an RVA, when they lie in one section's raw data.
bool RvaToFile(const PeImage& pe, AvU32 rva, AvU32 n, int64_t* out) {
    for (AvU32 i = 0; i < pe.sections; ++i) {
        const AvU8* s = Section(pe, i);
        const AvU32 va = ReadU32LE(s + kSectionVirtualAddress), raw = ReadU32LE(s + kSectionRawSize);
        if (rva < va || uint64_t(rva) + n > uint64_t(va) + raw) continue;
        *out = int64_t(ReadU32LE(s + kSectionRawStart)) + (rva - va);
        return true;
    }
    return false;
}

// Removes the last section: the file ends where its raw data starts.
bool RemoveLastSection(AvBuffer* ctx, PeImage& pe) {
    const AvU8* last = LastSection(pe);
    const AvU16 count = ReadU16LE(pe.header + kPeSectionCountAt);
    if (!last || count < 2) return false;
    const AvU32 rawStart = ReadU32LE(last + kSectionRawStart);
    // The cut may not reach into the headers.
    if (rawStart < pe.tableAt + count * kSectionHeader || rawStart >= ctx->obj.objectSize) return false;
    WriteU16LE(pe.header + kPeSectionCountAt, AvU16(count - 1));
    if (!WritePeHeader(ctx, pe)) return false;
    return TruncateTo(ctx, rawStart);
}

// ---- NE ------------------------------------------------------------------------

struct NeLastSegment {
    AvU32 at;                  // file offset of "NE"
    AvU8 header[kHeaderBytes];
    AvU16 count;               // segments
    AvU32 start;               // file offset of the last segment
    AvU32 relocationsAt;       // its relocation records (after the u16 count)
    AvU16 relocations;
};

bool ReadNe(AvBuffer* ctx, NeLastSegment& ne) {
    if (!ReadNewHeader(ctx, "NE", &ne.at, ne.header)) return false;
    ne.count = ReadU16LE(ne.header + kNeSegmentCountAt);
    const AvU16 shift = ReadU16LE(ne.header + kNeAlignShiftAt);
    if (ne.count < 2 || shift > kMaxAlignShift) return false;
    AvU8 entry[kSegmentEntry];
    const int64_t entryAt = int64_t(ne.at) + ReadU16LE(ne.header + kNeSegmentTableAt) + (ne.count - 1) * kSegmentEntry;
    if (!ReadAt(ctx, entry, entryAt, kSegmentEntry)) return false;
    const uint64_t start = uint64_t(ReadU16LE(entry)) << shift;
    const AvU32 length = ReadU16LE(entry + 2) ? ReadU16LE(entry + 2) : 0x10000;
    if ((ReadU16LE(entry + 4) & kSegmentHasRelocations) == 0) return false;
    if (start < ne.at + kNeHeaderEnd || start + length + 2 > ctx->obj.objectSize) return false;
    ne.start = AvU32(start);
    AvU8 count[2];
    if (!ReadAt(ctx, count, int64_t(start) + length, 2)) return false;
    ne.relocations = ReadU16LE(count);
    ne.relocationsAt = AvU32(start + length + 2);
    return ne.relocations > 0 && ne.relocations <= kMaxRelocations;
}

// Restores CS:IP from relocation record `index`, drops the last segment and
// cuts the file there.
bool RestoreNe(AvBuffer* ctx, NeLastSegment& ne, const AvU8* record) {
    const AvU16 segment = ReadU16LE(record + 4), offset = ReadU16LE(record + 6);
    if (segment == 0 || segment >= ne.count) return false;
    WriteU16LE(ne.header + kNeIpAt, offset);
    WriteU16LE(ne.header + kNeCsAt, segment);
    WriteU16LE(ne.header + kNeSegmentCountAt, AvU16(ne.count - 1));
    if (!WriteAt(ctx, ne.header, ne.at, kHeaderBytes)) return false;
    return TruncateTo(ctx, ne.start);
}

}  // namespace

AvU16 RemoveNeSegment(AvBuffer* ctx) {
    NeLastSegment ne;
    if (!ReadNe(ctx, ne)) return kReject;
    // The record that saves the entry: the first internal reference into
    // one of the program's own segments.
    for (AvU16 i = 0; i < ne.relocations; ++i) {
        AvU8 r[kRelocationRecord];
        if (!ReadAt(ctx, r, int64_t(ne.relocationsAt) + i * kRelocationRecord, kRelocationRecord)) return kReject;
        if ((r[1] & 3) != kRelocationInternal) continue;
        const AvU16 segment = ReadU16LE(r + 4);
        if (segment == 0 || segment >= ne.count) continue;
        return RestoreNe(ctx, ne, r) ? kAccept : kReject;
    }
    return kReject;
}

AvU16 RemoveNeSegmentFirst(AvBuffer* ctx) {
    AvU32 at = 0;
    AvU8 h[kHeaderBytes];
    if (!IsExeFile(ctx)) return kReject;
    if (!ReadNewHeader(ctx, "NE", &at, h)) return kAccept;  // not a new executable: the commands handle it
    NeLastSegment ne;
    AvU8 r[kRelocationRecord];
    if (!ReadNe(ctx, ne) || !ReadAt(ctx, r, ne.relocationsAt, kRelocationRecord)) return kReject;
    if (RestoreNe(ctx, ne, r)) ctx->obj.routineFlags |= kRoutineDisposed;
    return kReject;
}

AvU16 ZeroPeBlocks(AvBuffer* ctx) {
    PeImage pe;
    if (!ReadPe(ctx, pe)) return kReject;
    const int64_t vs = ctx->obj.virusStart;
    AvU8 raw[4];
    if (!ReadAt(ctx, raw, vs + kPatchEntryAt, 4)) return kReject;
    const AvU32 entry = ReadU32LE(raw) - ReadU32LE(pe.header + kPeImageBaseAt);
    if (!ReadAt(ctx, raw, vs + kPatchTableAt, 2)) return kReject;
    const AvU16 blocks = ReadU16LE(raw);
    if (blocks > kMaxSections) return kReject;
    static const AvU8 kZeros[kMaxPatchBytes] = {};
    for (AvU16 b = 0; b < blocks; ++b) {
        AvU8 r[kPatchRecord];
        if (!ReadAt(ctx, r, vs + kPatchTableAt + 2 + b * kPatchRecord, kPatchRecord)) return kReject;
        const AvU16 length = ReadU16LE(r + 4);
        int64_t at = 0;
        if (length > kMaxPatchBytes || !RvaToFile(pe, ReadU32LE(r), length, &at)) return kReject;
        if (!WriteAt(ctx, kZeros, at, length)) return kReject;
    }
    WriteU32LE(pe.header + kPeEntryAt, entry);
    return WritePeHeader(ctx, pe) ? kAccept : kReject;
}

AvU16 RemovePeSection(AvBuffer* ctx) {
    PeImage pe;
    if (!ReadPe(ctx, pe)) return kReject;
    return RemoveLastSection(ctx, pe) ? kAccept : kReject;
}

AvU16 RestorePeEntryByHit(AvBuffer* ctx) {
    PeImage pe;
    AvU8 kind = 0;
    if (!HitByte(ctx, 0, &kind) || !ReadPe(ctx, pe)) return kReject;
    int which = -1;
    for (int i = 0; i < 3; ++i)
        if (kind == kSavedEntryKind[i]) which = i;
    AvU8 raw[4];
    AvU8* last = const_cast<AvU8*>(LastSection(pe));
    if (which < 0 || !last || !ReadAt(ctx, raw, int64_t(ctx->obj.virusStart) + kSavedEntryAt[which], 4))
        return kReject;
    WriteU32LE(pe.header + kPeEntryAt, ReadU32LE(raw));
    if (!WritePeHeader(ctx, pe)) return kReject;
    WriteU32LE(last + kSectionFlags, ReadU32LE(last + kSectionFlags) & ~kMemExecute);
    const AvU32 index = ReadU16LE(pe.header + kPeSectionCountAt) - 1;
    if (!WriteAt(ctx, last, int64_t(pe.tableAt) + index * kSectionHeader, kSectionHeader)) return kReject;
    std::memset(ctx->repairScratch, 0, sizeof ctx->repairScratch);
    return kAccept;
}

AvU16 RestorePeEntryAndRemove(AvBuffer* ctx) {
    PeImage pe;
    if (!ReadPe(ctx, pe)) return kReject;
    const AvU8* last = LastSection(pe);
    AvU8 raw[4];
    if (!last || !ReadAt(ctx, raw, int64_t(ReadU32LE(last + kSectionRawStart)) + kKlunkyEntryAt, 4)) return kReject;
    WriteU32LE(pe.header + kPeEntryAt, ReadU32LE(raw));
    PortDeleteFile(kKlunkyDriver);
    return RemoveLastSection(ctx, pe) ? kAccept : kReject;
}

}  // namespace av::rt
