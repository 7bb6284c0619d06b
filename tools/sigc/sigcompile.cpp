// The signature compiler: source model to data file bytes.
#include <algorithm>
#include <cstdio>
#include <map>

#include "sigcompile.h"
#include "sigformat.h"

namespace sigc {

namespace {

using namespace av::sigfmt;

// Overwrites two bytes in place, low byte first; v must already reach at + 2. Used for fields
// whose value is known only later, such as a record's length or the parity word.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
// The same for four bytes: 0x11223344 is stored as 44 33 22 11.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
// Appends rather than overwrites, low byte first.
void Add16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Add32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// Masked pattern bytes with control codes.
std::vector<uint8_t> EncodeMasked(std::vector<PatElem>::const_iterator from, std::vector<PatElem>::const_iterator to) {
    // The result can be longer than the pattern, since anything but a plain byte below 0xFF takes
    // two stored bytes. The length limits in BuildSig therefore apply to stored bytes, not to
    // pattern elements.
    std::vector<uint8_t> out;
    const uint8_t open = kControl ^ kPatternMask;
    for (auto it = from; it != to; ++it) {
        switch (it->kind) {
        case PatElem::kByte:
            // 0xFF has a code of its own and is not stored as a masked byte. Only the byte that
            // opens a code is masked; the code after it is stored as it is.
            if (it->value == 0xFF) {
                out.push_back(open);
                out.push_back(kCodeFF);
            } else {
                out.push_back(uint8_t(it->value ^ kPatternMask));
            }
            break;
        case PatElem::kAny: out.insert(out.end(), {open, kCodeAny}); break;
        case PatElem::kNotFF: out.insert(out.end(), {open, kCodeNotFF}); break;
        case PatElem::kEmpty: out.insert(out.end(), {open, kCodeEmpty}); break;
        case PatElem::kRawCode: out.insert(out.end(), {open, it->value}); break;
        }
    }
    return out;
}

// Plain further bytes: an odd first byte, then the data words stored front
// and back alternately (data words 0, 1, 2, 3 at stored words 0, last, 1,
// last - 1).
std::vector<uint8_t> EncodePlain(const std::vector<uint8_t>& d) {
    // Seven bytes d0 to d6 have an odd first byte and three words. Word 0 goes to slot 0, word 1
    // to slot 2 and word 2 to slot 1, which gives d0 d1 d2 d5 d6 d3 d4.
    std::vector<uint8_t> out(d.size());
    size_t at = 0;
    if (d.size() & 1) out[at++] = d[0];
    const size_t words = (d.size() - at) / 2;
    size_t front = 0, back = words;
    for (size_t i = 0; i < words; ++i) {
        // back starts one past the last slot and is lowered before use, front is raised after use,
        // so the two meet in the middle and each slot is filled once.
        const size_t slot = (i & 1) ? --back : front++;
        out[at + 2 * slot] = d[at + 2 * i];
        out[at + 2 * slot + 1] = d[at + 2 * i + 1];
    }
    return out;
}

// One signature between BuildSig and the writing of the file. rec is the index of its record in
// the source, which stays valid while the signatures are sorted.
struct Sig {
    size_t rec;
    uint16_t bucket;
    bool pool;
    // A pool signature without a pattern: nothing is added to the pool and its key stays 0.
    bool emptyPool;
    // In the short form, the signature's bytes 2 to 5. In the pool form, the pattern's position in
    // the pool counted from 1, which Compile fills in after sorting.
    uint32_t key;
    uint16_t flags;
    std::vector<uint8_t> poolBytes;
    uint8_t poolFlags;
    // What follows the fifth byte of a short signature. It is stored in field 1 of the record, not
    // in the signature tables.
    std::vector<uint8_t> further;
    bool furtherMasked;
};

// Always returns false, so that a check can report and leave in one statement.
bool Fail(std::string* error, const Record& r, const std::string& msg) {
    *error = "record '" + r.label + "' (line " + std::to_string(r.line) + "): " + msg;
    return false;
}

// Chooses between two forms. The short form needs five plain leading bytes and no pool option; its
// key is compared directly and the rest goes into the record. Everything else becomes a pool
// pattern. Sets all fields of s except poolBytes, which starts empty and is filled only for a pool
// pattern.
bool BuildSig(const Record& r, size_t index, Sig* s, std::string* error) {
    const auto& e = r.signature;
    if (e.size() < 2 || e[0].kind != PatElem::kByte || e[1].kind != PatElem::kByte)
        return Fail(error, r, "a signature begins with two plain bytes (they choose the bucket)");
    s->rec = index;
    s->bucket = BucketOf(e[0].value, e[1].value);
    if (s->bucket == kFirstBucket || s->bucket == kLastBucket)
        return Fail(error, r, "the first two bytes fall into bucket 0 or 4095, which a filtered load empties");
    // The low 15 bits are the categories. The top bit must be clear in the source because it is
    // added below to mark the pool form.
    if ((r.categories & 0x7FFF) == 0) return Fail(error, r, "a signature needs at least one category");
    if (r.categories & kFlagPool) return Fail(error, r, "category bit 0x8000 is the pool mark");
    s->emptyPool = r.emptyPool;
    s->key = 0;
    s->poolFlags = r.skip90 ? kPoolSkip90 : 0;
    s->furtherMasked = false;
    bool shortForm = !r.forcePool && !r.skip90 && !r.emptyPool && e.size() >= 5;
    for (size_t i = 1; shortForm && i < 5; ++i) shortForm = e[i].kind == PatElem::kByte;
    if (shortForm) {
        bool plain = true;
        // One wildcard after the fifth byte is enough to store all further bytes masked; only
        // wholly plain ones use the alternating word order.
        for (size_t i = 5; i < e.size(); ++i) plain = plain && e[i].kind == PatElem::kByte;
        if (plain) {
            std::vector<uint8_t> d;
            for (size_t i = 5; i < e.size(); ++i) d.push_back(e[i].value);
            s->further = EncodePlain(d);
        } else {
            s->further = EncodeMasked(e.begin() + 5, e.end());
            s->furtherMasked = true;
        }
        // Further bytes that do not fit are no error yet: the signature falls back to the pool
        // form, which has its own limit.
        if (s->further.size() > size_t(kMaxFurtherBytes)) shortForm = false;
    }
    s->pool = !shortForm;
    if (shortForm) {
        // 41 42 43 44 45 gives the key 0x45444342. The second byte is repeated here because the
        // bucket holds only its low four bits.
        s->key = uint32_t(e[1].value) | (uint32_t(e[2].value) << 8) | (uint32_t(e[3].value) << 16) |
                 (uint32_t(e[4].value) << 24);
    } else {
        // Drops what a failed try at the short form left behind; otherwise Compile would also
        // write it into field 1.
        s->further.clear();
        if (!r.emptyPool) {
            // Starts at the second element; the first byte is known from the bucket alone.
            s->poolBytes = EncodeMasked(e.begin() + 1, e.end());
            if (s->poolBytes.size() > size_t(kMaxPoolPattern))
                return Fail(error, r, "the pattern is longer than 255 stored bytes");
        }
    }
    s->flags = uint16_t(r.categories | (s->pool ? kFlagPool : 0));
    return true;
}

}  // namespace

// Works in a fixed order: signatures are sorted, records numbered from that order, and only then
// are record bodies built, since references are stored as numbers. out is first touched when all
// checks have passed, so a failure leaves it unchanged.
bool Compile(const Source& src, std::vector<uint8_t>* out, std::string* error) {
    const auto& recs = src.records;
    std::map<std::string, size_t> labels;
    for (size_t i = 0; i < recs.size(); ++i) {
        const Record& r = recs[i];
        // Records without a label are allowed in any number; nothing can refer to them.
        if (r.label.empty()) continue;
        if (!labels.emplace(r.label, i).second) return Fail(error, r, "label used twice");
    }
    // All labels are collected before the first lookup, so a record may refer to one that comes
    // later in the source.
    auto lookup = [&](const Record& r, const std::string& label, size_t* idx) {
        auto it = labels.find(label);
        if (it == labels.end()) return Fail(error, r, "no record labelled '" + label + "'");
        *idx = it->second;
        return true;
    };

    // Signatures in bucket order: pool signatures first in their bucket, then
    // short ones by key; ties keep the source order.
    std::vector<Sig> sigs;
    for (size_t i = 0; i < recs.size(); ++i) {
        if (!recs[i].hasSignature) continue;
        Sig s;
        if (!BuildSig(recs[i], i, &s, error)) return false;
        sigs.push_back(std::move(s));
    }
    // Signatures of one bucket must end up side by side, because the bucket table and the chains
    // below are built from neighbours.
    std::stable_sort(sigs.begin(), sigs.end(), [](const Sig& a, const Sig& b) {
        if (a.bucket != b.bucket) return a.bucket < b.bucket;
        if (a.pool != b.pool) return a.pool;
        // Pool signatures have no key yet at this point, so they compare as equal and the stable
        // sort keeps them in source order.
        if (a.pool) return false;
        return a.key < b.key;
    });
    if (sigs.size() >= kMaxSignatures) {
        *error = "more than 16,383 signatures";
        return false;
    }
    // Signature i owns record number i + 1; the other records follow.
    std::vector<uint32_t> number(recs.size(), 0);
    std::vector<size_t> byNumber;
    for (const Sig& s : sigs) {
        // With A without a signature, and B and C sorted as C, B, the numbers are C 1, B 2 and A
        // 3. 0 means not numbered yet, which the loop for the remaining records relies on.
        number[s.rec] = uint32_t(byNumber.size() + 1);
        byNumber.push_back(s.rec);
    }
    // The way back from a record to its signature; -1 marks a record without one.
    std::vector<int> sigOf(recs.size(), -1);
    for (size_t k = 0; k < sigs.size(); ++k) sigOf[sigs[k].rec] = int(k);
    for (size_t i = 0; i < recs.size(); ++i) {
        if (number[i]) continue;
        number[i] = uint32_t(byNumber.size() + 1);
        byNumber.push_back(i);
    }

    // Buckets, keys, flags, chains, pool.
    std::vector<uint16_t> buckets(kBucketCount, 0), chains(sigs.size(), 0);
    std::vector<uint8_t> pool;
    // Keyed by the whole entry, flags and length included, so equal patterns share one place in
    // the pool only if their skip90 setting is equal too.
    std::map<std::vector<uint8_t>, uint16_t> pooled;
    std::vector<int> perBucket(kBucketCount, 0);
    for (size_t k = 0; k < sigs.size(); ++k) {
        Sig& s = sigs[k];
        if (++perBucket[s.bucket] > kMaxPerBucket) return Fail(error, recs[s.rec], "more than 500 signatures in its bucket");
        // The table holds the number of the bucket's first signature, counted from 1, so 0 means
        // an empty bucket. If the signatures at k = 4 and 5 share a bucket, it holds 5, chains[4]
        // is 6 and chains[5] is 0, the end.
        if (buckets[s.bucket] == 0) buckets[s.bucket] = uint16_t(k + 1);
        if (k + 1 < sigs.size() && sigs[k + 1].bucket == s.bucket) chains[k] = uint16_t(k + 2);
        if (s.pool && !s.emptyPool) {
            std::vector<uint8_t> entry{s.poolFlags, uint8_t(s.poolBytes.size())};
            entry.insert(entry.end(), s.poolBytes.begin(), s.poolBytes.end());
            auto it = pooled.find(entry);
            if (it == pooled.end()) {
                if (pool.size() + entry.size() > kMaxPoolSize) return Fail(error, recs[s.rec], "the pattern pool is full");
                // The position is taken before the entry is appended and counted from 1, so the
                // first pattern has key 1 and key 0 stays free for a signature without a pattern.
                it = pooled.emplace(entry, uint16_t(pool.size() + 1)).first;
                pool.insert(pool.end(), entry.begin(), entry.end());
            }
            s.key = it->second;
        }
    }

    // Records.
    std::vector<std::vector<uint8_t>> body(recs.size());
    for (size_t i = 0; i < recs.size(); ++i) {
        const Record& r = recs[i];
        std::vector<uint8_t>& b = body[i];
        uint8_t flags = 0;
        if (!r.nameOf.empty()) flags |= kRecNameByRef;
        if (!r.repairOf.empty()) flags |= kRecRepairByRef;
        if (r.variant) flags |= kRecVariant;
        const Sig* s = sigOf[i] >= 0 ? &sigs[size_t(sigOf[i])] : nullptr;
        if (s && s->furtherMasked) flags |= kRecMasked;
        // The fixed start of a record. The first two bytes are a placeholder for the length, set
        // once the fields are complete; of the categories only the low byte is kept here.
        b = {0, 0, uint8_t(r.categories), r.byte1, r.info, uint8_t(r.infects), uint8_t(r.infects >> 8), flags};
        if (s && !s->further.empty()) {
            b.push_back(kTagChecks);
            b.push_back(uint8_t(s->further.size()));
            b.insert(b.end(), s->further.begin(), s->further.end());
            // Both would use the same tag, so a record can have further bytes or checks, not both.
            if (!r.checks.empty() || r.hasRawField1) return Fail(error, r, "further bytes and checks both need field 1");
        } else if (!r.checks.empty()) {
            if (r.checks.size() > size_t(kMaxVariantChecks)) return Fail(error, r, "more than 15 checks");
            // A count, then for each check its base, offset, length and bytes. A check of 40 bytes
            // takes 44, so five of them make 221 bytes and fit, while six make 265 and are refused
            // below although 15 checks are allowed.
            std::vector<uint8_t> c{uint8_t(r.checks.size())};
            for (const Check& ch : r.checks) {
                if (ch.bytes.empty() || ch.bytes.size() > size_t(kMaxCheckBytes))
                    return Fail(error, r, "a check compares 1 to 40 bytes");
                // The offset is stored high byte first, unlike the 16-bit values written by Add16.
                c.insert(c.end(), {ch.at.base, uint8_t(ch.at.value >> 8), uint8_t(ch.at.value), uint8_t(ch.bytes.size())});
                c.insert(c.end(), ch.bytes.begin(), ch.bytes.end());
            }
            if (c.size() > 255) return Fail(error, r, "the checks take more than 255 bytes");
            b.push_back(kTagChecks);
            b.push_back(uint8_t(c.size()));
            b.insert(b.end(), c.begin(), c.end());
        } else if (r.hasRawField1) {
            if (r.rawField1.size() > 255) return Fail(error, r, "field 1 longer than 255 bytes");
            b.push_back(kTagChecks);
            b.push_back(uint8_t(r.rawField1.size()));
            b.insert(b.end(), r.rawField1.begin(), r.rawField1.end());
        }
        if (r.hasRoutine) {
            b.push_back(kTagRoutine);
            Add16(b, r.routine);
        }
        if (r.hasName && !r.nameOf.empty()) return Fail(error, r, "a record has its own name or a name by reference");
        if (r.hasName) {
            // The stored length counts the closing NUL, hence the + 1 here and in the length byte.
            if (r.name.size() + 1 > size_t(kMaxNameLength)) return Fail(error, r, "names have at most 99 characters");
            // A NUL inside would look like the end of the name.
            if (r.name.find('\0') != std::string::npos) return Fail(error, r, "a name holds no NUL");
            b.push_back(kTagName);
            b.push_back(uint8_t(r.name.size() + 1));
            for (char c : r.name) b.push_back(uint8_t(uint8_t(c) ^ kNameMask));
            // The closing NUL in masked form: 0 ^ kNameMask.
            b.push_back(kNameMask);
        } else if (!r.nameOf.empty()) {
            size_t t;
            if (!lookup(r, r.nameOf, &t)) return false;
            // A reference uses the same tag as a name of its own, with a 4-byte record number as
            // content. The kRecNameByRef flag set above tells the two apart.
            b.insert(b.end(), {kTagName, 4});
            Add32(b, number[t]);
        }
        if (!r.repairOf.empty()) {
            size_t t;
            if (r.hasRepair) return Fail(error, r, "repair data of its own and by reference");
            if (!lookup(r, r.repairOf, &t)) return false;
            b.push_back(kTagRepair);
            // Repair data has a 16-bit length, so the 4 takes two bytes here, while the name's
            // length takes one.
            Add16(b, 4);
            Add32(b, number[t]);
        } else if (r.hasRepair) {
            if (r.repair.size() > size_t(kMaxRepairLength)) return Fail(error, r, "repair data longer than 1,024 bytes");
            b.push_back(kTagRepair);
            Add16(b, uint16_t(r.repair.size()));
            b.insert(b.end(), r.repair.begin(), r.repair.end());
        }
        if (r.hasData) {
            b.push_back(kTagData);
            // Data too long for this 16-bit length still cannot slip through: the record length
            // check below uses the real size of b.
            Add16(b, uint16_t(r.data.size()));
            b.insert(b.end(), r.data.begin(), r.data.end());
        }
        if (!r.variants.empty()) {
            if (r.variants.size() > 255) return Fail(error, r, "more than 255 variants");
            b.push_back(kTagVariants);
            b.push_back(uint8_t(r.variants.size()));
            for (const std::string& v : r.variants) {
                size_t t;
                if (!lookup(r, v, &t)) return false;
                Add32(b, number[t]);
            }
        }
        b.push_back(kTagEnd);
        // The length does not count its own two bytes. A record with no fields has 8 fixed bytes
        // and the end tag, so its length is 7.
        const size_t len = b.size() - 2;
        if (len > kMaxRecordLength) return Fail(error, r, "the record is longer than 1,368 bytes");
        Put16(b, 0, uint16_t(len));
    }

    // The record area: records with their own names in name order (the
    // virus-name list relies on it), the others after them; ties by number.
    std::vector<size_t> order(recs.size());
    for (size_t i = 0; i < recs.size(); ++i) order[i] = i;
    // Only a name of its own counts; a record named by reference is sorted with the unnamed ones.
    auto listed = [&](size_t i) { return recs[i].hasName; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (listed(a) != listed(b)) return listed(a);
        if (listed(a)) {
            const int c = CompareNames(recs[a].name.c_str(), recs[b].name.c_str());
            if (c != 0) return c < 0;
        }
        // Numbers are unique, so the order is fully determined even when names are equal.
        return number[a] < number[b];
    });
    std::vector<uint32_t> offset(recs.size());
    std::vector<uint8_t> area;
    for (size_t i : order) {
        // Counted from the start of the record area, not of the file. Name order decides where a
        // record lies, while its number stays the same; the index written below connects the two.
        offset[i] = uint32_t(area.size());
        area.insert(area.end(), body[i].begin(), body[i].end());
    }

    std::vector<uint8_t>& f = *out;
    // The zeroed header also leaves the parity word at 0, which the sum at the end needs.
    f.assign(kHeaderSize, 0);
    Put16(f, kOffVersion, src.version);
    Put16(f, kOffMinEngine, src.minEngine);
    Put16(f, kOffFormat, kFormatMark);
    Put16(f, kOffWord8, src.word8);
    Put16(f, kOffDate, src.date);
    // One more than the number of signatures; the pool size on the next line is raised by one in
    // the same way.
    Put16(f, kOffCount, uint16_t(sigs.size() + 1));
    Put16(f, kOffPoolSize, uint16_t(pool.size() + 1));
    Put32(f, kOffIndexSize, uint32_t(byNumber.size() * 4));
    Put32(f, kOffRecordsSize, uint32_t(area.size()));
    for (uint16_t b : buckets) Add16(f, b);
    // Keys, flags and chains are three separate tables in the same signature order, so entry k of
    // each belongs to signature k + 1.
    for (const Sig& s : sigs) Add32(f, s.key);
    for (const Sig& s : sigs) Add16(f, s.flags);
    for (uint16_t c : chains) Add16(f, c);
    f.insert(f.end(), pool.begin(), pool.end());
    // Entry n - 1 of the index is the offset of record number n, so it has to follow byNumber and
    // not the name order of the area.
    for (size_t i : byNumber) Add32(f, offset[i]);
    f.insert(f.end(), area.begin(), area.end());
    uint16_t parity = 0;
    // Runs while the parity word is still 0; storing the result there brings the parity of the
    // whole file to 0. In a file of odd length the last byte counts as a word with a zero high
    // byte.
    for (size_t i = 0; i < f.size(); i += 2) parity ^= uint16_t(f[i] | (i + 1 < f.size() ? f[i + 1] << 8 : 0));
    Put16(f, kOffParityWord, parity);
    return true;
}

// Reports sources that compile but cannot match as written. It reads the source model alone and
// does not need Compile to have run; one record can give two warnings.
std::vector<std::string> Warnings(const Source& src) {
    std::vector<std::string> out;
    for (const Record& r : src.records) {
        // The size test protects the access to the second element, as Compile may not have refused
        // such a record yet.
        if (!r.hasSignature || !r.skip90 || r.signature.size() < 2) continue;
        const std::string where = "record '" + r.label + "' (line " + std::to_string(r.line) + "): ";
        const PatElem& second = r.signature[1];
        // A second byte 0x30 has the low four bits 0, like 0x90, and gives no warning; 0x36 has 6
        // and does.
        if (second.kind == PatElem::kByte && (second.value & 0x0F) != (0x90 & 0x0F))
            out.push_back(where +
                          "skip90 does not step over 0x90 between the first two bytes (the bucket is the first "
                          "byte and the low four bits of the next data byte), so data with 0x90 there is not found");
        // Starts at the second element because the first byte is never stepped over. The break
        // keeps this to one warning per record, however many 0x90 bytes it has.
        for (size_t i = 1; i < r.signature.size(); ++i) {
            if (r.signature[i].kind == PatElem::kByte && r.signature[i].value == 0x90) {
                out.push_back(where + "a byte 0x90 after the first never matches with skip90 (every data byte 0x90 "
                                      "is stepped over), so the signature never matches");
                break;
            }
        }
    }
    return out;
}

// Lays out the old header, zeros up to the package, the two mark bytes, all entry heads and then
// all contents in the same order.
std::vector<uint8_t> MakePackageFile(const OldHeader& h, const std::vector<PackageEntry>& entries) {
    std::vector<uint8_t> f(kOldHeaderSize, 0);
    Put16(f, 0, h.version);
    Put16(f, 12, h.a);
    Put16(f, 14, h.b);
    Put32(f, 16, h.c);
    Put16(f, 20, h.d);
    Put16(f, 22, h.e);
    Put32(f, 24, h.f);
    Put16(f, 28, h.g);
    Put16(f, 30, h.h);
    Put16(f, 32, h.i);
    // Computed from the header bytes just written, so all header fields must be set before this.
    const uint32_t base = PackageOffset(f.data());
    if (f.size() < base) f.resize(base, 0);
    f.push_back(kPackageMark0);
    f.push_back(kPackageMark1);
    // Offsets count from the first mark byte. With heads of 27 bytes, two entries of 9 and 5 bytes
    // start at 2 + 54 = 56 and at 65.
    uint32_t dataAt = uint32_t(2 + entries.size() * kPackageEntrySize);
    for (size_t i = 0; i < entries.size(); ++i) {
        const PackageEntry& e = entries[i];
        std::vector<uint8_t> entry(kPackageEntrySize, 0);
        // Only the final entry carries kEntryLast, which ends the list; no count is stored.
        entry[0] = i + 1 == entries.size() ? kEntryLast : kEntryMore;
        for (size_t k = 0; k < e.name.size() && k < kPackageNameSize; ++k) entry[1 + k] = uint8_t(e.name[k]);
        Put32(entry, 15, dataAt);
        Put32(entry, 19, uint32_t(e.bytes.size()));
        uint32_t sum = 0;
        // The sum is carried from piece to piece, and the final piece may be shorter. An empty
        // file gets 0.
        for (size_t at = 0; at < e.bytes.size(); at += kChecksumPiece)
            sum = AddChecksumPiece(sum, e.bytes.data() + at, std::min<size_t>(kChecksumPiece, e.bytes.size() - at));
        // badChecksum stores a sum that is off by one, to produce a package whose check fails.
        Put32(entry, 23, e.badChecksum ? sum + 1 : sum);
        f.insert(f.end(), entry.begin(), entry.end());
        dataAt += uint32_t(e.bytes.size());
    }
    // Must keep the order of the loop above, since dataAt was added up in that order.
    for (const PackageEntry& e : entries) f.insert(f.end(), e.bytes.begin(), e.bytes.end());
    return f;
}

}  // namespace sigc
