// The VBA project stream, its module records and identifiers, and the
// layout of module streams.
#include <cstring>

#include "bytes.h"
#include "macros.h"
#include "ole2.h"
#include "vba.h"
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

// Reads a module record's stream name (folded) and display index.
struct ModuleRecordInfo {
    char stream[kFoldedNameMax + 1];
    AvU16 displayIndex;
    AvU32 next;
};
bool ReadModuleRecord(DocumentState* d, AvU32 at, ModuleRecordInfo* out) {
    VbaProject& p = Project(d);
    StreamCursor c{d, &p.project, at, p.swapped};
    const AvU16 l1 = c.U16();
    if (!c.ok || l1 > kMaxModuleName) return false;
    AvU8 raw[kMaxModuleName];
    if (!c.Bytes(raw, l1)) return false;
    if (p.swapped) {
        int n = 0;
        for (AvU32 i = 0; i < l1 && n < kFoldedNameMax; ++i) {
            const char ch = char(raw[i]);
            if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ' ')
                out->stream[n++] = ch;
        }
        out->stream[n] = 0;
    } else {
        FoldEntryName(raw, AvU16(l1 < 64 ? l1 : 64), out->stream);
    }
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

}  // namespace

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
    if (!cs.hasStorage || !OpenStorage(d, &p.vbaStorage, &cs.storage, "VBA") ||
        !OpenStream(d, &p.project, &p.vbaStorage, "VBAPROJECT"))
        return -1;
    AvU8 h[30];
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
    StreamCursor c{d, &p.project, p.identMarks[mark], p.swapped};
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

MacroInfo* NextVbaModule(DocumentState* d) {
    VbaProject& p = Project(d);
    MacroRecord& r = d->record;
    AvU32 index = r.started ? r.index + 1 : 0;
    AvU32 at = r.started ? r.nextRecordPos : p.moduleList;
    for (; index < p.moduleCount; ++index) {
        // A module the project lists but whose record or stream cannot be
        // read is not matched: the document's scan is incomplete. A module
        // whose stream is missing holds no code.
        ModuleRecordInfo mr;
        if (!ReadModuleRecord(d, at, &mr)) {
            d->macrosUnread = true;
            return nullptr;
        }
        at = mr.next;
        r.started = true;
        r.index = index;
        r.nextRecordPos = at;
        if (!OpenStream(d, &r.module, &p.vbaStorage, mr.stream)) continue;
        if (!DeriveModuleLayout(d, &r.module, &r)) {
            d->macrosUnread = true;
            continue;
        }
        r.nameIndex = mr.displayIndex;
        r.hasCode = r.hasCodeWord != 0;
        r.last = p.stopMark;
        MacroInfo& info = d->info;
        std::memset(static_cast<void*>(&info), 0, sizeof info);
        info.stream = r.module;
        info.hasStream = true;
        info.offset = r.q + 4;
        info.length = r.n;
        char display[256];
        if (ReadVbaIdentifier(d, mr.displayIndex, display, sizeof display) == 0) {
            CopyText(info.name, sizeof info.name - 2, display);
            std::strcat(info.name, ".*");
        }
        return &info;
    }
    return nullptr;
}

// ---- Module walk used by the removers ---------------------------------------

// Calls visit(record, module stream name, display name) for each module
// record; stops when visit returns non-zero and gives that value. 0 when
// all were visited, -1 on a read error.
int WalkVbaModules(DocumentState* d, int (*visit)(DocumentState*, const char*, const char*, AvU16, void*),
                   void* user) {
    VbaProject& p = Project(d);
    AvU32 at = p.moduleList;
    for (AvU32 i = 0; i < p.moduleCount; ++i) {
        ModuleRecordInfo mr;
        if (!ReadModuleRecord(d, at, &mr)) return -1;
        at = mr.next;
        char display[256];
        if (ReadVbaIdentifier(d, mr.displayIndex, display, sizeof display) != 0) display[0] = 0;
        const int r = visit(d, mr.stream, display, mr.displayIndex, user);
        if (r != 0) return r;
    }
    return 0;
}

}  // namespace av
