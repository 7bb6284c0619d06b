// The signature data file: reading and checking the tables, the age check,
// the virus-name list, unload and the version query.
#include "datafile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "context_ops.h"
#include "datafile_internal.h"
#include "matcher.h"
#include "notify.h"
#include "port.h"
#include "records.h"
#include "sigformat.h"

namespace av {

namespace {

using namespace sigfmt;

// Brings the signature file into memory, turns it into the structures the matcher searches, and
// takes them down again on unload. A load runs in a fixed order: header and size checks,
// allocation, reading with parity, table checks, dropping by mask, age check, name list, then the
// filters, views and run searches. Later steps index the tables without checking them again, so
// the checks have to come first. On the way the chains change meaning: the first link of each
// bucket is replaced by the bucket's signature count, which the later builders rely on.
constexpr AvU16 kDefaultKeepMask = 0x3F7F;
// Has to fit the work buffer that the reader borrows: 15360 of its 0x4200 = 16896 bytes.
constexpr AvU32 kReadAhead = 15360;   // bytes the parity reader fetches at a time
constexpr AvU32 kLoadPiece = 32000;   // bytes per progress step
// One bit for each possible hash value, eight to a byte.
constexpr AvU32 kPrefilterBytes = (1u << kPrefilterBits) / 8;

// Reads the file sequentially through a read-ahead in the work buffer and
// keeps the two parity bytes.
struct ParityReader {
    AvFileHandle file;
    AvU8* ahead;
    AvU32 have = 0;
    AvU32 used = 0;
    // Counts the bytes handed out so far; its low bit picks the parity byte for the next one.
    uint64_t position = 0;
    AvU8 parity[2] = {0, 0};

    // Delivers exactly n bytes, or false when the file ends first. Parity takes in only bytes that
    // are handed out, not those merely read ahead, so data behind the last table does not disturb
    // it.
    bool Read(AvU8* out, AvU32 n) {
        while (n) {
            if (used == have) {
                have = PortReadFile(file, ahead, kReadAhead);
                used = 0;
                if (have == 0) return false;
            }
            AvU32 take = have - used < n ? have - used : n;
            const AvU8* src = ahead + used;
            for (AvU32 i = 0; i < take; ++i) parity[(position + i) & 1] ^= src[i];
            std::memcpy(out, src, take);
            position += take;
            used += take;
            out += take;
            n -= take;
        }
        return true;
    }
};

// The own memory figure grows only when the allocation succeeds, so a null result needs no
// correction.
template <typename T>
T* CountedAlloc(AvBuffer* ctx, AvU32 size) {
    void* p = PortAllocMemory(size);
    if (p) ctx->memOwn += size;
    return static_cast<T*>(p);
}

// The size must be the one given to CountedAlloc, or the memory figure drifts. A null pointer is
// passed over uncounted, so partly built tables can go through here as well.
template <typename T>
void CountedFree(AvBuffer* ctx, T*& p, AvU32 size, bool clear = false) {
    if (!p) return;
    if (clear) std::memset(p, 0, size);
    PortFreeMemory(p);
    p = nullptr;
    ctx->memOwn -= size;
}

// Size 0 succeeds without storage and leaves the pointer null. After a failure the size is put
// back to 0, so the block does not look as if it held data.
bool AllocBlock(AvBuffer* ctx, MemoryBlock& b, AvU32 size, int flags) {
    b = MemoryBlock();
    b.size = size;
    if (size == 0) return true;
    if (AllocMemoryBlock(ctx, &b, flags)) return true;
    b.size = 0;
    return false;
}

// The count and the pool size are kept here as real values, one less than the fields in the file.
struct Header {
    AvU16 version, minEngine, format, word8, date;
    AvU16 count;
    AvU16 poolSize;
    AvU32 indexSize, recordsSize;
};

AvU16 ParseHeader(const AvU8* h, uint64_t fileSize, Header* out) {
    out->version = ReadU16LE(h + kOffVersion);
    out->minEngine = ReadU16LE(h + kOffMinEngine);
    out->format = ReadU16LE(h + kOffFormat);
    out->word8 = ReadU16LE(h + kOffWord8);
    out->date = ReadU16LE(h + kOffDate);
    const AvU16 countField = ReadU16LE(h + kOffCount);
    const AvU16 poolField = ReadU16LE(h + kOffPoolSize);
    out->indexSize = ReadU32LE(h + kOffIndexSize);
    out->recordsSize = ReadU32LE(h + kOffRecordsSize);
    // The file must be at least as new as the engine's data version and must not ask for a newer
    // engine.
    if (out->version < kEngineDataVersion || out->minEngine > kEngineDataVersion) return AV_ERR_BAD_DATA;
    // Both fields are stored one too high, so 0 is invalid: a stored 101 means 100 signatures and
    // a stored 1 means none.
    if (countField == 0 || countField - 1u >= kMaxSignatures || poolField == 0) return AV_ERR_BAD_DATA;
    out->count = AvU16(countField - 1);
    out->poolSize = AvU16(poolField - 1);
    // Signature i uses index entry i, so the index needs at least one entry for each signature. It
    // may hold more, which only references reach.
    if (out->indexSize % 4 != 0 || out->indexSize / 4 < out->count) return AV_ERR_BAD_DATA;
    // Every size is checked against the real file before anything is
    // allocated.
    const uint64_t need = uint64_t(kHeaderSize) + kBucketTableSize + 8ull * out->count + out->poolSize + out->indexSize +
                       out->recordsSize;
    // The 8 bytes for each signature are a 4-byte key, 2 bytes of flags and a 2-byte chain link.
    // The sum is made in 64 bits because the two 32-bit sizes could wrap a smaller one.
    if (need > fileSize) return AV_ERR_BAD_DATA;
    return 0;
}

// Reads `size` bytes into a block through the parity reader, in pieces, with
// a progress notification after each.
bool ReadInto(AvBuffer* ctx, ParityReader& r, MemoryBlock& b, AvU8* staging) {
    SignatureState& s = ctx->sig;
    for (AvU32 done = 0; done < b.size;) {
        const AvU32 n = b.size - done < kLoadPiece ? b.size - done : kLoadPiece;
        // A block on the global heap has no pointer, so its pieces pass through staging, which
        // must hold kLoadPiece bytes.
        AvU8* dst = b.pointer ? static_cast<AvU8*>(b.pointer) + done : staging;
        if (!r.Read(dst, n)) return false;
        if (!b.pointer && !WriteMemoryBlock(ctx, &b, done, staging, n)) return false;
        done += n;
        s.bytesLoaded += n;
        // The bucket table alone is thousands of bytes, so the unit is not 0. With 150,000 bytes
        // to load it is 1500, and after 32,000 bytes the notice says 21 of 100.
        const AvU32 unit = s.bytesToLoad / 100;
        NotifyLoadProgress(ctx, AvU16(s.bytesLoaded / unit), AvU16(s.bytesToLoad / unit));
    }
    return true;
}

// Wraps plain memory in a temporary block so that the same loop, parity and progress apply. A set
// pointer means staging is not needed.
bool ReadPlain(AvBuffer* ctx, ParityReader& r, void* dst, AvU32 size) {
    MemoryBlock b;
    b.pointer = dst;
    b.size = size;
    return ReadInto(ctx, r, b, nullptr);
}

// ---- Table checks -------------------------------------------------------------------

// Buckets, chains, pool offsets and the order inside each bucket.
bool CheckSignatureTables(const AvBuffer* ctx) {
    const SignatureState& s = ctx->sig;
    const AvU16 n = s.t.count;
    const auto* keys = static_cast<const AvU32*>(s.keys.pointer);
    const auto* flags = static_cast<const AvU16*>(s.flags.pointer);
    const auto* chains = static_cast<const AvU16*>(s.chains.pointer);
    // One bit for each signature that a bucket has already claimed. It also catches a chain that
    // comes back to itself.
    AvU8 owned[kMaxSignatures / 8] = {};
    for (size_t b = 0; b < kBucketCount; ++b) {
        const AvU16 first = s.t.buckets[b];
        if (first == 0) continue;
        if (first > n) return false;
        bool shortSeen = false;
        AvU32 prevKey = 0;
        // Pool signatures must come first in a bucket, and the short ones after them in ascending
        // key order. ForEachLongRun needs that order to find equal keys side by side.
        for (AvU32 k = first - 1u;;) {
            if (owned[k / 8] & (1u << (k % 8))) return false;  // two buckets share it
            owned[k / 8] |= AvU8(1u << (k % 8));
            if (flags[k] & kFlagPool) {
                if (shortSeen) return false;
                // Offset 0 stands for an empty pattern. Otherwise pool[off] is the pattern's
                // length: offset 10 with length 5 needs a pool of at least 16 bytes.
                const AvU16 off = AvU16(keys[k]);
                if (off) {
                    if (off >= s.t.poolSize) return false;
                    if (AvU32(off) + 1 + s.t.pool[off] > s.t.poolSize) return false;
                }
            } else {
                if (shortSeen && keys[k] < prevKey) return false;
                shortSeen = true;
                prevKey = keys[k];
            }
            const AvU16 next = chains[k];
            if (next == 0) break;
            // Links are one-based, so entry 7 can only link to 9, which is index 8. This is what
            // lets a start and a count stand for a whole bucket later.
            if (next != k + 2) return false;  // chains are consecutive
            k = next - 1u;
            if (k >= n) return false;
        }
    }
    return true;
}

// Record lengths (the walk from the start to the end of the area) and the
// index entries (each -1 or the start of a record).
AvU16 CheckRecords(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    const AvU32 size = s.records.size;
    AvU8* starts = nullptr;
    // One bit for each byte offset; a set bit marks the start of a record.
    const AvU32 mapSize = size / 8 + 1;
    if (size) {
        starts = static_cast<AvU8*>(PortAllocMemory(mapSize));
        if (!starts) return AV_ERR_NO_MEMORY;
    }
    AvU16 result = 0;
    // Records lie end to end, each a 2-byte length and that many bytes. A length of 0 or a
    // remainder too small for a record fails, so later walks can add 2 + len and land exactly on
    // the size.
    for (AvU32 off = 0; off < size;) {
        AvU8 lw[2];
        if (size - off < 2 || !ReadMemoryBlock(ctx, &s.records, lw, off, 2)) {
            result = AV_ERR_BAD_DATA;
            break;
        }
        const AvU16 len = ReadU16LE(lw);
        if (len == 0 || uint64_t(off) + 2 + len > size) {
            result = AV_ERR_BAD_DATA;
            break;
        }
        starts[off / 8] |= AvU8(1u << (off % 8));
        off += 2u + len;
    }
    AvU8 chunk[1024];
    // Reads the index 256 entries at a time. The break on a bad entry leaves only the inner loop;
    // the test of result then ends this one.
    for (AvU32 e = 0; result == 0 && e < s.t.indexEntries; e += sizeof chunk / 4) {
        const AvU32 take = s.t.indexEntries - e < sizeof chunk / 4 ? s.t.indexEntries - e : AvU32(sizeof chunk / 4);
        if (!ReadMemoryBlock(ctx, &s.index, chunk, e * 4, take * 4)) {
            result = AV_ERR_BAD_DATA;
            break;
        }
        for (AvU32 i = 0; i < take; ++i) {
            const AvU32 off = ReadU32LE(chunk + 4 * i);
            if (off == kNoRecord) continue;
            // Without records the size is 0, so the first test refuses the entry before the null
            // starts is read.
            if (off >= size || !(starts[off / 8] & (1u << (off % 8)))) {
                result = AV_ERR_BAD_DATA;
                break;
            }
        }
    }
    PortFreeMemory(starts);
    return result;
}

// ---- Name list ------------------------------------------------------------------------

AvU16 BuildNameList(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    FreeMemoryBlock(ctx, &s.nameList);
    s.nameList = MemoryBlock();
    for (AvU16& c : s.t.kindCounts) c = 0;
    // Pass 1 counts, pass 2 fills.
    AvU32 listed = 0;
    for (int pass = 0; pass < 2; ++pass) {
        AvU32 at = 0;
        for (AvU32 off = 0; off < s.records.size;) {
            AvU8 h[2 + kRecordHeaderSize];
            const AvU32 want = s.records.size - off < sizeof h ? s.records.size - off : AvU32(sizeof h);
            ReadMemoryBlock(ctx, &s.records, h, off, want);
            const AvU16 len = ReadU16LE(h);
            // Lists a record only when a whole header can be read and no by-reference name bit is
            // set. The list entry is the record's offset in the records area.
            if (want == sizeof h && (h[2 + kHdrFlags] & kRecNameByRef) == 0) {
                if (pass == 0) {
                    ++listed;
                    const AvU8 cat = h[2 + kHdrCategories];
                    // The four counts overlap: a category byte of 0x42 raises counts 0, 2 and 3.
                    if (cat & 0x07) ++s.t.kindCounts[0];
                    if (cat & 0x18) ++s.t.kindCounts[1];
                    if (cat & 0x02) ++s.t.kindCounts[2];
                    if (cat & 0x40) ++s.t.kindCounts[3];
                } else {
                    AvU8 e[4];
                    WriteU32LE(e, off);
                    WriteMemoryBlock(ctx, &s.nameList, at * 4, e, 4);
                    ++at;
                }
            }
            off += 2u + len;  // lengths were checked: the walk ends at the size
        }
        if (pass == 0) {
            // With nothing to list the second pass is left out and the list stays an empty block.
            if (listed == 0) return 0;
            if (!AllocBlock(ctx, s.nameList, listed * 4, kBlockGlobalFirst)) return AV_ERR_NO_MEMORY;
        }
    }
    return 0;
}

// ---- The load ---------------------------------------------------------------------------

AvU16 ReadTables(AvBuffer* ctx, AvFileHandle f) {
    SignatureState& s = ctx->sig;
    SignatureTables& t = s.t;
    const int64_t fileSize = PortGetFileSize(f);
    AvU8 h[kHeaderSize];
    // This first read only supplies the sizes for the allocations. The header is read a second
    // time below, because parity starts at the first byte of the file. Any early return from here
    // on leaves freeing the tables to LoadSignatureData.
    if (fileSize < 0 || PortReadFile(f, h, kHeaderSize) != kHeaderSize) return AV_ERR_BAD_DATA;
    Header hd;
    if (AvU16 r = ParseHeader(h, uint64_t(fileSize), &hd)) return r;

    t.buckets = CountedAlloc<AvU16>(ctx, kBucketTableSize);
    t.filter = CountedAlloc<AvU16>(ctx, kBucketTableSize);
    if (!t.buckets || !t.filter) return AV_ERR_NO_MEMORY;
    t.count = hd.count;
    if (hd.count) {
        // Virtual memory only: the matcher reads these arrays directly.
        if (!AllocBlock(ctx, s.keys, 4u * hd.count, kBlockNoFallback) ||
            !AllocBlock(ctx, s.flags, 2u * hd.count, kBlockNoFallback) ||
            !AllocBlock(ctx, s.chains, 2u * hd.count, kBlockNoFallback))
            return AV_ERR_NO_MEMORY;
    }
    t.poolSize = hd.poolSize;
    // The extra byte means the request is not empty even for an empty pool; the free has to use
    // the same size.
    t.pool = CountedAlloc<AvU8>(ctx, AvU32(hd.poolSize) + 1);
    if (!t.pool) return AV_ERR_NO_MEMORY;
    // The index and the records may end up on the global heap, so they are read through
    // ReadMemoryBlock and not through a pointer.
    if (!AllocBlock(ctx, s.index, hd.indexSize, kBlockGlobalFirst)) return AV_ERR_NO_MEMORY;
    t.indexEntries = hd.indexSize / 4;
    if (!AllocBlock(ctx, s.records, hd.recordsSize, kBlockGlobalFirst)) return AV_ERR_NO_MEMORY;

    // The one progress notice whose answer is looked at: the host can stop the load here, before
    // the tables are read, but not through the later notices.
    if (NotifyLoadProgress(ctx, 0, 0) == AV_STATUS_STOPPED) return AV_STATUS_STOPPED;

    if (PortSeekFile(f, 0, kSeekSet) != 0) return AV_ERR_BAD_DATA;
    ParityReader r{f, ctx->work};
    AvU8* staging = static_cast<AvU8*>(PortAllocMemory(kLoadPiece));
    if (!staging) return AV_ERR_NO_MEMORY;
    // The header is left out, because ReadInto counts only the bytes of the tables.
    s.bytesToLoad = AvU32(kBucketTableSize) + 8u * hd.count + hd.poolSize + hd.indexSize + hd.recordsSize;
    s.bytesLoaded = 0;
    AvU16 result = 0;
    AvU8 again[kHeaderSize];
    s.loadStep = 0;
    // The two reads of the header must agree, so a file that changed in between is refused rather
    // than read with the wrong sizes. The format mark is tested only here.
    bool ok = r.Read(again, kHeaderSize) && ReadU16LE(again + kOffFormat) == kFormatMark &&
              std::memcmp(again, h, kHeaderSize) == 0;
    if (ok) {
        s.headerWord8 = hd.word8;
        ctx->dataVersion = hd.version;
        ctx->dataDate = hd.date;
        // The step tells which table is being read, from 1 for the buckets to 5 for the records,
        // and keeps its value when that read fails. The tables must be read in the order in which
        // they lie in the file.
        s.loadStep = 1;
        ok = ReadPlain(ctx, r, t.buckets, kBucketTableSize);
    }
    if (ok) {
        s.loadStep = 2;
        ok = ReadInto(ctx, r, s.keys, staging) && ReadInto(ctx, r, s.flags, staging) &&
             ReadInto(ctx, r, s.chains, staging);
    }
    if (ok) {
        s.loadStep = 3;
        ok = ReadPlain(ctx, r, t.pool, hd.poolSize);
    }
    if (ok) {
        s.loadStep = 4;
        ok = ReadInto(ctx, r, s.index, staging);
    }
    if (ok) {
        s.loadStep = 5;
        ok = ReadInto(ctx, r, s.records, staging);
    }
    PortFreeMemory(staging);
    // The bytes at even positions must XOR to 0, and so must those at odd positions: 12 34 12 34
    // passes, while 12 34 34 12 does not.
    if (!ok || r.parity[0] != 0 || r.parity[1] != 0) result = AV_ERR_BAD_DATA;
    if (result == 0 && !CheckSignatureTables(ctx)) result = AV_ERR_BAD_DATA;
    if (result == 0) result = CheckRecords(ctx);
    return result;
}

// months = (today - data) in months; AvNotifyDataOutdated for data not in
// the future. 0 when the load goes on.
AvU16 CheckDataAge(AvBuffer* ctx) {
    const AvU16 now = PortToday(ctx);  // year * 16 + month
    // Both dates become (year - 1980) * 100 + month. December 1998 is 1812 either way: from 1998 *
    // 16 + 12 here, and from the DOS date 9601 below, where 9601 >> 9 = 18 and (9601 >> 5) & 15 =
    // 12.
    const AvU16 today = AvU16((now / 16 - 1980) * 100 + (now % 16));
    const AvU16 date = ctx->dataDate;
    const AvU16 data = AvU16((date >> 9) * 100 + ((date >> 5) & 0x0F));
    if (data > today) return 0;
    // From 1812 to 1902, December to February, this gives (2 - 12) + 12 * (19 - 18) = 2 months. A
    // non-zero answer to the notice ends the load as bad data.
    const int months = (today % 100 - data % 100) + 12 * (today / 100 - data / 100);
    return NotifyDataOutdated(ctx, AvU16(months)) ? AvU16(AV_ERR_BAD_DATA) : AvU16(0);
}

}  // namespace

// Returns false when the host's directory did not fit its field or when the whole path does not
// fit `out`. An empty directory counts as the current one.
bool ComposeDataPath(AvBuffer* ctx, const char* name, char* out, size_t outSize) {
    const AvDllBuffer* d = ctx->dll;
    if (d && d->dataDirectoryTooLong) return false;
    const char* dir = d && d->dataDirectory[0] ? d->dataDirectory : ".\\";
    const size_t n = std::strlen(dir);
    const char* sep = n && (dir[n - 1] == '\\' || dir[n - 1] == '/') ? "" : "\\";
    const int w = std::snprintf(out, outSize, "%s%s%s", dir, sep, name);
    // snprintf returns the length it wanted to write, so a result equal to outSize already means
    // that the last character was cut.
    return w > 0 && size_t(w) < outSize;
}

// A bucket number is the first data byte plus the low half of the second: 4D 5A falls in bucket
// 0xA4D. The bucket's filter word has a bit for each high half of the second byte, here bit 5, and
// the pre-filter a bit for each hash of three bytes. Runs once for each load, after
// DropSignatures, because it overwrites links which that function follows.
void BuildMatchFilters(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    SignatureTables& t = s.t;
    const auto* keys = static_cast<const AvU32*>(s.keys.pointer);
    const auto* flags = static_cast<const AvU16*>(s.flags.pointer);
    auto* chains = static_cast<AvU16*>(s.chains.pointer);
    std::memset(t.filter, 0, kBucketTableSize);
    std::memset(t.prefilter, 0, kPrefilterBytes);
    auto mark = [&t](AvU32 b0, AvU32 b1, AvU32 b2) {
        const AvU32 h = PrefilterHash(b0 | (b1 << 8) | (b2 << 16));
        t.prefilter[h >> 5] |= 1u << (h & 31);
    };
    for (AvU32 b = 0; b < kBucketCount; ++b) {
        const AvU16 first = t.buckets[b];
        if (first == 0) continue;
        const AvU32 b0 = b & 0xFF;
        const AvU32 nibble = b >> 8;
        AvU16 count = 0;
        AvU16 word = 0;
        // The chains are consecutive, so ++k does the same as following the link; the link only
        // tells where the bucket ends.
        for (AvU32 k = first - 1u;; ++k) {
            ++count;
            const AvU16 next = chains[k];
            if (flags[k] & kFlagPool) {
                const AvU16 off = AvU16(keys[k]);
                const AvU8* pat = t.pool + off + 1;
                const int n = off ? t.pool[off] : 0;
                // The byte before the length holds the pattern's flags. It exists because off is
                // at least 1 here.
                const bool skip90 = off && (t.pool[off - 1] & kPoolSkip90);
                // The first element: a plain byte or the code for 0xFF gives
                // one value; anything else (empty pattern, other codes, 0x90
                // skipping) lets every second byte through.
                int v1 = -1, at2 = 0;
                if (n >= 1 && AvU8(pat[0] ^ kPatternMask) != kControl) {
                    v1 = AvU8(pat[0] ^ kPatternMask);
                    at2 = 1;
                } else if (n >= 2 && pat[1] == kCodeFF) {
                    v1 = 0xFF;
                    at2 = 2;
                }
                // The next byte is known only if the first element gave one value; -1 means open.
                // Plain bytes are stored masked, but the code after a control byte is not, so it
                // is compared as it stands.
                int v2 = -1;
                if (v1 >= 0 && n > at2) {
                    if (AvU8(pat[at2] ^ kPatternMask) != kControl) v2 = AvU8(pat[at2] ^ kPatternMask);
                    else if (n > at2 + 1 && pat[at2 + 1] == kCodeFF) v2 = 0xFF;
                }
                // With the second byte open, the third is open too: 16 high halves times 256
                // values make 4096 marks for this bucket.
                if (v1 < 0 || skip90) {
                    word = 0xFFFF;
                    for (AvU32 hi = 0; hi < 16; ++hi)
                        for (AvU32 c = 0; c < 256; ++c) mark(b0, (hi << 4) | nibble, c);
                } else {
                    word |= AvU16(1u << (v1 >> 4));
                    if (v2 >= 0) {
                        mark(b0, AvU32(v1), AvU32(v2));
                    } else {
                        for (AvU32 c = 0; c < 256; ++c) mark(b0, AvU32(v1), c);
                    }
                }
            } else if (flags[k] != kFlagDropped) {
                // Short signatures reach the pre-filter with their further
                // bytes (BuildFurtherViews).
                word |= AvU16(1u << ((keys[k] & 0xFF) >> 4));
            }
            if (next == 0) break;
        }
        // From here on the bucket's first entry holds the number of its signatures instead of a
        // link. A second run over the same tables would take that count for a link.
        chains[first - 1u] = count;
        t.filter[b] = word;
    }
}

namespace {

// The further bytes of signature j as the record gives them (header byte 5,
// count, stored bytes), from its view.
void ViewFurther(const SignatureTables& t, AvU32 j, AvU8* further) {
    // Puts the bytes back into the layout that ReadFurtherBytes gives, so the helpers for further
    // bytes work without reading the record again. `further` needs room for kMaxFurtherBytes + 2
    // bytes.
    const FurtherView& v = t.views[j];
    further[0] = v.header;
    further[1] = v.count;
    if (v.count) std::memcpy(further + 2, t.viewBytes + v.at, v.count);
}

// The most bytes from a position that any signature the buckets reach
// reads there (0x90 stepping aside): pool patterns from position + 1, short
// signatures' key from + 1 and further bytes from + 5.
AvU16 MatchWindow(const SignatureTables& t, const AvU32* keys, const AvU16* flags, const AvU16* chains) {
    // The bucket byte and the four key bytes make five, the least the window can be.
    int window = 5;
    AvU8 further[kMaxFurtherBytes + 2];
    for (AvU32 b = 0; b < kBucketCount; ++b) {
        if (t.buckets[b] == 0) continue;
        const AvU32 first = AvU32(t.buckets[b]) - 1;
        for (AvU32 j = first; j < first + chains[first]; ++j) {
            int reach;
            if (flags[j] & kFlagPool) {
                const AvU16 off = AvU16(keys[j]);
                reach = 1 + (off ? PatternReach(t.pool + off + 1, t.pool[off]) : 0);
                if (reach < 2) reach = 2;  // the bucket's second byte
            } else if (t.views[j].readable) {
                // Further bytes that reach over 7 data bytes make the window at least 12.
                ViewFurther(t, j, further);
                reach = 5 + FurtherReach(further);
            } else {
                continue;
            }
            if (reach > window) window = reach;
        }
    }
    return AvU16(window);
}

// Calls each(first, end) for every run of kRunSearchMin or more short
// signatures sharing bucket and key.
template <typename Each>
void ForEachLongRun(const SignatureTables& t, const AvU32* keys, const AvU16* flags, const AvU16* chains, Each each) {
    for (AvU32 b = 0; b < kBucketCount; ++b) {
        if (t.buckets[b] == 0) continue;
        AvU32 k = AvU32(t.buckets[b]) - 1;
        // The first entry holds the bucket's count, so BuildMatchFilters must have run. Ascending
        // keys put equal ones next to each other, and one pass finds the runs.
        const AvU32 end = k + chains[k];
        while (k < end && (flags[k] & kFlagPool)) ++k;
        while (k < end) {
            AvU32 e = k + 1;
            while (e < end && keys[e] == keys[k]) ++e;
            if (e - k >= AvU32(kRunSearchMin)) each(k, e);
            k = e;
        }
    }
}

// The leading run and the rest of a signature's fixed bytes; for masked
// further bytes whose fixed bytes end at wildcards that take one byte each,
// the data bytes those take (the gap) and the fixed bytes after them (the
// tail, up to the next element that takes any byte).
struct Fixed {
    AvU8 bytes[kMaxFurtherBytes];
    int count;
    // Equal bytes at the front: 00 00 00 B8 has a count of 4 and a run of 3.
    int run;
    int gap;
    int tailCount;
    AvU8 tail[kMaxFurtherBytes];
};

void TailOf(const AvU8* further, Fixed* f) {
    f->gap = f->tailCount = 0;
    // Only masked bytes can hold wildcards, and stepping over 0x90 would make the length of the
    // gap vary, so the others get no tail.
    if (!(further[0] & kRecMasked) || (further[0] & kRecSkip90)) return;
    const int count = further[1];
    const AvU8* stored = further + 2;
    // Past the fixed bytes FixedDataBytes gives, then the gap, then the tail.
    int i = 0, fixed = 0, gap = 0;
    // For 41 42 any any 43 44 any 45 this walk finds two fixed bytes, a gap of 2 and the tail 43
    // 44; the third wildcard ends it.
    for (; i < count; ) {
        const AvU8 b = AvU8(stored[i] ^ kPatternMask);
        const bool control = b == kControl;
        if (control && i + 1 >= count) break;  // never matches
        const AvU8 code = control ? stored[i + 1] : 0;
        const bool takesAny = control && (code == kCodeAny || code == kCodeNotFF);
        if (control && !takesAny && code != kCodeFF && code != kCodeEmpty) break;  // never matches
        if (takesAny) {
            if (f->tailCount) break;
            ++gap;
        } else if (!control || code == kCodeFF) {
            const AvU8 value = control ? AvU8(0xFF) : b;
            if (gap == 0) ++fixed;
            else f->tail[f->tailCount++] = value;
        }
        // A control byte and its code are two stored bytes, although they stand for one data byte
        // at most.
        i += control ? 2 : 1;
    }
    // The gap is measured from the end of the fixed bytes, so the tail is usable only if this walk
    // and FixedDataBytes agree on how many there are.
    if (fixed != f->count) f->tailCount = 0;
    if (f->tailCount) f->gap = gap;
}

Fixed FixedOf(const SignatureTables& t, AvU32 j) {
    Fixed f;
    AvU8 further[kMaxFurtherBytes + 2];
    ViewFurther(t, j, further);
    f.count = FixedDataBytes(further, f.bytes);
    f.run = f.count ? 1 : 0;
    while (f.run < f.count && f.bytes[f.run] == f.bytes[0]) ++f.run;
    TailOf(further, &f);
    return f;
}

// The kind of entry a signature of a long run makes: 0 fill, 1 keyed,
// 2 tailed, 3 open.
int EntryKind(const Fixed& f) {
    // The order of the tests decides. 00 00 41 is keyed even if a tail follows, 00 00 any 41 is
    // tailed, 00 00 alone is a fill, and a signature that begins with a wildcard is open.
    if (f.count == 0) return 3;
    if (f.run < f.count) return 1;
    return f.tailCount ? 2 : 0;
}

}  // namespace

// Gives each long run a sorted list of its signatures, with groups to look them up by. A first
// walk counts entries and bytes so that each block is allocated once; the second fills them and
// must choose the same signatures. Needs the views, and returns false when memory is short. Each
// count is set right after its allocation, so that FreeSignatureTables can give back what exists.
bool BuildRunSearches(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    SignatureTables& t = s.t;
    const auto* keys = static_cast<const AvU32*>(s.keys.pointer);
    const auto* flags = static_cast<const AvU16*>(s.flags.pointer);
    const auto* chains = static_cast<const AvU16*>(s.chains.pointer);
    t.matchWindow = MatchWindow(t, keys, flags, chains);
    AvU32 runs = 0, entries = 0, bytes = 0;
    ForEachLongRun(t, keys, flags, chains, [&](AvU32 first, AvU32 end) {
        ++runs;
        for (AvU32 j = first; j < end; ++j) {
            if (!t.views[j].readable) continue;
            ++entries;
            const Fixed f = FixedOf(t, j);
            // Stores the tail of a tailed entry and the bytes after the leading run of a keyed
            // one. Fills and open entries add 0, as their count equals their run.
            bytes += AvU32(EntryKind(f) == 2 ? f.tailCount : f.count - f.run);
        }
    });
    if (runs == 0) return true;
    t.searches = CountedAlloc<RunSearch>(ctx, AvU32(sizeof(RunSearch)) * runs);
    if (!t.searches) return false;
    t.searchCount = runs;
    if (entries) {
        t.searchEntries = CountedAlloc<KeyRunEntry>(ctx, AvU32(sizeof(KeyRunEntry)) * entries);
        if (!t.searchEntries) return false;
        t.searchEntryCount = entries;
    }
    if (bytes) {
        t.searchBytes = CountedAlloc<AvU8>(ctx, bytes);
        if (!t.searchBytes) return false;
        t.searchBytesSize = bytes;
    }
    // At most one group per entry, and the last of each run; tailed ones
    // take two words.
    t.searchGroups = CountedAlloc<AvU32>(ctx, 4 * (2 * entries + 3 * runs));
    if (!t.searchGroups) return false;
    // This is the size allocated, kept for the free; the runs may use fewer words.
    t.searchGroupCount = 2 * entries + 3 * runs;
    const AvU8* restBytes = t.searchBytes;
    // A rest that begins a longer one sorts before it, which setParents depends on. The signature
    // number settles ties, so the order is unique.
    auto byRest = [restBytes](const KeyRunEntry& a, const KeyRunEntry& b) {
        if (a.lead != b.lead) return a.lead < b.lead;
        const int n = a.restLength < b.restLength ? a.restLength : b.restLength;
        const int c = n ? std::memcmp(restBytes + a.rest, restBytes + b.rest, size_t(n)) : 0;
        if (c != 0) return c < 0;
        if (a.restLength != b.restLength) return a.restLength < b.restLength;
        return a.sig < b.sig;
    };
    auto byLead = [](const KeyRunEntry& a, const KeyRunEntry& b) {
        return a.lead != b.lead ? a.lead < b.lead : a.sig < b.sig;
    };
    // Sorts by lead, then gap, then rest, which keeps the entries of one tail group together.
    auto byGapAndRest = [&byRest](const KeyRunEntry& a, const KeyRunEntry& b) {
        if (a.lead != b.lead || a.gap == b.gap) return byRest(a, b);
        return a.gap < b.gap;
    };
    // Each keyed or tailed entry's parent: the nearest earlier one of its
    // group whose rest begins its own. A stack of distinct rests, each the
    // beginning of the next, holds the last entry of each.
    auto setParents = [restBytes](KeyRunEntry* list, AvU32 count) {
        // Each rest on the stack is longer than the one below it, so the depth is bounded by the
        // number of possible lengths.
        AvU16 stack[kMaxFurtherBytes + 1];
        int depth = 0;
        // For the sorted rests 41, 41 42 and 41 43 the parents are none, 0 and 0: the third entry
        // takes 41 42 off the stack, because it does not begin 41 43, and finds 41 beneath.
        // Parents are positions within this list, not in the shared entry block.
        for (AvU32 x = 0; x < count; ++x) {
            if (x == 0 || list[x].lead != list[x - 1].lead || list[x].gap != list[x - 1].gap) depth = 0;
            const KeyRunEntry& e = list[x];
            auto begins = [&](const KeyRunEntry& p) {
                return p.restLength <= e.restLength &&
                       std::memcmp(restBytes + p.rest, restBytes + e.rest, p.restLength) == 0;
            };
            while (depth && !begins(list[stack[depth - 1]])) --depth;
            list[x].parent = depth ? stack[depth - 1] : kNoParent;
            // An equal rest replaces the earlier one on the stack, so duplicates form a line in
            // which each points to the one before it.
            if (depth && list[stack[depth - 1]].restLength == e.restLength) stack[depth - 1] = AvU16(x);
            else stack[depth++] = AvU16(x);
        }
    };
    // These positions carry over from run to run, because all runs share the same entry, byte and
    // group blocks.
    AvU32 run = 0, at = 0, used = 0, groups = 0;
    ForEachLongRun(t, keys, flags, chains, [&](AvU32 first, AvU32 end) {
        RunSearch& r = t.searches[run];
        r = RunSearch();
        r.entries = at;
        // Four passes over the run put the fills, the keyed, the tailed and
        // the open entries one after the other.
        for (int kind = 0; kind < 4; ++kind) {
            const AvU32 from = at;
            for (AvU32 j = first; j < end; ++j) {
                if (!t.views[j].readable) continue;
                const Fixed f = FixedOf(t, j);
                if (EntryKind(f) != kind) continue;
                KeyRunEntry& e = t.searchEntries[at++];
                e = KeyRunEntry();
                e.sig = AvU16(j);
                e.parent = kNoParent;
                // The byte value goes in the high half and the length of its run in the low half:
                // 00 00 00 gives 0x0003 and five bytes of 0x90 give 0x9005.
                if (f.count) e.lead = AvU16((AvU32(f.bytes[0]) << 8) | AvU32(f.run));
                if (f.run > r.longestLead) r.longestLead = AvU16(f.run);
                if (kind == 1 || kind == 2) {
                    e.rest = used;
                    e.restLength = AvU8(kind == 1 ? f.count - f.run : f.tailCount);
                    e.gap = AvU8(kind == 1 ? 0 : f.gap);
                    std::memcpy(t.searchBytes + used, kind == 1 ? f.bytes + f.run : f.tail, e.restLength);
                    used += e.restLength;
                }
            }
            KeyRunEntry* b = t.searchEntries + from;
            KeyRunEntry* e = t.searchEntries + at;
            if (kind == 0) {
                std::sort(b, e, byLead);
                r.fills = AvU16(at - from);
            } else if (kind == 1) {
                std::sort(b, e, byRest);
                r.keyed = AvU16(at - from);
            } else if (kind == 2) {
                std::sort(b, e, byGapAndRest);
                r.tailed = AvU16(at - from);
            } else {
                // Open entries have no lead or rest to sort by and stay in signature order.
                r.open = AvU16(at - from);
            }
        }
        KeyRunEntry* keyed = t.searchEntries + r.entries + r.fills;
        setParents(keyed, r.keyed);
        r.groups = groups;
        // One word for each new lead, with the lead in the high half and its first entry in the
        // low half. The leads 0x0002, 0x0002 and 0x4101 give 0x00020000 and 0x41010002, followed
        // by the end word 0xFFFF0003.
        for (AvU32 x = 0; x < r.keyed; ++x)
            if (x == 0 || keyed[x].lead != keyed[x - 1].lead) t.searchGroups[groups++] = (AvU32(keyed[x].lead) << 16) | x;
        // The end word tells where the last group stops. It is not included in groupCount.
        t.searchGroups[groups++] = 0xFFFF0000u | r.keyed;
        r.groupCount = AvU16(groups - r.groups - 1);
        KeyRunEntry* tailed = keyed + r.keyed;
        setParents(tailed, r.tailed);
        r.tailGroups = groups;
        for (AvU32 x = 0; x < r.tailed; ++x) {
            if (x == 0 || tailed[x].lead != tailed[x - 1].lead || tailed[x].gap != tailed[x - 1].gap) {
                // The lead and the gap fill one word, so the position of the group's first entry
                // needs a second.
                t.searchGroups[groups++] = (AvU32(tailed[x].lead) << 16) | tailed[x].gap;
                t.searchGroups[groups++] = x;
            }
        }
        // This closing pair and the end word of the keyed groups are the three extra words
        // allocated for each run.
        t.searchGroups[groups++] = 0xFFFFFFFFu;
        t.searchGroups[groups++] = r.tailed;
        r.tailGroupCount = AvU16((groups - r.tailGroups) / 2 - 1);
        // Only the first signature of the run leads to the search, and the number is stored
        // one-based.
        t.views[first].search = run + 1;
        ++run;
    });
    return true;
}

namespace {

// The lead filter (see signatures.h): the four bytes each signature can
// begin with. A short signature fixes its bucket byte and its key; a pool
// signature its bucket byte and the bytes its pattern's first elements fix.
void BuildLeadFilter(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    SignatureTables& t = s.t;
    const auto* keys = static_cast<const AvU32*>(s.keys.pointer);
    const auto* flags = static_cast<const AvU16*>(s.flags.pointer);
    const auto* chains = static_cast<const AvU16*>(s.chains.pointer);
    AvU8* bytes = t.lead;
    // Indexed by the first two data bytes themselves, not by a hash.
    AvU8* bypass = t.lead + kLeadBypass;
    auto set = [bytes](AvU32 four) { bytes[LeadHash(four)] = 1; };
    // The pairs of first bytes of bucket b whose second byte's high half is
    // set in `halves`.
    auto pass = [bypass, &t](AvU32 b, AvU32 halves) {
        // For bucket 0xA4D and high half 5 the second byte is 0x5A, so the entry set is 0x5A4D.
        for (AvU32 hi = 0; hi < 16; ++hi)
            if ((halves >> hi) & 1) bypass[(b & 0xFF) | ((hi << 4 | b >> 8) << 8)] = 1;
        t.leadBypass = true;
    };
    for (AvU32 b = 0; b < kBucketCount; ++b) {
        if (t.buckets[b] == 0) continue;
        const AvU32 b0 = b & 0xFF;
        AvU32 k = AvU32(t.buckets[b]) - 1;
        const AvU32 end = k + chains[k];
        for (; k < end; ++k) {
            // The shift drops the key's top byte, which leaves the bucket byte and three key
            // bytes: bucket 0xA4D with key 0x0003905A gives 0x03905A4D.
            if (!(flags[k] & kFlagPool)) {
                set(b0 | (keys[k] << 8));
                continue;
            }
            const AvU16 off = AvU16(keys[k]);
            const int n = off ? t.pool[off] : 0;
            const AvU8* pat = t.pool + off + 1;
            // The data bytes the first elements fix one after the other: a
            // plain byte or the code for 0xFF; anything else stops them.
            int fixed[3];
            int got = 0;
            // An empty pattern or one that skips 0x90 fixes nothing after the bucket byte, so got
            // stays 0.
            if (off && !(t.pool[off - 1] & kPoolSkip90)) {
                for (int i = 0; i < n && got < 3;) {
                    const AvU8 c = AvU8(pat[i] ^ kPatternMask);
                    if (c != kControl) {
                        fixed[got++] = c;
                        ++i;
                    } else if (i + 1 < n && pat[i + 1] == kCodeFF) {
                        fixed[got++] = 0xFF;
                        i += 2;
                    } else {
                        break;
                    }
                }
            }
            // The fewer bytes are fixed, the more has to be let through: none opens the bucket's
            // 16 byte pairs, one opens a single pair, two set the hashes of 256 possible fourth
            // bytes, and three set just one.
            if (got == 0) {
                pass(b, 0xFFFF);
            } else if (got == 1) {
                pass(b, 1u << (fixed[0] >> 4));
            } else if (got == 2) {
                for (AvU32 c = 0; c < 256; ++c) set(b0 | AvU32(fixed[0]) << 8 | AvU32(fixed[1]) << 16 | c << 24);
            } else {
                set(b0 | AvU32(fixed[0]) << 8 | AvU32(fixed[1]) << 16 | AvU32(fixed[2]) << 24);
            }
        }
    }
}

}  // namespace

// Copies the further bytes out of the records into one block and builds the lead filter, the key
// filter and the run searches from them. It needs the loaded mark, which the record readers ask
// for, and must follow BuildMatchFilters, which puts the counts into the chains and clears the
// pre-filter that is added to here. False means memory was short.
bool BuildFurtherViews(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    SignatureTables& t = s.t;
    t.keyFilter = CountedAlloc<AvU32>(ctx, kKeyFilterWords * 4);
    if (!t.keyFilter) return false;
    std::memset(t.keyFilter, 0, kKeyFilterWords * 4);
    t.lead = CountedAlloc<AvU8>(ctx, kLeadSize);
    if (!t.lead) return false;
    std::memset(t.lead, 0, kLeadSize);
    // Without signatures the cleared filters are enough, and no views are made.
    if (t.count == 0) return true;
    BuildLeadFilter(ctx);
    AvU8 further[kMaxFurtherBytes + 2];
    // The first pass adds up the bytes so that one block can hold them all. ReadFurtherBytes takes
    // one-based signature numbers, hence j + 1.
    AvU32 total = 0;
    for (AvU32 j = 0; j < t.count; ++j)
        if (ReadFurtherBytes(ctx, j + 1, further)) total += further[1];
    t.views = CountedAlloc<FurtherView>(ctx, AvU32(sizeof(FurtherView)) * t.count);
    if (!t.views) return false;
    if (total) {
        t.viewBytes = CountedAlloc<AvU8>(ctx, total);
        if (!t.viewBytes) return false;
        t.viewBytesSize = total;
    }
    AvU32 at = 0;
    for (AvU32 j = 0; j < t.count; ++j) {
        FurtherView& v = t.views[j];
        v = FurtherView();
        // A signature whose further bytes cannot be read keeps an empty view; the key filter and
        // the run searches pass over it.
        if (!ReadFurtherBytes(ctx, j + 1, further)) continue;
        v.readable = 1;
        v.header = further[0];
        v.count = further[1];
        v.at = at;
        if (v.count) std::memcpy(t.viewBytes + at, further + 2, v.count);
        at += v.count;
        FurtherBytesPrefix(further, &v.prefix, &v.prefixMask);
    }
    // The key filter, over the signatures the matcher takes as short ones:
    // those after the pool signatures at the start of each bucket.
    const auto* keys = static_cast<const AvU32*>(s.keys.pointer);
    const auto* flags = static_cast<const AvU16*>(s.flags.pointer);
    const auto* chains = static_cast<const AvU16*>(s.chains.pointer);
    AvU32* bits = t.keyFilter;
    // All these tables are parts of the one keyFilter block. The last three are indexed by bucket
    // number, the first two by hash.
    AvU32* second = t.keyFilter + kKeyFilterSecondWords;
    AvU32* partial = t.keyFilter + kKeyFilterBucketBits;
    AvU32* pools = t.keyFilter + kKeyFilterPoolBits;
    AvU32* eightOnly = t.keyFilter + kKeyFilterEightBits;
    auto set = [](AvU32* table, AvU32 h) { table[h >> 5] |= 1u << (h & 31); };
    for (AvU32 b = 0; b < kBucketCount; ++b) {
        if (t.buckets[b] == 0) continue;
        AvU32 k = AvU32(t.buckets[b]) - 1;
        const AvU32 end = k + chains[k];
        // Pool signatures stand first in a bucket, so its first entry tells whether it has any.
        if (k < end && (flags[k] & kFlagPool)) set(pools, b);
        while (k < end && (flags[k] & kFlagPool)) ++k;
        for (; k < end; ++k) {
            const FurtherView& v = t.views[k];
            if (!v.readable) continue;
            // The bucket byte and the four key bytes in data order: bucket 0xA4D with key
            // 0x0003905A gives 0x0003905A4D, and the pre-filter uses its low three bytes,
            // 0x905A4D.
            const uint64_t five = uint64_t(b & 0xFF) | (uint64_t(keys[k]) << 8);
            // When the low half of the prefix is fixed, the key and that half are hashed as 8
            // bytes. A second table then takes 12 bytes if the whole prefix is fixed, or another
            // hash of the same 8 with a mark on the bucket. Anything less falls back to the 5-byte
            // hash, and only these signatures are added to the pre-filter here.
            if ((v.prefixMask & 0xFFFFFFFFu) == 0xFFFFFFFFu) {
                const uint64_t eight = uint64_t(keys[k]) | (v.prefix << 32);
                set(bits, KeyFilterHash8(eight));
                if (v.prefixMask == ~uint64_t(0)) {
                    set(second, KeyFilterHash12(eight, AvU32(v.prefix >> 32)));
                } else {
                    set(second, KeyFilterHash8b(eight));
                    set(eightOnly, b);
                }
            } else {
                set(bits, KeyFilterHash5(five));
                set(partial, b);
                set(t.prefilter, PrefilterHash(AvU32(five) & 0xFFFFFF));
            }
        }
    }
    // Comes last because the run searches read the views and their bytes.
    return BuildRunSearches(ctx);
}

void FreeSignatureTables(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    SignatureTables& t = s.t;
    // Only the owner gives memory back; a duplicate merely forgets its copies of the pointers. The
    // sizes come from the counts in the tables, so these are reset after the frees, and a second
    // call then finds nothing to free.
    if (t.owner) {
        FreeMemoryBlock(ctx, &s.nameList);
        FreeMemoryBlock(ctx, &s.records);
        FreeMemoryBlock(ctx, &s.index);
        FreeMemoryBlock(ctx, &s.keys);
        FreeMemoryBlock(ctx, &s.flags);
        FreeMemoryBlock(ctx, &s.chains);
        CountedFree(ctx, t.pool, AvU32(t.poolSize) + 1, true);
        CountedFree(ctx, t.buckets, kBucketTableSize);
        CountedFree(ctx, t.filter, kBucketTableSize);
        CountedFree(ctx, t.prefilter, kPrefilterBytes);
        CountedFree(ctx, t.keyFilter, kKeyFilterWords * 4);
        CountedFree(ctx, t.lead, kLeadSize);
        // The count must still be the one the views were allocated with. DropSignatures lowers it,
        // but runs before there are views.
        CountedFree(ctx, t.views, AvU32(sizeof(FurtherView)) * t.count);
        CountedFree(ctx, t.viewBytes, t.viewBytesSize);
        CountedFree(ctx, t.searches, AvU32(sizeof(RunSearch)) * t.searchCount);
        CountedFree(ctx, t.searchEntries, AvU32(sizeof(KeyRunEntry)) * t.searchEntryCount);
        CountedFree(ctx, t.searchBytes, t.searchBytesSize);
        CountedFree(ctx, t.searchGroups, 4 * t.searchGroupCount);
    }
    s.nameList = s.records = s.index = s.keys = s.flags = s.chains = MemoryBlock();
    t = SignatureTables();
}

// Forgets the tables without freeing them, so it must not be used on a context that still owns
// some.
void ResetSignatureData(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    s.t = SignatureTables();
    s.nameList = s.records = s.index = s.keys = s.flags = s.chains = MemoryBlock();
    s.loadStep = 0;
    s.headerWord8 = 0;
    s.bytesToLoad = s.bytesLoaded = 0;
    s.object = MatchObject();
    ResetRecordState(ctx);
}

// The duplicate goes on reading its origin's tables through the copied pointers, so they serve it
// only as long as the origin keeps them. Clearing the owner mark keeps the duplicate from freeing
// them; its match object and record state start afresh.
void DetachSignatureData(AvBuffer* dup) {
    SignatureState& s = dup->sig;
    s.t.owner = false;
    s.object = MatchObject();
    ResetRecordState(dup);
}

// Returns 0 at once when data is already loaded. Otherwise the order of the steps matters, and any
// failure after the file is opened gives the tables back.
AvU16 LoadSignatureData(AvBuffer* ctx) {
    SignatureState& s = ctx->sig;
    if (s.t.loaded) return 0;
    FreeSignatureTables(ctx);  // whatever a failed load left
    s.loadStep = 0;
    // Comes before the data file is opened, so the load reads the file as this call leaves it.
    ApplyUpdatePackage(ctx);
    if (AvU16 r = AllocScanBuffers(ctx)) return r;
    AvFileHandle f = PortOpenDataFile(ctx, 1);
    if (f == AV_NO_FILE) return AV_ERR_DATA_OPEN;
    // Set before the read, so that the cleanup below also frees what a failed ReadTables had
    // allocated.
    s.t.owner = true;
    AvU16 r = ReadTables(ctx, f);
    PortCloseFile(f);
    const AvU16 keep = ctx->opt.keepMask;
    const AvU16 drop = ctx->opt.dropMask;
    // With the default masks nothing is filtered at all: a signature without a bit in 0x3F7F
    // stays, and so do buckets 0 and 4095. Any other setting runs the full drop.
    if (r == 0 && (keep != kDefaultKeepMask || drop != 0)) r = DropSignatures(ctx);
    if (r == 0) r = CheckDataAge(ctx);
    if (r == 0) r = BuildNameList(ctx);
    if (r == 0) {
        s.t.prefilter = CountedAlloc<AvU32>(ctx, kPrefilterBytes);
        if (!s.t.prefilter) r = AV_ERR_NO_MEMORY;
    }
    // A stop by the host ends up here as well, and its status is returned unchanged.
    if (r != 0) {
        FreeSignatureTables(ctx);
        return r;
    }
    if (s.t.count) BuildMatchFilters(ctx);
    else std::memset(s.t.filter, 0, kBucketTableSize);
    // The record readers work on loaded tables only.
    s.t.loaded = true;
    // The tables are already marked as loaded here; freeing them resets that mark too, so a later
    // call starts over.
    if (!BuildFurtherViews(ctx)) {
        FreeSignatureTables(ctx);
        ResetRecordState(ctx);
        return AV_ERR_NO_MEMORY;
    }
    ResetRecordState(ctx);
    return 0;
}

void UnloadSignatureData(AvBuffer* ctx) {
    FreeSignatureTables(ctx);
    ResetRecordState(ctx);
}

// Compares the file's version with the engine's without loading anything: 0 when equal, 1 when the
// file is older, 2 when it is newer. Both outputs are filled in these three cases and left alone
// when the file cannot be opened or is shorter than 10 bytes.
AvU16 GetDataVersion(AvBuffer* ctx, AvU16* version, AvU16* secondWord) {
    AvFileHandle f = PortOpenDataFile(ctx, 1);
    if (f == AV_NO_FILE) return AV_ERR_DATA_OPEN;
    AvU8 h[10];
    const AvU32 got = PortReadFile(f, h, sizeof h);
    PortCloseFile(f);
    if (got != sizeof h) return AV_ERR_BAD_DATA;
    *version = ReadU16LE(h);
    *secondWord = ReadU16LE(h + 8);
    if (*version < ctx->engineVersion) return 1;
    if (*version > ctx->engineVersion) return 2;
    return 0;
}

}  // namespace av
