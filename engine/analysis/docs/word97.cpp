// The Word 97 command table (in the "0Table"/"1Table" stream): reading it,
// clearing the macros of a removed module, the toolbar customizations and
// the emptied table.
#include <cstring>
#include <initializer_list>

#include "bytes.h"
#include "macros.h"
#include "ole2.h"
#include "vba.h"
#include "word6.h"

namespace av {

namespace {

// Walks the command table a Word 97 document keeps in its table stream and notes where its records
// lie, so that later calls can clear macros in place. OpenWord97MacroList runs first: it resets
// the shared WordTable state and has its offset, end, present and position fields filled.
// RemoveWord97TableEntries then blanks the names and entries of one module,
// ClearToolbarCustomizations zeroes toolbar items, and EmptyWord97MacroTable cuts the table down
// once its macro entries are cleared. A table that is declared but not understood stays marked
// broken, and these three calls then return -1 without writing.
constexpr AvU32 kFibBytes = 512;
// The last field read from the block is the table length at 0x15E (350); with its 4 bytes the
// block must reach 354.
constexpr AvU32 kFibMinimum = 354;
constexpr AvU32 kOffFlags = 10;
constexpr AvU32 kOffKey = 14;
constexpr AvU32 kOffTableOffset = 0x15A;
constexpr AvU32 kOffTableLength = 0x15E;
constexpr AvU8 kTableStart = 0xFF;
constexpr AvU8 kTableEnd = 64;
constexpr AvU32 kMacroEntrySize = 24;
constexpr AvU32 kMaxMacros = 200;
constexpr AvU32 kPairsBeforeGiveUp = 25;
constexpr AvU32 kMaxNameChars = 255;
constexpr AvU16 kClearedId = 0xFFFF;

WordTable& Table(DocumentState* d) { return d->container.word; }
DirectoryNode* TableStream(DocumentState* d) { return &d->container.word.tableStream; }

// These readers do not look at the table's end; callers that must stay inside the table pair them
// with Within.
bool U8At(DocumentState* d, AvU32 at, AvU8* v) { return ReadStreamAt(d, TableStream(d), at, v, 1); }
bool U16At(DocumentState* d, AvU32 at, AvU16* v) {
    AvU8 b[2];
    if (!ReadStreamAt(d, TableStream(d), at, b, 2)) return false;
    *v = ReadU16LE(b);
    return true;
}
bool U32At(DocumentState* d, AvU32 at, AvU32* v) {
    AvU8 b[4];
    if (!ReadStreamAt(d, TableStream(d), at, b, 4)) return false;
    *v = ReadU32LE(b);
    return true;
}
// The table's records and everything the clean-ups write stay inside the
// table as the file information block bounds it: what lies behind it in the
// table stream (piece table, styles, fonts) is never read as the table.
bool Within(DocumentState* d, uint64_t pos) { return pos <= Table(d).end; }

// Passes over the toolbar record (type 7) from its body.
bool SkipToolbars(DocumentState* d, AvU32* pos) {
    // The body holds 6 bytes, a 2-byte item count, a 4-byte size and that many bytes, then the
    // items. With *pos 100 and s 20 the count is at 106, the size at 108 and the first item at
    // 132.
    AvU32 at = *pos + 6;
    AvU16 n16;
    AvU32 s;
    if (!U16At(d, at, &n16) || AvI16(n16) < 0 || !U32At(d, at + 2, &s)) return false;
    uint64_t p = uint64_t(at) + 6 + s;
    for (AvU16 i = 0; i < n16; ++i) {
        AvU8 item[8];
        if (!Within(d, p + 8) || !ReadStreamAt(d, TableStream(d), AvU32(p), item, 8)) return false;
        p += 8;
        const AvU16 first = ReadU16LE(item), c = ReadU16LE(item + 6);
        // An item with either field set is followed by c blocks of 18 bytes, so c = 3 passes over
        // 54. With both fields zero a description of variable length follows, which the rest of
        // the loop takes apart.
        if (c != 0 || first != 0) {
            p += uint64_t(c) * 18;
            if (!Within(d, p)) return false;
            continue;
        }
        AvU16 x;
        AvU32 y, z;
        if (!U16At(d, AvU32(p), &x)) return false;
        p += 2 + 2ull * x;
        // y counts its own 4 bytes; a smaller value would make y - 4 wrap around to nearly 4 GB.
        if (!Within(d, p) || !U32At(d, AvU32(p), &y) || y < 4) return false;
        p += 4 + (y - 4);
        if (!Within(d, p) || !U32At(d, AvU32(p), &z)) return false;
        p += 4;
        // z can be any 32-bit value, but each round moves p on by at least 16 bytes (12 of head
        // and four length bytes), so the Within checks stop a false count at the table's end.
        for (AvU32 k = 0; k < z; ++k) {
            AvU8 head[12];
            if (!Within(d, p + 12) || !ReadStreamAt(d, TableStream(d), AvU32(p), head, 12)) return false;
            p += 12;
            const AvU8 flags = head[11];
            for (int j = 0; j < 3; ++j) {
                AvU8 b;
                if (!U8At(d, AvU32(p), &b)) return false;
                p += 1 + 2ull * b;
                if (!Within(d, p)) return false;
            }
            if (flags & 6) p += 6;
            AvU8 b4;
            if (!Within(d, p) || !U8At(d, AvU32(p), &b4)) return false;
            p += 1 + 2ull * b4;
            // The two flag bits that put 6 bytes before the fourth string put 6 more after it, and
            // bit 8 in the fourth of these adds 332. With both conditions met, 344 bytes come on
            // top of the strings.
            if (flags & 6) {
                AvU8 six[6];
                if (!Within(d, p + 6) || !ReadStreamAt(d, TableStream(d), AvU32(p), six, 6)) return false;
                p += 6;
                if (six[3] & 8) p += 332;
            }
            if (!Within(d, p)) return false;
        }
    }
    *pos = AvU32(p);
    return true;
}

// Passes over one record body of type `type` from `pos`; false when it
// cannot be passed over.
bool SkipWord97Record(DocumentState* d, AvU8 type, AvU32* pos) {
    AvU32 count;
    // p has 64 bits so that counts taken from the document cannot wrap it. *pos is set only after
    // the last Within check, so on false the caller's position is unchanged.
    uint64_t p = *pos;
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
        // The type is the index, so entry 0 is unused. Three entries of type 1 take 4 + 3 * 24 =
        // 76 bytes.
        static const AvU32 sizes[6] = {0, kMacroEntrySize, 4, 14, 14, 12};
        if (!U32At(d, AvU32(p), &count) || count > 0x7FFFFFFF) return false;
        p += 4 + uint64_t(count) * sizes[type];
        break;
    }
    case 6: {
        AvU8 h[8];
        if (!ReadStreamAt(d, TableStream(d), AvU32(p), h, 8)) return false;
        const AvI16 a = AvI16(ReadU16LE(h)), b = AvI16(ReadU16LE(h + 2)), groups = AvI16(ReadU16LE(h + 6));
        if (a < 0 || a > 128 || b < 0 || b > 128 || groups < 0) return false;
        p += 8;
        AvU32 counted = 0;
        for (AvI16 g = 0; g < groups; ++g) {
            AvU16 first = 0, items;
            if (a >= 2 && !U16At(d, AvU32(p), &first)) return false;
            p += AvU32(a);
            if (!Within(d, p + 2) || !U16At(d, AvU32(p), &items) || AvI16(items) < 0) return false;
            p += 2;
            // An item has 6 extra bytes unless its group opened with 0xFFFF: with b = 12 it takes
            // 18 bytes, or 12 after 0xFFFF. When a is below 2, first stays 0 and the 6 bytes
            // count. An item size of 0 skips the loop.
            const AvU32 itemBytes = (first != 0xFFFF ? 6 : 0) + AvU32(b);
            for (AvU16 i = 0; itemBytes && i < items; ++i) {
                if (!Within(d, p + itemBytes)) return false;
                if (b > 11) {
                    AvU8 flag;
                    // The flag is byte 11 of the item's last b bytes, hence the test b > 11; with
                    // 18 item bytes and b = 12 it is byte 17. Items whose top two bits are 01 have
                    // a length-prefixed string behind all the groups, so they are counted here and
                    // the strings passed over below.
                    if (!U8At(d, AvU32(p + itemBytes - AvU32(b) + 11), &flag)) return false;
                    if ((flag & 0xC0) == 0x40) ++counted;
                }
                p += itemBytes;
            }
        }
        for (AvU32 i = 0; i < counted; ++i) {
            AvU8 n;
            if (!U8At(d, AvU32(p), &n)) return false;
            p += 1 + n;
        }
        break;
    }
    case 7: {
        AvU32 q = AvU32(p);
        if (!SkipToolbars(d, &q)) return false;
        p = q;
        break;
    }
    case 16: {
        AvU16 n;
        // The count lies 2 bytes into the body and the names begin at 6. ReadWord97CommandTable
        // stores the place of the count, so ClearWord97MacroEntry finds the names 4 bytes after
        // that.
        if (!U16At(d, AvU32(p + 2), &n)) return false;
        p += 6;
        for (AvU16 i = 0; i < n; ++i) {
            AvU16 len;
            if (!Within(d, p + 2) || !U16At(d, AvU32(p), &len)) return false;
            p += 2 + 2ull * len + 2;
        }
        break;
    }
    case 17: {
        AvU16 n;
        if (!U16At(d, AvU32(p), &n) || n < 1) return false;
        p += 2;
        for (AvU16 i = 0; i < n; ++i) {
            AvU16 len;
            if (!Within(d, p + 4) || !U16At(d, AvU32(p + 2), &len)) return false;
            // A name of 10 characters takes 4 + 20 + 2 = 26 bytes. WalkNames97 makes the same
            // step, so the two must change together.
            p += 4 + 2ull * len + 2;
        }
        break;
    }
    case 18: p += 2; break;
    default: return false;
    }
    if (!Within(d, p)) return false;
    *pos = AvU32(p);
    return true;
}

// The end marker counts as known, but SkipWord97Record has no case for it and returns false;
// callers test for it before they skip a record.
bool KnownType(AvU8 t) { return (t >= 1 && t <= 7) || t == 16 || t == 17 || t == 18 || t == kTableEnd; }

// Finds where the table starts in the candidate stream; false when not.
bool FindTableStart(DocumentState* d, AvU32 offset, AvU32* start) {
    // The search moves two bytes at a time, so it finds only a start at an even distance from
    // offset. The byte 0xFF alone is not enough: a known type must follow, and its record must be
    // passable.
    for (AvU32 pair = 0;; ++pair) {
        AvU8 b[2];
        const uint64_t at = uint64_t(offset) + 2ull * pair;
        if (at + 2 > Table(d).end || !ReadStreamAt(d, TableStream(d), AvU32(at), b, 2)) return false;
        if (b[0] == kTableStart && KnownType(b[1])) {
            AvU32 q = AvU32(at) + 2;
            if (b[1] == kTableEnd || SkipWord97Record(d, b[1], &q)) {
                *start = AvU32(at);
                return true;
            }
        }
        // From the 26th pair on, only pairs that begin with 0 let the search go on, so a long run
        // of zeros before the table is crossed while other data ends it.
        if (pair >= kPairsBeforeGiveUp && b[0] != 0) return false;
    }
}

// Leaves broken and end as they are. The caller has set broken by then, so a dropped table still
// refuses removals.
void DropTable(WordTable& t) {
    t.offset = t.length = 0;
    std::memset(t.present, 0, sizeof t.present);
}

// The names of record 17: {id, length, UTF-16 characters, 2 bytes}.
struct Name97 {
    AvU16 id;
    AvU16 length;
    AvU32 charsAt;
    char text[kMaxNameChars + 1];
};
// Calls visit for each name; -1 on a bad count, a long name or a short
// read, 1 when visit stopped, 0 after the last.
template <typename Visit>
int WalkNames97(DocumentState* d, Visit visit) {
    const WordTable& t = Table(d);
    AvU16 count;
    // A missing record 17 gives -1 too. RemoveWord97TableEntries relies on the limit of 200 for
    // its fixed array.
    if (!t.present[17] || !U16At(d, t.position[17], &count) || count < 1 || count > kMaxMacros) return -1;
    AvU32 pos = t.position[17] + 2;
    for (AvU16 i = 0; i < count; ++i) {
        Name97 n{};
        if (!U16At(d, pos, &n.id) || !U16At(d, pos + 2, &n.length) || n.length > kMaxNameChars) return -1;
        n.charsAt = pos + 4;
        AvU8 wide[2 * kMaxNameChars];
        if (!ReadStreamAt(d, TableStream(d), n.charsAt, wide, 2 * AvU32(n.length))) return -1;
        for (AvU16 k = 0; k < n.length; ++k) n.text[k] = wide[2 * k + 1] ? '?' : char(wide[2 * k]);
        n.text[n.length] = 0;
        if (visit(n)) return 1;
        pos += 4 + 2 * AvU32(n.length) + 2;
    }
    return 0;
}

// Fills n bytes with 0x20 and keeps the name's length field, so walks still step over it. Each
// UTF-16 unit then reads as 0x2020, which WalkNames97 turns into '?': no dot is left and the name
// cannot match again. Callers pass at most 2 * 255 = 510 bytes, which is one write.
bool Blank(DocumentState* d, AvU32 at, AvU32 n) {
    AvU8 spaces[512];
    std::memset(spaces, 0x20, sizeof spaces);
    for (AvU32 done = 0; done < n;) {
        const AvU32 k = n - done < sizeof spaces ? n - done : AvU32(sizeof spaces);
        if (!WriteStreamAt(d, TableStream(d), at + done, spaces, k)) return false;
        done += k;
    }
    return true;
}

bool EndsWithNoCase(const char* s, const char* tail) {
    // The length test keeps s + a - b from pointing before s.
    const size_t a = std::strlen(s), b = std::strlen(tail);
    return a >= b && DocEqualNoCase(s + a - b, tail);
}

// Clears one macro (module.macro) from the command table.
int ClearWord97MacroEntry(DocumentState* d, const char* macro) {
    WordTable& t = Table(d);
    Name97 found{};
    // The table's name has one more part in front: "Normal.Module1.AutoOpen" is matched by its
    // text after the first dot, "Module1.AutoOpen". The match is copied because n lives for one
    // round of the walk only; its id leads to the entry in record 1.
    const int w = WalkNames97(d, [&](const Name97& n) {
        const char* dot = std::strchr(n.text, '.');
        if (dot && DocEqualNoCase(dot + 1, macro)) {
            found = n;
            return true;
        }
        return false;
    });
    if (w < 0) return -1;
    if (w == 0) return kMacroNotFound;
    if (!Blank(d, found.charsAt, 2 * AvU32(found.length))) return -1;
    AvU32 count;
    if (!t.present[1] || !U32At(d, t.position[1], &count)) return 0;
    bool cleared = false;
    for (AvU32 i = 0; i < count && i < kMaxMacros && !cleared; ++i) {
        const AvU32 at = t.position[1] + 4 + i * kMacroEntrySize;
        AvU8 e[kMacroEntrySize];
        if (!ReadStreamAt(d, TableStream(d), at, e, kMacroEntrySize)) return -1;
        if (ReadU16LE(e + 2) != found.id) continue;
        // EmptyWord97MacroTable demands this id in every entry, so an entry that keeps its own id
        // blocks the emptying.
        WriteU16LE(e + 2, kClearedId);
        WriteU32LE(e + 16, 0);
        e[1] = 0;
        if (!WriteStreamAt(d, TableStream(d), at, e, kMacroEntrySize)) return -1;
        cleared = true;
    }
    if (!cleared || !t.present[16]) return 0;
    AvU16 n;
    if (!U16At(d, t.position[16], &n)) return 0;
    AvU32 pos = t.position[16] + 4;
    // Blanks the first name in record 16 that ends with the macro's name. The name and entry are
    // cleared by now, so a failed read here still returns 0; only a failed write gives -1.
    for (AvU16 i = 0; i < n; ++i) {
        AvU16 len;
        if (!U16At(d, pos, &len) || len > kMaxNameChars) return 0;
        AvU8 wide[2 * kMaxNameChars];
        if (!ReadStreamAt(d, TableStream(d), pos + 2, wide, 2 * AvU32(len))) return 0;
        char text[kMaxNameChars + 1];
        for (AvU16 k = 0; k < len; ++k) text[k] = wide[2 * k + 1] ? '?' : char(wide[2 * k]);
        text[len] = 0;
        if (EndsWithNoCase(text, macro)) return Blank(d, pos + 2, 2 * AvU32(len)) ? 0 : -1;
        pos += 2 + 2 * AvU32(len) + 2;
    }
    return 0;
}

}  // namespace

// Reports through the WordTable fields alone and expects them zeroed. A return before broken is
// set means no table, a short block or, with protectedDoc, a nonzero key.
void ReadWord97CommandTable(DocumentState* d) {
    WordTable& t = Table(d);
    ContainerState& c = d->container;
    AvU8* fib = d->sector;
    SeekStream(d, &c.main, 0, kSeekFromStart);
    const AvU32 got = ReadStream(d, &c.main, fib, kFibBytes);
    if (got < kFibMinimum) return;
    if (ReadU32LE(fib + kOffKey) != 0) {
        t.protectedDoc = true;
        return;
    }
    // Offset 0, or a length of 2 or less: the document has no table.
    const AvU32 offset = ReadU32LE(fib + kOffTableOffset), length = ReadU32LE(fib + kOffTableLength);
    if (offset == 0 || length <= 2) return;
    // A table the block declares stays broken until it is found and walked
    // to its end: a removal must not leave names of removed macros in a
    // table it cannot read, nor write into bytes it does not understand.
    t.broken = true;
    DirectoryNode parent;
    if (!GetParentStorage(d, &parent, &c.storage)) return;
    char name[8] = "0Table";
    bool found = false;
    // Tries "0Table" to "9Table". t.end must be set before FindTableStart, which bounds its reads
    // by it, and the loop stops at the first hit so that tableStream keeps that stream.
    for (char digit = '0'; digit <= '9' && !found; ++digit) {
        name[0] = digit;
        if (!OpenStream(d, &t.tableStream, &parent, name) || offset >= t.tableStream.size) continue;
        // The sum is taken in 64 bits and cut to the stream: offset 0x1000 and length 0x300 in a
        // stream of 0x1200 bytes end at 0x1200.
        const uint64_t end = uint64_t(offset) + length;
        t.end = end < t.tableStream.size ? AvU32(end) : t.tableStream.size;
        AvU32 start;
        if (FindTableStart(d, offset, &start)) {
            t.offset = start;
            found = true;
        }
    }
    if (!found) return;
    t.inTableStream = true;
    t.length = length;
    AvU8 b;
    if (!U8At(d, t.offset, &b) || b != kTableStart) return;
    AvU32 pos = t.offset + 1;
    while (pos < t.end) {
        AvU8 type;
        if (!U8At(d, pos, &type) || !KnownType(type)) break;
        ++pos;
        if (type == kTableEnd) {
            t.broken = false;
            return;
        }
        const bool kept = type == 1 || type == 3 || type == 7 || type == 16 || type == 17;
        // position holds one place per type, so a second record of type 1, 3, 16 or 17 ends the
        // walk. A repeated type 7 just moves its position to the later record.
        if ((type == 1 || type == 3 || type == 16 || type == 17) && t.present[type]) break;
        t.present[type] = true;
        if (kept) t.position[type] = type == 16 ? pos + 2 : pos;
        if (!SkipWord97Record(d, type, &pos)) break;
    }
    if (pos >= t.end) {
        // Every record up to the table's length was passed over.
        t.broken = false;
        return;
    }
    DropTable(t);
    t.inTableStream = false;
}

int OpenWord97MacroList(DocumentState* d) {
    // The macros live in the project's modules: once the project opens they
    // are listed and matched whatever the command table holds.
    if (OpenVbaProject(d) != 0) return kMacroUnreadable;
    ContainerState& c = d->container;
    // Must come before the table is read: state from an earlier document would otherwise pass for
    // this one's when the reading returns early. A missing main stream still gives kMacroOk.
    std::memset(static_cast<void*>(&c.word), 0, sizeof c.word);
    DirectoryNode parent;
    if (GetParentStorage(d, &parent, &c.storage) && OpenStream(d, &c.main, &parent, "WordDocument")) {
        c.hasMain = true;
        ReadWord97CommandTable(d);
    }
    return kMacroOk;
}

int RemoveWord97TableEntries(DocumentState* d, const char* display) {
    WordTable& t = Table(d);
    if (t.broken) return -1;
    if (t.protectedDoc || t.length <= 2 || !t.inTableStream) return 0;
    // The names first: clearing rewrites what the walk reads.
    char macros[kMaxMacros][kMaxNameChars + 1];
    int count = 0;
    bool tooLong = false;
    const int w = WalkNames97(d, [&](const Name97& n) {
        const char* first = std::strchr(n.text, '.');
        const char* second = first ? std::strchr(first + 1, '.') : nullptr;
        // Only names with exactly two dots are considered, and the part between the dots is
        // compared with display. For "Normal.Module1.AutoOpen" k is 7 and "Module1.AutoOpen" is
        // collected.
        if (!second || std::strchr(second + 1, '.')) return false;
        char module[kMaxNameChars + 1];
        const size_t k = size_t(second - first - 1);
        std::memcpy(module, first + 1, k);
        module[k] = 0;
        if (!DocEqualNoCase(module, display)) return false;
        if (std::strlen(first + 1) > kMaxNameChars) {
            tooLong = true;
            return true;
        }
        CopyText(macros[count++], sizeof macros[0], first + 1);
        return false;
    });
    if (w < 0 || tooLong) return -1;
    for (int i = 0; i < count; ++i) {
        CopyText(d->info.name, sizeof d->info.name, macros[i]);
        // A name that is not found does not stop the loop. Names that occur twice are collected
        // twice, and the second call finds the second one because the first is blank by then.
        if (ClearWord97MacroEntry(d, macros[i]) == -1) return -1;
    }
    return 0;
}

int ClearToolbarCustomizations(DocumentState* d) {
    WordTable& t = Table(d);
    if (t.broken) return -1;
    if (!t.present[7] || !t.inTableStream) return kMacroNoList;
    // EmptyWord97MacroTable refuses a table with record 18 marked present, so the mark is dropped
    // here; the record's bytes stay.
    t.present[18] = false;
    AvU16 n16;
    AvU32 s;
    const AvU32 at = t.position[7] + 6;
    if (!Within(d, uint64_t(at) + 6) || !U16At(d, at, &n16) || !U32At(d, at + 2, &s)) return -1;
    static const AvU8 zeros[16384] = {};
    // The items are checked before anything is written: an item, or the
    // customizations it clears, running past the table's end makes the
    // table malformed and nothing is cleared.
    for (const bool write : {false, true}) {
        uint64_t p = uint64_t(at) + 6 + s;
        for (AvU16 i = 0; i < n16 && AvI16(n16) > 0; ++i) {
            AvU8 item[8];
            if (!Within(d, p + 8) || !ReadStreamAt(d, TableStream(d), AvU32(p), item, 8)) return -1;
            p += 8;
            const AvU16 first = ReadU16LE(item), c = ReadU16LE(item + 6);
            // The first item with both fields zero ends the pass; the description behind it is not
            // touched.
            if (c == 0 && first == 0) break;
            const AvU32 n = c > 910 ? AvU32(sizeof zeros) : AvU32(c) * 18;
            if (!Within(d, p + n)) return -1;
            if (write && n && !WriteStreamAt(d, TableStream(d), AvU32(p), zeros, n)) return -1;
            p += n;
        }
    }
    return 0;
}

int EmptyWord97MacroTable(DocumentState* d) {
    ContainerState& c = d->container;
    WordTable& t = c.word;
    // The storage is renamed before the table is checked, so a -1 from a later step leaves the
    // rename in place.
    if (t.broken || !c.hasStorage || WriteEntryNameByte(d, c.storage.id, 'X') != 0) return -1;
    c.storage.name[0] = 'X';
    if (t.protectedDoc) return 0;
    if (t.length > 2 && t.inTableStream) {
        AvU32 count;
        // Every entry must already carry the cleared id, so the table is emptied only after all
        // its macros have been removed.
        if (!t.present[1] || !U32At(d, t.position[1], &count) || count < 1 || count > kMaxMacros) return -1;
        for (AvU32 i = 0; i < count; ++i) {
            AvU8 e[kMacroEntrySize];
            if (!ReadStreamAt(d, TableStream(d), t.position[1] + 4 + i * kMacroEntrySize, e, kMacroEntrySize) ||
                ReadU16LE(e + 2) != kClearedId)
                return -1;
        }
        // These records hold content that emptying would lose. Records 7, 16 and 17 do not block
        // it, and 18 no longer does after ClearToolbarCustomizations.
        for (int type : {2, 3, 4, 5, 6, 18})
            if (t.present[type]) return -1;
        static const AvU8 kEmpty[2] = {kTableStart, kTableEnd};
        if (!WriteStreamAt(d, TableStream(d), t.offset, kEmpty, 2)) return -1;
    }
    // A length of 0 makes ReadWord97CommandTable see no table next time. The stream keeps its
    // size, and the old bytes behind the two-byte table stay there.
    AvU8 zero[4] = {0, 0, 0, 0};
    if (!c.hasMain || !WriteStreamAt(d, &c.main, kOffTableLength, zero, 4)) return -1;
    t.length = 0;
    if (PathIsTemplate(d)) return 0;
    AvU8 flags;
    if (!ReadStreamAt(d, &c.main, kOffFlags, &flags, 1)) return -1;
    // Clears bit 0 alone, so 0x05 becomes 0x04; a path ending in ".DOT" has returned before this.
    flags = AvU8(flags & ~1);
    return WriteStreamAt(d, &c.main, kOffFlags, &flags, 1) ? 0 : -1;
}

}  // namespace av
