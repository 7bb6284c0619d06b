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

// Opens the current object as a document: the result of OpenDocument.
int OpenCurrent(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    return OpenDocument(Doc(ctx), o.path, o.file, o.objectSize);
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

// The walk over the macros of the active container; a name on a hit.
const char* ScanContainerMacros(AvBuffer* ctx) {
    DocumentState* d = Doc(ctx);
    const int r = OpenMacroList(d);
    if (r != kMacroOk) {
        // A protected list, or one the document points to that cannot be
        // read: its macros were not scanned.
        if (r == kMacroProtected || r == kMacroUnreadable) ctx->objectStatus |= AV_STATUS_SCAN_ERROR;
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

// Leaves the document open where its walk handed an object to the file
// scan, with what the walk found so far (the file scan's next pass clears
// it), so that the next pass goes on from this object.
void KeepDocumentWalk(AvBuffer* ctx, AvU16 objectOrdinal) {
    DocumentState* d = Doc(ctx);
    const DocumentContext& dc = ctx->documents;
    WalkResumePoint& w = d->resume;
    w.valid = true;
    w.objectOrdinal = objectOrdinal;
    w.containerCounter = dc.containerCounter;
    w.scanError = ctx->objectStatus & AV_STATUS_SCAN_ERROR;
    std::memcpy(w.heuristicFlags, ctx->obj.heuristicFlags, sizeof w.heuristicFlags);
    w.pending = ctx->sig.pending;
    w.routines = ctx->routines;
    w.routineFlags = ctx->obj.routineFlags;
    CopyText(w.macroName, sizeof w.macroName, dc.macroName);
    w.hitContainer = dc.hitContainer;
}

// Takes up a walk left open by the last pass over the same document: the
// container of the object handed over is the active one again. False (the
// document closed) when there is none, or when the file is not the one the
// walk was reading.
bool ResumeDocumentWalk(AvBuffer* ctx, AvU16* objectOrdinal) {
    DocumentState* d = Doc(ctx);
    DocumentContext& dc = ctx->documents;
    ObjectState& o = ctx->obj;
    WalkResumePoint& w = d->resume;
    const bool usable = d->open && w.valid && d->containerActive && !dc.rescanMode && d->fileSize == o.objectSize &&
                        o.file != AV_NO_FILE;
    w.valid = false;
    if (!usable) {
        if (d->open) CloseDocument(d);
        return false;
    }
    // The file scan may have reopened the file for writing meanwhile.
    d->file = o.file;
    d->path = o.path;
    *objectOrdinal = AvU16(w.objectOrdinal - 1);
    dc.containerCounter = w.containerCounter;
    ctx->objectStatus |= w.scanError;
    for (size_t i = 0; i < sizeof w.heuristicFlags; ++i) o.heuristicFlags[i] |= w.heuristicFlags[i];
    if (w.pending.present) ctx->sig.pending = w.pending;
    const bool secondPass = ctx->routines.secondPass;
    ctx->routines = w.routines;
    ctx->routines.secondPass = secondPass;
    o.routineFlags = w.routineFlags;
    CopyText(dc.macroName, sizeof dc.macroName, w.macroName);
    dc.hitContainer = w.hitContainer;
    return true;
}

}  // namespace

const char* ScanDocumentMacros(AvBuffer* ctx) {
    DocumentContext& dc = ctx->documents;
    dc.keepHitMacro = false;
    AvU16 objectOrdinal = 0;
    dc.containerCounter = 0;
    // The last pass over this document handed an object to the file scan:
    // the walk goes on there (the object's copy may have to go back) rather
    // than from the first container.
    bool resumed = ResumeDocumentWalk(ctx, &objectOrdinal);
    if (!resumed) {
        const int opened = OpenCurrent(ctx);
        // A compound file of another sector size is a document all the
        // same, and it was not read.
        if (opened == kDocumentOtherSectorSize) ctx->objectStatus |= AV_STATUS_SCAN_ERROR;
        if (opened != 0) return nullptr;
    }
    DocumentState* d = Doc(ctx);
    int reopened = 0;
    AvU16 lastRemoved = dc.removedCount;
    for (;;) {
        if (!resumed && !NextMacroContainer(d)) break;
        // The host may stop a long walk before every container, and between
        // an object's scan and the write-back of its repaired copy.
        if (HostAsksStop(d, kPollContainer)) break;
        if (!resumed) ++dc.containerCounter;
        resumed = false;
        const char kind = d->container.kind;
        const char* name = nullptr;
        if (kind == kKindOle1 || kind == kKindOutlook) {
            // A rescan looks only for further hits of its record's macros.
            if (dc.rescanMode) continue;
            if (HandleEmbeddedObject(ctx, &objectOrdinal)) {
                KeepDocumentWalk(ctx, objectOrdinal);
                return nullptr;
            }
            continue;
        }
        name = kind ? ScanContainerMacros(ctx) : ScanContainerStream(d);
        if (HostStopped(d)) break;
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
        if (OpenCurrent(ctx) != 0) return nullptr;
        objectOrdinal = 0;
        dc.containerCounter = 0;
    }
    // A directory whose lookups ran out of their budget, or a macro list
    // that ended at a module it could not read, or a name that several
    // entries fit, was not scanned whole.
    if (d->lookupsCut || d->macrosUnread || d->namesAmbiguous) ctx->objectStatus |= AV_STATUS_SCAN_ERROR;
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
                if (HostStopped(d)) return false;
                if (!d->open && OpenCurrent(ctx) != 0) return false;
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
                if (r == kMacroError || HostStopped(d)) return false;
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
        // A stop answered to a deletion ends the repair unfinished.
        if (HostStopped(d)) return false;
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
        if (HostStopped(d)) return RepairEnd::kFailed;
    }
    ctx->obj.virusStart = ctx->sig.object.hitOffset;
    const VirusRecordSlot* slot = ctx->sig.current;
    bool go;
    if (slot && slot->repairRoutine) {
        ctx->obj.routineOutcome = kRepairRoutineOutcome;
        ctx->fullError.repairStep = kRepairStepRoutine;
        ResetMacroIteration(d);
        go = RunSpecialRoutine(ctx, slot->repairRoutine) != 0 && !HostStopped(d);
    } else {
        go = n != 0;
    }
    if (go && n == -1) return RepairEnd::kNotRepairable;
    if (!go) return RepairEnd::kFailed;
    if (!RunDocumentCommands(ctx, n, first)) return RepairEnd::kFailed;
    if (ctx->opt.engineOptions & kEngDeleteAllMacros) {
        ResetMacroIteration(d);
        if (DeleteAllMacros(d) == kMacroError || HostStopped(d)) return RepairEnd::kFailed;
    }
    if (d->open) {
        ResetMacroIteration(d);
        FinishMacroRemoval(d);
    }
    // A write that failed or fell short anywhere leaves the repair part-way.
    if (dc.writeFailed) return RepairEnd::kFailed;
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
    dc.removedStreamCount = 0;
    ctx->obj.routineOutcome = kRepairRoutineOutcome;
    if (dc.hitContainer == 0) dc.hitContainer = 1;
    if (OpenCurrent(ctx) != 0) {
        ctx->objectStatus |= kStatusRepairFailed;
        return;
    }
    if (!UndoBegin(ctx, d->file)) {
        ctx->objectStatus |= kStatusRepairFailed;
        CloseDocument(d);
        return;
    }
    dc.writeFailed = false;
    const RepairEnd end = RunDocumentRepair(ctx, n, first);
    dc.writeFailed = false;
    if (end == RepairEnd::kRepaired) {
        UndoCommit(ctx);
    } else {
        char kept[260];
        const bool putBack = UndoRollback(ctx, kept, sizeof kept);
        if (!putBack) {
            // Neither repaired nor as it was: the full error says so, and
            // the bytes that mend the file stay in the kept copy.
            ctx->fullError.repairStep = kRepairStepRollback;
            ConsoleRollbackFailed(ctx, ctx->obj.path, kept);
        }
        // The file is back as it was; the cached pages may hold what the
        // repair wrote.
        ForgetDocumentPages(ctx);
        if (end == RepairEnd::kNotRepairable) {
            ctx->objectStatus = AvU16((ctx->objectStatus & ~kStatusClassMask) | kStatusNotRepairable);
        } else if (putBack && HostStopped(d)) {
            // The host stopped the repair part-way and the document is as
            // it was: infected, nothing done to it, and no failed repair
            // decided from the cut part.
            ctx->objectStatus = AvU16(ctx->objectStatus & ~(kStatusRepaired | kStatusRepairFailed));
        } else {
            ctx->objectStatus |= kStatusRepairFailed;
        }
    }
    dc.removedStreamCount = 0;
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
    EmbeddedObjectLevel& level = ctx->documents.handoff.levels[ctx->documents.handoff.depth];
    level.extracted = false;
    InitDocumentPageCache(ctx);

    const AvU16 before = ctx->objectStatus;
    const char* name = ScanDocumentMacros(ctx);
    const bool extracted = level.extracted;
    const bool stopped = (ctx->objectStatus & AV_STATUS_STOPPED) != 0;
    // A document that could not be read, or not whole, has that verdict.
    const bool unread = (ctx->objectStatus & ~before & AV_STATUS_SCAN_ERROR) != 0;
    if (!name && !extracted && !stopped) name = ResolvePendingDetection(ctx);
    if (!name && !extracted && !stopped) name = NameGenericDetection(ctx);
    // A stop during the walk leaves the document without a verdict: it is
    // neither reported nor counted.
    if (stopped && !name) ctx->obj.interrupted = true;
    // Detections in files whose detections are dropped are neither
    // reported nor acted on.
    if (name && !ctx->obj.detectionsDropped) {
        const AvU8* first = nullptr;
        AvI16 n = 0;
        if (TakeHit(ctx, &n, &first) == 1) RepairDocument(ctx, n, first);
    }
    // A walk that handed an object over stays open for the next pass.
    if (!extracted) CloseDocument(d);
    FreeDocumentPageCache(ctx);
    // The file pointer moved: the object reader must seek again.
    ctx->obj.cachedPosition = -1;
    return name != nullptr || extracted || stopped || unread;
}

int ScanDocumentObject(AvBuffer* ctx) { return ScanDocument(ctx) ? 1 : 0; }

}  // namespace av
