// Document routines: they work on the open document of a macro scan
// (ctx->document) and the macro the hit lies in.
#include <cstring>

#include "macros.h"
#include "records.h"
#include "routines.h"
#include "routines_internal.h"

namespace av::rt {

namespace {

// The macro whose closing the virus leaves alone, and the word its
// harmless relative carries in front of the hit.
constexpr const char* kSpareMacro = "AutoClose";
constexpr AvU16 kRelativeWord = 873;
constexpr AvU16 kSecondCall = 2;

}  // namespace

bool IsDocumentObject(const AvBuffer* ctx) {
    return ctx->sig.object.objectClass == kClassDocument && ctx->document != nullptr;
}

AvU16 CleanMacroSheet(AvBuffer* ctx) {
    if (!IsDocumentObject(ctx)) return kReject;
    return CleanMacroSheetVirus(ctx->document) > 0 ? kAccept : kReject;
}

AvU16 CountDocumentCalls(AvBuffer* ctx) {
    if (!IsDocumentObject(ctx)) return kReject;
    RoutineState& r = ctx->routines;
    if (r.documentCalls < 0xFFFF) ++r.documentCalls;
    char name[256];
    GetCurrentMacroName(ctx->document, name, sizeof name);
    AvU16 before = 0;
    const bool hasWord = HitWord(ctx, -2, &before);
    if (!DocEqualNoCase(name, kSpareMacro) && !(hasWord && before == kRelativeWord)) r.mark |= kMarkLongEmulation;
    return (r.mark & kMarkLongEmulation) && r.documentCalls >= kSecondCall ? kAccept : kReject;
}

AvU16 NoteDocumentPlace(AvBuffer* ctx) {
    if (!IsDocumentObject(ctx)) return kReject;
    DocumentContext& dc = ctx->documents;
    GetCurrentMacroName(ctx->document, dc.macroName, sizeof dc.macroName);
    dc.macroName[sizeof dc.macroName - 1] = 0;
    dc.hitContainer = dc.containerCounter;
    RememberPendingDetection(ctx);
    return kReject;
}

}  // namespace av::rt
