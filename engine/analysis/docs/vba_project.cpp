// The VBA project stream, its module records and identifiers, and the
// layout of module streams.
#include <cstring>

#include "bytes.h"
#include "context.h"
#include "macros.h"
#include "ole2.h"
#include "vba.h"
#include "vba_compression.h"
#include "word6.h"

namespace av {

namespace {

constexpr AvU16 kFormat2Mark = 0x6B61;
constexpr AvU16 kSwappedMark = 0x0E00;
constexpr AvU32 kDirectoryNameDword = 0x7B405C2Au;  // "*\@{" narrowed
constexpr AvU32 kDirectoryNameMask = 0xFFF0FFFFu;
constexpr AvU32 kMaxModuleName = 512;
constexpr AvU16 kFirstIdentifier = 512;
constexpr AvU32 kIdentMarkStep = 64;
constexpr AvU16 kModuleFormat2 = 0x454D;
constexpr AvU16 kMaxC = 255;
constexpr AvU16 kNoCompiledForm = 0xFFFF;

VbaProject& Project(DocumentState* d) { return d->container.vba; }

// A reader of one stream that fails on a position at or past the end
// ("a seek that lands exactly at the end fails") and swaps values of a
// byte-swapped project.
struct StreamCursor {
    DocumentState* d;
    DirectoryNode* s;
    AvU32 pos;
    bool swapped;
    bool ok = true;

    bool Skip(uint64_t n) {
        const uint64_t to = uint64_t(pos) + n;
        if (!ok || to >= s->size) return ok = false;
        pos = AvU32(to);
        return true;
    }
    AvU16 U16() {
        AvU8 b[2];
        if (!ok || !ReadStreamAt(d, s, pos, b, 2)) {
            ok = false;
            return 0;
        }
        pos += 2;
        return swapped ? ReadU16BE(b) : ReadU16LE(b);
    }
    AvU32 U32() {
        AvU8 b[4];
        if (!ok || !ReadStreamAt(d, s, pos, b, 4)) {
            ok = false;
            return 0;
        }
        pos += 4;
        return swapped ? (AvU32(b[0]) << 24 | AvU32(b[1]) << 16 | AvU32(b[2]) << 8 | b[3]) : ReadU32LE(b);
    }
    bool Bytes(void* out, AvU32 n) {
        if (!ok || !ReadStreamAt(d, s, pos, out, n)) return ok = false;
        pos += n;
        return true;
    }
};

AvU16 ValueU16(const DocumentState* d, const AvU8* b) {
    return d->container.vba.swapped ? ReadU16BE(b) : ReadU16LE(b);
}
AvU32 ValueU32(const DocumentState* d, const AvU8* b) {
    return d->container.vba.swapped ? (AvU32(b[0]) << 24 | AvU32(b[1]) << 16 | AvU32(b[2]) << 8 | b[3])
                                    : ReadU32LE(b);
}

bool ModuleU16(DocumentState* d, DirectoryNode* s, AvU32 at, AvU16* v) {
    AvU8 b[2];
    if (!ReadStreamAt(d, s, at, b, 2)) return false;
    *v = ValueU16(d, b);
    return true;
}
bool ModuleU32(DocumentState* d, DirectoryNode* s, AvU32 at, AvU32* v) {
    AvU8 b[4];
    if (!ReadStreamAt(d, s, at, b, 4)) return false;
    *v = ValueU32(d, b);
    return true;
}

// Passes over one module record.
bool SkipModuleRecord(StreamCursor& c, AvU8 format) {
    c.Skip(c.U16());
    c.Skip(c.U16());
    AvU16 n = c.U16();
    if (n > kMaxC) n = 0;
    if (format == 1) {
        c.Skip(AvU32(n) + 10);
        c.Skip(uint64_t(c.U16()) * 8 + 11);
    } else {
        c.Skip(AvU32(n) + 2);
        c.Skip(c.U16());
        c.Skip(21);
    }
    return c.ok;
}

// One identifier entry from c.pos; `counted` false for an entry that a
// zero word announced as replaced by the next.
bool ReadIdentEntry(StreamCursor& c, char* name, size_t size, bool* replaced) {
    AvU16 w = c.U16();
    bool afterZero = false;
    *replaced = false;
    if (w == 0) {
        c.Skip(2);
        w = c.U16();
        afterZero = true;
        *replaced = true;
    }
    if (w & 0x8000) c.Skip(6);
    const AvU32 n = w & 0x1FF;
    char text[0x200];
    if (!c.Bytes(text, n)) return false;
    const AvU32 k = n < size - 1 ? n : AvU32(size - 1);
    std::memcpy(name, text, k);
    name[k] = 0;
    // The u32 behind the name may end exactly at the stream's end.
    if (!afterZero) c.pos += 4;
    return true;
}

// Reads a module record's stream name and display index; nameOk false
// for a name that no entry can have (too long, or not 8-bit text in the
// project's code page).
struct ModuleRecordInfo {
    EntryName stream;
    bool nameOk;
    AvU16 displayIndex;
    AvU32 next;
};
// A stream name from 8-bit text in the project's code page (ASCII, or
// Windows-1252 when the "dir" stream names it); false when it cannot be
// converted or is longer than an entry name.
constexpr AvU16 kCodePageWestern = 1252;
constexpr AvU16 kWestern80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                  0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
bool CodePageName(const DocumentState* d, const AvU8* raw, AvU32 n, EntryName* out) {
    out->count = 0;
    if (n == 0 || n > kMaxEntryNameUnits) return false;
    for (AvU32 i = 0; i < n; ++i) {
        AvU16 u = raw[i];
        if (u >= 0x80) {
            if (d->vbaDir.codePage != kCodePageWestern) return false;
            if (u < 0xA0) u = kWestern80[u - 0x80];
        }
        out->units[out->count++] = u;
    }
    return true;
}
// A stream name from UTF-16LE bytes.
bool Utf16Name(const AvU8* raw, AvU32 n, EntryName* out) {
    out->count = 0;
    if (n == 0 || n % 2 || n / 2 > kMaxEntryNameUnits) return false;
    for (AvU32 i = 0; i < n / 2; ++i) out->units[out->count++] = ReadU16LE(raw + 2 * i);
    return true;
}

bool ReadModuleRecord(DocumentState* d, AvU32 at, ModuleRecordInfo* out) {
    VbaProject& p = Project(d);
    StreamCursor c{d, &p.project, at, p.swapped};
    const AvU16 l1 = c.U16();
    if (!c.ok || l1 > kMaxModuleName) return false;
    AvU8 raw[kMaxModuleName];
    if (!c.Bytes(raw, l1)) return false;
    out->nameOk = p.swapped ? CodePageName(d, raw, l1, &out->stream) : Utf16Name(raw, l1, &out->stream);
    c.Skip(c.U16());
    const AvU16 n = c.U16();
    if (n < kMaxC) c.Skip(n);
    out->displayIndex = c.U16();
    if (!c.ok) return false;
    StreamCursor skip{d, &p.project, at, p.swapped};
    if (!SkipModuleRecord(skip, p.format)) return false;
    out->next = skip.pos;
    return true;
}

// A window over a module stream for the byte-wise anchor scan.
bool ScanFormat1(DocumentState* d, DirectoryNode* s, AvU32 from, AvU32* anchor, AvU32* value) {
    AvU8 buf[4096 + 4];
    AvU32 base = from;
    while (base + 4 <= s->size) {
        AvU32 n = s->size - base < sizeof buf ? s->size - base : AvU32(sizeof buf);
        if (!ReadStreamAt(d, s, base, buf, n)) return false;
        for (AvU32 i = 0; i + 4 <= n; ++i) {
            const AvU32 v = ValueU32(d, buf + i);
            if (v == 0xFFFFFFFFu) return false;
            if (v == 0) {
                Project(d).stopMark = true;
            } else if (v <= 255) {
                *anchor = base + i;
                *value = v;
                return true;
            }
        }
        base += n - 3;
    }
    return false;
}


// ---- The "dir" stream -------------------------------------------------------
//
// A compressed sequence of records (u16 identifier, u32 size, data; the
// version record's size field is followed by six bytes whatever it says).
// Each module's records begin with its name record and end with a
// terminator record.

constexpr AvU16 kDirCodePage = 0x0003;
constexpr AvU16 kDirVersion = 0x0009;
constexpr AvU16 kDirEnd = 0x0010;
constexpr AvU16 kDirModuleName = 0x0019;
constexpr AvU16 kDirStreamName = 0x001A;
constexpr AvU16 kDirModuleEnd = 0x002B;
constexpr AvU16 kDirModuleOffset = 0x0031;
constexpr AvU16 kDirStreamNameUnicode = 0x0032;
// A "dir" stream or a module's source larger than this is not read whole:
// the scan says so.
constexpr AvU32 kMaxCompressed = 16u << 20;
constexpr AvU32 kMaxDecompressed = 64u << 20;
constexpr AvU8 kSeenCompiled = 1;
constexpr AvU32 kDirEndedByTerminator = 0x80000000u;

// Bounds of one open document's VBA projects, far above what a project an
// Office application writes needs (each of its two lists counts at most
// 65,535 modules, and module sources run to some hundred kilobytes): the
// module records read, by every walk over both lists, and the bytes
// decompressed from "dir" streams and sources. A project beyond either is
// read no further: its scan is incomplete.
constexpr AvU32 kMaxModuleRecordsRead = 1u << 20;
constexpr AvU32 kMaxDecompressedPerDocument = 16u << 20;

struct DirRecord {
    AvU16 id;
    AvU32 data;   // position of its data
    AvU32 size;
    AvU32 next;
};

bool ReadDirRecord(DocumentState* d, AvU32 at, DirRecord* r) {
    const VbaDirectory& v = d->vbaDir;
    if (v.length < 6 || at > v.length - 6) return false;
    ++d->dirRecordsTotal;
    r->id = ReadU16LE(v.text + at);
    r->size = r->id == kDirVersion ? 6 : ReadU32LE(v.text + at + 2);
    r->data = at + 6;
    if (r->size > v.length - r->data) return false;
    r->next = r->data + r->size;
    return true;
}

// Counts n module records read against the document's bound; false (the
// scan marked incomplete) beyond it.
bool CountModuleRecords(DocumentState* d, AvU32 n) {
    d->moduleRecordsTotal += n;
    if (d->moduleRecordsRead > kMaxModuleRecordsRead - n) {
        d->moduleRecordsRead = kMaxModuleRecordsRead;
        d->macrosUnread = true;
        return false;
    }
    d->moduleRecordsRead += n;
    return true;
}

// A module as the "dir" stream gives it: its stream named in 8-bit text
// (MODULESTREAMNAME) and in UTF-16 (its Unicode record). Applications do
// not agree on which they open, so both are read.
struct DirModule {
    EntryName streams[2];
    AvU32 names;                 // usable entries of streams
    bool nameUnread;             // a stream name that could not be read or converted
    char display[256];
    bool hasOffset;
    AvU32 offset;                // of the compressed source in the stream
};

bool SameUnits(const EntryName& a, const EntryName& b) {
    return a.count == b.count && std::memcmp(a.units, b.units, a.count * sizeof a.units[0]) == 0;
}

// Reads module k's records, from its name record to its end (its
// terminator, the next module's name record or the end of the list).
// False when its records run past the stream's end without a terminator.
bool ReadDirModule(DocumentState* d, AvU32 k, DirModule* out) {
    const VbaDirectory& v = d->vbaDir;
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    const AvU32 end = v.moduleEnds[k] & ~kDirEndedByTerminator;
    bool has8 = false, hasUnicode = false, ok8 = false, okUnicode = false;
    EntryName name8{}, nameUnicode{};
    DirRecord r;
    for (AvU32 at = v.modules[k]; at < end && ReadDirRecord(d, at, &r); at = r.next) {
        const AvU8* data = v.text + r.data;
        if (r.id == kDirModuleName && at == v.modules[k]) {
            const AvU32 n = r.size < sizeof out->display - 1 ? r.size : AvU32(sizeof out->display - 1);
            std::memcpy(out->display, data, n);
            out->display[n] = 0;
        } else if (r.id == kDirStreamName) {
            has8 = true;
            ok8 = CodePageName(d, data, r.size, &name8);
        } else if (r.id == kDirStreamNameUnicode) {
            hasUnicode = true;
            okUnicode = Utf16Name(data, r.size, &nameUnicode);
        } else if (r.id == kDirModuleOffset && r.size >= 4) {
            // Applications read the first four bytes of a longer record.
            out->hasOffset = true;
            out->offset = ReadU32LE(data);
        }
    }
    // Both names where both can be read; an 8-bit name that cannot be
    // converted (another code page) gives way to the Unicode one.
    if (hasUnicode && okUnicode) out->streams[out->names++] = nameUnicode;
    if (has8 && ok8 && !(out->names == 1 && SameUnits(name8, nameUnicode))) out->streams[out->names++] = name8;
    out->nameUnread = (hasUnicode && !okUnicode) || (has8 && !ok8 && !okUnicode) || out->names == 0;
    return (v.moduleEnds[k] & kDirEndedByTerminator) != 0 || end < v.length;
}

void ReleaseDirectoryText(DocumentState* d) {
    VbaDirectory& v = d->vbaDir;
    if (v.text) DocumentFree(d, v.text, v.textBytes);
    if (v.modules) DocumentFree(d, v.modules, v.moduleCount * AvU32(sizeof(AvU32)));
    if (v.moduleEnds) DocumentFree(d, v.moduleEnds, v.moduleCount * AvU32(sizeof(AvU32)));
    if (v.seen) DocumentFree(d, v.seen, d->entryCount);
    if (v.sources) DocumentFree(d, v.sources, v.sourceSlots * AvU32(sizeof(uint64_t)));
    std::memset(static_cast<void*>(&v), 0, sizeof v);
}

// Reads a stream range into memory and decompresses it; the buffer (its
// size in *allocated, its text in *length), or null: *unread is set when
// it could not be read whole (memory, size, the document's bound), left
// alone when it is not a compressed container. Past the document's bound
// the part up to it is given (and *unread set).
AvU8* Decompress(DocumentState* d, DirectoryNode* s, AvU32 offset, AvU32* allocated, AvU32* length, bool* unread) {
    if (offset >= s->size) return nullptr;
    const AvU32 n = s->size - offset;
    if (n > kMaxCompressed) {
        *unread = true;
        return nullptr;
    }
    auto* packed = static_cast<AvU8*>(DocumentAlloc(d, n));
    if (!packed) {
        *unread = true;
        return nullptr;
    }
    AvU8* out = nullptr;
    if (ReadStreamAt(d, s, offset, packed, n)) {
        size_t bound = VbaDecompressedBound(packed, n);
        const AvU32 left = kMaxDecompressedPerDocument - d->decompressedBytes;
        if (bound > kMaxDecompressed || bound > left) {
            *unread = true;
            bound = bound < left ? bound : left;
        }
        if (bound > 0) {
            out = static_cast<AvU8*>(DocumentAlloc(d, AvU32(bound)));
            if (!out) *unread = true;
            const long got = out ? DecompressVbaSource(packed, n, out, bound, true) : -1;
            if (got < 0 && out) {
                DocumentFree(d, out, AvU32(bound));
                out = nullptr;
            } else if (out) {
                *allocated = AvU32(bound);
                *length = AvU32(got);
                d->decompressedBytes += AvU32(got);
                d->decompressedTotal += AvU32(got);
            }
        }
    } else {
        *unread = true;
    }
    DocumentFree(d, packed, n);
    return out;
}

// Reads the project's "dir" stream: its code page and where each module's
// records begin. A stream that is missing or not a compressed container
// leaves no directory; one that cannot be read whole marks the scan.
void ReadVbaDirectory(DocumentState* d) {
    VbaDirectory& v = d->vbaDir;
    DirectoryNode dir;
    if (!OpenStream(d, &dir, &Project(d).vbaStorage, "dir")) return;
    bool unread = false;
    v.text = Decompress(d, &dir, 0, &v.textBytes, &v.length, &unread);
    if (unread) d->macrosUnread = true;
    if (!v.text) return;
    // One walk over the records: where each module's records begin and
    // end (its terminator, else the next name record or the list's end).
    AvU32 count = 0;
    DirRecord r;
    for (AvU32 at = 0; ReadDirRecord(d, at, &r) && r.id != kDirEnd; at = r.next) {
        if (r.id == kDirModuleName) ++count;
        if (r.id == kDirCodePage && r.size == 2) v.codePage = ReadU16LE(v.text + r.data);
    }
    if (count) {
        v.modules = static_cast<AvU32*>(DocumentAlloc(d, count * AvU32(sizeof(AvU32))));
        v.moduleEnds = static_cast<AvU32*>(DocumentAlloc(d, count * AvU32(sizeof(AvU32))));
    }
    if (count && (!v.modules || !v.moduleEnds)) {
        d->macrosUnread = true;
        if (v.modules) DocumentFree(d, v.modules, count * AvU32(sizeof(AvU32)));
        if (v.moduleEnds) DocumentFree(d, v.moduleEnds, count * AvU32(sizeof(AvU32)));
        v.modules = v.moduleEnds = nullptr;
        DocumentFree(d, v.text, v.textBytes);
        v.text = nullptr;
        return;
    }
    AvU32 at = 0;
    bool open = false;
    for (; ReadDirRecord(d, at, &r) && r.id != kDirEnd; at = r.next) {
        if (r.id == kDirModuleName) {
            if (open) v.moduleEnds[v.moduleCount - 1] = at;
            v.modules[v.moduleCount] = at;
            v.moduleEnds[v.moduleCount] = v.length;
            ++v.moduleCount;
            open = true;
        } else if (r.id == kDirModuleEnd && open) {
            v.moduleEnds[v.moduleCount - 1] = r.next | kDirEndedByTerminator;
            open = false;
        }
    }
    // A module still open at the list's end record ends there.
    if (open && at < v.length) v.moduleEnds[v.moduleCount - 1] = at;
}

// The table of sources matched by a walk: at least twice the slots of the
// modules the "dir" stream names.
bool MakeSourceTable(DocumentState* d) {
    VbaDirectory& v = d->vbaDir;
    // Each module gives at most two keys: the table stays at most half full.
    AvU32 slots = 16;
    while (slots < 4 * uint64_t(v.moduleCount) + 4) slots *= 2;
    v.sources = static_cast<uint64_t*>(DocumentAlloc(d, slots * AvU32(sizeof(uint64_t))));
    if (!v.sources) return false;
    v.sourceSlots = slots;
    return true;
}

// Marks the source at (entry, offset) matched; false when it was already.
bool FirstMatchOfSource(VbaDirectory& v, AvU32 entry, AvU32 offset) {
    const uint64_t key = (uint64_t(entry) + 1) << 32 | offset;
    AvU32 i = AvU32((key * 0x9E3779B97F4A7C15ull) >> 32) & (v.sourceSlots - 1);
    for (;; i = (i + 1) & (v.sourceSlots - 1)) {
        if (v.sources[i] == key) return false;
        if (v.sources[i] == 0) {
            v.sources[i] = key;
            return true;
        }
    }
}

}  // namespace

void ReleaseVbaDirectory(DocumentState* d) { ReleaseDirectoryText(d); }

bool DeriveModuleLayout(DocumentState* d, DirectoryNode* s, MacroRecord* r) {
    AvU32 x;
    AvU16 mark = 0;
    if (!ModuleU32(d, s, 13, &x)) return false;
    ModuleU16(d, s, x, &mark);
    AvU32 a, l, t;
    if (mark == kModuleFormat2) {
        r->format = 2;
        AvU32 a0, t0;
        AvU16 l16;
        if (!ModuleU32(d, s, 17, &a0) || !ModuleU32(d, s, 25, &t0)) return false;
        if (uint64_t(a0) + 10 >= s->size || !ModuleU16(d, s, a0 + 10, &l16)) return false;
        a = a0 + 10;
        l = l16;
        if (uint64_t(t0) + 64 >= s->size) return false;
        t = t0 + 64;
    } else {
        r->format = 1;
        StreamCursor c{d, s, 11, Project(d).swapped};
        const AvU32 skip = c.U32();
        c.Skip(uint64_t(skip) + 64);
        c.Skip(uint64_t(c.U16()) * 16);
        if (!c.ok) return false;
        AvU32 anchor, value;
        if (!ScanFormat1(d, s, c.pos, &anchor, &value)) return false;
        c.pos = anchor + 4;
        c.Skip(uint64_t(value) + 6);
        const AvU32 sz = c.U32();
        c.Skip(uint64_t(sz) + 8);
        if (!c.ok) return false;
        const AvU32 p = c.pos;
        AvU32 a0, t0;
        if (!ModuleU32(d, s, p, &a0) || !ModuleU32(d, s, p + 69, &t0)) return false;
        if (uint64_t(a0) + 10 >= s->size || uint64_t(t0) + 64 >= s->size) return false;
        a = a0 + 10;
        t = t0 + 64;
        if (!ModuleU32(d, s, a, &l)) return false;
    }
    AvU16 m;
    if (!ModuleU16(d, s, t, &m)) return false;
    const uint64_t q = uint64_t(t) + 8 + 12ull * m;
    AvU32 n;
    if (q >= s->size || !ModuleU32(d, s, AvU32(q), &n) || q + 4 + n > s->size) return false;
    r->a = a;
    r->l = l;
    r->t = t;
    r->m = m;
    r->q = AvU32(q);
    r->n = n;
    r->hasCodeWord = 0;
    const uint64_t has = uint64_t(a) + l + 4;
    if (has + 2 <= s->size) ModuleU16(d, s, AvU32(has), &r->hasCodeWord);
    return true;
}

int OpenVbaProject(DocumentState* d) {
    ContainerState& cs = d->container;
    VbaProject& p = cs.vba;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    ReleaseDirectoryText(d);
    // The module walk starts at this project's first module.
    std::memset(static_cast<void*>(&d->record), 0, sizeof d->record);
    if (!cs.hasStorage || !OpenStorage(d, &p.vbaStorage, &cs.storage, "VBA") ||
        !OpenStream(d, &p.project, &p.vbaStorage, "_VBA_PROJECT"))
        return -1;
    VbaDirectory& v = d->vbaDir;
    v.seen = static_cast<AvU8*>(DocumentAlloc(d, d->entryCount ? d->entryCount : 1));
    if (!v.seen) return -1;
    ReadVbaDirectory(d);
    if (v.text && !MakeSourceTable(d)) return -1;
    AvU8 h[30];
    // The short project stream (no compiled form, version 0xFFFF): the
    // modules are the ones the "dir" stream names, read from their source.
    if (ReadStreamAt(d, &p.project, 0, h, 7) && ReadU16LE(h + 2) == kNoCompiledForm && v.text) {
        p.format = 1;
        return 0;
    }
    if (!ReadStreamAt(d, &p.project, 0, h, sizeof h)) return -1;
    p.format = ReadU16LE(h + 1) == kFormat2Mark ? 2 : 1;
    p.swapped = ReadU16LE(h + 4) == kSwappedMark;
    StreamCursor c{d, &p.project, 30, p.swapped};
    AvU32 refs = c.U16();
    c.Skip(2);
    while (refs > 0 && c.ok) {
        const AvU16 e = c.U16();
        if (e != 0) {
            AvU8 head[8] = {};
            if (!ReadStreamAt(d, &p.project, c.pos, head, e < 8 ? e : 8)) return -1;
            const AvU32 narrowed = AvU32(head[0]) | AvU32(head[2]) << 8 | AvU32(head[4]) << 16 | AvU32(head[6]) << 24;
            c.Skip(e);
            if ((narrowed & kDirectoryNameMask) != kDirectoryNameDword) c.Skip(c.U16());
            c.Skip(10);
        } else {
            c.Skip(16);
        }
        if ((c.U16() & 3) == 0) --refs;
    }
    c.Skip(uint64_t(c.U16()) * 2);
    const AvU16 m = c.U16();
    c.Skip(uint64_t(m) * 4 + 2);
    if (const AvU16 v = c.U16()) c.Skip(AvU32(v) + 1);
    if (const AvU16 w = c.U16()) c.Skip(w);
    if (const AvU16 a = c.U16()) c.Skip(AvU32(a) + 1);
    c.Skip(100);
    p.moduleCount = c.U16();
    p.moduleList = c.pos;
    for (AvU16 i = 0; i < p.moduleCount && c.ok; ++i) SkipModuleRecord(c, p.format);
    c.Skip(6);
    c.Skip(uint64_t(c.U32()) + 8);
    p.identCount = c.U16();
    c.Skip(6);
    if (!c.ok) return -1;
    p.identTable = c.pos;
    p.identReader = p.project;
    p.identMarks[0] = c.pos;
    p.identMarkCount = 1;
    return 0;
}

int ReadVbaIdentifier(DocumentState* d, AvU16 index, char* out, size_t size) {
    out[0] = 0;
    if (index < kFirstIdentifier) {
        CopyText(out, size, "<KeyWord>");
        return 0;
    }
    VbaProject& p = Project(d);
    const AvU32 ordinal = (AvU32(index) - kFirstIdentifier) / 2;
    if (ordinal >= p.identCount || p.identMarkCount == 0) return -1;
    AvU32 mark = ordinal / kIdentMarkStep;
    if (mark >= p.identMarkCount) mark = p.identMarkCount - 1;
    StreamCursor c{d, &p.identReader, p.identMarks[mark], p.swapped};
    char name[0x200];
    for (AvU32 k = mark * kIdentMarkStep;; ++k) {
        if (k % kIdentMarkStep == 0 && k / kIdentMarkStep == p.identMarkCount &&
            p.identMarkCount < sizeof p.identMarks / sizeof p.identMarks[0]) {
            p.identMarks[p.identMarkCount++] = c.pos;
        }
        bool replaced = true;
        for (int guard = 0; replaced && guard < 0x10000; ++guard)
            if (!ReadIdentEntry(c, name, sizeof name, &replaced)) return -1;
        if (k == ordinal) break;
    }
    CopyText(out, size, name);
    return 0;
}

int ReadVbaProcedureName(DocumentState* d, AvU32 r, char* out, size_t size) {
    MacroRecord& rec = d->record;
    out[0] = 0;
    if (rec.l < 32 || r > rec.l - 32) return -1;
    AvU16 index;
    if (!ModuleU16(d, &rec.module, rec.a + r + 6, &index)) return -1;
    return ReadVbaIdentifier(d, index, out, size);
}

namespace {

// Fills the macro info of the current module: its compiled text where the
// layout was derived, else the whole stream.
MacroInfo* CurrentModuleInfo(DocumentState* d, bool laidOut, const char* display) {
    MacroRecord& r = d->record;
    MacroInfo& info = d->info;
    std::memset(static_cast<void*>(&info), 0, sizeof info);
    info.stream = r.module;
    info.hasStream = true;
    info.offset = laidOut ? r.q + 4 : 0;
    info.length = laidOut ? r.n : r.module.size;
    if (display[0]) {
        CopyText(info.name, sizeof info.name - 2, display);
        std::strcat(info.name, ".*");
    }
    return &info;
}

// True when the stream at `stream` is one this repair removed (its
// records stay behind): not a missing module.
bool RemovedByThisRepair(DocumentState* d, const EntryName& stream) {
    const DocumentContext& dc = d->ctx->documents;
    const AvU32 storage = Project(d).vbaStorage.id;
    for (AvU32 k = 0; k < dc.removedStreamCount; ++k) {
        const RemovedStream& x = dc.removedStreams[k];
        if (x.storage == storage && x.count == stream.count &&
            std::memcmp(x.units, stream.units, stream.count * sizeof stream.units[0]) == 0)
            return true;
    }
    return false;
}

// The next stream a "dir" module names (each module may name two) whose
// compiled text or source the walk has not matched yet.
MacroInfo* NextDirModule(DocumentState* d) {
    VbaDirectory& v = d->vbaDir;
    MacroRecord& r = d->record;
    AvU32 k = r.dirPhase ? r.index : 0;
    AvU32 which = r.dirPhase ? r.dirName + 1 : 0;
    r.dirPhase = true;
    for (; k < v.moduleCount; ++k, which = 0) {
        if (which == 0 && !CountModuleRecords(d, 1)) return nullptr;
        r.index = k;
        DirModule m;
        // A module whose record cannot be read, whose name cannot be
        // converted or whose stream is missing is one an application
        // would load that was not scanned.
        const bool read = ReadDirModule(d, k, &m);
        if (which == 0 && (!read || m.nameUnread)) d->macrosUnread = true;
        for (; which < m.names; ++which) {
            r.dirName = AvU8(which);
            if (!OpenStreamNamed(d, &r.module, &Project(d).vbaStorage, m.streams[which])) {
                if (!RemovedByThisRepair(d, m.streams[which])) d->macrosUnread = true;
                continue;
            }
            AvU8& seen = v.seen[r.module.id];
            const bool sourceToMatch = m.hasOffset && FirstMatchOfSource(v, r.module.id, m.offset);
            if ((seen & kSeenCompiled) && !sourceToMatch) continue;
            r.skipCompiled = (seen & kSeenCompiled) != 0;
            r.hasSource = sourceToMatch;
            r.sourceOffset = m.offset;
            seen |= kSeenCompiled;
            const bool laidOut = !r.skipCompiled && DeriveModuleLayout(d, &r.module, &r);
            if (!laidOut) r.a = r.l = r.t = r.m = r.q = r.n = r.hasCodeWord = 0;
            r.nameIndex = 0;
            r.hasCode = !r.skipCompiled && r.hasCodeWord != 0;
            r.last = false;
            return CurrentModuleInfo(d, laidOut, m.display);
        }
    }
    return nullptr;
}

}  // namespace

MacroInfo* NextVbaModule(DocumentState* d) {
    VbaProject& p = Project(d);
    MacroRecord& r = d->record;
    VbaDirectory& v = d->vbaDir;
    if (!v.seen) return nullptr;
    if (!r.started) {
        std::memset(v.seen, 0, d->entryCount ? d->entryCount : 1);
        if (v.sources) std::memset(v.sources, 0, v.sourceSlots * sizeof(uint64_t));
    }
    if (r.dirPhase) return NextDirModule(d);
    AvU32 index = r.started ? r.index + 1 : 0;
    AvU32 at = r.started ? r.nextRecordPos : p.moduleList;
    r.started = true;
    for (; index < p.moduleCount; ++index) {
        // A module the project lists but whose record, name or stream
        // cannot be read is not matched: the document's scan is
        // incomplete.
        ModuleRecordInfo mr;
        if (!CountModuleRecords(d, 1)) return nullptr;
        if (!ReadModuleRecord(d, at, &mr)) {
            d->macrosUnread = true;
            break;
        }
        at = mr.next;
        r.index = index;
        r.nextRecordPos = at;
        if (!mr.nameOk) {
            d->macrosUnread = true;
            continue;
        }
        if (!OpenStreamNamed(d, &r.module, &p.vbaStorage, mr.stream)) {
            if (!RemovedByThisRepair(d, mr.stream)) d->macrosUnread = true;
            continue;
        }
        if (v.seen[r.module.id] & kSeenCompiled) continue;
        v.seen[r.module.id] |= kSeenCompiled;
        if (!DeriveModuleLayout(d, &r.module, &r)) {
            d->macrosUnread = true;
            continue;
        }
        r.nameIndex = mr.displayIndex;
        r.hasCode = r.hasCodeWord != 0;
        r.last = p.stopMark;
        r.skipCompiled = r.hasSource = false;
        char display[256];
        if (ReadVbaIdentifier(d, mr.displayIndex, display, sizeof display) != 0) display[0] = 0;
        return CurrentModuleInfo(d, true, display);
    }
    // Then the modules of the "dir" stream (an application that compiles
    // the project again loads those, from their source).
    return NextDirModule(d);
}

const char* ScanVbaModuleSource(DocumentState* d) {
    MacroRecord& r = d->record;
    if (!r.hasSource) return nullptr;
    bool unread = false;
    AvU32 allocated = 0, length = 0;
    AvU8* text = Decompress(d, &r.module, r.sourceOffset, &allocated, &length, &unread);
    if (unread) d->macrosUnread = true;
    // A source that is not a compressed container loads nowhere.
    if (!text) return nullptr;
    const char* name = ScanMemoryRange(d, text, length);
    DocumentFree(d, text, allocated);
    return name;
}

// ---- Module walk used by the removers ---------------------------------------

// Calls visit for each module record of the project stream, then for
// each module of the "dir" stream; stops when visit returns non-zero and
// gives that value. 0 when all were visited, -1 on a read error.
int WalkVbaModules(DocumentState* d, VbaModuleVisitor visit, void* user) {
    VbaProject& p = Project(d);
    AvU32 at = p.moduleList;
    for (AvU32 i = 0; i < p.moduleCount; ++i) {
        ModuleRecordInfo mr;
        if (!CountModuleRecords(d, 1) || !ReadModuleRecord(d, at, &mr)) return -1;
        at = mr.next;
        if (!mr.nameOk) return -1;
        char display[256];
        if (ReadVbaIdentifier(d, mr.displayIndex, display, sizeof display) != 0) display[0] = 0;
        const int r = visit(d, mr.stream, display, mr.displayIndex, user);
        if (r != 0) return r;
    }
    const VbaDirectory& v = d->vbaDir;
    for (AvU32 k = 0; k < v.moduleCount; ++k) {
        DirModule m;
        if (!CountModuleRecords(d, 1) || !ReadDirModule(d, k, &m) || m.nameUnread) return -1;
        // Both of its stream names, where they differ.
        for (AvU32 which = 0; which < m.names; ++which) {
            const int r = visit(d, m.streams[which], m.display, kDirModuleIndex, user);
            if (r != 0) return r;
        }
    }
    return 0;
}

}  // namespace av
