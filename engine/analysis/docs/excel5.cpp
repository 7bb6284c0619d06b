#include "excel5.h"

#include <cstring>

#include "biff.h"
#include "bytes.h"
#include "macros.h"
#include "ole2.h"

namespace av {

namespace {

constexpr AvU32 kMaxStreamName = 512;
constexpr AvU32 kDisplayNameBytes = 256;
constexpr AvU8 kProcedureStart = 0x8E;
constexpr AvU16 kNoProcedure = 0xFFFF;
constexpr AvU32 kMaxSheetName = 64;
constexpr AvU32 kMaxSheetBody = 512;
constexpr AvU8 kSheetTypeModule = 6;
constexpr AvU16 kBofWorksheet = 0x0010;

Excel5Project& Project(DocumentState* d) { return d->container.xl5; }

bool U16In(DocumentState* d, DirectoryNode* s, AvU32 at, AvU16* v) {
    AvU8 b[2];
    if (!ReadStreamAt(d, s, at, b, 2)) return false;
    *v = ReadU16LE(b);
    return true;
}
bool U32In(DocumentState* d, DirectoryNode* s, AvU32 at, AvU32* v) {
    AvU8 b[4];
    if (!ReadStreamAt(d, s, at, b, 4)) return false;
    *v = ReadU32LE(b);
    return true;
}
// pos + n, failing past the stream's end.
bool Advance(const DirectoryNode* s, AvU32* pos, uint64_t n) {
    const uint64_t to = uint64_t(*pos) + n;
    if (to > s->size) return false;
    *pos = AvU32(to);
    return true;
}

// One module entry of the "dir" stream.
struct ModuleEntry {
    char stream[kFoldedNameMax + 1];  // the module stream's name, folded
    AvU16 displayIndex;
    AvU32 next;                       // position of the next entry
};

bool ReadModuleEntry(DocumentState* d, AvU32 at, ModuleEntry* e) {
    DirectoryNode* dir = &Project(d).dir;
    AvU16 l1, l2;
    if (!U16In(d, dir, at, &l1) || l1 > kMaxStreamName) return false;
    char raw[kMaxStreamName + 1];
    if (!ReadStreamAt(d, dir, at + 2, raw, l1)) return false;
    // The name is stored as single bytes: keep what a directory name folds to.
    int n = 0;
    for (AvU32 i = 0; i < l1 && n < kFoldedNameMax; ++i) {
        const char c = raw[i];
        if (c == 0) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') e->stream[n++] = c;
    }
    e->stream[n] = 0;
    AvU32 pos = at + 2 + l1;
    if (!U16In(d, dir, pos, &l2)) return false;
    pos += 2;
    if (!Advance(dir, &pos, AvU32(l2) + 5) || !U16In(d, dir, pos, &e->displayIndex)) return false;
    pos += 2;
    if (!Advance(dir, &pos, 10)) return false;
    e->next = pos;
    return true;
}

// The module entry with ordinal `index`.
bool ModuleAt(DocumentState* d, AvU32 index, ModuleEntry* e) {
    const Excel5Project& p = Project(d);
    if (index >= p.moduleCount) return false;
    AvU32 at = p.p2 + 2;
    for (AvU32 i = 0; i <= index; ++i) {
        if (!ReadModuleEntry(d, at, e)) return false;
        at = e->next;
    }
    return true;
}

// The module stream of an entry and its layout.
bool OpenModule(DocumentState* d, const ModuleEntry& e, MacroRecord* r) {
    DirectoryNode* s = &r->module;
    if (!OpenStream(d, s, &d->container.storage, e.stream)) return false;
    AvU32 a, b, c, dd;
    AvU32 pos = 10;
    if (!U32In(d, s, pos, &a)) return false;
    pos += 4;
    if (!Advance(s, &pos, uint64_t(a) + 14) || !U32In(d, s, pos, &b)) return false;
    pos += 4;
    if (!Advance(s, &pos, uint64_t(b) + 8) || !U32In(d, s, pos, &c)) return false;
    pos += 4;
    if (!U32In(d, s, pos + 16, &dd)) return false;
    const uint64_t codeStart = uint64_t(c) + 6;
    const uint64_t table = uint64_t(dd) + 64;
    if (codeStart > s->size || table > s->size) return false;
    r->a = AvU32(codeStart);
    r->t = AvU32(table);
    AvU16 m;
    if (!U32In(d, s, r->a, &r->l) || !U16In(d, s, r->t, &m)) return false;
    r->m = m;
    const uint64_t q = table + 6 + 12ull * m;
    if (q > s->size || !U32In(d, s, AvU32(q), &r->n)) return false;
    r->q = AvU32(q);
    if (uint64_t(r->q) + 4 + r->n > s->size) return false;
    const uint64_t hasCode = uint64_t(r->a) + r->l + 4;
    r->hasCodeWord = 0;
    if (hasCode + 2 <= s->size) U16In(d, s, AvU32(hasCode), &r->hasCodeWord);
    r->nameIndex = e.displayIndex;
    return true;
}

bool EqualExact(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Removes the module of entry ordinal `index` (its layout in r).
int RemoveModule(DocumentState* d, MacroRecord* r, const char* display) {
    DirectoryNode* s = &r->module;
    AvU8 b;
    if (!ReadStreamAt(d, s, 1, &b, 1)) return -1;
    b = AvU8(b + 1);
    if (!WriteStreamAt(d, s, 1, &b, 1)) return -1;
    // The code is cleared: no code, no procedures, the tables zeroed.
    if (r->l <= 31) return -1;
    const uint64_t base = uint64_t(r->a) + r->l;
    AvU8 zero[2] = {0, 0}, ffff[2] = {0xFF, 0xFF};
    if (base + 20 > s->size) return -1;
    if (!WriteStreamAt(d, s, AvU32(base + 4), zero, 2) || !WriteStreamAt(d, s, AvU32(base + 12), ffff, 2) ||
        !WriteStreamAt(d, s, AvU32(base + 18), ffff, 2))
        return -1;
    if (ZeroStreamRange(d, s, r->t, s->size) != 0) return -1;
    if (!d->container.hasMain) return -1;
    const int h = HideModuleSheet(d, &d->container.main, display, false);
    return h == 10 ? 0 : h;
}

bool NameEqualsNoCase(const AvU8* name, AvU32 n, const char* wanted) {
    if (std::strlen(wanted) != n) return false;
    for (AvU32 i = 0; i < n; ++i) {
        char x = char(name[i]), y = wanted[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

int ReadModuleDisplayName(DocumentState* d, AvU16 index, char* out, size_t size) {
    const Excel5Project& p = Project(d);
    DirectoryNode* dir = &Project(d).dir;
    out[0] = 0;
    if (p.s3 < 10 || index > p.s3 - 10) return -1;
    AvU16 c;
    if (!U16In(d, dir, p.p3 + 10 + index, &c) || p.s4 < 2 || c >= p.s4 - 2) return -1;
    char name[kDisplayNameBytes + 1] = {};
    const AvU32 at = p.p4 + 4 + c;
    const AvU32 n = at < dir->size ? (dir->size - at < kDisplayNameBytes ? dir->size - at : kDisplayNameBytes) : 0;
    if (n == 0 || !ReadStreamAt(d, dir, at, name, n)) return -1;
    name[kDisplayNameBytes] = 0;
    CopyText(out, size, name);
    return 0;
}

int OpenExcelProject(DocumentState* d) {
    ContainerState& c = d->container;
    Excel5Project& p = c.xl5;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    if (!c.hasStorage || !OpenStream(d, &p.dir, &c.storage, "dir")) return -1;
    if (!c.hasMain) {
        DirectoryNode parent;
        if (!GetParentStorage(d, &parent, &c.storage) || !OpenStream(d, &c.main, &parent, "Book")) return -1;
        c.hasMain = true;
    }
    std::memset(static_cast<void*>(&d->record), 0, sizeof d->record);
    DirectoryNode* dir = &p.dir;
    AvU16 count;
    AvU32 pos = 10;
    if (!U16In(d, dir, pos, &count)) return -1;
    pos += 4;
    for (AvU16 i = 0; i < count; ++i) {
        AvU16 l;
        if (!U16In(d, dir, pos, &l) || !Advance(dir, &pos, 2 + AvU32(l) + 6)) return -1;
    }
    p.p1 = pos;
    AvU16 k;
    if (!U16In(d, dir, pos, &k) || !Advance(dir, &pos, 2 + AvU32(k) * 4 + 98)) return -1;
    p.p2 = pos;
    if (!U16In(d, dir, pos, &p.moduleCount)) return -1;
    pos += 2;
    for (AvU16 i = 0; i < p.moduleCount; ++i) {
        ModuleEntry e;
        if (!ReadModuleEntry(d, pos, &e)) return -1;
        pos = e.next;
    }
    AvU32 x;
    if (!Advance(dir, &pos, 4) || !U32In(d, dir, pos, &x) || !Advance(dir, &pos, 4 + uint64_t(x) + 6)) return -1;
    p.p3 = pos;
    if (!U32In(d, dir, pos, &p.s3) || !Advance(dir, &pos, 4 + uint64_t(p.s3) + 4)) return -1;
    p.p4 = pos;
    if (!U32In(d, dir, pos, &p.s4)) return -1;
    return 0;
}

MacroInfo* NextExcelModule(DocumentState* d) {
    MacroRecord& r = d->record;
    const AvU32 index = r.started ? r.index + 1 : 0;
    if (index >= Project(d).moduleCount) return nullptr;
    r.started = true;
    r.index = index;
    ModuleEntry e;
    if (!ModuleAt(d, index, &e) || !OpenModule(d, e, &r)) return nullptr;
    r.hasCode = r.hasCodeWord != 0;
    MacroInfo& info = d->info;
    std::memset(static_cast<void*>(&info), 0, sizeof info);
    info.stream = r.module;
    info.hasStream = true;
    info.offset = r.q + 4;
    info.length = r.n;
    return &info;
}

int DeleteExcelProcedure(DocumentState* d, const char* name) {
    const Excel5Project& p = Project(d);
    for (AvU32 i = 0; i < p.moduleCount; ++i) {
        ModuleEntry e;
        MacroRecord r{};
        if (!ModuleAt(d, i, &e) || !OpenModule(d, e, &r)) return -1;
        DirectoryNode* s = &r.module;
        for (AvU32 k = 0; k < r.m; ++k) {
            AvU16 o;
            if (!U16In(d, s, r.t + 2 + 12 * k + 10, &o)) return -1;
            if (o == kNoProcedure) continue;
            if (r.n < 4 || o > r.n - 4) return -1;
            AvU8 op[3];
            if (!ReadStreamAt(d, s, r.q + 4 + o, op, 3)) return -1;
            if (op[0] != kProcedureStart) continue;
            const AvU16 rr = ReadU16LE(op + 1);
            if (r.l < 32 || rr > r.l - 32) return -1;
            AvU16 index;
            if (!U16In(d, s, r.a + rr + 8, &index)) return -1;
            char procedure[257];
            if (ReadModuleDisplayName(d, index, procedure, sizeof procedure) != 0) continue;
            if (NameEqualsNoCase(reinterpret_cast<const AvU8*>(procedure), AvU32(std::strlen(procedure)), name)) {
                char display[257];
                if (ReadModuleDisplayName(d, e.displayIndex, display, sizeof display) != 0) return -1;
                return RemoveModule(d, &r, display);
            }
        }
    }
    return -3;
}

int DeleteExcelModule(DocumentState* d, const char* name) {
    const Excel5Project& p = Project(d);
    for (AvU32 i = 0; i < p.moduleCount; ++i) {
        ModuleEntry e;
        if (!ModuleAt(d, i, &e)) return -1;
        char display[257];
        if (ReadModuleDisplayName(d, e.displayIndex, display, sizeof display) != 0) continue;
        char cut[257];
        CopyText(cut, sizeof cut, display);
        if (char* dot = std::strchr(cut, '.')) *dot = 0;
        if (!EqualExact(cut, name)) continue;
        MacroRecord r{};
        if (!OpenModule(d, e, &r)) return -1;
        return RemoveModule(d, &r, display);
    }
    return -1;
}

int HideModuleSheet(DocumentState* d, DirectoryNode* book, const char* display, bool excel97) {
    const AvU32 nameAt = excel97 ? 8 : 7;
    const AvU32 maxBody = excel97 ? 508 : kMaxSheetBody;
    bool jumped = false;
    int result = 0;
    AvU32 at = 0;
    for (AvU32 guard = 0; guard < book->size; ++guard) {
        BiffRecord rec;
        if (!ReadBiffRecord(d, book, at, &rec)) return result;
        if (rec.number == kBiffEof) return result;
        if (rec.number == kBiffFilePass) {
            if (excel97) {
                d->container.vba.protectedDoc = true;
                return 0;
            }
            return -2;
        }
        if (rec.number == kBiffExternSheet && excel97) result = 10;
        AvU32 next = rec.next();
        if (rec.number == kBiffBoundSheet) {
            if (rec.length > maxBody) return excel97 ? 0 : -1;
            AvU8* body = d->sector;
            if (!ReadStreamAt(d, book, rec.body(), body, rec.length)) return excel97 ? 0 : result;
            AvU32 n = 0;
            if (excel97) {
                if (rec.length >= 8) n = ReadU16LE(body + 6);
            } else if (rec.length >= 7) {
                n = body[6];
            }
            if (n >= 1 && n <= kMaxSheetName && nameAt + n <= rec.length) {
                const AvU8* name = body + nameAt;
                // Our renamed sheets end in a letter: never give one twice.
                if (n >= 2 && name[0] == 'V' && name[1] == 'V' && AvU8(name[n - 1]) >= AvU8(d->nextSheetLetter))
                    d->nextSheetLetter = char(name[n - 1] + 1);
                if (NameEqualsNoCase(name, n, display)) {
                    std::memset(body + nameAt, 'V', n);
                    body[nameAt + n - 1] = AvU8(d->nextSheetLetter);
                    d->nextSheetLetter = char(d->nextSheetLetter + 1);
                    body[5] = 0;  // sheet type: worksheet
                    body[4] = 1;  // hidden
                    if (!WriteStreamAt(d, book, rec.body(), body, rec.length)) return -1;
                    ++d->renamedSheets;
                    if (!excel97) {
                        next = ReadU32LE(body);
                        jumped = true;
                    }
                }
            }
        } else if (rec.number == kBiffWindow2 && jumped && rec.length <= kMaxSheetBody) {
            AvU8 zeros[kMaxSheetBody] = {};
            if (!WriteStreamAt(d, book, rec.body(), zeros, rec.length)) return -1;
        }
        at = next;
    }
    return result;
}

int DisableProjectRecord(DocumentState* d) {
    ContainerState& c = d->container;
    if (!c.hasMain) return -1;
    DirectoryNode* book = &c.main;
    int modules = 0;
    bool haveProject = false;
    BiffRecord project{};
    AvU32 at = 0;
    for (AvU32 guard = 0; guard < book->size; ++guard) {
        BiffRecord rec;
        if (!ReadBiffRecord(d, book, at, &rec) || rec.number == kBiffEof) break;
        if (rec.number == kBiffFilePass) return -2;
        if (rec.number == kBiffBoundSheet && rec.length >= 6) {
            AvU8 type;
            if (ReadStreamAt(d, book, rec.body() + 5, &type, 1) && type == kSheetTypeModule) ++modules;
        }
        if (rec.number == kBiffObProj) {
            project = rec;
            haveProject = true;
        }
        at = rec.next();
    }
    if (modules == 0 && haveProject) {
        const AvU8 low = AvU8(kBiffUnknown);
        WriteStreamAt(d, book, project.at, &low, 1);
    }
    return 0;
}

int CleanMacroSheetVirus(DocumentState* d) {
    ContainerState& c = d->container;
    if (!c.hasMain) return 0;
    const bool excel97 = c.kind == kKindExcel97 || (!c.kind && c.secondary == kKindExcel97);
    const AvU32 nameAt = excel97 ? 8 : 7;
    DirectoryNode* book = &c.main;
    static const char* const kSheets[] = {"!she1", "!she2", "!she3", "!!!GO"};
    constexpr int kMaxCleaned = 4;
    int cleaned = 0;
    AvU32 at = 0;
    for (AvU32 guard = 0; guard < book->size; ++guard) {
        BiffRecord rec;
        if (!ReadBiffRecord(d, book, at, &rec)) return 1;
        if (rec.number == kBiffEof) return 1;
        if (rec.number == kBiffFilePass) return 0;
        AvU8* body = d->sector;
        if (rec.number == kBiffWindow1) {
            if (rec.length > kMaxSheetBody) return 0;
            if (rec.length >= 16 && ReadStreamAt(d, book, rec.body(), body, rec.length)) {
                std::memset(body + 10, 0, 6);
                WriteStreamAt(d, book, rec.body(), body, rec.length);
            }
        } else if (rec.number == kBiffBoundSheet) {
            if (rec.length < 6 || rec.length > kMaxSheetBody) return 0;
            if (!ReadStreamAt(d, book, rec.body(), body, rec.length)) return 0;
            const AvU32 n = rec.length > 6 ? body[6] : 0;
            if (n == 0) return 0;
            bool macroSheet = false;
            if (n == 5 && nameAt + n <= rec.length)
                for (const char* s : kSheets) macroSheet = macroSheet || std::memcmp(body + nameAt, s, 5) == 0;
            if (macroSheet) {
                std::memcpy(body + nameAt, "Del00", 5);
                body[nameAt + 4] = AvU8('0' + cleaned);
                body[4] = 0;
                body[5] = 0;
                if (!WriteStreamAt(d, book, rec.body(), body, rec.length)) return 0;
                BiffRecord bof;
                const AvU32 sheet = ReadU32LE(body);
                if (!ReadBiffRecord(d, book, sheet, &bof) || bof.number != kBiffBof || bof.length < 4) return 0;
                AvU8 type[2];
                WriteU16LE(type, kBofWorksheet);
                if (!WriteStreamAt(d, book, bof.body() + 2, type, 2)) return 0;
                AvU32 in = bof.next();
                AvU8 spaces[kMaxSheetBody];
                std::memset(spaces, ' ', sizeof spaces);
                for (AvU32 g = 0; g < book->size; ++g) {
                    BiffRecord r;
                    if (!ReadBiffRecord(d, book, in, &r) || r.number == kBiffEof) break;
                    if (!WriteBiffNumber(d, book, r, kBiffUnknown)) return 0;
                    const AvU32 fill = r.length < kMaxSheetBody ? r.length : kMaxSheetBody;
                    if (fill && !WriteStreamAt(d, book, r.body(), spaces, fill)) return 0;
                    in = r.next();
                }
                ++cleaned;
                ++d->ctx->documents.removedCount;
                if (cleaned >= kMaxCleaned) return 1;
            }
        }
        at = rec.next();
    }
    return 1;
}

}  // namespace av
