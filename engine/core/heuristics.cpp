/*
 * Keeps per-object yes/no findings as packed bits and turns them into a generic virus name. Naming
 * first runs the raw flag bytes through the signature matcher; without a hit, the object's class
 * picks one set of fixed flag combinations. A name from those combinations is copied into the
 * context's main record slot, which becomes the current detection. The flags are read but never
 * cleared here, so they must be set for this object before naming.
 */
#include "heuristics.h"

#include <cstring>

#include "bytes.h"
#include "matcher.h"
#include "records.h"
#include "sigformat.h"

namespace av {

void SetHeuristicFlag(AvBuffer* ctx, int n) {
    if (n < 0 || n > 71) return;
    // Flag 37, for example, is bit 5 of byte 4, so this ORs in 0x20.
    ctx->obj.heuristicFlags[n / 8] |= AvU8(1u << (n % 8));
}

void ClearHeuristicFlag(AvBuffer* ctx, int n) {
    if (n < 0 || n > 71) return;
    ctx->obj.heuristicFlags[n / 8] &= AvU8(~(1u << (n % 8)));
}

int TestHeuristicFlag(const AvBuffer* ctx, int n) {
    if (n < 0 || n > 79) return -1;
    // Numbers 72 to 79 would index a tenth byte, past the nine that are kept, so they are answered
    // without a read.
    if (n > 71) return 0;
    return (ctx->obj.heuristicFlags[n / 8] >> (n % 8)) & 1;
}

namespace {

// Matches the nine flag bytes as one position against the heuristic-pattern
// signatures (category 0x1000), which are let through only here.
const char* MatchFlagPattern(AvBuffer* ctx) {
    // The flags sit between 256 zero bytes on each side, so a match that looks a little before or
    // after the position still reads inside this array.
    AvU8 area[256 + kHeuristicFlagBytes + 256] = {};
    std::memcpy(area + 256, ctx->obj.heuristicFlags, kHeuristicFlagBytes);
    MatchObject saved = ctx->sig.object;
    // XOR flips the category's exclusion bit, and the same XOR after the match puts it back. Both
    // must run, or the changed mask would stay in force for later scans.
    ctx->opt.exclusionMask ^= sigfmt::kCatHeuristic;
    ctx->sig.object.categoryMask |= sigfmt::kCatHeuristic;
    ctx->sig.object.scanPointer = area + 256;
    const char* name = MatchSignatures(ctx, 1, 0);
    ctx->opt.exclusionMask ^= sigfmt::kCatHeuristic;
    // The hit pointers lead into this function's stack area: keep none.
    const AvU16 mask = saved.categoryMask;
    ctx->sig.object = saved;
    ctx->sig.object.categoryMask = mask;
    ctx->sig.positionPointer = nullptr;
    ClearPendingDetection(ctx);
    return name;
}

const char* ProgramName(const AvBuffer* ctx) {
    // Later rows replace earlier ones.
    const char* name = nullptr;
    // With flags 37 and 36 both set, the result is "Generic DirectInfector"; flag 40 overrides all
    // the others.
    if (TestHeuristicFlag(ctx, 37) == 1) name = "Generic MultiPartite";
    if (TestHeuristicFlag(ctx, 35) == 1) name = "Generic Resident";
    if (TestHeuristicFlag(ctx, 36) == 1) name = "Generic DirectInfector";
    if (TestHeuristicFlag(ctx, 39) == 1) name = "Trojan formatting HD";
    if (TestHeuristicFlag(ctx, 40) == 1) name = "Generic Portable Executable virus";
    return name;
}

const char* BootName(const AvBuffer* ctx) {
    const bool a = TestHeuristicFlag(ctx, 12) == 1 && TestHeuristicFlag(ctx, 11) == 1;
    const bool b = (TestHeuristicFlag(ctx, 22) == 1 || TestHeuristicFlag(ctx, 23) == 1) &&
                   TestHeuristicFlag(ctx, 14) == 1;
    return a || b ? "Generic Boot" : nullptr;
}

// Fills `out` (100 bytes) with the document's generic name, or returns false.
bool DocumentName(const AvBuffer* ctx, char* out) {
    if (TestHeuristicFlag(ctx, 0) == 1 && TestHeuristicFlag(ctx, 26) == 1 && TestHeuristicFlag(ctx, 4) == 1) {
        CopyText(out, 100, "WinWord.Generic");
        return true;
    }
    static const char* const families[] = {"WinWord", "CAP",    "Laroux", "Sofa",   "NoMercy",
                                           "Legend",  "Laurie", "Trojan", "Steroid"};
    // Here the lowest set flag wins, unlike in ProgramName. Flag 47 takes families[2] and gives
    // "VBA.Generic_Laroux"; the loop bounds must stay in step with the nine table entries.
    for (int f = 45; f <= 53; ++f) {
        if (TestHeuristicFlag(ctx, f) == 1) {
            std::strcpy(out, "VBA.Generic_");
            std::strcat(out, families[f - 45]);
            return true;
        }
    }
    return false;
}

}  // namespace

const char* NameGenericDetection(AvBuffer* ctx) {
    if (!ctx->opt.heuristicsOn) return nullptr;
    if (const char* name = MatchFlagPattern(ctx)) return name;

    const AvU16 cls = ctx->sig.object.objectClass;
    char name[100] = "";
    bool document = false;
    if (cls == kClassDocument) {
        if (!DocumentName(ctx, name)) return nullptr;
        document = true;
    } else if (cls == kClassComLike || cls == kClassExe || cls == kClassFilePiece) {
        const char* n = ProgramName(ctx);
        if (!n) return nullptr;
        CopyText(name, sizeof name, n);
    } else if (cls == 33 || cls == 34 || cls == 35 || cls == kClassPhysicalSector) {
        const char* n = BootName(ctx);
        if (!n) return nullptr;
        CopyText(name, sizeof name, n);
    } else {
        return nullptr;
    }

    ctx->virusFlags = 0x0A00;
    VirusRecordSlot& slot = ctx->sig.main;
    ClearSlot(&slot);
    // The local buffer ends with this call, so the text is copied into the slot and slot.name
    // points at that copy.
    CopyText(slot.refName, sizeof slot.refName, name);
    slot.name = slot.refName;
    // The length includes the terminating zero: "Generic Boot" gives 13.
    slot.nameLength = AvU8(std::strlen(slot.refName) + 1);
    if (!document) {
        slot.repair = nullptr;
        slot.repairLength = 0;
    }
    ctx->sig.current = &slot;
    ctx->sig.currentRecord = 0;
    return slot.name;
}

}  // namespace av
