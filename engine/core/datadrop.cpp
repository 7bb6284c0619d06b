// The filtered load: dropping the signatures that the keep and drop masks
// exclude, rebuilding the arrays and renumbering record references.
#include <cstring>
#include <initializer_list>

#include "bytes.h"
#include "datafile_internal.h"
#include "port.h"
#include "sigformat.h"

namespace av {

namespace {

using namespace sigfmt;

// Shrinks freshly read signature tables to the signatures whose flags pass the keep and drop
// masks. Excluded signatures are first marked in place; the survivors are then copied bucket by
// bucket into new arrays while a map from old to new index is filled, and at the end the
// references inside the records are rewritten through that map. The tables must have been checked
// before, and the chains must still hold links. A failure can leave the tables half changed, so
// the caller has to discard them.
bool AllocBlock(AvBuffer* ctx, MemoryBlock& b, AvU32 size, int flags) {
    b = MemoryBlock();
    b.size = size;
    if (size == 0) return true;
    if (AllocMemoryBlock(ctx, &b, flags)) return true;
    b.size = 0;
    return false;
}

// Goes through the block layer because the index may sit on the global heap and have no pointer.
// An unreadable entry counts as kNoRecord and is passed over like that of a dropped signature.
AvU32 ReadEntry(AvBuffer* ctx, const MemoryBlock& b, AvU32 i) {
    AvU8 e[4];
    if (!ReadMemoryBlock(ctx, &b, e, i * 4, 4)) return kNoRecord;
    return ReadU32LE(e);
}

void WriteEntry(AvBuffer* ctx, MemoryBlock& b, AvU32 i, AvU32 v) {
    AvU8 e[4];
    WriteU32LE(e, v);
    WriteMemoryBlock(ctx, &b, i * 4, e, 4);
}

// The new number of an old reference: 0 fails the load, -1 stays, a
// reference outside the old index or to a dropped signature becomes -1.
bool Renumber(AvU32* ref, const AvU32* map, AvU32 oldEntries) {
    const AvU32 v = *ref;
    if (v == 0) return false;
    if (v == kNoRecord) return true;
    // The bound is tested first, so the map is not read past its end. References are one-based and
    // the map is zero-based, hence the - 1 and + 1: with map[12] = 5, reference 13 becomes 6.
    if (v > oldEntries || map[v - 1] == kNoRecord) {
        *ref = kNoRecord;
        return true;
    }
    *ref = map[v - 1] + 1;
    return true;
}

// Rewrites the references of the record at `off`; false on a reference 0.
bool RenumberRecord(AvBuffer* ctx, AvU32 off, const AvU32* map, AvU32 oldEntries) {
    SignatureState& s = ctx->sig;
    AvU8 buf[kRecordBufferSize];
    AvU8 lw[2];
    if (!ReadMemoryBlock(ctx, &s.records, lw, off, 2)) return true;
    AvU16 len = ReadU16LE(lw);
    // The length word does not count itself, so a record spans len + 2 bytes. The cap bounds the
    // read into buf.
    if (len > kMaxRecordLength) len = kMaxRecordLength;
    if (!ReadMemoryBlock(ctx, &s.records, buf, off, AvU32(len) + 2)) return true;
    const size_t end = size_t(len) + 2;
    if (end < 2 + kRecordHeaderSize) return true;
    const AvU8 flags = buf[2 + kHdrFlags];
    bool changed = false;
    // Changes only the copy in buf, which is written back once after the walk, so a reference of 0
    // leaves the stored record as it was.
    auto fix = [&](size_t at) {
        AvU32 v = ReadU32LE(buf + at);
        if (!Renumber(&v, map, oldEntries)) return false;
        WriteU32LE(buf + at, v);
        changed = true;
        return true;
    };
    // Walks the tagged items after the header; each branch must advance by its item's exact size.
    // An item that runs past the end or an unknown tag stops the walk without failing, and
    // references already changed are still written back.
    for (size_t pos = 2 + kRecordHeaderSize; pos < end;) {
        const AvU8 tag = buf[pos];
        if (tag == kTagEnd) break;
        if (tag == kTagChecks || tag == kTagName) {
            if (pos + 2 > end) break;
            const size_t n = buf[pos + 1];
            if (pos + 2 + n > end) break;
            if (tag == kTagName && (flags & kRecNameByRef) == kRecNameByRef && n >= 4 && !fix(pos + 2)) return false;
            pos += 2 + n;
        } else if (tag == kTagRoutine) {
            pos += 3;
        } else if (tag == kTagRepair || tag == kTagData) {
            // These items have a two-byte length, so their content starts at pos + 3 instead of
            // pos + 2.
            if (pos + 3 > end) break;
            const size_t n = ReadU16LE(buf + pos + 1);
            if (pos + 3 + n > end) break;
            if (tag == kTagRepair && (flags & kRecRepairByRef) && n >= 4 && !fix(pos + 3)) return false;
            pos += 3 + n;
        } else if (tag == kTagVariants) {
            // A count byte, then that many 4-byte references: three variants take 2 + 12 = 14
            // bytes.
            if (pos + 2 > end) break;
            const size_t k = buf[pos + 1];
            if (pos + 2 + 4 * k > end) break;
            for (size_t i = 0; i < k; ++i)
                if (!fix(pos + 2 + 4 * i)) return false;
            pos += 2 + 4 * k;
        } else {
            break;
        }
    }
    if (changed) WriteMemoryBlock(ctx, &s.records, off, buf, AvU32(end));
    return true;
}

}  // namespace

// Fails with AV_ERR_FAILED when a bucket keeps more than kMaxPerBucket signatures, when a kept
// signature is in no bucket, or when a record holds a reference of 0.
AvU16 DropSignatures(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    SignatureTables& t = s.t;
    const AvU16 keepMask = ctx->opt.keepMask;
    const AvU16 dropMask = ctx->opt.dropMask;
    const AvU16 n = t.count;
    const AvU32 oldEntries = t.indexEntries;
    auto* keys = static_cast<AvU32*>(s.keys.pointer);
    auto* flags = static_cast<AvU16*>(s.flags.pointer);
    const auto* chains = static_cast<const AvU16*>(s.chains.pointer);

    // Buckets 0 and 4095 are emptied: their signatures are dropped with the
    // others (the bucket walk below never visits them).
    for (AvU32 b : {AvU32(kFirstBucket), AvU32(kLastBucket)}) {
        const AvU16 first = t.buckets[b];
        // Bucket and chain values are one-based with 0 for none; n serves as the end mark because
        // no valid index reaches it.
        for (AvU32 k = first ? first - 1u : n, steps = 0; k < n && steps < n; k = chains[k] ? chains[k] - 1u : n, ++steps)
            flags[k] = kFlagDropped;
    }
    AvU32 kept = 0;
    for (AvU32 i = 0; i < n; ++i) {
        // A signature stays only if it shares a bit with the keep mask and none with the drop
        // mask: flags 0x0300 go when keep is 0x0100 and drop is 0x0200.
        if (flags[i] != kFlagDropped && (flags[i] & dropMask) == 0 && (flags[i] & keepMask) != 0) {
            ++kept;
            continue;
        }
        flags[i] = kFlagDropped;
        // The record stays in the records area, so it is marked hidden there before the index
        // entry that leads to it is cleared.
        const AvU32 off = ReadEntry(ctx, s.index, i);
        if (off != kNoRecord) {
            AvU8 f;
            if (ReadMemoryBlock(ctx, &s.records, &f, off + 2 + kHdrFlags, 1)) {
                f |= kRecHidden;
                WriteMemoryBlock(ctx, &s.records, off + 2 + kHdrFlags, &f, 1);
            }
        }
        WriteEntry(ctx, s.index, i, kNoRecord);
    }
    const AvU32 dropped = n - kept;

    MemoryBlock newKeys, newFlags, newChains, newIndex;
    // The map covers the whole old index, because references may also name entries past the
    // signatures. With 1000 entries and 300 of 800 signatures dropped, the new index holds 700.
    auto* map = static_cast<AvU32*>(PortAllocMemory(oldEntries ? oldEntries * 4 : 4));
    bool ok = map && AllocBlock(ctx, newKeys, kept * 4, kBlockNoFallback) &&
              AllocBlock(ctx, newFlags, kept * 2, kBlockNoFallback) &&
              AllocBlock(ctx, newChains, kept * 2, kBlockNoFallback) &&
              AllocBlock(ctx, newIndex, (oldEntries - dropped) * 4, kBlockGlobalFirst);
    auto release = [&]() {
        FreeMemoryBlock(ctx, &newKeys);
        FreeMemoryBlock(ctx, &newFlags);
        FreeMemoryBlock(ctx, &newChains);
        FreeMemoryBlock(ctx, &newIndex);
        PortFreeMemory(map);
    };
    if (!ok) {
        release();
        return AV_ERR_NO_MEMORY;
    }
    for (AvU32 i = 0; i < oldEntries; ++i) map[i] = kNoRecord;
    auto* nk = static_cast<AvU32*>(newKeys.pointer);
    auto* nf = static_cast<AvU16*>(newFlags.pointer);
    auto* nc = static_cast<AvU16*>(newChains.pointer);

    t.buckets[kFirstBucket] = 0;
    t.buckets[kLastBucket] = 0;
    AvU32 written = 0;
    AvU16 picked[kMaxPerBucket];
    for (AvU32 b = kFirstBucket + 1; b < kLastBucket; ++b) {
        const AvU16 first = t.buckets[b];
        int found = 0;
        // The chains were checked: consecutive, inside the arrays.
        for (AvU32 k = first ? first - 1u : n; k < n; k = chains[k] ? chains[k] - 1u : n) {
            if (flags[k] == kFlagDropped) continue;
            if (found == kMaxPerBucket) {
                release();
                return AV_ERR_FAILED;
            }
            picked[found++] = AvU16(k);
        }
        if (found == 0) {
            t.buckets[b] = 0;
            continue;
        }
        // With written at 4 and two survivors, the bucket becomes 5, nc[4] becomes 6 (index 5,
        // one-based) and nc[5] becomes 0, so the chains stay consecutive.
        t.buckets[b] = AvU16(written + 1);
        for (int j = 0; j < found; ++j) {
            const AvU16 k = picked[j];
            nk[written] = keys[k];
            nf[written] = flags[k];
            nc[written] = j + 1 < found ? AvU16(written + 2) : AvU16(0);
            WriteEntry(ctx, newIndex, written, ReadEntry(ctx, s.index, k));
            map[k] = written;
            ++written;
        }
    }
    if (written != kept) {
        release();
        return AV_ERR_FAILED;
    }
    // Entries past the signature count follow the survivors unchanged, but at new numbers, so they
    // need a place in the map too.
    for (AvU32 i = n; i < oldEntries; ++i) {
        WriteEntry(ctx, newIndex, written, ReadEntry(ctx, s.index, i));
        map[i] = written++;
    }

    FreeMemoryBlock(ctx, &s.keys);
    FreeMemoryBlock(ctx, &s.flags);
    FreeMemoryBlock(ctx, &s.chains);
    FreeMemoryBlock(ctx, &s.index);
    s.keys = newKeys;
    s.flags = newFlags;
    s.chains = newChains;
    s.index = newIndex;
    t.count = AvU16(kept);
    t.indexEntries = written;

    // Each indexed record once (two entries may name the same record).
    AvU8* done = static_cast<AvU8*>(PortAllocMemory(s.records.size / 8 + 1));
    if (!done) {
        // The new blocks already belong to the context here, so only the map is released.
        PortFreeMemory(map);
        return AV_ERR_NO_MEMORY;
    }
    AvU16 result = 0;
    for (AvU32 i = 0; i < written && result == 0; ++i) {
        const AvU32 off = ReadEntry(ctx, s.index, i);
        if (off == kNoRecord || off >= s.records.size) continue;
        // A second pass over the same record would take its new numbers for old ones and map them
        // again. The bitmap has one bit for each byte offset.
        if (done[off / 8] & (1u << (off % 8))) continue;
        done[off / 8] |= AvU8(1u << (off % 8));
        if (!RenumberRecord(ctx, off, map, oldEntries)) result = AV_ERR_FAILED;
    }
    PortFreeMemory(done);
    PortFreeMemory(map);
    return result;
}

}  // namespace av
