// The signature matcher: buckets and filter words, pool patterns, short
// signatures by binary search, hits, variants and pending detections.
#include "matcher.h"

#include <cstring>
#include <utility>

#include "bytes.h"
#include "outcome.h"
#include "records.h"
#include "seams.h"
#include "sigformat.h"

namespace av {

using namespace sigfmt;

bool MatchMaskedPattern(const AvU8* pattern, int count, const AvU8* data, const AvU8* limit, bool skip90) {
    int i = 0;
    while (i < count) {
        if (skip90)
            while (data < limit && *data == 0x90) ++data;
        const AvU8 b = AvU8(pattern[i] ^ kPatternMask);
        if (b != kControl) {
            if (data >= limit || *data != b) return false;
            ++data;
            ++i;
            continue;
        }
        if (i + 1 >= count) return false;
        switch (pattern[i + 1]) {
        case kCodeAny:
            if (data >= limit) return false;
            ++data;
            break;
        case kCodeNotFF:
            if (data >= limit || *data == 0xFF) return false;
            ++data;
            break;
        case kCodeFF:
            if (data >= limit || *data != 0xFF) return false;
            ++data;
            break;
        case kCodeEmpty: break;
        default: return false;
        }
        i += 2;
    }
    return true;
}

bool MatchPlainFurther(const AvU8* stored, int count, const AvU8* data, const AvU8* limit) {
    if (count <= 0) return true;
    if (data > limit || size_t(limit - data) < size_t(count)) return false;
    if (count & 1) {
        if (*data != *stored) return false;
        ++data;
        ++stored;
        --count;
    }
    const int words = count / 2;
    int front = 0, back = words - 1;
    for (int i = 0; i < words; ++i) {
        const int w = (i & 1) ? back-- : front++;
        if (data[2 * i] != stored[2 * w] || data[2 * i + 1] != stored[2 * w + 1]) return false;
    }
    return true;
}

void FurtherBytesPrefix(const AvU8* further, uint64_t* value, uint64_t* mask) {
    uint64_t v = 0, m = 0;
    const int count = further[1];
    const AvU8* stored = further + 2;
    auto fix = [&v, &m](int k, AvU8 b) {
        v |= uint64_t(b) << (8 * k);
        m |= uint64_t(0xFF) << (8 * k);
    };
    if (!(further[0] & kRecMasked)) {
        // Plain bytes: an odd first byte, then words taken alternately from
        // the front and the back of the stored ones.
        int k = 0, i = 0;
        if (count & 1) {
            fix(k++, stored[0]);
            i = 1;
        }
        const int words = (count - i) / 2;
        int front = 0, back = words - 1;
        for (int w = 0; w < words && k < 8; ++w) {
            const int from = (w & 1) ? back-- : front++;
            fix(k++, stored[i + 2 * from]);
            if (k < 8) fix(k++, stored[i + 2 * from + 1]);
        }
    } else if (!(further[0] & kRecSkip90)) {
        // Masked bytes: plain elements and 0xFF codes fix their data byte;
        // '!' and '-' take one without fixing it; 'S' takes none. Stops at
        // anything else (the full comparison decides).
        int k = 0;
        for (int i = 0; i < count && k < 8;) {
            const AvU8 b = AvU8(stored[i] ^ kPatternMask);
            if (b != kControl) {
                fix(k++, b);
                ++i;
                continue;
            }
            if (i + 1 >= count) break;
            const AvU8 code = stored[i + 1];
            if (code == kCodeFF) fix(k++, 0xFF);
            else if (code == kCodeAny || code == kCodeNotFF) ++k;
            else if (code != kCodeEmpty) break;
            i += 2;
        }
    }
    // Data bytes 0x90 may be stepped over anywhere: nothing is fixed.
    *value = v;
    *mask = m;
}

int FixedDataBytes(const AvU8* further, AvU8* out) {
    const int count = further[1];
    const AvU8* stored = further + 2;
    int k = 0;
    if (!(further[0] & kRecMasked)) {
        int i = 0;
        if (count & 1) {
            out[k++] = stored[0];
            i = 1;
        }
        const int words = (count - i) / 2;
        int front = 0, back = words - 1;
        for (int w = 0; w < words; ++w) {
            const int from = (w & 1) ? back-- : front++;
            out[k++] = stored[i + 2 * from];
            out[k++] = stored[i + 2 * from + 1];
        }
        return k;
    }
    if (further[0] & kRecSkip90) return 0;
    for (int i = 0; i < count;) {
        const AvU8 b = AvU8(stored[i] ^ kPatternMask);
        if (b != kControl) {
            out[k++] = b;
            ++i;
            continue;
        }
        if (i + 1 >= count) break;
        const AvU8 code = stored[i + 1];
        if (code == kCodeFF) out[k++] = 0xFF;
        else if (code != kCodeEmpty) break;
        i += 2;
    }
    return k;
}

int PatternReach(const AvU8* pattern, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (AvU8(pattern[i] ^ kPatternMask) == kControl && i + 1 < count) {
            if (pattern[i + 1] != kCodeEmpty) ++n;
            ++i;
        } else {
            ++n;
        }
    }
    return n;
}

int FurtherReach(const AvU8* further) {
    return (further[0] & kRecMasked) ? PatternReach(further + 2, further[1]) : further[1];
}

namespace {

enum class HitResult { kGoOn, kReturnName, kStop };

// The per-call view of the tables and the data range.
struct Scan {
    AvBuffer* ctx;
    const AvU16* buckets;
    const AvU16* filter;
    const AvU32* prefilter;
    const AvU32* keys;
    const AvU16* flags;
    const AvU16* chains;
    const AvU8* pool;
    AvU16 poolSize;
    const AvU32* keyFilter;
    const FurtherView* views;
    const AvU8* viewBytes;
    const RunSearch* searches;
    const KeyRunEntry* entries;
    const AvU8* searchBytes;
    const AvU32* searchGroups;
    AvU16 exclusion;
    AvU16 categories;
    const AvU8* lowest;  // 256 bytes before the range
    const AvU8* limit;   // 256 bytes after the range
    AvU8* start;
    AvU16 length;
};

bool Passes(const Scan& s, AvU16 flag) { return (flag & s.exclusion) == 0 && (flag & s.categories) != 0; }

bool MatchPool(const Scan& s, AvU16 offset, const AvU8* data) {
    if (offset == 0) return true;
    // Offsets were checked at load: flags byte, length byte and pattern lie
    // inside the pool.
    const AvU8 flagsByte = s.pool[offset - 1];
    const AvU8 n = s.pool[offset];
    return MatchMaskedPattern(s.pool + offset + 1, n, data, s.limit, (flagsByte & kPoolSkip90) != 0);
}

// Runs the identification checks of the variant in the variant slot.
bool VariantPasses(const Scan& s, const VirusRecordSlot& v) {
    AvBuffer* ctx = s.ctx;
    if (!v.checks || v.checkCount == 0) return true;
    const AvU8* c = v.checks;
    const int size = v.checkCount;
    const int checks = c[0] & 0x0F;
    int pos = 1;
    const AvU16 cls = ctx->sig.object.objectClass;
    for (int k = 0; k < checks; ++k) {
        if (pos + 4 > size) return false;
        const AvU8* code = c + pos;
        const AvU8 n = c[pos + 3];
        if (n > kMaxCheckBytes || pos + 4 + n > size) return false;
        const AvU8* expected = c + pos + 4;
        pos += 4 + n;
        AvU8 got[kMaxCheckBytes];
        if (cls < kClassFile) {
            if (!ReadMemoryAtPosition(ctx, got, code, n) || std::memcmp(got, expected, n) != 0) return false;
        } else if (cls < 32) {
            AvI32 at = 0;
            if (!ResolvePosition(ctx, &at, code)) return false;
            if (code[0] == 12 || code[0] == 13) {
                const AvU8* p = ctx->sig.object.scanPointer + at;
                if (p < s.lowest || p > s.limit || size_t(s.limit - p) < n) return false;
                if (std::memcmp(p, expected, n) != 0) return false;
            } else if (!ReadObjectBytes(ctx, got, at, n, 0) || std::memcmp(got, expected, n) != 0) {
                return false;
            }
        } else if (cls < 48) {
            if (n != 1 && n != 2) return false;
            const AvU16 value = ReadBootValue(ctx, code);
            if (n == 1 ? AvU8(value) != expected[0] : value != ReadU16LE(expected)) return false;
        } else {
            return false;
        }
    }
    return true;
}

void TryVariants(const Scan& s) {
    SignatureState& st = s.ctx->sig;
    const AvU32 base = st.main.recordNumber;
    for (int k = 0; k < st.main.variantCount; ++k) {
        const AvU32 ref = ReadU32LE(st.main.variants + 4 * k);
        if (!DecodeVirusRecord(s.ctx, ref, &st.variant)) continue;
        if (VariantPasses(s, st.variant)) {
            st.baseRecord = base;
            if (!st.variant.repair && st.variant.repairLength == 0) {
                st.variant.repair = st.main.repair;
                st.variant.repairLength = st.main.repairLength;
            }
            st.current = &st.variant;
            st.currentRecord = ref;
            return;
        }
    }
    ClearSlot(&st.variant);
    st.current = &st.main;
    st.currentRecord = base;
}

// Sets the kind in AvVirusFlags and tells whether the hit counts for the
// object being scanned.
bool KindAndCount(AvBuffer* ctx, AvU16 flag) {
    const AvU16 cls = ctx->sig.object.objectClass;
    const bool isFile = cls >= 16 && cls <= 31;
    const bool isBoot = cls >= 32 && cls <= 47;
    const bool isMemory = cls < 16;
    bool counts = false;
    AvU16& vf = ctx->virusFlags;
    if (flag & (kCatFiles | kCatDocument)) {
        vf |= 0x0100;
        if (((flag & kCatFiles) && isFile) || ((flag & kCatDocument) && cls == kClassDocument)) counts = true;
    }
    if (flag & kCatBoot) {
        vf |= 0x0200;
        if (isBoot) counts = true;
    }
    if ((flag & kCatMemory) && isMemory) counts = true;
    if (flag & kCatSpecial) {
        // The special categories name their kind whether or not the hit
        // counts: only heuristic patterns count at once, the others are
        // reported through the pending detection when nothing else is found.
        if (flag & kCatHeuristic) vf |= 0x0A00;
        auto setKind = [&vf](AvU16 kind) { vf = AvU16((vf & ~0x0F00) | (kind << 8)); };
        if (flag & kCatDatabase) setKind(11);
        if (flag & kCatTrojan) setKind(3);
        if (flag & kCatJoke) setKind(5);
        if (flag & kCatDropper) setKind(4);
        if (flag & kCatTestFile) setKind(6);
        if (!(flag & kCatHeuristic)) return false;
    }
    return counts;
}

HitResult Hit(const Scan& s, AvU8* position, AvU16 sig, AvU16 i) {
    AvBuffer* ctx = s.ctx;
    SignatureState& st = ctx->sig;
    ++st.candidatesPassed;
    if (!DecodeVirusRecord(ctx, AvU32(sig) + 1, &st.main)) return HitResult::kGoOn;
    st.object.scanPointer = position;
    st.object.hitOffset = st.object.bufferOffset + i;
    st.positionPointer = position + 1;
    ctx->virusFlags = 0;
    ClearSlot(&st.variant);
    if (st.main.variantCount) TryVariants(s);
    const bool counts = KindAndCount(ctx, s.flags[sig]);
    const VirusRecordSlot* rec = st.current;
    if (rec->hasRoutine && RunSpecialRoutine(ctx, rec->routine) == 0) {
        // A rejected hit is no detection: its kind does not stay behind
        // (a pending detection the routine made keeps its own copy).
        ctx->virusFlags = 0;
        return HitResult::kGoOn;
    }
    if (!counts) {
        RememberPendingDetection(ctx);
        return HitResult::kGoOn;
    }
    // Acting on every hit at once is for files; the other objects act on
    // their detection when their match ends.
    const AvU16 cls = st.object.objectClass;
    if ((ctx->opt.engineOptions & kEngActOnEveryHit) && cls >= 16 && cls <= 31) {
        switch (ActOnEveryHit(ctx)) {
        case EveryHit::kGoOn: return HitResult::kGoOn;
        case EveryHit::kStop: return HitResult::kStop;
        case EveryHit::kEnd: break;
        }
    }
    st.unmatched = AvU16(s.length - i);
    return HitResult::kReturnName;
}

inline bool Bit(const AvU32* set, AvU32 h) { return (set[h >> 5] >> (h & 31)) & 1; }

// The key filter: false when no short signature of the bucket starts with
// the bytes at p, as far as it fixes them (see signatures.h).
inline bool KeyFilterPasses(const Scan& s, const AvU8* p, AvU16 bucket) {
    const AvU32* bits = s.keyFilter;
    const uint64_t eight = ReadU64LE(p + 1);
    if (Bit(bits, KeyFilterHash8(eight))) {
        const AvU32* second = bits + kKeyFilterSecondWords;
        if (Bit(second, KeyFilterHash12(eight, ReadU32LE(p + 9)))) return true;
        if (Bit(bits + kKeyFilterEightBits, bucket) && Bit(second, KeyFilterHash8b(eight))) return true;
    }
    if (!Bit(bits + kKeyFilterBucketBits, bucket)) return false;
    return Bit(bits, KeyFilterHash5(ReadU64LE(p) & 0xFFFFFFFFFFull));
}

// One short candidate of a run of equal keys: its categories, the eight
// bytes after the key, then its further bytes in full.
inline HitResult TryShort(const Scan& s, AvU8* p, AvU16 i, AvU32 j, uint64_t next) {
    if (!Passes(s, s.flags[j])) return HitResult::kGoOn;
    const FurtherView& v = s.views[j];
    if (!v.readable || (next & v.prefixMask) != v.prefix) return HitResult::kGoOn;
    const int n = v.count;
    const AvU8* stored = s.viewBytes + v.at;
    if (n) {
        const bool ok = (v.header & kRecMasked)
                            ? MatchMaskedPattern(stored, n, p + 5, s.limit, (v.header & kRecSkip90) != 0)
                            : MatchPlainFurther(stored, n, p + 5, s.limit);
        if (!ok) return HitResult::kGoOn;
    }
    AvU8* further = s.ctx->sig.further;
    further[0] = v.header;
    further[1] = AvU8(n);
    if (n) std::memcpy(further + 2, stored, size_t(n));
    return Hit(s, p, AvU16(j), i);
}

// The first of entries [lo, hi) sorted by lead whose lead is `lead` or more.
inline AvU32 LowerLead(const KeyRunEntry* e, AvU32 lo, AvU32 hi, AvU32 lead) {
    while (lo < hi) {
        const AvU32 mid = lo + (hi - lo) / 2;
        if (e[mid].lead < lead) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// How many bytes the rest of an entry shares with the data (at most `bound`).
inline int SharedBytes(const Scan& s, const KeyRunEntry& e, const AvU8* data, int bound) {
    const AvU8* rest = s.searchBytes + e.rest;
    const int n = e.restLength < bound ? e.restLength : bound;
    int k = 0;
    while (k < n && rest[k] == data[k]) ++k;
    return k;
}

// The first of the entries [lo, hi) (sorted by rest) whose rest comes after
// the first `bound` data bytes: neither equal to them nor a beginning of them.
inline AvU32 UpperRest(const Scan& s, const KeyRunEntry* e, AvU32 lo, AvU32 hi, const AvU8* data, int bound) {
    while (lo < hi) {
        const AvU32 mid = lo + (hi - lo) / 2;
        const int k = SharedBytes(s, e[mid], data, bound);
        const bool after = k < e[mid].restLength && (k == bound || s.searchBytes[e[mid].rest + k] > data[k]);
        if (after) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// The end of the run of equal bytes that begins at p (at most `limit`).
inline const AvU8* RunEnd(const AvU8* p, const AvU8* limit) {
    const uint64_t eight = 0x0101010101010101ull * *p;
    const AvU8* q = p + 1;
    while (q + 8 <= limit && ReadU64LE(q) == eight) q += 8;
    while (q < limit && *q == *p) ++q;
    return q;
}

constexpr int kMaxPicked = 64;

// Adds the entries of one group [g0, g1) (entries counted from `first`,
// sorted by rest, parents within the group) whose rest is all there at
// data; false when `add` refused one.
template <typename Add>
inline bool PickRests(const Scan& s, const KeyRunEntry* e, AvU32 first, AvU32 g0, AvU32 g1, const AvU8* data,
                      Add& add) {
    int bound = kMaxFurtherBytes;
    for (AvU32 hi = UpperRest(s, e, g0, g1, data, bound); hi > g0;) {
        const KeyRunEntry& x = e[hi - 1];
        const int k = SharedBytes(s, x, data, bound);
        if (k == x.restLength) {
            // This rest and those it begins with: all there.
            for (AvU32 y = hi - 1 - first;; y = e[first + y].parent) {
                if (!add(e[first + y].sig)) return false;
                if (e[first + y].parent == kNoParent) break;
            }
            break;
        }
        // Only rests shorter than the bytes shared can still be there.
        if (k == 0) break;
        bound = k;
        hi = UpperRest(s, e, g0, hi - 1, data, bound);
    }
    return true;
}

// The candidates of a searched run whose fixed bytes are all there at q
// (position + 5), in index order; -1 when more than kMaxPicked are (the
// caller then tries the whole run).
int PickCandidates(const Scan& s, const AvU8* q, const RunSearch& r, AvU16* picked) {
    const KeyRunEntry* e = s.entries + r.entries;
    int n = 0;
    auto add = [&n, picked](AvU16 sig) {
        if (n == kMaxPicked) return false;
        picked[n++] = sig;
        return true;
    };
    // The run of equal bytes the data begins with, as far as it decides
    // anything: one byte longer than the longest leading run of an entry
    // (at most 100 bytes: within the 256 readable ones after the range).
    const AvU8 c = q[0];
    const AvU32 m = AvU32(RunEnd(q, q + r.longestLead + 1) - q);
    const AvU32 lead = AvU32(c) << 8;
    for (AvU32 k = LowerLead(e, 0, r.fills, lead | 1); k < r.fills && e[k].lead <= (lead | m); ++k)
        if (!add(e[k].sig)) return -1;
    // The keyed entries whose leading run is the data's: their group.
    AvU32 group = 0, groups = r.groupCount;
    const AvU32* g = s.searchGroups + r.groups;
    while (group < groups) {
        const AvU32 mid = group + (groups - group) / 2;
        if ((g[mid] >> 16) < (lead | m)) group = mid + 1;
        else groups = mid;
    }
    if (m <= r.longestLead && group < r.groupCount && (g[group] >> 16) == (lead | m)) {
        const AvU32 first = r.fills;
        if (!PickRests(s, e, first, first + (g[group] & 0xFFFF), first + (g[group + 1] & 0xFFFF), q + m, add))
            return -1;
    }
    // The tailed entries whose leading run the data holds (any length up to
    // its run): each group's rest after its gap.
    if (r.tailGroupCount) {
        const AvU32* tg = s.searchGroups + r.tailGroups;
        AvU32 lo = 0, hi = r.tailGroupCount;
        while (lo < hi) {
            const AvU32 mid = lo + (hi - lo) / 2;
            if ((tg[2 * mid] >> 16) < (lead | 1)) lo = mid + 1;
            else hi = mid;
        }
        const AvU32 first = AvU32(r.fills) + r.keyed;
        for (; lo < r.tailGroupCount && (tg[2 * lo] >> 16) <= (lead | m); ++lo) {
            const AvU32 length = (tg[2 * lo] >> 16) & 0xFF;
            const AvU32 gap = tg[2 * lo] & 0xFF;
            if (!PickRests(s, e, first, first + tg[2 * lo + 1], first + tg[2 * lo + 3], q + length + gap, add))
                return -1;
        }
    }
    const AvU32 open = AvU32(r.fills) + r.keyed + r.tailed;
    for (AvU32 k = open; k < open + r.open; ++k)
        if (!add(e[k].sig)) return -1;
    for (int a = 1; a < n; ++a)
        for (int b = a; b > 0 && picked[b - 1] > picked[b]; --b) std::swap(picked[b - 1], picked[b]);
    return n;
}

// All candidates of one position; kGoOn when matching goes on. Without pool
// signatures in the bucket the caller has passed the key filter already.
// Kept out of the caller's loop, which it would crowd.
__attribute__((noinline)) HitResult MatchPosition(const Scan& s, AvU8* p, AvU16 i, AvU16 bucket, bool pools) {
    const AvU16 first = s.buckets[bucket];
    AvU32 k = AvU32(first) - 1;
    const AvU32 end = k + s.chains[k];
    if (pools) {
        for (; k < end && (s.flags[k] & kFlagPool); ++k) {
            if (!Passes(s, s.flags[k])) continue;
            if (!MatchPool(s, AvU16(s.keys[k]), p + 1)) continue;
            HitResult r = Hit(s, p, AvU16(k), i);
            if (r != HitResult::kGoOn) return r;
        }
        if (k >= end || !KeyFilterPasses(s, p, bucket)) return HitResult::kGoOn;
    }
    const AvU32 key = ReadU32LE(p + 1);
    if (key < s.keys[k] || key > s.keys[end - 1]) return HitResult::kGoOn;
    // The first of the run of equal keys: binary search.
    AvU32 a = k;
    if (s.keys[k] != key) {
        AvU32 lo = k + 1, hi = end - 1;  // keys[hi] >= key
        while (lo < hi) {
            const AvU32 mid = lo + (hi - lo) / 2;
            if (s.keys[mid] < key) lo = mid + 1;
            else hi = mid;
        }
        if (s.keys[lo] != key) return HitResult::kGoOn;
        a = lo;
    }
    // The eight bytes after the key reject nearly every candidate of a run
    // of equal keys before its further bytes are compared; a long run is
    // searched by the bytes its candidates fix.
    const uint64_t next = ReadU64LE(p + 5);
    if (const AvU32 searched = s.views[a].search) {
        AvU16 picked[kMaxPicked];
        const int n = PickCandidates(s, p + 5, s.searches[searched - 1], picked);
        if (n >= 0) {
            for (int t = 0; t < n; ++t) {
                HitResult r = TryShort(s, p, i, picked[t], next);
                if (r != HitResult::kGoOn) return r;
            }
            return HitResult::kGoOn;
        }
    }
    for (AvU32 j = a; j < end && s.keys[j] == key; ++j) {
        HitResult r = TryShort(s, p, i, j, next);
        if (r != HitResult::kGoOn) return r;
    }
    return HitResult::kGoOn;
}

void Finish(AvBuffer* ctx, AvU8* start, AvU16 length, int mode) {
    if (mode & kMatchCarry) std::memmove(start - 256, start + length - 256, 512);
    ctx->sig.further[0] = ctx->sig.further[1] = 0;
    ctx->sig.current = nullptr;
}

}  // namespace

const char* MatchSignatures(AvBuffer* ctx, AvU16 length, int mode) {
    SignatureState& st = ctx->sig;
    AvU8* const start = st.object.scanPointer;
    if (!start) return nullptr;
    if (mode & kMatchClearBefore) std::memset(start - 256, 0, 256);
    if (mode & kMatchClearAfter) std::memset(start + length, 0, 256);
    if (length == 0) return nullptr;
    const SignatureTables& t = st.t;
    if (!t.loaded || t.count == 0) {
        Finish(ctx, start, length, mode);
        return nullptr;
    }
    const Scan s{ctx,
                 t.buckets,
                 t.filter,
                 t.prefilter,
                 static_cast<const AvU32*>(st.keys.pointer),
                 static_cast<const AvU16*>(st.flags.pointer),
                 static_cast<const AvU16*>(st.chains.pointer),
                 t.pool,
                 t.poolSize,
                 t.keyFilter,
                 t.views,
                 t.viewBytes,
                 t.searches,
                 t.searchEntries,
                 t.searchBytes,
                 t.searchGroups,
                 ctx->opt.exclusionMask,
                 st.object.categoryMask,
                 start - 256,
                 start + length + kSkip90Reach,
                 start,
                 length};
    const AvU32* const pre = s.prefilter;
    const AvU16* const filter = s.filter;
    const AvU32* const keyBits = s.keyFilter;
    AvU8* const last = start + length;
    // Runs of equal bytes: a window of this many bytes from a position holds
    // everything any signature reads there (at most 256, so p[window] is
    // readable for every position).
    const AvU32 window = t.matchWindow;
    const AvU8* runEnd = start;
    // The hashed filters and the bucket's candidates at a position that
    // passed the first test; `next` is the first position to test after it
    // (further on after a run of equal bytes nothing matched in).
    auto examine = [&](AvU8* p, AvU32 three, AvU16 bucket, AvU8** next) -> HitResult {
        *next = p + 1;
        // The pre-filter over three bytes (pool signatures and the few short
        // ones that fix fewer than nine bytes) or the key filter over the
        // eight after the first, both looked up before one branch.
        const AvU32 h = PrefilterHash(three);
        const AvU32 h8 = KeyFilterHash8(ReadU64LE(p + 1));
        if (!(((pre[h >> 5] >> (h & 31)) | (keyBits[h8 >> 5] >> (h8 & 31))) & 1)) return HitResult::kGoOn;
        bool quiet = true;
        const bool pools = Bit(s.keyFilter + kKeyFilterPoolBits, bucket);
        if (pools || KeyFilterPasses(s, p, bucket)) {
            const AvU32 passed = st.candidatesPassed;
            const HitResult r = MatchPosition(s, p, AvU16(p - start), bucket, pools);
            if (r != HitResult::kGoOn) return r;
            quiet = st.candidatesPassed == passed;
        }
        // Nothing matched here. Inside a run of equal bytes every later
        // position whose window still lies within the run sees the same
        // bytes, and so has the same answer: nothing.
        if (quiet && AvU8(three) == AvU8(three >> 8) && p[window] == *p) {
            if (p >= runEnd) runEnd = RunEnd(p, s.limit);
            if (runEnd - p > AvI32(window)) *next = const_cast<AvU8*>(runEnd) - window + 1;
        }
        return HitResult::kGoOn;
    };
    auto named = [&st]() {
        st.further[0] = st.further[1] = 0;
        return st.current->name ? st.current->name : "";
    };
    if (const AvU8* const lead = t.lead) {
        // The lead filter tests 64 positions at a time without a branch,
        // noting those it passes one after the other; of those, the ones
        // whose filter word bit and hashed filters pass too are examined in
        // order.
        const AvU8* const bypass = lead + kLeadBypass;
        const bool anyBypass = t.leadBypass;
        AvU8 passing[64];
        for (AvU8* p = start; p < last;) {
            AvU8* const base = p;
            const AvU32 n = last - p < 64 ? AvU32(last - p) : 64;
            AvU32 m = 0;
            if (anyBypass) {
                for (AvU32 k = 0; k < n; ++k) {
                    const AvU32 four = ReadU32LE(base + k);
                    passing[m] = AvU8(k);
                    m += lead[LeadHash(four)] | bypass[four & 0xFFFF];
                }
            } else {
                for (AvU32 k = 0; k < n; ++k) {
                    passing[m] = AvU8(k);
                    m += lead[LeadHash(ReadU32LE(base + k))];
                }
            }
            // Those the filter word bit or the hashed filters turn away the
            // examination would turn away at once, with nothing else done:
            // they are left out here, one after the other without a branch.
            AvU32 kept = 0;
            for (AvU32 j = 0; j < m; ++j) {
                const AvU8* const q = base + passing[j];
                const AvU32 three = ReadU32LE(q) & 0xFFFFFF;
                const AvU32 h = PrefilterHash(three);
                const AvU32 h8 = KeyFilterHash8(ReadU64LE(q + 1));
                const AvU32 hashed = (pre[h >> 5] >> (h & 31)) | (keyBits[h8 >> 5] >> (h8 & 31));
                passing[kept] = passing[j];
                kept += (filter[three & 0x0FFF] >> (three >> 12 & 15)) & hashed & 1;
            }
            m = kept;
            p = base + n;
            const AvU8* resume = base;
            for (AvU32 j = 0; j < m; ++j) {
                AvU8* const q = base + passing[j];
                if (q < resume) continue;
                const AvU32 three = ReadU32LE(q) & 0xFFFFFF;
                const AvU16 bucket = AvU16(three & 0x0FFF);
                AvU8* next;
                switch (examine(q, three, bucket, &next)) {
                case HitResult::kGoOn: break;
                case HitResult::kReturnName: return named();
                case HitResult::kStop: return nullptr;
                }
                if (next >= p) {
                    p = next;
                    break;
                }
                resume = next;
            }
        }
        Finish(ctx, start, length, mode);
        return nullptr;
    }
    // Without the lead filter: the bucket's bit for the first two bytes (one
    // load), then the same examination.
    for (AvU8* p = start; p < last;) {
        const AvU32 three = ReadU32LE(p) & 0xFFFFFF;
        const AvU16 w = AvU16(three);
        const AvU16 bucket = w & 0x0FFF;
        if ((filter[bucket] >> (w >> 12)) & 1) {
            AvU8* next;
            switch (examine(p, three, bucket, &next)) {
            case HitResult::kGoOn: break;
            case HitResult::kReturnName: return named();
            case HitResult::kStop: return nullptr;
            }
            p = next;
            continue;
        }
        // A run the bucket bits turn away is passed over like one nothing
        // matched in.
        if (AvU8(three) == AvU8(three >> 8) && p[window] == *p) {
            if (p >= runEnd) runEnd = RunEnd(p, s.limit);
            if (runEnd - p > AvI32(window)) {
                p = const_cast<AvU8*>(runEnd) - window + 1;
                continue;
            }
        }
        ++p;
    }
    Finish(ctx, start, length, mode);
    return nullptr;
}

}  // namespace av
