#include "filescan.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "bytes.h"
#include "heuristics.h"
#include "later_seams.h"
#include "matcher.h"
#include "notify.h"
#include "outcome.h"
#include "pattern.h"
#include "port.h"
#include "records.h"
#include "repair.h"
#include "routines.h"
#include "totals.h"
#include "undo.h"

namespace av {

namespace {

// COM-like programs larger than this are emulated only in a thorough scan.
constexpr AvU32 kLargeComFile = 75000;
// No further pass starts once this many instructions were emulated.
constexpr AvU32 kPassInstructionLimit = 30000;
// Rescans after repairs never run more often than this, whatever option
// word 10 says (0 means "no limit" there).
constexpr int kRescanCap = 64;
// Embedded objects handled per file (at every level together), at most.
constexpr int kMaxEmbeddedObjects = 4096;

bool EqualsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
    return *a == 0 && *b == 0;
}

bool StartsNoCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (!*s || std::toupper(static_cast<unsigned char>(*s)) != std::toupper(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// Files whose detections are neither reported nor acted on: swap files,
// archives and compressed-volume files.
bool DetectionsDropped(const char* name) {
    if (StartsNoCase(name, "DBLSPACE")) return true;
    const char* dot = std::strchr(name, '.');
    if (!dot || std::strlen(dot) != 4) return false;
    for (const char* ext : {".SWP", ".PAR", ".ZIP", ".ARJ", ".ARC"})
        if (EqualsNoCase(dot, ext)) return true;
    return false;
}

// Archive heads end the scan: the object counts as clean.
bool IsArchive(const AvU8* h, AvU32 n, AvU32 fileSize) {
    if (n >= 2 && ReadU16LE(h) == 0xEA60) return true;                                    // ARJ
    if (n >= 4 && h[0] == 'P' && h[1] == 'K' && h[2] == 3 && h[3] == 4) return true;       // ZIP
    if (n >= 4 && (h[0] == 'R' || h[0] == 'r') && h[1] == 'a' && h[2] == 'r' && h[3] == '!') return true;  // RAR
    if (n >= 19 && h[0] == 0x1A && fileSize >= 18 && ReadU32LE(h + 15) < fileSize - 18) {                 // ARC
        bool ok = true;
        int len = 0;
        for (; len < 13 && 2 + len < int(n) && h[2 + len]; ++len)
            if (h[2 + len] < '!') ok = false;
        const bool terminated = len < 13 && 2 + len < int(n) && h[2 + len] == 0;
        if (ok && (terminated || len > 12)) return true;
    }
    if (n >= 7 && h[2] == '-' && h[3] == 'l' && (h[4] == 'z' || h[4] == 'h') && h[6] == '-') return true;  // LHA
    return false;
}

// Entry code of known runtime libraries and packers: a PE entry here is not
// suspicious.
bool KnownPeEntry(const AvU8* e, AvU32 n) {
    static const AvU8 k1[] = {0xFF, 0x74, 0x24, 0x0C, 0xFF, 0x74, 0x24, 0x0C, 0xFF, 0x74, 0x24, 0x0C};
    static const AvU8 k2[] = {0x55, 0x8B, 0xEC, 0x53, 0x56, 0x57, 0x60, 0x8B, 0xC4, 0xA3};
    static const AvU8 k3[] = {0x66, 0x9C, 0x60, 0xE8, 0xCA, 0x00, 0x00, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05};
    static const AvU8 k4[] = {0x53, 0x55, 0x8B, 0xE8, 0x33, 0xDB, 0xEB, 0x60, 0x0D, 0x0A,
                              0x0D, 0x0A, 0x57, 0x57, 0x50, 0x61, 0x63, 0x6B, 0x33, 0x32};
    static const AvU8 k5[] = {0xE8, 0x00, 0x00, 0x00, 0x00, 0x5B, 0x83, 0xEB, 0x05, 0xEB, 0x04, 0x52,
                              0x4E, 0x44, 0x21, 0xEB, 0x02, 0xCD, 0x20, 0xEB, 0x03, 0xFF, 0xCD, 0x20};
    struct Known {
        const AvU8* bytes;
        AvU32 size;
    };
    static const Known known[] = {{k1, sizeof k1}, {k2, sizeof k2}, {k3, sizeof k3}, {k4, sizeof k4}, {k5, sizeof k5}};
    for (const Known& k : known)
        if (n >= k.size && std::memcmp(e, k.bytes, k.size) == 0) return true;
    return n >= 161 && std::memcmp(e + 154, "ERROR!", 7) == 0;
}

// Reads n bytes at a file offset into the work buffer at `where` (the bytes
// after them cleared for the matcher); the number read.
AvU32 ReadAt(AvBuffer* ctx, AvU8* where, int64_t offset, AvU32 n) {
    if (offset < 0 || offset >= ObjectEnd(ctx->obj)) return 0;
    SeekObject(ctx, offset);
    AvU32 got = ReadObjectAt(ctx, where, n);
    std::memset(where + got, 0, n - got + 256);
    return got;
}

enum class Step { kGoOn, kStop, kHit };

struct PassState {
    AvU32 headBytes = 0;
    const char* hit = nullptr;
    // The last-section pass matched the object from here to its end and no
    // candidate's bytes matched there (-1: it did not), with these masks.
    int64_t quietFrom = -1;
    int64_t quietEnd = 0;
    AvU16 quietCategories = 0;
    AvU16 quietExclusion = 0;
};

Step Found(PassState& p, const char* name) {
    if (!name) return Step::kGoOn;
    p.hit = name;
    return Step::kHit;
}

// ---- New-format executables ----------------------------------------------------

// The NE program: the entry segment's code, then the last code segment.
Step WalkNe(AvBuffer* ctx, PassState& p) {
    const AvU8* h = NewHeaderBytes(ctx);
    if (ReadU16LE(h + 0x0C) & 0x8000) return Step::kGoOn;  // a library
    const AvU16 ip = ReadU16LE(h + 0x14);
    const AvU16 cs = ReadU16LE(h + 0x16);
    const AvU16 segments = ReadU16LE(h + 0x1C);
    const AvU16 table = ReadU16LE(h + 0x22);
    AvU16 shift = ReadU16LE(h + 0x32);
    if (shift == 0) shift = 9;
    if (shift > 16 || segments == 0) return Step::kGoOn;
    AvU8* buf = ctx->workData + kEntryOffsetInWork;
    auto segmentEntry = [&](AvU16 n, AvU8 out[8]) {
        return n >= 1 && n <= segments && ReadNewHeader(ctx, out, AvU32(table) + (AvU32(n) - 1) * 8, 8) == 8;
    };
    AvU8 seg[8];
    if (segmentEntry(cs, seg)) {
        const int64_t at = (int64_t(ReadU16LE(seg)) << shift) + ip;
        if (at < int64_t(ctx->obj.objectSize)) {
            AvU32 got = ReadAt(ctx, buf, at, 2048);
            if (got && Found(p, MatchObjectBytes(ctx, buf, AvU16(got), at, 0)) == Step::kHit) return Step::kHit;
        }
    }
    if (segments > 1 && segmentEntry(segments, seg) && !(ReadU16LE(seg + 4) & 1) && ReadU16LE(seg) != 0) {
        const int64_t at = int64_t(ReadU16LE(seg)) << shift;
        AvU32 got = ReadAt(ctx, buf, at, 1024);
        if (got && Found(p, MatchObjectBytes(ctx, buf, AvU16(got), at, 0)) == Step::kHit) return Step::kHit;
    }
    return Step::kGoOn;
}

// The LE program (a virtual device driver): the code at the entry of the
// first resident name, then the code its fixups lead to.
Step WalkLe(AvBuffer* ctx, PassState& p) {
    const AvU8* h = NewHeaderBytes(ctx);
    if (!(ReadU32LE(h + 0x10) & 0x8000)) return Step::kGoOn;
    const AvU32 pageSize = ReadU32LE(h + 0x28);
    const AvU32 objectTable = ReadU32LE(h + 0x40);
    const AvU32 objectCount = ReadU32LE(h + 0x44);
    const AvU32 pageTable = ReadU32LE(h + 0x48);
    const AvU32 residentNames = ReadU32LE(h + 0x58);
    const AvU32 entryTable = ReadU32LE(h + 0x5C);
    const AvU32 fixupPages = ReadU32LE(h + 0x68);
    const AvU32 fixupRecords = ReadU32LE(h + 0x6C);
    const AvU32 dataPages = ReadU32LE(h + 0x80);
    const AvU32 size = ctx->obj.objectSize;
    if (pageSize == 0 || pageSize > size || objectCount == 0 || objectCount > 20) return Step::kGoOn;

    // The ordinal of the first resident name.
    AvU8 len = 0;
    if (ReadNewHeader(ctx, &len, residentNames, 1) != 1) return Step::kGoOn;
    AvU8 ord[2];
    if (ReadNewHeader(ctx, ord, residentNames + 1 + len, 2) != 2) return Step::kGoOn;
    const AvU32 k = ReadU16LE(ord);
    // Entry k of the first bundle, which must be of type 3 and lie within
    // the first 128 bytes of the entry table.
    AvU8 bundle[128];
    if (ReadNewHeader(ctx, bundle, entryTable, 128) != 128) return Step::kGoOn;
    const AvU32 count = bundle[0];
    if (bundle[1] != 3 || k >= count || 4 + 5 * (k + 1) > 128) return Step::kGoOn;
    const AvU16 object = ReadU16LE(bundle + 2);
    const AvU32 entryOffset = ReadU32LE(bundle + 4 + 5 * k + 1);
    if (object == 0 || object > objectCount) return Step::kGoOn;
    AvU8 obj[24];
    if (ReadNewHeader(ctx, obj, objectTable + (AvU32(object) - 1) * 24, 24) != 24) return Step::kGoOn;
    const AvU32 pageIndex = ReadU32LE(obj + 12);
    auto pageOf = [&](AvU32 index, AvU32* page) {
        AvU8 e[4];
        if (index == 0 || index > 0x10000 || ReadNewHeader(ctx, e, pageTable + (index - 1) * 4, 4) != 4) return false;
        *page = ReadU16LE(e + 2);
        return *page != 0;
    };
    AvU32 page;
    if (!pageOf(pageIndex, &page)) return Step::kGoOn;
    AvU8* buf = ctx->workData + kEntryOffsetInWork;
    const int64_t entryAt = int64_t(dataPages) + int64_t(page - 1) * pageSize + entryOffset;
    AvU32 got = ReadAt(ctx, buf, entryAt, 512);
    if (got == 0) return Step::kGoOn;
    if (Found(p, MatchObjectBytes(ctx, buf, AvU16(got), entryAt, 0)) == Step::kHit) return Step::kHit;
    AvU32 target = ReadU32LE(buf + 0x18);

    // This page's fixup records: an internal reference from the word at the
    // entry + 0x18 gives the target.
    const AvU32 fixupEntry = entryOffset / pageSize + page - 1;
    AvU8 fp[8];
    if (fixupEntry < 0x10000 && ReadNewHeader(ctx, fp, fixupPages + fixupEntry * 4, 8) == 8) {
        const AvU32 from = ReadU32LE(fp), to = ReadU32LE(fp + 4);
        if (to > from) {
            AvU32 n = to - from > 512 ? 512 : to - from;
            AvU8 rec[512 + 16] = {};
            n = ReadNewHeader(ctx, rec, fixupRecords + from, n);
            const AvU32 wanted = (entryOffset + 0x18) % pageSize;
            ByteReader r(rec, n);
            while (r.remaining() > 0) {
                AvU8 source, flags;
                if (!r.GetU8(source) || !r.GetU8(flags)) break;
                AvU8 listCount = 0;
                AvU16 single = 0;
                if (source & 0x20) {
                    if (!r.GetU8(listCount)) break;
                } else if (!r.GetU16(single)) {
                    break;
                }
                AvU16 targetObject = 0;
                if (flags & 0x40) {
                    if (!r.GetU16(targetObject)) break;
                } else {
                    AvU8 b;
                    if (!r.GetU8(b)) break;
                    targetObject = b;
                }
                AvU32 targetOffset = 0;
                if (flags & 0x10) {
                    if (!r.GetU32(targetOffset)) break;
                } else {
                    AvU16 w;
                    if (!r.GetU16(w)) break;
                    targetOffset = w;
                }
                bool match = !(source & 0x20) && single == wanted;
                for (AvU8 i = 0; i < listCount; ++i) {
                    AvU16 off;
                    if (!r.GetU16(off)) break;
                    if (off == wanted) match = true;
                }
                AvU32 q;
                if (match && targetObject != 0 && pageOf(targetObject, &q)) {
                    target = targetOffset + (q - 1) * pageSize;
                    break;
                }
            }
        }
    }
    const int64_t targetAt = int64_t(dataPages) + (target & ~AvU32(511));
    got = ReadAt(ctx, buf, targetAt, 512);
    if (got && Found(p, MatchObjectBytes(ctx, buf, AvU16(got), targetAt, 0)) == Step::kHit) return Step::kHit;
    return Step::kGoOn;
}

// The PE program: the last section when it is writable and executable,
// the entry code (following one long first jump), then the 32-bit emulator.
Step WalkPe(AvBuffer* ctx, PassState& p) {
    const AvU8* h = NewHeaderBytes(ctx);
    if (h[2] != 0 || h[3] != 0) return Step::kGoOn;
    const AvU16 sections = ReadU16LE(h + 6);
    const AvU16 optionalSize = ReadU16LE(h + 20);
    const AvU16 characteristics = ReadU16LE(h + 22);
    if (!(characteristics & 0x0002) || (characteristics & 0x2000)) return Step::kGoOn;
    if (ReadU16LE(h + 24) != 0x10B || sections == 0 || sections >= 21) return Step::kGoOn;
    // The last section header begins within the header bytes kept; the
    // part of the table beyond them is read from the file.
    const AvU32 table = 24 + AvU32(optionalSize);
    if (table + (AvU32(sections) - 1) * 40 >= kNewHeaderBytes) return Step::kGoOn;
    AvU8 headers[20 * 40];
    if (ReadNewHeader(ctx, headers, table, AvU32(sections) * 40) != AvU32(sections) * 40) return Step::kGoOn;
    const AvU32 size = ctx->obj.objectSize;
    auto section = [&](int i) { return headers + 40 * i; };

    const AvU8* last = section(sections - 1);
    const int64_t end = ObjectEnd(ctx->obj);
    const int64_t lastRaw = ReadU32LE(last + 20);
    if ((ReadU32LE(last + 36) & 0xE0000000u) == 0xE0000000u && end >= 128 && lastRaw < end - 128) {
        // Whether any candidate matched in the section: a whole-file pass
        // later on need not match the same positions again when none did.
        const AvU32 passed = ctx->sig.candidatesPassed;
        const AvU16 categories = ctx->sig.object.categoryMask, exclusion = ctx->opt.exclusionMask;
        const char* name = nullptr;
        const WholeFileEnd r = MatchObjectRange(ctx, lastRaw, end, &name);
        if (Found(p, name) == Step::kHit) return Step::kHit;
        if (ctx->obj.interrupted) return Step::kStop;
        if (r == WholeFileEnd::kEnd && ctx->sig.candidatesPassed == passed) {
            p.quietFrom = lastRaw;
            p.quietEnd = end;
            p.quietCategories = categories;
            p.quietExclusion = exclusion;
        }
    }

    AvU32 entry = ReadU32LE(h + 24 + 16);
    AvU8* buf = ctx->workData + kEntryOffsetInWork;
    for (int follow = 0; entry != 0 && follow < 2; ++follow) {
        int64_t at = -1;
        if (entry < ReadU32LE(section(0) + 12)) {
            SetHeuristicFlag(ctx, 40);
            at = entry;
        } else {
            for (int i = 0; i < sections; ++i) {
                const AvU32 va = ReadU32LE(section(i) + 12), raw = ReadU32LE(section(i) + 16),
                            ptr = ReadU32LE(section(i) + 20);
                if (entry >= va && entry - va < raw && ptr < size) {
                    at = int64_t(ptr) + (entry - va);
                    if (sections > 1 && i == sections - 1) SetHeuristicFlag(ctx, 40);
                    break;
                }
            }
        }
        if (at < 0) break;
        const AvU32 got = ReadAt(ctx, buf, at, 1024);
        if (got == 0) return Step::kGoOn;
        if (Found(p, MatchObjectBytes(ctx, buf, AvU16(got), at, 0)) == Step::kHit) return Step::kHit;
        if (KnownPeEntry(buf, got)) ClearHeuristicFlag(ctx, 40);
        if (follow == 0 && buf[0] == 0xE9) {
            const AvI32 displacement = AvI32(ReadU32LE(buf + 1));
            if (int64_t(displacement) + 5 >= 1025) {
                entry = AvU32(entry + 5 + AvU32(displacement));
                continue;
            }
        }
        break;
    }
    if (SetupPeEmulation(ctx)) {
        const AvU16 result = RunPeEmulation(ctx);
        ctx->obj.emulationResult |= result;
        if (result & 0x2000) return Found(p, CurrentVirusName(ctx));
        // A run the host stopped judges nothing from what it emulated.
        if (ctx->obj.interrupted) return Step::kStop;
        if (const char* name = RescanPePages(ctx)) {
            ctx->virusFlags |= kFlagEmulated;
            return Found(p, name);
        }
    }
    return Step::kGoOn;
}

// Finds the new-format header and matches it, then walks the program it
// names.
Step NewFormatExecutable(AvBuffer* ctx, PassState& p) {
    const AvU8* head = ctx->workData;
    const AvU32 size = ctx->obj.objectSize;
    auto usable = [size](AvU32 v) { return v >= 28 && size > 512 && v < size - 512; };
    AvU32 offset = 0;
    const AvU16 relocations = ReadU16LE(head + 0x18);
    if (relocations >= 29 && relocations <= p.headBytes && usable(ReadU16LE(head + relocations - 4)))
        offset = ReadU16LE(head + relocations - 4);
    else if (usable(ReadU16LE(head + 0x3C)))
        offset = ReadU16LE(head + 0x3C);
    if (offset == 0) return Step::kGoOn;
    ctx->obj.newHeaderOffset = AvU16(offset);

    AvU8* hdr = NewHeaderBytes(ctx);
    const AvU32 want = size - offset < kNewHeaderBytes ? size - offset : kNewHeaderBytes;
    AvU32 got;
    if (offset + want <= p.headBytes) {
        std::memcpy(hdr, head + offset, want);
        got = want;
    } else {
        SeekObject(ctx, offset);
        got = ReadObjectAt(ctx, hdr, want);
    }
    std::memset(hdr + got, 0, kNewHeaderBytes - got + 256);
    if (got < 4) return Step::kGoOn;
    if (Found(p, MatchObjectBytes(ctx, hdr, AvU16(got), offset, 0)) == Step::kHit) return Step::kHit;
    if (hdr[0] == 'N' && hdr[1] == 'E') return WalkNe(ctx, p);
    if (hdr[0] == 'L' && hdr[1] == 'E') return WalkLe(ctx, p);
    if (hdr[0] == 'P' && hdr[1] == 'E') return WalkPe(ctx, p);
    return Step::kGoOn;
}

// ---- One pass ---------------------------------------------------------------

void PrepareExe(AvBuffer* ctx, const AvU8* head) {
    const AvI32 headerSize = AvI32(ReadU16LE(head + 8)) * 16;
    const AvI32 cs = ReadU16LE(head + 0x16), ip = ReadU16LE(head + 0x14);
    ctx->obj.entryPointPosition = headerSize + cs * 16 + ip;
}

// Runs the 16-bit emulator over the head and looks at what it wrote. A
// device driver that produced nothing runs a second time from its interrupt
// routine; nothing of this runs when neither a page was written nor the
// heuristics are on.
Step EmulateHead(AvBuffer* ctx, PassState& p, int pass) {
    ObjectState& o = ctx->obj;
    if (ctx->opt.scanningMode & 0x80) return Step::kGoOn;  // no emulation
    const bool device = ctx->sig.object.objectClass == kClassDevice;
    for (int run = 0; run < (device ? 2 : 1); ++run) {
        if (run == 1) o.scanFlags |= kScanSecondEmulation;
        const AvU16 result = EmulateDosObject(ctx, p.headBytes, run == 1, pass == 0);
        o.emulationResult |= result;
        if (result & 0x2000) return Found(p, CurrentVirusName(ctx));
        // A run the host stopped judges nothing from what it emulated.
        if (o.interrupted) return Step::kStop;
        if (!(result & 0xB000) && !ctx->opt.heuristicsOn) break;
        if (const char* name = RescanWrittenPages(ctx)) {
            ctx->virusFlags |= kFlagEmulated;
            return Found(p, name);
        }
        if (Found(p, ResolvePendingDetection(ctx)) == Step::kHit) return Step::kHit;
        RunDosHeuristics(ctx);
    }
    return Step::kGoOn;
}

Step RunPass(AvBuffer* ctx, int pass, PassState& p) {
    ObjectState& o = ctx->obj;
    MatchObject& mo = ctx->sig.object;
    ResetPassState(ctx);
    mo.objectClass = kClassFile;
    mo.categoryMask = ctx->opt.objectCategories ? ctx->opt.objectCategories : AvU16(7);
    AvU8* head = ctx->workData;
    std::memset(head, 0, kHeadSmallFile + 256);
    SeekObject(ctx, 0);
    const AvU32 want = o.objectSize <= kHeadSmallFile ? o.objectSize : kHeadBytes;
    p.headBytes = ReadObjectAt(ctx, head, want);
    if (p.headBytes < 5) {
        // Too short to hold anything, unless the file is longer and its
        // head could not be read (a region another program has locked):
        // then it was not scanned.
        if (pass == 0 && PortGetFileSize(o.file) >= 5) ctx->objectStatus = AV_STATUS_SCAN_ERROR;
        return Step::kStop;
    }

    AvU16 magicCount;
    const MagicEntry* magic = FileMagicTable(&magicCount);
    const AvU32 kind = ClassifyByMagic(head, magic, magicCount);
    if (kind != kMagicImage) {
        if (kind == kMagicExe) {
            mo.objectClass = kClassExe;
            PrepareExe(ctx, head);
        } else if (kind == kMagicDevice) {
            mo.objectClass = kClassDevice;
        } else if (kind == kMagicOther) {
            mo.objectClass = kClassComLike;
            o.entryPointPosition = 0;
            if (head[0] == 0xE9) o.jumpTargetPosition = AvI32(AvU16(ReadU16LE(head + 1) + 3));
        }
        if (Found(p, MatchObjectBytes(ctx, head, AvU16(p.headBytes), 0, 0)) == Step::kHit) return Step::kHit;

        if (kind == kMagicOle2) {
            if (!(ctx->opt.scanningMode & 0x40)) {
                const int r = ScanDocumentObject(ctx);
                mo.objectClass = kClassFile;
                mo.categoryMask = ctx->opt.objectCategories ? ctx->opt.objectCategories : AvU16(7);
                if (r) return Step::kStop;
            }
        } else {
            if (IsArchive(head, p.headBytes, o.objectSize)) return Step::kStop;
            const bool largeCom = mo.objectClass == kClassComLike && o.objectSize > kLargeComFile;
            if (!largeCom || ctx->opt.scanType == 2) {
                const Step s = EmulateHead(ctx, p, pass);
                if (s != Step::kGoOn) return s;
            }
        }
    }

    if (pass == 0 && NewFormatExecutable(ctx, p) == Step::kHit) return Step::kHit;
    if (o.interrupted) return Step::kStop;

    if (pass == 0 && (ctx->opt.scanType == 2 || o.wholeFileRequest)) {
        // A PE program's last section, matched already with nothing there,
        // is not read again: the pass stops where that section began.
        int64_t stop = ObjectEnd(o);
        if (p.quietFrom >= 0 && p.quietEnd == stop && p.quietCategories == mo.categoryMask &&
            p.quietExclusion == ctx->opt.exclusionMask)
            stop = p.quietFrom;
        const char* name = nullptr;
        MatchObjectRange(ctx, 0, stop, &name);
        if (Found(p, name) == Step::kHit) return Step::kHit;
        if (o.interrupted) return Step::kStop;
        if (Found(p, ResolvePendingDetection(ctx)) == Step::kHit) return Step::kHit;
        if (ctx->opt.scanType == 2 && o.objectSize >= 512) {
            const AvU16 cls = mo.objectClass;
            AvU8 flags[kHeuristicFlagBytes];
            std::memcpy(flags, o.heuristicFlags, sizeof flags);
            mo.objectClass = kClassFilePiece;
            const char* name = ScanFileFirstSector(ctx);
            mo.objectClass = cls;
            std::memcpy(o.heuristicFlags, flags, sizeof flags);
            if (Found(p, name) == Step::kHit) return Step::kHit;
        }
    }

    if (pass == 0) {
        for (int which = 1; which <= 3; ++which) {
            if (o.unpackRequests & (1 << (which - 1))) {
                if (Found(p, UnpackAndScan(ctx, which)) == Step::kHit) return Step::kHit;
            }
        }
    }
    if (Found(p, ResolvePendingDetection(ctx)) == Step::kHit) return Step::kHit;
    if (Found(p, NameGenericDetection(ctx)) == Step::kHit) return Step::kHit;
    return Step::kGoOn;
}

// A 64-bit FNV-1a hash of the whole object file, read through the work
// buffer: a repair that leaves it unchanged made no progress. Run only after
// repairs, which are rare.
uint64_t ContentHash(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    uint64_t hash = 0xCBF29CE484222325ull;
    if (o.file == AV_NO_FILE || PortSeekFile(o.file, 0, kSeekSet) != 0) return hash;
    AvU32 sincePoll = 0;
    for (int64_t done = 0;;) {
        const AvU32 n = PortReadFile(o.file, ctx->workData, ctx->workDataSize);
        for (AvU32 i = 0; i < n; ++i) hash = (hash ^ ctx->workData[i]) * 0x100000001B3ull;
        done += n;
        if (n < ctx->workDataSize || PollDuringRead(ctx, &sincePoll, n, done)) break;
    }
    o.cachedPosition = -1;
    return hash;
}

// Runs the repair commands with an undo record kept: a repair that fails
// (unless its routine disposed of the file itself) puts the file back
// exactly as it was before the repair, through the same handle. A repair
// that "succeeds" but leaves every byte as it was removed nothing: it is a
// failed repair, so that it is neither reported as done nor scanned again.
void RepairFile(AvBuffer* ctx, AvI16 count, const AvU8* first) {
    ObjectState& o = ctx->obj;
    const AvFileHandle file = o.file;
    if (!UndoBegin(ctx, file)) {
        ctx->objectStatus |= kStatusRepairFailed;
        return;
    }
    const AvU16 objectClass = ctx->sig.object.objectClass;
    RunRepairCommands(ctx, count, first);
    const AvU16 status = ctx->objectStatus;
    const bool failed = (status & kStatusRepairFailed) && !(o.routineFlags & kRoutineDisposed);
    if (!failed || o.file != file) {
        if (o.file == file && (status & kStatusRepaired) && !(status & kStatusRepairFailed) &&
            UndoObjectUnchanged(ctx))
            ctx->objectStatus |= kStatusRepairFailed;
        UndoCommit(ctx);
        o.cachedPosition = -1;
        return;
    }
    char kept[260];
    if (!UndoRollback(ctx, kept, sizeof kept)) {
        // Neither repaired nor as it was: the full error says so, and the
        // bytes needed to mend the file stay in the kept copy.
        ctx->fullError.repairStep = kRepairStepRollback;
        ConsoleRollbackFailed(ctx, o.path, kept);
        CopyText(o.keptCopy, sizeof o.keptCopy, kept);
    } else if (status & kStatusStopped) {
        // The host stopped the repair part-way and the file is as it was:
        // infected, nothing done to it, and no failed repair decided from
        // the cut part.
        ctx->objectStatus = AvU16(status & ~(kStatusRepaired | kStatusRepairFailed));
    }
    SetObjectSize(o, PortGetFileSize(file));
    o.cachedPosition = -1;
    ctx->sig.object.objectClass = objectClass;
}

void ActOnHit(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    if (o.detectionsDropped) return;
    const AvU8* first = nullptr;
    AvI16 count = 0;
    if (TakeHit(ctx, &count, &first) == 1) {
        o.virusStart = ctx->sig.object.hitOffset;
        RepairFile(ctx, count, first);
    }
}

}  // namespace

const char* MatchObjectBytes(AvBuffer* ctx, AvU8* data, AvU16 length, int64_t fileOffset, int mode) {
    ctx->sig.object.scanPointer = data;
    ctx->sig.object.bufferOffset = fileOffset;
    return MatchSignatures(ctx, length, mode);
}

WholeFileEnd MatchObjectRange(AvBuffer* ctx, int64_t offset, int64_t stop, const char** name) {
    ObjectState& o = ctx->obj;
    *name = nullptr;
    // The pass ends at the object's end as the port reported it, in full.
    const int64_t end = ObjectEnd(o);
    if (offset >= end || offset >= stop) return WholeFileEnd::kEnd;
    AvU8* window = ctx->workData + kWindowOffsetInWork;
    std::memset(window, 0, kWindowSize);
    SeekObject(ctx, offset);
    AvU32 carried = 0;
    int64_t windowOffset = offset;
    AvU32 sincePoll = 0;
    for (;;) {
        const int64_t left = end - (windowOffset + carried);
        const AvU32 want = left < int64_t(kWindowSize - carried) ? AvU32(left) : kWindowSize - carried;
        const AvU32 got = want ? ReadObjectAt(ctx, window + carried, want) : 0;
        const AvU32 length = carried + got;
        if (length == 0 || (got == 0 && carried != 0)) return WholeFileEnd::kShort;
        // Only the bytes read are matched: the 256 bytes after them are
        // cleared, so nothing stale from an earlier window can match. A
        // window that reaches the stop is matched up to it, each position
        // with the bytes after it that it would have had.
        std::memset(window + length, 0, 256);
        const AvU32 positions = stop - windowOffset < int64_t(length) ? AvU32(stop - windowOffset) : length;
        if ((*name = MatchObjectBytes(ctx, window, AvU16(positions), windowOffset, 0))) return WholeFileEnd::kHit;
        if (length < kWindowSize) return windowOffset + length >= end ? WholeFileEnd::kEnd : WholeFileEnd::kShort;
        std::memmove(window, window + kWindowSize - 256, 256);
        carried = 256;
        windowOffset += kWindowSize - 256;
        if (windowOffset >= stop) return WholeFileEnd::kEnd;
        if (PollDuringRead(ctx, &sincePoll, got, windowOffset + carried)) return WholeFileEnd::kStopped;
    }
}

const char* ScanWholeFile(AvBuffer* ctx, int64_t offset) {
    const char* name = nullptr;
    MatchObjectRange(ctx, offset, ObjectEnd(ctx->obj), &name);
    return name;
}

void ScanFileCore(AvBuffer* ctx, const char* namePart) {
    ObjectState& o = ctx->obj;
    ctx->sig.current = nullptr;
    ClearPendingDetection(ctx);
    o.unpackRequests = 0;
    o.wholeFileRequest = false;
    o.extraPasses = 0;
    o.instructionsEmulated = 0;
    ResetEmulationRequests(ctx);
    ResetRoutineObject(ctx);
    o.handled = false;
    o.hitTaken = false;
    o.resultReported = false;
    ctx->objectStatus = 0;
    ctx->virusFlags = 0;
    ctx->sig.object.objectClass = kClassFile;
    o.emulationBudget = 30;
    std::memset(o.heuristicFlags, 0, sizeof o.heuristicFlags);
    if (!namePart || !*namePart) {
        ctx->objectStatus = AV_STATUS_SCAN_ERROR;
        return;
    }
    if (EqualsNoCase(namePart, "VIZUVIVO.DLL")) return;
    o.detectionsDropped = DetectionsDropped(namePart);
    for (int pass = 0;; ++pass) {
        PassState p;
        SetRoutineSecondPass(ctx, pass > 0);
        const Step s = RunPass(ctx, pass, p);
        if (s == Step::kHit) {
            ActOnHit(ctx);
            break;
        }
        if (s == Step::kStop) break;
        if (pass >= o.extraPasses || o.instructionsEmulated >= kPassInstructionLimit) break;
    }
    if (o.detectionsDropped && ctx->objectStatus != AV_STATUS_SCAN_ERROR) {
        // Detections here are neither reported nor acted on: a clean object.
        ctx->objectStatus = 0;
        ctx->virusFlags = 0;
        ctx->sig.current = nullptr;
    }
}

namespace {

// The embedded objects of one file, at every level together.
struct ObjectWalk {
    int objects = 0;
    bool capped = false;  // an object past kMaxEmbeddedObjects was met: the walk ended there
};

// Scans the object and, one level down each, the embedded objects that its
// document scan extracts, one per pass.
void ScanObjectAndItsObjects(AvBuffer* ctx, const char* namePart, int depth, ObjectWalk* walk) {
    ObjectState& o = ctx->obj;
    for (;;) {
        ScanFileCore(ctx, namePart);
        if (o.interrupted) break;
        char temp[300], inner[kInnerNameSize];
        if (!NextEmbeddedObject(ctx, temp, sizeof temp, inner, sizeof inner)) break;
        // An object past the most a file may hold is reported as not
        // scanned, and the walk ends with it.
        const bool pastCap = ++walk->objects > kMaxEmbeddedObjects;
        // Scan the extracted object under "<outer path>\<inner name>".
        const ObjectState outer = o;
        o.countedCount = 0;  // the object counts apart from the file that holds it
        const AvU16 outerStatus = ctx->objectStatus;
        const AvU16 engineOptions = ctx->opt.engineOptions;
        // The object is shown as "<outer path>\<inner name>", a long outer
        // path shortened as the reports shorten paths: the inner name
        // always stays whole.
        char shown[kShownObjectPathSize];
        CopyPathForReport(ctx, shown, kShownOuterPath + 1, outer.path);
        size_t used = std::strlen(shown);
        shown[used++] = '\\';
        CopyText(shown + used, sizeof shown - used, inner);
        o.path = shown;
        ctx->opt.engineOptions |= kEngCallerOwnsHandle;
        if (depth >= kMaxEmbeddedDepth || pastCap) {
            // Nested deeper than the scan goes, or past the cap: reported,
            // never passed over.
            o.file = AV_NO_FILE;
            ctx->objectStatus = AV_STATUS_SCAN_ERROR;
            ctx->sig.current = nullptr;
        } else if ((o.file = PortOpenForRepair(temp)) == AV_NO_FILE) {
            o.engineOpened = false;
            ctx->objectStatus = AV_STATUS_OPEN_ERROR;
        } else {
            o.engineOpened = false;
            SetObjectSize(o, PortGetFileSize(o.file));
            o.cachedPosition = -1;
            ScanObjectAndItsObjects(ctx, inner, depth + 1, walk);
            PortCloseFile(o.file);
        }
        const bool interrupted = o.interrupted;
        // An object whose scan the host stopped part-way is not reported;
        // the others are, once what they say is true of the file.
        if (!interrupted && !ctx->confirmingRepair) HoldEmbeddedObjectReport(ctx);
        else o.resultReported = false;
        const AvU16 status = ctx->objectStatus;
        const bool changed = EmbeddedObjectScanned(ctx, status);
        ctx->opt.engineOptions = engineOptions;
        o = outer;
        if (pastCap) walk->capped = true;
        if (interrupted) {
            o.interrupted = true;
            ctx->objectStatus = AV_STATUS_STOPPED;
            break;
        }
        // The file itself is reopened for writing; an embedded copy is open
        // for writing already.
        if (changed && depth == 0) {
            PortMakeWritable(o.path);
            if (o.engineOpened && o.file != AV_NO_FILE) PortCloseFile(o.file);
            o.file = PortOpenForRepair(o.path);
            o.engineOpened = o.file != AV_NO_FILE;
            o.reopened = o.engineOpened;
            o.cachedPosition = -1;
        }
        if (status & kStatusStopped) {
            // The object had its report; the document that handed it over
            // keeps its own status, without the object's virus.
            ctx->objectStatus = AvU16(outerStatus | kStatusStopped);
            ctx->virusFlags = 0;
            ctx->sig.current = nullptr;
            break;
        }
        if (walk->capped) {
            // The document's own scan ends where it handed this object over.
            ctx->objectStatus = outerStatus;
            ctx->virusFlags = 0;
            ctx->sig.current = nullptr;
            break;
        }
    }
}

}  // namespace

AvU16 ScanEmbeddedObjects(AvBuffer* ctx, const char* namePart) {
    BeginEmbeddedObjects(ctx);
    ObjectWalk walk;
    ScanObjectAndItsObjects(ctx, namePart, 0, &walk);
    AvU16 left = EndEmbeddedObjects(ctx);
    // Objects past the cap were not scanned: neither was the file whole.
    if (walk.capped) left |= AV_STATUS_SCAN_ERROR;
    return left;
}

void ReportUnreachableObject(AvBuffer* ctx, const char* text, AvU16 status) {
    ObjectState& o = ctx->obj;
    const AvU16 walk = o.scanFlags & kScanWalkRunning;
    ResetObjectState(ctx);
    o.scanFlags = walk;
    CopyPathForReport(ctx, o.fileName, sizeof o.fileName, text);
    o.path = text ? text : "";
    ctx->sig.current = nullptr;
    ctx->sig.object.objectClass = kClassFile;
    ctx->objectStatus = status;
    ctx->virusFlags = 0;
    ReportObjectResult(ctx);
    o.path = nullptr;
}

namespace {

enum class Confirmation { kClean, kNotClean, kStopped };

// One more pass over a file that a repair changed, when no scan is left to
// confirm the repair: it neither asks the host, acts, reports nor counts,
// and leaves the object's state, its detection and its status as they were.
// kClean only when the pass read the file and found nothing.
Confirmation ConfirmRepair(AvBuffer* ctx, const char* namePart) {
    ObjectState& o = ctx->obj;
    struct Kept {
        ObjectState obj;
        SignatureState sig;
        AvU16 status, flags;
        FullErrorCode fullError;
        char drive;
        AvU16 head, cylinder, sector;
    };
    auto* kept = new (std::nothrow) Kept{o, ctx->sig, ctx->objectStatus, ctx->virusFlags, ctx->fullError,
                                         ctx->locationDrive, ctx->locationHead, ctx->locationCylinder,
                                         ctx->locationSector};
    if (!kept) return Confirmation::kNotClean;
    ctx->confirmingRepair = true;
    ctx->confirmFound = false;
    ctx->objectStatus = 0;
    bool read = false;
    AvU16 left = 0;
    SetObjectSize(o, PortGetFileSize(o.file));
    if (PortSeekFile(o.file, 0, kSeekSet) == 0) {
        o.cachedPosition = 0;
        left = ScanEmbeddedObjects(ctx, namePart);
        read = true;
    }
    const bool stopped = o.interrupted || (ctx->objectStatus & kStatusStopped);
    const bool clean = read && !ctx->confirmFound && ctx->objectStatus == 0 && left == 0;
    ctx->confirmingRepair = false;
    ctx->confirmFound = false;
    const ObjectState& k = kept->obj;
    o = k;
    ctx->sig = kept->sig;
    ctx->objectStatus = kept->status;
    ctx->virusFlags = kept->flags;
    ctx->fullError = kept->fullError;
    ctx->locationDrive = kept->drive;
    ctx->locationHead = kept->head;
    ctx->locationCylinder = kept->cylinder;
    ctx->locationSector = kept->sector;
    delete kept;
    SetObjectSize(o, PortGetFileSize(o.file));
    o.cachedPosition = -1;
    if (stopped) return Confirmation::kStopped;
    return clean ? Confirmation::kClean : Confirmation::kNotClean;
}

}  // namespace

AvU16 ScanFile(AvBuffer* ctx, const char* path, AvFileHandle handle) {
    if (!ctx) return AV_STATUS_SCAN_ERROR;
    ObjectState& o = ctx->obj;
    const bool inWalk = (o.scanFlags & kScanWalkRunning) != 0;
    ResetObjectState(ctx);
    ForgetCountedObjects(ctx);
    if (inWalk) o.scanFlags |= kScanWalkRunning;
    ctx->objectStatus = 0;
    ctx->virusFlags = 0;
    ctx->fullError.deviceStatus = 0;
    if (!path) return AV_STATUS_OPEN_ERROR;
    CopyPathForReport(ctx, o.fileName, sizeof o.fileName, path);
    o.path = path;
    const char* namePart = PortFileNamePart(ctx, path);
    if (namePart == path) {
        ReportUnreachableObject(ctx, path, AV_STATUS_OPEN_ERROR);
        return AV_STATUS_OPEN_ERROR;
    }
    o.namePart = namePart;

    if (!inWalk) {
        if (namePart[-1] == '\\') {
            const AvU16 a = NotifyScanDirectory(ctx, path, size_t(namePart - path));
            if (a == 0xFFFF) return AV_STATUS_STOPPED;
            if (a == AV_STATUS_STOPPED) return 0;
        }
        const AvU16 a = NotifyScanFile(ctx, path);
        if (a == 0xFFFF) return AV_STATUS_STOPPED;
        if (a == AV_STATUS_STOPPED) return 0;
    }

    // Without signature data nothing can be found: the object is not
    // scanned, and says so.
    if (!ctx->sig.t.loaded) {
        ReportUnreachableObject(ctx, path, AV_STATUS_SCAN_ERROR);
        return AV_STATUS_SCAN_ERROR;
    }
    if (handle == AV_NO_FILE) {
        // The size of the file as opened (in a walk too: the listing's size
        // may be older).
        int64_t size = -1;
        o.file = PortOpenFileReadSized(path, &size);
        if (o.file == AV_NO_FILE) {
            ReportUnreachableObject(ctx, path, AV_STATUS_OPEN_ERROR);
            return AV_STATUS_OPEN_ERROR;
        }
        o.engineOpened = true;
        o.cachedPosition = 0;  // a file the engine opened is at its start
        o.justOpened = true;
        SetObjectSize(o, size);
    } else {
        o.file = handle;
        o.engineOpened = false;
        SetObjectSize(o, PortGetFileSize(o.file));
    }
    o.driveIndex = AvU8(std::toupper(static_cast<unsigned char>(path[0])) - 'A');
    // A detection in a file lies on the file's drive; it has no sector place.
    ctx->locationDrive = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':'
                             ? char(std::toupper(static_cast<unsigned char>(path[0])))
                             : 0;
    ctx->locationHead = ctx->locationCylinder = ctx->locationSector = 0;

    // What the file's embedded objects leave in its status (a repaired copy
    // that could not go back, objects past the cap) does not make the file
    // itself infected: its own report is without them.
    const AvU16 objectsLeft = ScanEmbeddedObjects(ctx, namePart);
    if (o.interrupted) {
        // The host stopped the scan part-way: the object has no verdict, so
        // it is neither reported nor counted, as when the host stops at its
        // announcement.
        if (o.engineOpened && o.file != AV_NO_FILE) PortCloseFile(o.file);
        o.file = AV_NO_FILE;
        o.engineOpened = false;
        o.resultReported = false;
        o.path = nullptr;
        o.namePart = nullptr;
        // An embedded object's repair that failed on the way (its copy
        // dropped at the stop) leaves the file infected: that stays in the
        // status, with the object's virus.
        const AvU16 failed = objectsLeft & kStatusRepairFailed;
        ctx->objectStatus = AvU16(AV_STATUS_STOPPED | failed);
        if (failed) NameFailedEmbeddedObject(ctx);
        return ctx->objectStatus;
    }
    // Scans allowed after one that repaired (255: no limit, though never
    // more than kRescanCap). The scan after a repair confirms it. When no
    // further scan is allowed, a pass of its own confirms it: a file found
    // clean there is reported repaired and kept; one still infected is a
    // failed repair (and takes that road). Either way the object's last
    // report carries the status the scan returns.
    AvU32 left = AvU8(ctx->opt.maxRescans - 1);
    int done = 0;
    bool confirmed = false;
    auto confirm = [&] {
        if ((ctx->objectStatus & 0x3FF) != 0x101 || (left != 0 && done < kRescanCap)) return;
        switch (ConfirmRepair(ctx, namePart)) {
        case Confirmation::kClean: confirmed = true; break;
        case Confirmation::kNotClean: ctx->objectStatus |= kStatusRepairFailed; break;
        // The repair changed the file and is reported as done; the cut
        // pass decides nothing, and the stop says the repair was not
        // verified.
        case Confirmation::kStopped: ctx->objectStatus |= kStatusStopped; break;
        }
    };
    confirm();
    ReportObjectClosing(ctx);
    AvU16 status = ctx->objectStatus;
    if ((status & 0x7FFF) != AV_STATUS_SCAN_ERROR && (status & 0x7FFF) != AV_STATUS_OPEN_ERROR) {
        CountTotal(ctx, kTotFiles);
        CountTotal(ctx, kTotBytes, uint64_t(ObjectEnd(o)));
    }
    status |= objectsLeft;

    // Rescans after a repair that changed the file: until the file is
    // clean or a scan ends without a repair that changed it. (A file repair
    // that changes nothing is a failed repair already; the content hash
    // stops any other repair that does.)
    if ((status & 0x3FF) == 0x101 && !(status & kStatusStopped) && !confirmed) {
        const AvU16 first = status;
        uint64_t lastContent = ContentHash(ctx);
        // A stop while the repaired file was read: no rescan starts, and
        // the repair reported stays in the status.
        if (o.interrupted) status |= AV_STATUS_STOPPED;
        while ((status & 0x3FF) == 0x101 && !(status & AV_STATUS_STOPPED)) {
            ctx->objectStatus = 0;
            SetObjectSize(o, PortGetFileSize(o.file));
            if (PortSeekFile(o.file, 0, kSeekSet) != 0) {
                status = AV_STATUS_SCAN_ERROR;
                break;
            }
            o.cachedPosition = 0;
            const AvU16 rescanLeft = ScanEmbeddedObjects(ctx, namePart);
            // A rescan stopped part-way has no verdict: the repair before it
            // is in the file, and the status keeps it (and an object's
            // repair that failed meanwhile).
            if (o.interrupted) {
                status = AvU16(status | ctx->objectStatus | AV_STATUS_STOPPED | (rescanLeft & kStatusRepairFailed));
                break;
            }
            if (left != 255) --left;
            ++done;
            if ((ctx->objectStatus & 0x3FF) == 0x101) {
                const uint64_t content = ContentHash(ctx);
                // Stopped there: the rescan's repair is in the file and is
                // reported with the stop; nothing is decided from the cut
                // read and nothing more runs.
                if (!o.interrupted) {
                    if (content == lastContent) ctx->objectStatus |= kStatusRepairFailed;
                    lastContent = content;
                    confirm();
                }
            }
            if (ctx->objectStatus != 0) ReportObjectClosing(ctx);
            else ctx->obj.resultReported = false;
            status = AvU16(ctx->objectStatus | rescanLeft);
            if ((status & kStatusStopped) || confirmed) break;
        }
        status = status != 0 ? AvU16(status | (first & 0xFC00)) : first;
        // A rescan that could not read the file whole has no verdict on the
        // repair before it, which is in the file: the status keeps it
        // beside the scan error, as after a stopped rescan.
        if ((status & AV_STATUS_SCAN_ERROR) == AV_STATUS_SCAN_ERROR && !(status & kStatusRepaired))
            status = AvU16(status | (first & (kStatusRepaired | kStatusClassMask)));
        ctx->objectStatus = status;
    }

    if (((status & kStatusRepaired) || (o.scanFlags & kScanRoutineChanged)) &&
        !(ctx->opt.engineOptions & kEngCallerOwnsHandle) && o.file != AV_NO_FILE) {
        if (o.dateTimeSaved) PortRestoreFileDateTime(o.file, o.dateTime, path, o.wasReadOnly);
        else if (o.wasReadOnly) PortSetReadOnly(path, true);
    }
    if (o.engineOpened && o.file != AV_NO_FILE) PortCloseFile(o.file);
    o.file = AV_NO_FILE;
    o.engineOpened = false;
    o.path = nullptr;
    o.namePart = nullptr;
    if (status & kStatusRepairFailed) NameFailedEmbeddedObject(ctx);
    return status;
}

}  // namespace av
