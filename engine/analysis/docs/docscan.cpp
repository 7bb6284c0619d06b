#include "docscan.h"

#include <cstring>

#include "bytes.h"
#include "doc_io.h"
#include "document_state.h"
#include "heuristics.h"
#include "later_seams.h"
#include "macros.h"
#include "notify.h"
#include "outcome.h"
#include "ole2.h"
#include "port.h"
#include "records.h"
#include "repair.h"
#include "seams.h"
#include "sigformat.h"
#include "undo.h"

namespace av {

namespace {

constexpr char kMacroPseudoName[] = "This document contains macros!";
constexpr AvU16 kDocumentCategories = 0x40;
constexpr AvU16 kFlagsMacroPseudo = 0x0A00;
// The full error code of a macro list that cannot be opened.
constexpr AvU16 kErrorDocument = 4;
constexpr AvU16 kErrorMacroList = 1;
constexpr AvU16 kStatusNotRepairable = 0x0003;
// Document repair command types.
enum : AvU8 {
    kCmdRemoveNamed = 1,
    kCmdRescan = 2,
    kCmdRemoveAll = 3,
    kCmdCleanTemplate = 4,
    kCmdRemoveModule = 5,
};
constexpr AvU8 kCmdSkip = 0x40;
// A type-2 command reopens the document after each removal at most this
// often (a macro that keeps matching but cannot be removed ends it).
constexpr int kMaxRescans = 256;
// The value of the host poll before each container.
constexpr AvUPtr kPollContainer = 3;

DocumentState* Doc(AvBuffer* ctx) { return ctx->document; }

void SetDocumentError(AvBuffer* ctx) {
    ctx->fullError.deviceStatus = kErrorDocument;
    ctx->fullError.second = kErrorMacroList;
}

bool OpenCurrent(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    return OpenDocument(Doc(ctx), o.path, o.file, o.objectSize) == 0;
}

// The hit container and macro of a detection.
void NoteHitPlace(AvBuffer* ctx) {
    GetCurrentMacroName(Doc(ctx), ctx->documents.macroName, sizeof ctx->documents.macroName);
    ctx->documents.hitContainer = ctx->documents.containerCounter;
}

// Makes the pseudo-detection "This document contains macros!" current.
const char* MacroPseudoDetection(AvBuffer* ctx) {
    ctx->virusFlags = kFlagsMacroPseudo;
    VirusRecordSlot& slot = ctx->sig.main;
    ClearSlot(&slot);
    CopyText(slot.refName, sizeof slot.refName, kMacroPseudoName);
    slot.name = slot.refName;
    slot.nameLength = AvU8(sizeof kMacroPseudoName);
    ctx->sig.current = &slot;
    ctx->sig.currentRecord = 0;
    return slot.name;
}

EmbeddedObjectLevel& Level(AvBuffer* ctx) {
    EmbeddedObjectHandoff& h = ctx->documents.handoff;
    return h.levels[h.depth];
}

// Removes a level's temporary file (its scan has ended) and forgets it.
void DropTemporaryFile(EmbeddedObjectLevel& h) {
    if (h.tempOpen) PortDeleteFile(h.tempPath);
    h.tempOpen = false;
}

// An embedded object container: extracts the next object, or writes the
// one just scanned back. True when an object was extracted (the walk ends).
bool HandleEmbeddedObject(AvBuffer* ctx, AvU16* objectOrdinal) {
    EmbeddedObjectLevel& h = Level(ctx);
    const AvU16 ordinal = ++*objectOrdinal;
    if (ordinal < h.ordinal) return false;
    if (ordinal == h.ordinal) {
        if (h.tempOpen && h.repaired) {
            // The object goes back whole or not at all.
            DocumentState* d = Doc(ctx);
            if (UndoBegin(ctx, d->file) && TransferEmbeddedObject(ctx, h.tempPath, true) == 0) {
                UndoCommit(ctx);
                h.wroteBack = true;
            } else {
                if (UndoActive(ctx, d->file)) {
                    UndoRollback(ctx);
                    ForgetDocumentPages(ctx);
                }
                h.writeBackFailed = true;
            }
        }
        DropTemporaryFile(h);
        h.repaired = false;
        return false;
    }
    h.ordinal = ordinal;
    h.repaired = false;
    char path[260];
    const AvFileHandle f = PortCreateTempFile(nullptr, path, sizeof path);
    if (f == AV_NO_FILE) return false;
    PortCloseFile(f);
    if (TransferEmbeddedObject(ctx, path, false) != 0) {
        PortDeleteFile(path);
        return false;
    }
    CopyText(h.tempPath, sizeof h.tempPath, path);
    h.tempOpen = true;
    EmbeddedObjectName(ctx, h.name, sizeof h.name);
    h.extracted = true;
    return true;
}

// The walk over the macros of the active container; a name on a hit.
const char* ScanContainerMacros(AvBuffer* ctx) {
    DocumentState* d = Doc(ctx);
    const int r = OpenMacroList(d);
    if (r != kMacroOk) {
        if (r == kMacroProtected) ctx->objectStatus |= AV_STATUS_SCAN_ERROR;
        SetDocumentError(ctx);
        return nullptr;
    }
    ctx->documents.macroCounter = 0;
    while (MacroInfo* info = NextMacro(d)) {
        (void)info;
        if (d->record.hasCode) {
            ++ctx->documents.macroCounter;
            if ((ctx->opt.engineOptions & kEngReportMacros) && !ctx->documents.rescanMode)
                return MacroPseudoDetection(ctx);
        }
        if (const char* name = ScanMacroText(d)) {
            // A rescan looks only for further hits of its own record.
            if (!ctx->documents.rescanMode || ctx->sig.currentRecord == ctx->documents.rescanRecord) return name;
            continue;
        }
        if (ctx->opt.heuristicsOn && RunMacroHeuristics(d)) NoteHitPlace(ctx);
    }
    return nullptr;
}

}  // namespace

const char* ScanDocumentMacros(AvBuffer* ctx) {
    DocumentState* d = Doc(ctx);
    DocumentContext& dc = ctx->documents;
    dc.keepHitMacro = false;
    if (!OpenCurrent(ctx)) return nullptr;
    AvU16 objectOrdinal = 0;
    dc.containerCounter = 0;
    int reopened = 0;
    AvU16 lastRemoved = dc.removedCount;
    while (NextMacroContainer(d)) {
        // The host may stop a long walk before every container.
        if (PollHost(ctx, kPollContainer) == AV_STATUS_STOPPED) {
            ctx->objectStatus |= AV_STATUS_STOPPED;
            break;
        }
        ++dc.containerCounter;
        const char kind = d->container.kind;
        const char* name = nullptr;
        if (kind == kKindOle1 || kind == kKindOutlook) {
            if (HandleEmbeddedObject(ctx, &objectOrdinal)) {
                CloseDocument(d);
                return nullptr;
            }
            continue;
        }
        name = kind ? ScanContainerMacros(ctx) : ScanContainerStream(d);
        if (!name) continue;
        NoteHitPlace(ctx);
        if (!dc.rescanMode) {
            CloseDocument(d);
            return name;
        }
        if (ctx->sig.currentRecord != dc.rescanRecord) continue;
        // Rescan mode: remove this further hit and start again.
        char macro[256];
        CopyText(macro, sizeof macro, dc.macroName);
        if (RemoveNamedMacro(ctx, macro) == -1) return name;
        if (dc.removedCount == lastRemoved || ++reopened > kMaxRescans) return name;
        lastRemoved = dc.removedCount;
        CloseDocument(d);
        if (!OpenCurrent(ctx)) return nullptr;
        objectOrdinal = 0;
        dc.containerCounter = 0;
    }
    // A directory whose lookups ran out of their budget was not read
    // whole: the document was not fully scanned.
    if (d->lookupsCut) ctx->objectStatus |= AV_STATUS_SCAN_ERROR;
    CloseDocument(d);
    return nullptr;
}

int RemoveNamedMacro(AvBuffer* ctx, const char* name) {
    const char kind = Doc(ctx)->container.kind;
    // Containers without macros have nothing to remove: no removal counts.
    if (kind != kKindWord && kind != kKindWordVariant && kind != kKindExcel5 && kind != kKindWord97 &&
        kind != kKindExcel97)
        return 0;
    char copy[256];
    CopyText(copy, sizeof copy, name);
    const int r = DeleteMacro(Doc(ctx), copy);
    if (r == kMacroOk) {
        ++ctx->documents.removedCount;
        return 0;
    }
    if (r == kMacroNotFound) return 0;
    if (r == kMacroProtected) SetDocumentError(ctx);
    return -1;
}

int RemoveCurrentModule(AvBuffer* ctx) {
    const char kind = Doc(ctx)->container.kind;
    if (kind == kKindWord || kind == kKindWordVariant) return RemoveNamedMacro(ctx, ctx->documents.macroName);
    if (kind != kKindExcel97 && kind != kKindWord97 && kind != kKindExcel5) return 0;
    char name[256];
    CopyText(name, sizeof name, ctx->documents.macroName);
    if (char* dot = std::strchr(name, '.')) {
        if (size_t(dot - name) + 2 < sizeof name) {
            dot[1] = '*';
            dot[2] = 0;
        }
    }
    return RemoveNamedMacro(ctx, name);
}

namespace {

enum class Outcome { kFailed, kSucceeded };

// Runs the n document repair commands from `first`; false on a failure.
bool RunDocumentCommands(AvBuffer* ctx, AvI16 n, const AvU8* first) {
    DocumentState* d = Doc(ctx);
    DocumentContext& dc = ctx->documents;
    const AvU8* entry = first;
    ctx->fullError.repairStep = 0;
    for (AvI16 i = 0; i < n; ++i) {
        const AvU8* end = RepairDataEnd(ctx, entry);
        if (!end || entry >= end) return false;
        // Built-in entries of generic detections are three bytes of the
        // document layout; so is every document entry of a record.
        const bool builtIn = (entry[0] & kRepairKindMask) == 0;
        AvU32 size = builtIn ? 3 : RepairEntrySize(entry, AvU32(end - entry));
        if (size == 0 || (builtIn && end - entry < 3)) return false;
        const bool documentLayout = builtIn || (!(entry[0] & sigfmt::kEntryRoutine) && (entry[0] & 4) &&
                                                !(entry[0] & sigfmt::kKindMemory) && (entry[0] & 7) <= 4);
        ++ctx->fullError.repairStep;
        ResetMacroIteration(d);
        const AvU8* next = entry + size;
        if (!(entry[0] & kCmdSkip) && documentLayout) {
            const AvU8 type = entry[1];
            const AvU8 length = entry[2];
            int r = 0;
            switch (type) {
            case kCmdRemoveNamed: {
                char name[256];
                const AvU32 k = length < sizeof name - 1 ? length : AvU32(sizeof name - 1);
                std::memcpy(name, entry + 3, k);
                name[k] = 0;
                if (RemoveNamedMacro(ctx, name) == -1) return false;
                break;
            }
            case kCmdRescan: {
                const AvU32 record = ctx->sig.currentRecord;
                const ptrdiff_t index = i;
                dc.rescanMode = true;
                dc.rescanRecord = record;
                // The rescan opens the document itself.
                CloseDocument(d);
                ScanDocumentMacros(ctx);
                dc.rescanMode = false;
                if (!d->open && !OpenCurrent(ctx)) return false;
                ReopenMacroContainer(d, dc.hitContainer);
                if (!record || !DecodeVirusRecord(ctx, record, &ctx->sig.main)) return false;
                const AvU8* again = nullptr;
                const AvI16 count = SelectRepairSection(ctx, &again);
                if (count != n || !again) return false;
                // Back to the same command of the decoded section.
                next = again;
                for (ptrdiff_t k = 0; k <= index; ++k) {
                    const AvU8* e = RepairDataEnd(ctx, next);
                    const AvU32 s = e ? RepairEntrySize(next, AvU32(e - next)) : 0;
                    if (!s) return false;
                    next += s;
                }
                break;
            }
            case kCmdRemoveAll:
                r = DeleteAllMacros(d);
                if (r == kMacroError) return false;
                if (r != 0) return true;
                ++dc.removedCount;
                break;
            case kCmdCleanTemplate:
                if (CleanTemplateAfterRemoval(d) == kMacroError) return false;
                break;
            case kCmdRemoveModule:
                if (RemoveCurrentModule(ctx) == -1) return false;
                break;
            default: break;
            }
        }
        entry = next;
    }
    return true;
}

enum class RepairEnd { kRepaired, kFailed, kNotRepairable };

// The steps of a document repair on the open document.
RepairEnd RunDocumentRepair(AvBuffer* ctx, AvI16 n, const AvU8* first) {
    DocumentState* d = Doc(ctx);
    DocumentContext& dc = ctx->documents;
    d->nextSheetLetter = 'a';
    if (ReopenMacroContainer(d, dc.hitContainer) != 0) return RepairEnd::kFailed;
    if (!dc.keepHitMacro) {
        ResetMacroIteration(d);
        char name[256];
        CopyText(name, sizeof name, dc.macroName);
        RemoveNamedMacro(ctx, name);
    }
    ctx->obj.virusStart = ctx->sig.object.hitOffset;
    const VirusRecordSlot* slot = ctx->sig.current;
    bool go;
    if (slot && slot->repairRoutine) {
        ctx->obj.routineOutcome = kRepairRoutineOutcome;
        ctx->fullError.repairStep = kRepairStepRoutine;
        ResetMacroIteration(d);
        go = RunSpecialRoutine(ctx, slot->repairRoutine) != 0;
    } else {
        go = n != 0;
    }
    if (go && n == -1) return RepairEnd::kNotRepairable;
    if (!go) return RepairEnd::kFailed;
    if (!RunDocumentCommands(ctx, n, first)) return RepairEnd::kFailed;
    if (ctx->opt.engineOptions & kEngDeleteAllMacros) {
        ResetMacroIteration(d);
        if (DeleteAllMacros(d) == kMacroError) return RepairEnd::kFailed;
    }
    if (d->open) {
        ResetMacroIteration(d);
        FinishMacroRemoval(d);
    }
    return dc.removedCount > 0 ? RepairEnd::kRepaired : RepairEnd::kFailed;
}

// The repair of a document detection (the file was reopened for it). It
// is all or nothing: every byte it overwrites is kept, and a repair that
// does not end repaired puts them all back, so the document is as it was.
void RepairDocument(AvBuffer* ctx, AvI16 n, const AvU8* first) {
    DocumentState* d = Doc(ctx);
    DocumentContext& dc = ctx->documents;
    ForgetDocumentFilePosition(ctx);
    dc.removedCount = 0;
    ctx->obj.routineOutcome = kRepairRoutineOutcome;
    if (dc.hitContainer == 0) dc.hitContainer = 1;
    if (!OpenCurrent(ctx)) {
        ctx->objectStatus |= kStatusRepairFailed;
        return;
    }
    if (!UndoBegin(ctx, d->file)) {
        ctx->objectStatus |= kStatusRepairFailed;
        CloseDocument(d);
        return;
    }
    const RepairEnd end = RunDocumentRepair(ctx, n, first);
    if (end == RepairEnd::kRepaired) {
        UndoCommit(ctx);
    } else {
        UndoRollback(ctx);
        // The file is back as it was; the cached pages may hold what the
        // repair wrote.
        ForgetDocumentPages(ctx);
        if (end == RepairEnd::kNotRepairable)
            ctx->objectStatus = AvU16((ctx->objectStatus & ~kStatusClassMask) | kStatusNotRepairable);
        else
            ctx->objectStatus |= kStatusRepairFailed;
    }
    CloseDocument(d);
}

}  // namespace

bool ScanDocument(AvBuffer* ctx) {
    DocumentState* d = Doc(ctx);
    if (!d) return false;
    MatchObject& mo = ctx->sig.object;
    mo.objectClass = kClassDocument;
    mo.categoryMask = ctx->opt.objectCategories ? ctx->opt.objectCategories : kDocumentCategories;
    std::memset(ctx->obj.heuristicFlags, 0, sizeof ctx->obj.heuristicFlags);
    Level(ctx).extracted = false;
    InitDocumentPageCache(ctx);

    const char* name = ScanDocumentMacros(ctx);
    const bool extracted = Level(ctx).extracted;
    // A repaired object that this document, or one inside it, could not
    // take back leaves the document with a failed repair.
    if (!extracted && Level(ctx).writeBackFailed) ctx->objectStatus |= kStatusRepairFailed;
    const bool stopped = (ctx->objectStatus & AV_STATUS_STOPPED) != 0;
    if (!name && !extracted && !stopped) name = ResolvePendingDetection(ctx);
    if (!name && !extracted && !stopped) name = NameGenericDetection(ctx);
    // Detections in files whose detections are dropped are neither
    // reported nor acted on.
    if (name && !ctx->obj.detectionsDropped) {
        const AvU8* first = nullptr;
        AvI16 n = 0;
        if (TakeHit(ctx, &n, &first) == 1) RepairDocument(ctx, n, first);
    }
    CloseDocument(d);
    FreeDocumentPageCache(ctx);
    // The file pointer moved: the object reader must seek again.
    ctx->obj.cachedPosition = -1;
    return name != nullptr || extracted || stopped;
}

// ---- Hand-over points of the file scan ----------------------------------

int ScanDocumentObject(AvBuffer* ctx) { return ScanDocument(ctx) ? 1 : 0; }

bool NextEmbeddedObject(AvBuffer* ctx, char* tempPath, size_t tempPathSize, char* innerName, size_t innerNameSize) {
    EmbeddedObjectHandoff& ho = ctx->documents.handoff;
    EmbeddedObjectLevel& h = ho.levels[ho.depth];
    if (!h.extracted) {
        // This document's objects are done; what became of them stays for
        // the level above. The file itself starts the next file afresh.
        DropTemporaryFile(h);
        if (ho.depth == 0) {
            std::memset(static_cast<void*>(&ho), 0, sizeof ho);
        } else {
            const bool wroteBack = h.wroteBack, failed = h.writeBackFailed;
            std::memset(static_cast<void*>(&h), 0, sizeof h);
            h.wroteBack = wroteBack;
            h.writeBackFailed = failed;
        }
        return false;
    }
    h.extracted = false;
    CopyText(tempPath, tempPathSize, h.tempPath);
    CopyText(innerName, innerNameSize, h.name);
    // The object is scanned one level down, with a hand-over of its own.
    if (ho.depth + 1 < AvU16(sizeof ho.levels / sizeof ho.levels[0])) {
        ++ho.depth;
        std::memset(static_cast<void*>(&ho.levels[ho.depth]), 0, sizeof ho.levels[0]);
    }
    return true;
}

bool EmbeddedObjectScanned(AvBuffer* ctx, AvU16 status) {
    EmbeddedObjectHandoff& ho = ctx->documents.handoff;
    if (ho.depth == 0) return false;
    EmbeddedObjectLevel& inner = ho.levels[ho.depth];
    --ho.depth;
    EmbeddedObjectLevel& h = ho.levels[ho.depth];
    // The copy changed when it was repaired, or when an object inside it
    // was repaired and written back into it: then it goes back into this
    // level's document on the next pass.
    h.repaired = ((status & kStatusRepaired) && !(status & kStatusRepairFailed)) || inner.wroteBack;
    if (inner.writeBackFailed) h.writeBackFailed = true;
    DropTemporaryFile(inner);
    std::memset(static_cast<void*>(&inner), 0, sizeof inner);
    if (status & AV_STATUS_STOPPED) {
        // The file scan ends here: no further pass will take the copy, and
        // the next file starts afresh.
        DropTemporaryFile(h);
        if (ho.depth == 0) std::memset(static_cast<void*>(&ho), 0, sizeof ho);
        return false;
    }
    return h.repaired;
}

}  // namespace av
