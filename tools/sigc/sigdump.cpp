// Printing a data file back as source text.
#include <cstdio>
#include <map>

#include "sigcompile.h"
#include "sigformat.h"

namespace sigc {

namespace {

using namespace av::sigfmt;

// Reads the low byte first and tests no bounds, so a caller must already know that at + 1 lies
// inside the vector.
uint16_t Get16(const std::vector<uint8_t>& v, size_t at) { return uint16_t(v[at] | (v[at + 1] << 8)); }
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | (uint32_t(v[at + 1]) << 8) | (uint32_t(v[at + 2]) << 16) | (uint32_t(v[at + 3]) << 24);
}

// Gives space-separated pairs that ParseHexBytes takes back. The longest piece, a space, two
// digits and the terminator, just fills buf.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

std::string Quote(const std::string& s) {
    std::string q = "\"";
    char buf[8];
    // The unsigned loop variable keeps bytes from 0x80 up positive, so %02X prints two digits.
    // Tokenize reads exactly two after \x, so a hex digit that follows in the name is not
    // swallowed.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            q += buf;
        } else {
            q += char(c);
        }
    }
    return q + "\"";
}

// Decodes stored masked pattern bytes to elements; false for a code that
// runs past the end.
bool DecodeMasked(const uint8_t* p, size_t n, std::vector<PatElem>* out) {
    for (size_t i = 0; i < n;) {
        // Only the first byte of an element is unmasked. The code byte behind a control byte is
        // stored plain and compared as it is.
        const uint8_t b = p[i] ^ kPatternMask;
        PatElem e;
        if (b != kControl) {
            e.value = b;
            ++i;
        } else {
            if (i + 1 >= n) return false;
            switch (p[i + 1]) {
            case kCodeAny: e.kind = PatElem::kAny; break;
            case kCodeNotFF: e.kind = PatElem::kNotFF; break;
            case kCodeEmpty: e.kind = PatElem::kEmpty; break;
            // A literal FF can be stored as a code of its own and comes back as an ordinary byte
            // element.
            case kCodeFF: e.value = 0xFF; break;
            // An unknown code is kept with its value, so that FormatPattern can print it as {XX}
            // instead of losing it.
            default: e.kind = PatElem::kRawCode; e.value = p[i + 1]; break;
            }
            i += 2;
        }
        out->push_back(e);
    }
    return true;
}

// Undoes a reordering of 2-byte words: even-numbered output words are taken from the front of the
// stored data, odd-numbered ones from its back. An odd length leaves its first byte in place. With
// 7 bytes, s0 stays first, then come s1 s2, s5 s6 and s3 s4.
std::vector<uint8_t> DecodePlain(const uint8_t* s, size_t n) {
    std::vector<uint8_t> d(n);
    size_t at = 0;
    if (n & 1) d[at++] = s[0];
    const size_t words = (n - at) / 2;
    size_t front = 0, back = words;
    for (size_t i = 0; i < words; ++i) {
        const size_t slot = (i & 1) ? --back : front++;
        d[at + 2 * i] = s[at + 2 * slot];
        d[at + 2 * i + 1] = s[at + 2 * slot + 1];
    }
    return d;
}

}  // namespace

bool Dump(const std::vector<uint8_t>& f, std::string* text, std::string* error) {
    // Both failure returns come before anything is written, so *text keeps its old content when
    // Dump fails.
    if (f.size() < kHeaderSize + kBucketTableSize) {
        *error = "shorter than a data file's header and bucket table";
        return false;
    }
    // Count and pool size are stored one higher than their value: a stored 1 means none.
    const uint16_t count = uint16_t(Get16(f, kOffCount) - 1);
    const uint16_t poolSize = uint16_t(Get16(f, kOffPoolSize) - 1);
    const uint32_t indexSize = Get32(f, kOffIndexSize);
    const uint32_t recordsSize = Get32(f, kOffRecordsSize);
    const size_t keysAt = kHeaderSize + kBucketTableSize;
    // The tables lie back to back, each starting where the one before ends: 4-byte keys, 2-byte
    // flags, 2-byte chain links, pool, index, records.
    const size_t flagsAt = keysAt + 4ull * count;
    const size_t chainsAt = flagsAt + 2ull * count;
    const size_t poolAt = chainsAt + 2ull * count;
    const size_t indexAt = poolAt + poolSize;
    const size_t recordsAt = indexAt + indexSize;
    // Every signature needs an index entry, as signature k and record k share a number. Testing
    // the end of the records also covers the tables before them.
    if (count >= kMaxSignatures || indexSize % 4 || indexSize / 4 < count ||
        uint64_t(recordsAt) + recordsSize > f.size()) {
        *error = "the header's sizes do not fit the file";
        return false;
    }
    // The bucket of each signature, from the chains.
    std::vector<int> bucketOf(count, -1);
    // Bucket heads and chain links hold signature numbers from 1, and 0 ends a chain. A signature
    // that no chain reaches keeps -1 and is printed below as a record without one.
    for (size_t b = 0; b < kBucketCount; ++b) {
        uint32_t k = Get16(f, kHeaderSize + 2 * b);
        // The guard ends a chain that loops back on itself. With count 2 and links 1, 2, 1, the
        // walk stops after three steps.
        for (int guard = 0; k && k <= count && guard <= count; ++guard) {
            bucketOf[k - 1] = int(b);
            k = Get16(f, chainsAt + 2 * (k - 1));
        }
    }
    std::string& o = *text;
    char buf[200];
    const uint16_t date = Get16(f, kOffDate);
    // The date word has the year since 1980 from bit 9 up, the month in bits 5-8 and the day in
    // bits 0-4: 0x5821 prints as 2024-01-01.
    std::snprintf(buf, sizeof buf, "version %u\nmin-engine %u\nword8 0x%04X\ndate %04u-%02u-%02u\n", Get16(f, 0),
                  Get16(f, kOffMinEngine), Get16(f, kOffWord8), 1980 + (date >> 9), (date >> 5) & 15u, date & 31u);
    o = buf;
    const uint32_t entries = indexSize / 4;
    for (uint32_t n = 1; n <= entries; ++n) {
        const uint32_t off = Get32(f, indexAt + 4 * (n - 1));
        // Unused or out-of-range entries print nothing, but n still advances, so the r labels of
        // later records keep matching the numbers stored in references.
        if (off == kNoRecord || uint64_t(off) + 2 > recordsSize) continue;
        const size_t r = recordsAt + off;
        const uint16_t len = Get16(f, r);
        // The length word does not count itself. A record must hold its header and at least one
        // more byte.
        if (len < kRecordHeaderSize + 1 || uint64_t(off) + 2 + len > recordsSize) continue;
        const size_t end = r + 2 + len;
        const uint8_t* h = f.data() + r + 2;
        const uint8_t flags = h[kHdrFlags];
        const bool isSig = n <= count && bucketOf[n - 1] >= 0;
        std::string body;
        std::string name;
        bool ownName = false;
        bool first = true;
        std::vector<uint8_t> further;
        bool hasFurther = false;
        // Fields are gathered into body first, because the name that decides the opening line may
        // come after other fields. A cut-off field ends the walk, and what was read before it is
        // still printed.
        for (size_t p = r + 2 + kRecordHeaderSize; p < end;) {
            const uint8_t tag = f[p];
            if (tag == kTagEnd) break;
            size_t value, length;
            if (tag == kTagChecks || tag == kTagName || tag == kTagVariants) {
                if (p + 2 > end) break;
                value = p + 2;
                // For variants the byte counts 4-byte record numbers, so 3 means 12 bytes of
                // value.
                length = tag == kTagVariants ? f[p + 1] * 4u : f[p + 1];
            } else if (tag == kTagRoutine) {
                value = p + 1;
                length = 2;
            } else if (tag == kTagRepair || tag == kTagData) {
                if (p + 3 > end) break;
                value = p + 3;
                length = Get16(f, p + 1);
            } else {
                // Without knowing the tag its length is unknown too, so nothing behind it can be
                // read. The note starts with '#', which Tokenize skips.
                body += "  # unknown tag " + std::to_string(tag) + "\n";
                break;
            }
            if (value + length > end) break;
            const uint8_t* v = f.data() + value;
            if (tag == kTagChecks) {
                // In a signature's record this tag, as the first field, holds the rest of the
                // pattern. It is kept for the signature line, which is put together after the
                // loop.
                if (first && isSig) {
                    hasFurther = true;
                    further.assign(v, v + length);
                } else if (flags & kRecVariant && length >= 1) {
                    std::string checks;
                    // The first byte gives the number of checks. Each has a base byte, a value
                    // with its high byte first, a byte count and the bytes: 01 0C 00 10 02 AA BB
                    // prints as "check hit+0x10 AA BB".
                    size_t q = 1;
                    bool ok = true;
                    for (int c = 0; c < (v[0] & 15); ++c) {
                        if (q + 4 > length || q + 4 + v[q + 3] > length) {
                            ok = false;
                            break;
                        }
                        checks += "  check " + FormatPosition(Position{v[q], uint16_t(v[q + 1] << 8 | v[q + 2])}) +
                                  " " + Hex(v + q + 4, v[q + 3]) + "\n";
                        q += 4 + v[q + 3];
                    }
                    // Checks are printed only if they use up the field exactly and the count byte
                    // is 1 to 15. Any other content goes out as raw field1 bytes, so nothing is
                    // lost.
                    body += ok && q == length && (v[0] & 15) == v[0] && v[0] ? checks
                                                                             : "  field1 " + Hex(v, length) + "\n";
                } else {
                    body += "  field1 " + Hex(v, length) + "\n";
                }
            } else if (tag == kTagRoutine) {
                body += "  routine " + std::to_string(Get16(f, value)) + "\n";
            } else if (tag == kTagName) {
                // Every bit of the mask must be set here. The value is then the number of the
                // record holding the name, and this one opens with "record".
                if ((flags & kRecNameByRef) == kRecNameByRef && length >= 4) {
                    body += "  name-of r" + std::to_string(Get32(f, value)) + "\n";
                } else {
                    for (size_t i = 0; i < length; ++i) {
                        const char c = char(v[i] ^ kNameMask);
                        if (c == 0) break;
                        name += c;
                    }
                    ownName = true;
                }
            } else if (tag == kTagRepair) {
                // Empty repair data becomes a comment, since ParseSource wants at least one
                // operand after repair-bytes.
                if ((flags & kRecRepairByRef) && length >= 4) body += "  repair-of r" + std::to_string(Get32(f, value)) + "\n";
                else body += length ? "  repair-bytes " + Hex(v, length) + "\n" : "  # empty repair data\n";
            } else if (tag == kTagData) {
                if (length) body += "  data " + Hex(v, length) + "\n";
            } else {
                body += "  variants";
                for (size_t i = 0; i < length; i += 4) body += " r" + std::to_string(Get32(f, value + i));
                body += "\n";
            }
            first = false;
            p = value + length;
        }
        if (ownName) o += std::string(flags & kRecVariant ? "\nvariant " : "\nvirus ") + Quote(name) + "\n";
        else o += "\nrecord\n";
        o += "  label r" + std::to_string(n) + "\n";
        std::snprintf(buf, sizeof buf, "  info 0x%02X\n  infects 0x%04X\n", h[kHdrInfo], Get16(f, r + 2 + kHdrInfection));
        o += buf;
        if (h[1]) o += "  byte1 " + std::to_string(h[1]) + "\n";
        if (isSig) {
            const uint16_t sflags = Get16(f, flagsAt + 2 * (n - 1));
            const uint32_t key = Get32(f, keysAt + 4 * (n - 1));
            const int b = bucketOf[n - 1];
            std::snprintf(buf, sizeof buf, "  categories 0x%04X\n", sflags & 0x7FFF);
            o += buf;
            // The low eight bits of the bucket number are the signature's first byte, which is not
            // stored again in the key or the pool.
            std::vector<PatElem> pat{PatElem{PatElem::kByte, uint8_t(b & 0xFF)}};
            if (sflags & kFlagPool) {
                const uint16_t po = uint16_t(key);
                // For a pool signature the key's low half is an offset to a length byte, with the
                // pattern behind it and a flag byte before it. Offset 0 has no room for that flag
                // byte. With poolSize 10 and offset 4, a length of 5 just fits and 6 does not.
                if (po == 0 || po >= poolSize || uint32_t(po) + 1 + f[poolAt + po] > poolSize) {
                    // Only the bucket is left to show: 0x5EB gives EB 05, the second byte having
                    // just the bits above the first eight.
                    pat.push_back(PatElem{PatElem::kByte, uint8_t(b >> 8)});
                    o += "  pool-empty\n";
                } else {
                    if (f[poolAt + po - 1] & kPoolSkip90) o += "  skip90\n";
                    DecodeMasked(f.data() + poolAt + po + 1, f[poolAt + po], &pat);
                    o += "  pool\n";
                }
            } else {
                // Otherwise the key itself holds the next four bytes, lowest first: 0x4D3C2B1A
                // gives 1A 2B 3C 4D.
                for (int i = 0; i < 4; ++i) pat.push_back(PatElem{PatElem::kByte, uint8_t(key >> (8 * i))});
                if (hasFurther) {
                    // Further bytes are either masked, with wildcard codes, or plain and
                    // reordered. The record flag decides which decoder fits.
                    if (flags & kRecMasked) {
                        DecodeMasked(further.data(), further.size(), &pat);
                    } else {
                        for (uint8_t x : DecodePlain(further.data(), further.size())) pat.push_back(PatElem{PatElem::kByte, x});
                    }
                }
            }
            o += "  signature " + FormatPattern(pat) + "\n";
        } else if (h[kHdrCategories]) {
            std::snprintf(buf, sizeof buf, "  categories 0x%02X\n", h[kHdrCategories]);
            o += buf;
        }
        o += body + "end\n";
    }
    return true;
}

}  // namespace sigc
