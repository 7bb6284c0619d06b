// Virus records: decoding, readers, the pending detection.
#include "records.h"

#include <cstring>

#include "bytes.h"
#include "port.h"
#include "sigformat.h"

namespace av {

namespace {

using namespace sigfmt;

// How many references a name or repair data may go through before the
// chain counts as a loop.
constexpr int kMaxReferenceDepth = 8;

// Copies `length` bytes at `offset` of a block; false unless all lie inside.
bool ReadExact(const AvBuffer* ctx, const MemoryBlock& block, void* out, AvU32 offset, AvU32 length) {
    // Comparing length with what is left after offset avoids adding the two in 32 bits: for size
    // 100, offset 0xFFFFFFF0 and length 32, the sum would wrap to 16 and pass.
    if (offset > block.size || length > block.size - offset) return false;
    if (length == 0) return true;
    return ReadMemoryBlock(const_cast<AvBuffer*>(ctx), &block, out, offset, length) == 1;
}

// Reads record n (its length word and body) into buf (kRecordBufferSize
// bytes); the body length, or 0 when it cannot be read.
AvU16 LoadRecord(const AvBuffer* ctx, AvU32 n, AvU8* buf) {
    AvU32 off;
    if (!RecordOffset(ctx, n, &off)) return 0;
    AvU8 lw[2];
    if (!ReadExact(ctx, ctx->sig.records, lw, off, 2)) return 0;
    const AvU16 len = ReadU16LE(lw);
    // A body needs its header and at least one tag byte, if only the end tag. The upper limit is
    // tested before the second read, because that read's size comes from the record itself.
    if (len < kRecordHeaderSize + 1 || len > kMaxRecordLength) return 0;
    // The length word is read again with the body, so offsets in buf count from it: the header
    // starts at 2 and the first field at 2 + kRecordHeaderSize.
    if (!ReadExact(ctx, ctx->sig.records, buf, off, AvU32(len) + 2)) return 0;
    return len;
}

// One tagged field of a record body.
struct Field {
    AvU8 tag;
    size_t at;      // offset of the tag byte in the record buffer
    size_t value;   // offset of the field's contents (after its length)
    size_t length;  // bytes of contents
};

// Walks the fields of a record held in buf (end = 2 + body length). Calls
// visit(field) for each until tag 117; false for an unknown tag, a field
// running past the record, a missing end tag, or when visit returns false.
template <typename Visit>
bool WalkFields(const AvU8* buf, size_t end, Visit visit) {
    size_t pos = 2 + kRecordHeaderSize;
    while (pos < end) {
        Field f{buf[pos], pos, 0, 0};
        switch (f.tag) {
        case kTagEnd: return true;
        case kTagChecks:
        case kTagName:
            // The length byte must itself lie inside the record before it is read; the cases below
            // do the same for their own length bytes.
            if (pos + 2 > end) return false;
            f.value = pos + 2;
            f.length = buf[pos + 1];
            break;
        case kTagRoutine:
            // This field stores no length: two bytes of contents follow the tag directly.
            f.value = pos + 1;
            f.length = 2;
            break;
        case kTagRepair:
        case kTagData:
            if (pos + 3 > end) return false;
            f.value = pos + 3;
            f.length = ReadU16LE(buf + pos + 1);
            break;
        case kTagVariants:
            if (pos + 2 > end) return false;
            f.value = pos + 2;
            // The stored byte counts four-byte entries, so a 3 here means 12 bytes of contents.
            f.length = size_t(buf[pos + 1]) * 4;
            break;
        default: return false;
        }
        // Tested before visit runs, so a visitor may use f.length bytes at f.value without
        // checking the record's end again.
        if (f.value + f.length > end) return false;
        if (!visit(f)) return false;
        pos = f.value + f.length;
    }
    return false;
}

// Finds the name field of record n. A masked name is copied to out; a reference makes the function
// call itself with the next record number, and out is first written by the record that holds the
// name itself. Each level keeps its own record buffer on the stack, so the depth limit bounds
// stack use as well as loops: depths 0 to 8 can load a record.
int ReadNameAt(const AvBuffer* ctx, AvU32 n, char* out, int depth) {
    if (depth > kMaxReferenceDepth) return 0;
    AvU8 buf[kRecordBufferSize];
    const AvU16 len = LoadRecord(ctx, n, buf);
    if (!len) return 0;
    const bool byRef = (buf[2 + kHdrFlags] & kRecNameByRef) == kRecNameByRef;
    int result = 0;
    bool seen = false;
    bool ok = WalkFields(buf, size_t(len) + 2, [&](const Field& f) {
        // Only the first name counts, but the walk still runs to the end tag, so a record that is
        // malformed after its name yields no name.
        if (f.tag != kTagName || seen) return true;
        seen = true;
        if (byRef) {
            if (f.length < 4) return false;
            result = ReadNameAt(ctx, ReadU32LE(buf + f.value), out, depth + 1);
            return result != 0;
        }
        if (f.length == 0 || f.length > size_t(kMaxNameLength)) return false;
        for (size_t i = 0; i < f.length; ++i) {
            out[i] = char(buf[f.value + i] ^ kNameMask);
            if (out[i] == 0) {
                // The NUL is counted, so "Abc" gives 4; field bytes after the NUL are ignored.
                result = int(i) + 1;
                return true;
            }
        }
        // out may already hold unmasked bytes at this point, so callers must go by the return
        // value.
        return false;  // no terminating NUL
    });
    return ok ? result : 0;
}

// Follows references as ReadNameAt does, but a well-formed record without a repair field is a
// success with length 0, while 0 is returned just for a failure.
int ReadRepairAt(const AvBuffer* ctx, AvU32 n, AvU8* out, AvU16* length, int depth) {
    if (depth > kMaxReferenceDepth) return 0;
    AvU8 buf[kRecordBufferSize];
    const AvU16 len = LoadRecord(ctx, n, buf);
    if (!len) return 0;
    const bool byRef = (buf[2 + kHdrFlags] & kRecRepairByRef) != 0;
    *length = 0;
    bool seen = false;
    return WalkFields(buf, size_t(len) + 2, [&](const Field& f) {
               if (f.tag != kTagRepair || seen) return true;
               seen = true;
               if (byRef) {
                   if (f.length < 4) return false;
                   return ReadRepairAt(ctx, ReadU32LE(buf + f.value), out, length, depth + 1) == 1;
               }
               if (f.length > size_t(kMaxRepairLength)) return false;
               std::memcpy(out, buf + f.value, f.length);
               *length = AvU16(f.length);
               return true;
           })
               ? 1
               : 0;
}

}  // namespace

// The index holds one four-byte offset per record and numbers start at 1, so record 5 is found at
// bytes 16 to 19.
bool RecordOffset(const AvBuffer* ctx, AvU32 n, AvU32* offset) {
    const SignatureState& s = ctx->sig;
    if (!s.t.loaded || n == 0 || n == kNoRecord || n > s.t.indexEntries) return false;
    AvU8 e[4];
    if (!ReadExact(ctx, s.index, e, (n - 1) * 4, 4)) return false;
    const AvU32 off = ReadU32LE(e);
    if (off == kNoRecord) return false;
    *offset = off;
    return true;
}

// The slot's buffer, refName and refRepair keep their old bytes; with the pointers null and the
// lengths 0, nothing leads to them any more.
void ClearSlot(VirusRecordSlot* slot) {
    slot->header[0] = slot->header[1] = slot->header[2] = 0;
    slot->header[3] = slot->header[4] = slot->header[5] = 0;
    slot->checkCount = 0;
    slot->checks = nullptr;
    slot->nameLength = 0;
    slot->name = nullptr;
    slot->routine = 0;
    slot->hasRoutine = false;
    slot->repairRoutine = 0;
    slot->repairLength = 0;
    slot->repair = nullptr;
    slot->fittingSections = 0;
    slot->dataLength = 0;
    slot->data = nullptr;
    slot->variantCount = 0;
    slot->variants = nullptr;
    slot->virusSize = 0;
    slot->recordNumber = 0;
}

// Decodes by pointing, not by copying: checks, data, variants and an inline name or repair field
// point into slot->buffer. They hold until the next decode into the same slot, and a plain copy of
// the slot would still point into the original.
int DecodeVirusRecord(AvBuffer* ctx, AvU32 n, VirusRecordSlot* slot) {
    ClearSlot(slot);
    const AvU16 len = LoadRecord(ctx, n, slot->buffer);
    if (!len) return 0;
    AvU8* buf = slot->buffer;
    std::memcpy(slot->header, buf + 2, kRecordHeaderSize);
    const AvU8 flags = slot->header[kHdrFlags];
    bool ok = WalkFields(buf, size_t(len) + 2, [&](const Field& f) {
        AvU8* v = buf + f.value;
        switch (f.tag) {
        case kTagChecks:
            slot->checkCount = AvU8(f.length);
            slot->checks = v;
            return true;
        case kTagRoutine:
            slot->routine = ReadU16LE(v);
            slot->hasRoutine = true;
            return true;
        case kTagName: {
            if ((flags & kRecNameByRef) == kRecNameByRef) {
                if (f.length < 4) return false;
                // The depth starts at 1 because this record has already used up the first
                // reference of the chain.
                const int got = ReadNameAt(ctx, ReadU32LE(v), slot->refName, 1);
                if (!got) return false;
                slot->name = slot->refName;
                slot->nameLength = AvU8(got);
                return true;
            }
            // The whole field is unmasked, including bytes behind the NUL, and this changes the
            // record held in the slot.
            for (size_t i = 0; i < f.length; ++i) v[i] ^= kNameMask;
            const void* nul = std::memchr(v, 0, f.length);
            if (!nul) return false;
            slot->name = reinterpret_cast<const char*>(v);
            slot->nameLength = AvU8(static_cast<const AvU8*>(nul) - v + 1);
            return true;
        }
        case kTagRepair:
            if (flags & kRecRepairByRef) {
                if (f.length < 4) return false;
                AvU16 got = 0;
                if (!ReadRepairAt(ctx, ReadU32LE(v), slot->refRepair, &got, 1)) return false;
                slot->repairLength = got;
                slot->repair = got ? slot->refRepair : nullptr;
                return true;
            }
            slot->repairLength = AvU16(f.length);
            slot->repair = v;
            return true;
        case kTagData:
            slot->dataLength = AvU16(f.length);
            slot->data = v;
            // The size is the second 16-bit word of the data field; with fewer than four bytes
            // there, virusSize stays 0.
            if (f.length >= 4) slot->virusSize = ReadU16LE(v + 2);
            return true;
        case kTagVariants:
            slot->variantCount = AvU8(f.length / 4);
            slot->variants = v;
            return true;
        }
        return false;
    });
    if (!ok) {
        ClearSlot(slot);
        return 0;
    }
    slot->recordNumber = n;
    // The slot becomes current only after every field has decoded, so when two slots are decoded
    // in turn the later one is current.
    ctx->sig.current = slot;
    ctx->sig.currentRecord = n;
    return 1;
}

int ReadRecordName(const AvBuffer* ctx, AvU32 n, char* out) { return ReadNameAt(ctx, n, out, 0); }

int ReadRecordRepair(const AvBuffer* ctx, AvU32 n, AvU8* out, AvU16* length) {
    AvU16 got = 0;
    const int r = ReadRepairAt(ctx, n, out, &got, 0);
    if (length) *length = r ? got : 0;
    return r;
}

int ReadFurtherBytes(const AvBuffer* ctx, AvU32 n, AvU8* out) {
    // Zeroed first, so every early return leaves a count of 0.
    out[0] = out[1] = 0;
    AvU32 off;
    if (!RecordOffset(ctx, n, &off)) return 0;
    // Length word, header, tag, count and at most kMaxFurtherBytes bytes.
    constexpr AvU32 kPrefix = 2 + kRecordHeaderSize + 2;
    AvU8 buf[kPrefix + kMaxFurtherBytes];
    AvU8 lw[2];
    if (!ReadExact(ctx, ctx->sig.records, lw, off, 2)) return 0;
    const AvU16 len = ReadU16LE(lw);
    if (len < kRecordHeaderSize + 1 || len > kMaxRecordLength) return 0;
    const AvU32 end = AvU32(len) + 2;
    // Reads no more than the buffer holds and no more than the record has, so a short record near
    // the end of the area does not fail for bytes it lacks.
    const AvU32 want = end < sizeof buf ? end : AvU32(sizeof buf);
    if (!ReadExact(ctx, ctx->sig.records, buf, off, want)) return 0;
    out[0] = buf[2 + kHdrFlags];
    // A record too short for a first field, or one that starts with another tag, still succeeds:
    // out[0] is set and the count stays 0.
    if (want < kPrefix || buf[kPrefix - 2] != kTagChecks) return 1;
    const AvU8 count = buf[kPrefix - 1];
    if (count > kMaxFurtherBytes || kPrefix + count > end) return 1;
    out[1] = count;
    std::memcpy(out + 2, buf + kPrefix, count);
    return 1;
}

// Saves record numbers rather than slot pointers, since both slots are reused by later decodes;
// ResolvePendingDetection decodes the records again.
void RememberPendingDetection(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    PendingDetection& p = s.pending;
    p.present = true;
    p.record = s.currentRecord;
    // A base record other than 0 also serves as the sign that the detection was a variant, and
    // decides which slots are filled on resolving.
    p.baseRecord = s.current == &s.variant ? s.baseRecord : 0;
    p.bufferOffset = s.object.bufferOffset;
    p.hitOffset = s.object.hitOffset;
    p.positionPointer = s.positionPointer;
    p.scanPointer = s.object.scanPointer;
    p.virusFlags = ctx->virusFlags;
}

void ClearPendingDetection(AvBuffer* ctx) { ctx->sig.pending = PendingDetection(); }

const char* ResolvePendingDetection(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    // The pending entry is left in place, so it can be resolved again until it is cleared or
    // replaced.
    const PendingDetection p = s.pending;
    if (!p.present) return nullptr;
    if (p.baseRecord) {
        // The base goes first, because the variant decoded after it must end up as the current
        // record.
        if (!DecodeVirusRecord(ctx, p.baseRecord, &s.main)) return nullptr;
        if (!DecodeVirusRecord(ctx, p.record, &s.variant)) return nullptr;
        // A variant without repair data borrows the pointer of its base, so the main slot must not
        // be decoded anew while the variant is in use. An inline repair field of length 0 gives a
        // non-null pointer and is therefore not replaced.
        if (!s.variant.repair && s.variant.repairLength == 0) {
            s.variant.repair = s.main.repair;
            s.variant.repairLength = s.main.repairLength;
        }
        s.baseRecord = p.baseRecord;
    } else if (!DecodeVirusRecord(ctx, p.record, &s.main)) {
        return nullptr;
    }
    // The saved positions are put back only once decoding has succeeded; a failure leaves the
    // present ones alone.
    s.positionPointer = p.positionPointer;
    s.object.bufferOffset = p.bufferOffset;
    s.object.hitOffset = p.hitOffset;
    s.object.scanPointer = p.scanPointer;
    ctx->virusFlags = p.virusFlags;
    return s.current->name;
}

const char* CurrentVirusName(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    if (!s.current || !s.current->name) {
        // This has a side effect: the handled record is decoded into the main slot and becomes the
        // current one. A handledRecord of 0 fails in RecordOffset and gives null.
        if (!DecodeVirusRecord(ctx, s.handledRecord, &s.main)) return nullptr;
    }
    const char* name = s.current ? s.current->name : nullptr;
    return name && name[0] ? name : nullptr;
}

void ResetRecordState(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    ClearSlot(&s.main);
    ClearSlot(&s.variant);
    s.current = nullptr;
    s.currentRecord = s.baseRecord = s.handledRecord = 0;
    s.positionPointer = nullptr;
    s.unmatched = 0;
    s.further[0] = s.further[1] = 0;
    s.pending = PendingDetection();
}

}  // namespace av
