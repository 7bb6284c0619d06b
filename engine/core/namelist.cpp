// The virus-name list: loading entries, the search, the steps and the
// summary of the record the list stands on.
#include "namelist.h"

#include <cstring>

#include "bytes.h"
#include "port.h"
#include "records.h"
#include "sigformat.h"

namespace av {

namespace {

using namespace sigfmt;

constexpr AvU16 kEveryKind = 0xFFFF;
// The kind masks that report the load's counters, in counter order.
constexpr AvU16 kCountedMasks[4] = {1, 2, 4, 8};
constexpr AvU32 kIndexChunk = 256;  // record-index entries read at a time

// Copies `length` bytes at `offset` of a block; false unless all lie inside.
bool ReadBlock(const AvBuffer* ctx, const MemoryBlock& block, void* out, AvU32 offset, AvU32 length) {
    if (offset > block.size || length > block.size - offset) return false;
    if (length == 0) return true;
    return ReadMemoryBlock(const_cast<AvBuffer*>(ctx), &block, out, offset, length) == 1;
}

bool UsesNameList(const AvBuffer* ctx) { return ctx->sig.nameList.size >= 4; }

AvU16 EffectiveMask(const NameListState& l) { return l.kindMaskSet ? l.kindMask : kEveryKind; }

// The offset of entry n when the list runs over every record: the records
// are walked by their length words, from the entry loaded last when n is not
// below it, else from the first record.
bool WalkToRecord(const AvBuffer* ctx, AvU32 n, AvU32* offset) {
    const MemoryBlock& records = ctx->sig.records;
    const NameListState& l = ctx->nameListState;
    AvU32 p = 0, off = 0;
    if (l.offsetFromWalk && n >= l.position && l.recordOffset < records.size) {
        p = l.position;
        off = l.recordOffset;
    }
    while (p < n) {
        AvU8 lw[2];
        if (!ReadBlock(ctx, records, lw, off, 2)) return false;
        const AvU32 next = off + 2u + ReadU16LE(lw);
        if (next >= records.size) return false;
        off = next;
        ++p;
    }
    *offset = off;
    return true;
}

// The size of the field that starts with the bytes f (avail of them, at
// most 4), or 0 when it cannot be stepped over.
AvU32 FieldSize(const AvU8* f, AvU32 avail) {
    switch (f[0]) {
    case kTagChecks: return avail >= 2 ? 2u + f[1] : 0;
    case kTagRoutine: return 3;
    case kTagRepair:
    case kTagData: return avail >= 3 ? 3u + ReadU16LE(f + 1) : 0;
    case kTagVariants: return avail >= 2 ? 2u + 4u * f[1] : 0;
    default: return 0;
    }
}

// Reads the name of the record at `off` (tags from `pos` to `end`) into the
// list's name buffer; its length with the NUL, or 0.
int ReadListName(AvBuffer* ctx, const AvU8* header, AvU32 pos, AvU32 end) {
    const MemoryBlock& records = ctx->sig.records;
    char* name = ctx->nameListState.name;
    while (pos < end) {
        AvU8 f[4];
        const AvU32 avail = end - pos < 4 ? end - pos : 4;
        if (!ReadBlock(ctx, records, f, pos, avail)) return 0;
        if (f[0] == kTagEnd) return 0;
        if (f[0] == kTagName) {
            if (avail < 2) return 0;
            if ((header[kHdrFlags] & kRecNameByRef) == kRecNameByRef) {
                AvU8 ref[4];
                if (end - pos < 6 || !ReadBlock(ctx, records, ref, pos + 2, 4)) return 0;
                return ReadRecordName(ctx, ReadU32LE(ref), name);
            }
            const AvU32 length = f[1];
            if (length == 0 || length > end - pos - 2) return 0;
            AvU8 raw[kListNameSize];
            if (!ReadBlock(ctx, records, raw, pos + 2, length)) return 0;
            for (AvU32 i = 0; i < length; ++i) {
                name[i] = char(raw[i] ^ kNameMask);
                if (name[i] == 0) return int(i) + 1;
            }
            return 0;  // no terminating NUL inside the field
        }
        const AvU32 size = FieldSize(f, avail);
        if (size == 0 || size > end - pos) return 0;
        pos += size;
    }
    return 0;
}

bool PassesKindMask(const AvU8* header, AvU16 mask) {
    if (header[kHdrFlags] & kRecHidden) return false;
    return mask == kEveryKind || (header[kHdrCategories] & mask) != 0;
}

}  // namespace

AvU32 ListEntryCount(const AvBuffer* ctx) {
    const SignatureState& s = ctx->sig;
    if (!s.t.loaded) return 0;
    return UsesNameList(ctx) ? s.nameList.size / 4 : s.t.indexEntries;
}

const char* LoadListRecord(AvBuffer* ctx, AvU32 n, AvU32* offsetOut) {
    SignatureState& s = ctx->sig;
    NameListState& l = ctx->nameListState;
    if (!s.t.loaded) return nullptr;
    AvU32 off;
    const bool walk = !UsesNameList(ctx);
    if (walk) {
        if (n >= s.t.indexEntries || !WalkToRecord(ctx, n, &off)) return nullptr;
    } else {
        AvU8 e[4];
        if (n >= s.nameList.size / 4 || !ReadBlock(ctx, s.nameList, e, n * 4, 4)) return nullptr;
        off = ReadU32LE(e);
    }
    l.position = n;
    l.recordOffset = off;
    l.offsetFromWalk = walk;
    l.holdsMain = true;
    if (offsetOut) *offsetOut = off;

    VirusRecordSlot& m = s.main;
    ClearSlot(&m);
    AvU8 head[2 + kRecordHeaderSize];
    if (!ReadBlock(ctx, s.records, head, off, sizeof head)) return nullptr;
    const AvU16 length = ReadU16LE(head);
    if (length < kRecordHeaderSize + 1 || length > kMaxRecordLength) return nullptr;
    const AvU32 end = off + 2u + length;
    if (end > s.records.size) return nullptr;
    const int got = ReadListName(ctx, head + 2, off + sizeof head, end);
    if (got == 0) return nullptr;
    std::memcpy(m.header, head + 2, kRecordHeaderSize);
    m.name = l.name;
    m.nameLength = AvU8(got);
    s.current = &m;
    return l.name;
}

AvU32 FindRecordNumber(const AvBuffer* ctx, AvU32 offset) {
    const SignatureState& s = ctx->sig;
    if (!s.t.loaded) return kNoRecord;
    AvU8 chunk[kIndexChunk * 4];
    for (AvU32 e = 0; e < s.t.indexEntries; e += kIndexChunk) {
        const AvU32 take = s.t.indexEntries - e < kIndexChunk ? s.t.indexEntries - e : kIndexChunk;
        if (!ReadBlock(ctx, s.index, chunk, e * 4, take * 4)) return kNoRecord;
        for (AvU32 i = 0; i < take; ++i)
            if (ReadU32LE(chunk + 4 * i) == offset) return e + i + 1;
    }
    return kNoRecord;
}

const char* FindNextVirusName(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    const NameListState& l = ctx->nameListState;
    ClearSlot(&s.main);
    const AvU32 entries = ListEntryCount(ctx);
    const AvU16 mask = EffectiveMask(l);
    for (AvU32 p = l.position + 1; p < entries && p != 0; ++p) {
        const char* name = LoadListRecord(ctx, p, nullptr);
        if (name && PassesKindMask(s.main.header, mask)) return name;
    }
    ClearSlot(&s.main);
    return nullptr;
}

const char* FindPrevVirusName(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    const NameListState& l = ctx->nameListState;
    ClearSlot(&s.main);
    if (l.position == 0) return nullptr;
    const AvU16 mask = EffectiveMask(l);
    for (AvU32 p = l.position - 1;; --p) {
        const char* name = LoadListRecord(ctx, p, nullptr);
        if (p == 0) return name;  // the first entry is taken without testing it
        if (name && PassesKindMask(s.main.header, mask)) return name;
    }
}

const char* FindFirstVirusName(AvBuffer* ctx, const char* name, AvU16* exact, AvU16* index, AvU16* count,
                               AvU16 kindMask) {
    if (!ctx || !name || !exact || !index || !count) return nullptr;
    SignatureState& s = ctx->sig;
    NameListState& l = ctx->nameListState;
    ClearSlot(&s.main);
    l.recordOffset = 0;
    l.offsetFromWalk = false;  // a walk starts again from the first record
    l.kindMask = kindMask;
    l.kindMaskSet = true;
    const AvU32 entries = ListEntryCount(ctx);
    *count = entries > 0xFFFF ? AvU16(0xFFFF) : AvU16(entries);
    for (int k = 0; k < 4; ++k)
        if (kindMask == kCountedMasks[k]) *count = s.t.loaded ? s.t.kindCounts[k] : 0;
    *exact = 0;
    if (entries == 0) return nullptr;

    const char* result = nullptr;
    if (entries == 1) {
        // A list of one name still shows it (the search below needs two).
        result = LoadListRecord(ctx, 0, nullptr);
    } else {
        // Bisection over entries 0 .. entries-1; the last entry is never
        // compared, so a name at or beyond it ends on the one before.
        AvU32 lo = 0, hi = entries - 1, mid = 0;
        bool found = false, stoppedBelow = false;
        while (lo < hi) {
            mid = (lo + hi) / 2;
            const char* entry = LoadListRecord(ctx, mid, nullptr);
            if (!entry) return nullptr;
            const int c = CompareNames(entry, name);
            if (c < 0) {
                if (mid == lo) {
                    stoppedBelow = true;
                    break;
                }
                lo = mid;
            } else if (c > 0) {
                hi = mid;
            } else {
                lo = hi = mid;
                found = true;
            }
        }
        if (found && !(s.main.header[kHdrFlags] & kRecHidden)) {
            *exact = 1;
            result = l.name;
        } else {
            result = FindNextVirusName(ctx);
            // Every entry compared lay above the name: the first entry is
            // the answer, whatever the kind mask says.
            if (!found && !stoppedBelow && lo == 0) result = FindPrevVirusName(ctx);
            if (!result) result = LoadListRecord(ctx, mid, nullptr);
        }
    }
    if (!result) return nullptr;
    *index = l.position > 0xFFFF ? AvU16(0xFFFF) : AvU16(l.position);
    return result;
}

const char* GetLocVirusName(AvBuffer* ctx, AvU16 position) {
    const AvU32 entries = ListEntryCount(ctx);
    if (entries == 0) return nullptr;
    const AvU32 p = position < entries ? position : entries - 1;
    ClearSlot(&ctx->sig.main);
    return LoadListRecord(ctx, p, nullptr);
}

VirusRecordSlot* DecodeRecordForInfo(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    const NameListState& l = ctx->nameListState;
    if (!s.t.loaded) return nullptr;
    if (s.current != &s.main && s.current != &s.variant) {
        AvU16 exact, index, count;
        if (!FindFirstVirusName(ctx, "", &exact, &index, &count, kEveryKind)) return nullptr;
    }
    VirusRecordSlot* slot = s.current;
    AvU32 n;
    if (slot->recordNumber != 0) {
        n = slot->recordNumber;  // decoded by a scan or an earlier information call
    } else if (slot == &s.main && l.holdsMain && (!slot->name || slot->name == l.name)) {
        n = FindRecordNumber(ctx, l.recordOffset);
    } else {
        return nullptr;  // a generic detection without a record
    }
    if (n == kNoRecord) return nullptr;
    s.currentRecord = n;
    if (!DecodeVirusRecord(ctx, n, slot)) return nullptr;
    return slot;
}

AvU16 SummaryBits(const AvU8* header) {
    const AvU16 infects = ReadU16LE(header + kHdrInfection);
    const AvU8 info = header[kHdrInfo];
    AvU16 bits = 0;
    if (infects & 0x000F) bits |= 0x0001;  // files of any kind
    if (infects & 0x0008) bits |= 0x0008;
    if (infects & 0x0070) bits |= 0x0010;  // boot sectors of any kind
    if ((infects & 0x1C00) == 0x0800) bits |= 0x0800;
    if ((infects & 0x1C00) == 0x1000) bits |= 0x1000;
    if (info & 0x20) bits |= 0x0020 | 0x0080;  // known in the wild
    return bits;
}

const char* GetSomeVirusNameInfo(AvBuffer* ctx, AvU16* size, AvU16* summaryBits) {
    if (!ctx || !size || !summaryBits) return nullptr;
    VirusRecordSlot* slot = DecodeRecordForInfo(ctx);
    if (!slot) return nullptr;
    *size = slot->virusSize;
    *summaryBits |= SummaryBits(slot->header);
    return slot->name;
}

}  // namespace av
