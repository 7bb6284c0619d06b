/*
 * Finds the macros listed in a Word document's main stream, hands them out one at a time and
 * removes them by overwriting bytes in place. OpenWordMacroTable checks the header and notes in
 * the shared WordTable where each record's body starts; listing and removal work from those
 * positions, so it has to succeed first. A macro entry and its name are joined through a common
 * identifier. Removal keeps lengths unchanged, so the noted positions stay valid.
 * EmptyWordMacroTable comes last: it needs each entry already zeroed, and ClearCustomizations run
 * first if records 3 or 5 exist.
 */
#include "word6.h"

#include <cstring>
#include <initializer_list>

#include "bytes.h"
#include "macros.h"
#include "ole2.h"

namespace av {

namespace {

// File information block fields.
constexpr AvU32 kFibBytes = 512;
constexpr AvU32 kFibMinimum = 288;  // fewer bytes: not a Word document
constexpr AvU32 kOffFlags = 10;
constexpr AvU8 kFlagTemplate = 0x01;
constexpr AvU32 kOffKey = 14;
constexpr AvU32 kOffTableOffset = 280;
// This 4-byte field ends at 288, which is why kFibMinimum is the least that must be read.
constexpr AvU32 kOffTableLength = 284;

// The table is this start byte, then records made of a type byte and a body, then kTableEnd in
// place of a type.
constexpr AvU8 kTableStart = 0xFF;
constexpr AvU8 kTableEnd = 64;
// Bytes of an entry used here: 1 key, 2 name identifier, 12 body length, 16 a value that is zero
// once removed, 20 body offset.
constexpr AvU32 kMacroEntrySize = 24;
constexpr AvU32 kCustomEntrySize = 12;
constexpr AvU16 kMaxMacros = 200;
// Customization commands cleared from a template after removal.
constexpr AvU16 kCommandToolsMacro = 1721;
constexpr AvU16 kCommandFileTemplates = 1217;

// Record types whose body position is kept.
bool Kept(AvU8 type) { return type == 1 || type == 3 || type == 5 || type == 16 || type == 17; }

WordTable& Table(DocumentState* d) { return d->container.word; }
DirectoryNode* Main(DocumentState* d) { return &d->container.main; }

bool U8At(DocumentState* d, AvU32 at, AvU8* v) { return ReadStreamAt(d, Main(d), at, v, 1); }
bool U16At(DocumentState* d, AvU32 at, AvU16* v) {
    AvU8 b[2];
    if (!ReadStreamAt(d, Main(d), at, b, 2)) return false;
    *v = ReadU16LE(b);
    return true;
}
// A count or size stored as a signed 16-bit number; false when negative.
bool CountAt(DocumentState* d, AvU32 at, AvU16* v) { return U16At(d, at, v) && *v < 0x8000; }

// Passes over record 6 (the menu customizations) starting at its body.
bool SkipMenuRecord(DocumentState* d, AvU32* pos) {
    AvU8 h[8];
    if (!ReadStreamAt(d, Main(d), *pos, h, 8)) return false;
    const AvI16 a = AvI16(ReadU16LE(h)), b = AvI16(ReadU16LE(h + 2)), groups = AvI16(ReadU16LE(h + 6));
    if (a < 0 || a > 128 || b < 0 || b > 128 || groups < 0) return false;
    AvU32 at = *pos + 8;
    AvU32 counted = 0;
    const AvU32 size = Main(d)->size;
    for (AvI16 g = 0; g < groups; ++g) {
        // Stays 0 when a is below 2, so such a group gets the 6-byte item prefix.
        AvU16 first = 0;
        if (a >= 2 && !U16At(d, at, &first)) return false;
        at += AvU32(a);
        AvU16 items;
        if (!CountAt(d, at, &items)) return false;
        at += 2;
        // With b = 12 and a first word other than 0xFFFF, an item takes 18 bytes and its flag is
        // at byte 17; with 0xFFFF it takes 12 and the flag is at byte 11.
        const AvU32 skip = first != 0xFFFF ? 6 : 0;
        const AvU32 itemBytes = skip + AvU32(b);
        // Items without bytes leave the position unchanged, so there is nothing to walk.
        if (itemBytes == 0) continue;
        for (AvU16 i = 0; i < items; ++i) {
            if (at + itemBytes > size) return false;
            if (b > 11) {
                AvU8 flag;
                if (!U8At(d, at + skip + 11, &flag)) return false;
                // Each item whose top two flag bits are 01 owns one length-prefixed string; these
                // strings follow after the last group, so they are only counted here.
                if ((flag & 0xC0) == 0x40) ++counted;
            }
            at += itemBytes;
        }
    }
    for (AvU32 i = 0; i < counted; ++i) {
        AvU8 n;
        if (!U8At(d, at, &n)) return false;
        at += 1 + n;
        if (at > size) return false;
    }
    *pos = at;
    // The caller's position moves only on success.
    return true;
}

// Reads the records of the table; 0 or -1.
int ReadTable(DocumentState* d, bool variant) {
    WordTable& t = Table(d);
    const AvU32 size = Main(d)->size;
    AvU32 pos = t.offset + 1;
    // Success needs the end byte: running into the end of the stream falls out of the loop and
    // returns -1.
    while (pos < size) {
        AvU8 type;
        if (!U8At(d, pos, &type)) return -1;
        ++pos;
        if (type == kTableEnd) return 0;
        if (type == 0 || type >= kWordRecordTypes || (type > 6 && type < 16)) return -1;
        // A second record of a kept type is refused, since later code relies on a single position
        // for it. Other types may repeat, and the last position wins.
        if (Kept(type) && t.present[type]) return -1;
        t.present[type] = true;
        t.position[type] = pos;
        AvU16 n;
        switch (type) {
        case 1:
            if (!CountAt(d, pos, &n)) return -1;
            // The count word plus the entries: 2 macros take 2 + 48 = 50 bytes.
            pos += 2 + AvU32(n) * kMacroEntrySize;
            break;
        case 2:
            if (!CountAt(d, pos, &n)) return -1;
            pos += 2 + AvU32(n) * 4;
            break;
        case 3:
        case 4:
            if (!CountAt(d, pos, &n)) return -1;
            pos += 2 + AvU32(n) * 14;
            break;
        case 5:
            if (!CountAt(d, pos, &n)) return -1;
            pos += 2 + AvU32(n) * kCustomEntrySize;
            break;
        case 6:
            if (!SkipMenuRecord(d, &pos)) return -1;
            break;
        case 16:
            if (!variant) {
                // The size word counts itself, hence the minimum of 2 and the advance by n alone.
                if (!CountAt(d, pos, &n) || n < 2) return -1;
            } else {
                // Here the size is the second word and covers both leading words, hence the
                // minimum of 4.
                if (!CountAt(d, pos + 2, &n) || n < 4) return -1;
            }
            pos += n;
            break;
        case 17: {
            if (!CountAt(d, pos, &n) || n < 1) return -1;
            pos += 2;
            for (AvU16 i = 0; i < n; ++i) {
                AvU8 len;
                if (!U8At(d, pos + 2, &len)) return -1;
                // Identifier (2), length (1), characters and one trailing byte: a 5-character name
                // takes 9 bytes. WalkNames must step the same way.
                pos += 3 + AvU32(len) + 1;
                if (pos > size) return -1;
            }
            break;
        }
        case 18: pos += 2; break;
        default: return -1;
        }
    }
    return -1;
}

// The macro-table count when it is 1 to 200.
bool MacroCount(DocumentState* d, AvU16* count) {
    const WordTable& t = Table(d);
    return t.present[1] && U16At(d, t.position[1], count) && *count >= 1 && *count <= kMaxMacros;
}

// The index must be below the count from MacroCount; it is not checked here. Entry 1 starts 26
// bytes into the record.
bool ReadMacroEntry(DocumentState* d, AvU32 i, AvU8* e) {
    return ReadStreamAt(d, Main(d), Table(d).position[1] + 2 + i * kMacroEntrySize, e, kMacroEntrySize);
}
bool WriteMacroEntry(DocumentState* d, AvU32 i, const AvU8* e) {
    return WriteStreamAt(d, Main(d), Table(d).position[1] + 2 + i * kMacroEntrySize, e, kMacroEntrySize);
}

// The names of record 17: visits each {identifier, length, characters};
// the visitor returns true to stop. False on a read error or a bad count.
struct NameEntry {
    AvU16 id;
    AvU8 length;
    AvU32 charsAt;  // stream position of the characters
    // Holds the longest name a length byte allows, 255, plus the terminator.
    char text[256];
};
// Returns 1 when the visitor stopped the walk, 0 when all names were passed and -1 on failure. The
// entry is a local of the loop, so a visitor must copy what it wants to keep.
template <typename Visit>
int WalkNames(DocumentState* d, Visit visit) {
    const WordTable& t = Table(d);
    AvU16 count;
    if (!t.present[17] || !U16At(d, t.position[17], &count) || count < 1 || count > kMaxMacros) return -1;
    AvU32 pos = t.position[17] + 2;
    for (AvU16 i = 0; i < count; ++i) {
        NameEntry e{};
        AvU8 h[3];
        if (!ReadStreamAt(d, Main(d), pos, h, 3)) return -1;
        e.id = ReadU16LE(h);
        e.length = h[2];
        e.charsAt = pos + 3;
        if (!ReadStreamAt(d, Main(d), e.charsAt, e.text, e.length)) return -1;
        e.text[e.length] = 0;
        if (visit(e)) return 1;
        pos += 3 + AvU32(e.length) + 1;
    }
    return 0;
}

// Takes the length of a separately because BlankSecondName passes text without a terminator; b
// must have one. Only the letters a to z are folded.
bool EqualLengthNoCase(const char* a, AvU32 alen, const char* b) {
    if (std::strlen(b) != alen) return false;
    for (AvU32 i = 0; i < alen; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool WriteSpaces(DocumentState* d, AvU32 at, AvU32 n) {
    AvU8 spaces[512];
    std::memset(spaces, ' ', sizeof spaces);
    for (AvU32 done = 0; done < n;) {
        // Writes at most 512 bytes at a time: the longest UTF-16 name, 1024 bytes, takes two
        // writes.
        const AvU32 k = n - done < sizeof spaces ? n - done : AvU32(sizeof spaces);
        if (!WriteStreamAt(d, Main(d), at + done, spaces, k)) return false;
        done += k;
    }
    return true;
}

// Blanks the name in record 16 ('W': byte-counted names; 'C': UTF-16).
// -1 on a bad record, else 0 (written or not found).
int BlankSecondName(DocumentState* d, const char* name, bool variant) {
    const WordTable& t = Table(d);
    if (!t.present[16]) return 0;
    AvU16 size;
    AvU32 pos, end;
    if (!variant) {
        if (!U16At(d, t.position[16], &size)) return -1;
        pos = t.position[16] + 2;
        end = t.position[16] + size;
    } else {
        if (!U16At(d, t.position[16] + 2, &size)) return -1;
        if (size <= 4) return -1;
        pos = t.position[16] + 4;
        end = t.position[16] + size;
    }
    // The guard ends the search after 512 entries, whatever size the record claims.
    for (int guard = 0; pos < end && guard < 512; ++guard) {
        if (!variant) {
            AvU8 n;
            char text[256];
            // A failed read within the list counts as not found, not as an error.
            if (!U8At(d, pos, &n) || !ReadStreamAt(d, Main(d), pos + 1, text, n)) return 0;
            if (EqualLengthNoCase(text, n, name)) return WriteSpaces(d, pos + 1, n) ? 0 : -1;
            // Two more bytes follow the characters of each name, in both layouts.
            pos += 1 + AvU32(n) + 2;
        } else {
            AvU16 n;
            // The limit of 512 characters keeps the read within wide and the narrowed copy within
            // text.
            if (!U16At(d, pos, &n) || n > 512) return 0;
            AvU8 wide[1024];
            if (!ReadStreamAt(d, Main(d), pos + 2, wide, 2 * AvU32(n))) return 0;
            char text[513];
            bool narrow = true;
            for (AvU16 i = 0; i < n; ++i) {
                // A character with a nonzero high byte rules out a match, so its low byte alone
                // cannot pass for a letter of the name.
                if (wide[2 * i + 1] != 0) narrow = false;
                text[i] = char(wide[2 * i]);
            }
            if (narrow && EqualLengthNoCase(text, n, name)) return WriteSpaces(d, pos + 2, 2 * AvU32(n)) ? 0 : -1;
            pos += 2 + 2 * AvU32(n) + 2;
        }
    }
    return 0;
}

// Removes the k-th name equal to `name` and its macro. 1 removed, 0 the
// table entry is missing (the name was blanked), -3 no such name, -1 error.
int RemoveOccurrence(DocumentState* d, const char* name, int k, bool variant) {
    NameEntry found{};
    int seen = 0;
    const int walked = WalkNames(d, [&](const NameEntry& e) {
        // Only matching names advance the counter, so k counts occurrences from 1 and not list
        // positions.
        if (EqualLengthNoCase(e.text, e.length, name) && ++seen == k) {
            found = e;
            return true;
        }
        return false;
    });
    if (walked < 0) return -1;
    if (walked == 0) return -3;
    // Overwritten with spaces at the same length, so later walks over the list still find the
    // following names.
    if (!WriteSpaces(d, found.charsAt, found.length)) return -1;
    AvU16 count;
    if (!MacroCount(d, &count)) return 0;
    for (AvU16 i = 0; i < count; ++i) {
        AvU8 e[kMacroEntrySize];
        if (!ReadMacroEntry(d, i, e)) return -1;
        if (ReadU16LE(e + 2) != found.id) continue;
        const AvU32 length = ReadU32LE(e + 12), offset = ReadU32LE(e + 20);
        // Zero here marks the entry as removed: NextWordMacro skips it, and EmptyWordMacroTable
        // demands it of every entry.
        WriteU32LE(e + 16, 0);
        // The new body is written without a key, and key 0 makes DecodeMacroText leave text as it
        // is.
        e[1] = 0;
        if (!WriteMacroEntry(d, i, e)) return -1;
        if (BlankSecondName(d, name, variant) < 0) return -1;
        return OverwriteMacroBody(d, Main(d), offset, length) == 0 ? 1 : -1;
    }
    return 0;
}

}  // namespace

bool PathIsTemplate(const DocumentState* d) {
    if (!d->path) return false;
    const size_t n = std::strlen(d->path);
    // The length test demands at least one character before the extension and keeps the
    // subtraction from wrapping.
    return n > 4 && DocEqualNoCase(d->path + n - 4, ".DOT");
}

// XOR undoes itself, so the same call both decodes and encodes. Key 0 means plain text.
void DecodeMacroText(AvU8* text, AvU32 length, AvU8 key) {
    if (key == 0) return;
    for (AvU32 i = 0; i < length; ++i) text[i] ^= key;
}

int OpenWordMacroTable(DocumentState* d, bool variant) {
    WordTable& t = Table(d);
    // Clears the record flags left by an earlier document; otherwise ReadTable would take its kept
    // records for duplicates.
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    AvU8* fib = d->sector;
    SeekStream(d, Main(d), 0, kSeekFromStart);
    const AvU32 got = ReadStream(d, Main(d), fib, kFibBytes);
    if (got < kFibMinimum) return kMacroError;
    // The variant tests only the first byte of the field, the other layout all four. A protected
    // document returns before its table offset is read.
    if (variant ? fib[kOffKey] != 0 : ReadU32LE(fib + kOffKey) != 0) {
        t.protectedDoc = true;
        return kMacroProtected;
    }
    t.offset = ReadU32LE(fib + kOffTableOffset);
    t.length = ReadU32LE(fib + kOffTableLength);
    if (t.offset == 0) return kMacroError;
    // Two bytes hold just the start and end marks. EmptyWordMacroTable sets the length to 0, so an
    // emptied document ends up here when reopened.
    if (t.length <= 2) return kMacroNoList;
    // The block points to a table: one that cannot be read hides its
    // macros, which is a scan error, never a document without macros.
    AvU8 start;
    if (!U8At(d, t.offset, &start) || start != kTableStart) return kMacroUnreadable;
    return ReadTable(d, variant) == 0 ? kMacroOk : kMacroUnreadable;
}

// Returns the next macro not yet removed, or null at the end and also when an entry, its name or
// its body cannot be read. The result lives in the document state and is overwritten by the next
// call.
MacroInfo* NextWordMacro(DocumentState* d) {
    MacroRecord& r = d->record;
    MacroInfo& info = d->info;
    AvU16 count;
    if (!MacroCount(d, &count)) return nullptr;
    if (!r.started) {
        r.started = true;
        r.index = 0;
    }
    AvU8 e[kMacroEntrySize];
    for (;; ++r.index) {
        if (r.index >= count) return nullptr;
        if (!ReadMacroEntry(d, r.index, e)) return nullptr;
        if (ReadU32LE(e + 16) != 0) break;
    }
    // Advanced before the checks below, so a call after a failed entry goes on with the next one.
    ++r.index;
    std::memset(static_cast<void*>(&info), 0, sizeof info);
    info.key = e[1];
    info.nameId = ReadU16LE(e + 2);
    info.length = ReadU32LE(e + 12);
    info.offset = ReadU32LE(e + 20);
    bool named = false;
    if (WalkNames(d, [&](const NameEntry& n) {
            if (n.id != info.nameId) return false;
            std::memcpy(info.name, n.text, size_t(n.length) + 1);
            named = true;
            return true;
        }) < 0 ||
        !named) {
        return nullptr;
    }
    if (info.offset >= Main(d)->size) return nullptr;
    AvU8 probe;
    // Confirms that the start of the body can really be read before the macro is reported.
    if (!U8At(d, info.offset + 1, &probe)) return nullptr;
    info.stream = *Main(d);
    info.hasStream = true;
    r.hasCode = true;
    return &info;
}

int DeleteWordMacro(DocumentState* d, const char* name) {
    int removed = 0;
    for (int k = 1; k <= kMaxMacros; ++k) {
        const int r = RemoveOccurrence(d, name, k, false);
        if (r == -1) return removed ? 0 : -1;
        if (r == -3) return removed ? 0 : -3;
        if (r == 0) return 0;
        ++removed;
        // A name of spaces still matches after being blanked, so k must move on to reach the next
        // one: for three spaces, k = 1 removes the first and k = 2 the second. Other names are
        // removed once.
        if (name[0] != ' ') break;
    }
    return 0;
}

int DeleteVariantMacro(DocumentState* d, const char* name) {
    const int r = RemoveOccurrence(d, name, 1, true);
    // A 0 means the name was blanked but no table entry matched, which counts as done.
    if (r == 1 || r == 0) return 0;
    return r;
}

// Fills exactly length bytes: a 10-byte prologue, filler lines and a 3-byte epilogue. A body under
// 13 bytes cannot hold both ends and is left as it is, with 0 returned.
int OverwriteMacroBody(DocumentState* d, DirectoryNode* stream, AvU32 offset, AvU32 length) {
    static const AvU8 kPrologue[10] = {0x01, 0x00, 0x64, 0x1B, 0x69, 0x04, 'M', 'A', 'I', 'N'};
    static const AvU8 kEpilogue[3] = {0x64, 0x1A, 0x1B};
    constexpr AvU32 kMinimum = 13;
    constexpr AvU32 kLine = 255;
    if (length < kMinimum) return 0;
    // The offset is tested first so that the subtraction cannot wrap; adding offset and length
    // could overflow 32 bits.
    if (offset > stream->size || length > stream->size - offset) return -1;
    if (!WriteStreamAt(d, stream, offset, kPrologue, sizeof kPrologue)) return -1;
    AvU32 at = offset + sizeof kPrologue;
    AvU32 rest = length - kMinimum;
    AvU8 line[kLine];
    while (rest > 0) {
        AvU32 chunk = rest < kLine ? rest : kLine;
        // A comment line needs its 3 bytes of head: never leave 1 or 2 bytes.
        if (rest > chunk && rest - chunk < 3) chunk = rest - 3;
        // Reached only when the whole filler is 1 or 2 bytes, for a length of 14 or 15.
        if (chunk < 3) {
            std::memset(line, ' ', chunk);
        } else {
            line[0] = 0x64;
            line[1] = 0x70;
            line[2] = AvU8(chunk - 3);
            std::memset(line + 3, ' ', chunk - 3);
        }
        if (!WriteStreamAt(d, stream, at, line, chunk)) return -1;
        at += chunk;
        rest -= chunk;
    }
    return WriteStreamAt(d, stream, at, kEpilogue, sizeof kEpilogue) ? 0 : -1;
}

int ClearCustomizations(DocumentState* d) {
    WordTable& t = Table(d);
    if (t.present[5]) {
        AvU16 count;
        if (CountAt(d, t.position[5], &count)) {
            for (AvU16 i = 0; i < count; ++i) {
                const AvU32 at = t.position[5] + 2 + AvU32(i) * kCustomEntrySize;
                AvU8 e[kCustomEntrySize];
                if (!ReadStreamAt(d, Main(d), at, e, kCustomEntrySize)) break;
                const AvU16 command = ReadU16LE(e + 6);
                if (command == kCommandToolsMacro || command == kCommandFileTemplates) {
                    WriteU16LE(e + 6, 0);
                    WriteStreamAt(d, Main(d), at, e, kCustomEntrySize);
                }
            }
        }
    }
    // Changed in memory only: the records stay in the stream, but no longer make
    // EmptyWordMacroTable refuse.
    t.present[5] = false;
    t.present[3] = false;
    return 0;
}

int EmptyWordMacroTable(DocumentState* d) {
    WordTable& t = Table(d);
    // The new end mark cuts off everything after it, so a table that still holds any of these
    // records is refused rather than losing them.
    for (int type : {2, 3, 4, 5, 6, 18})
        if (t.present[type]) return -1;
    AvU16 count;
    if (!MacroCount(d, &count)) return -1;
    for (AvU16 i = 0; i < count; ++i) {
        AvU8 e[kMacroEntrySize];
        if (!ReadMacroEntry(d, i, e) || ReadU32LE(e + 16) != 0) return -1;
    }
    static const AvU8 kEmpty[2] = {kTableStart, kTableEnd};
    AvU8 zero[4] = {0, 0, 0, 0};
    // The end mark directly follows the start mark, and the length in the header becomes 0.
    if (!WriteStreamAt(d, Main(d), t.offset, kEmpty, 2) || !WriteStreamAt(d, Main(d), kOffTableLength, zero, 4))
        return -1;
    t.length = 0;
    // By now the table has been emptied, so this -1 does not mean an unchanged stream; the
    // template flag stays set.
    if (PathIsTemplate(d)) return -1;
    AvU8 flags;
    if (!U8At(d, kOffFlags, &flags)) return -1;
    flags = AvU8(flags & ~kFlagTemplate);
    return WriteStreamAt(d, Main(d), kOffFlags, &flags, 1) ? 0 : -1;
}

}  // namespace av
