// Embedded objects: OLE 1.0 native objects ('B') and Outlook attachments
// ('O') copied out to a temporary file for the file scan and back after a
// repair; the hand-over between the document scan and the file scan, level
// by level; and the objects' reports, held until what they say is true of
// the file.
#include <cstring>

#include "bytes.h"
#include "doc_io.h"
#include "docscan.h"
#include "document_state.h"
#include "later_seams.h"
#include "macros.h"
#include "notify.h"
#include "ole2.h"
#include "outcome.h"
#include "port.h"
#include "records.h"
#include "repair.h"
#include "undo.h"

namespace av {

namespace {

constexpr AvU32 kObjectHeadBytes = 512;
constexpr AvU32 kCopyChunk = 8192;
// An OLE 1.0 object's data may be followed by at most this many bytes.
constexpr AvU32 kMaxTrailer = 256;
constexpr AvU32 kNativeNameOffset = 6;
constexpr AvU32 kNativeNameBytes = 64;
constexpr AvU32 kOutlookNameMax = 63;
constexpr char kOutlookDefaultName[] = "Outlook Attachment";
constexpr char kObjectDefaultName[] = "Embedded Object";

// Where the object's data lies in the main stream.
bool LocateData(DocumentState* d, AvU32* offset, AvU32* length) {
    DirectoryNode& s = d->container.main;
    if (!d->container.hasMain) return false;
    if (d->container.kind == kKindOutlook) {
        *offset = 0;
        *length = s.size;
        return true;
    }
    AvU8 head[kObjectHeadBytes];
    const AvU32 n = s.size < kObjectHeadBytes ? s.size : kObjectHeadBytes;
    if (!ReadStreamAt(d, &s, 0, head, n)) return false;
    ByteReader r(head, n);
    if (!r.Seek(kNativeNameOffset)) return false;
    for (int text = 0; text < 2; ++text) {
        AvU8 c = 1;
        while (c != 0)
            if (!r.GetU8(c)) return false;
    }
    AvU32 l;
    if (!r.Skip(4) || !r.GetU32(l) || !r.Skip(l & 0xFFFF)) return false;
    AvU32 dataLength;
    if (!r.GetU32(dataLength)) return false;
    const AvU32 at = AvU32(r.pos());
    if (dataLength > s.size - at || s.size - at - dataLength > kMaxTrailer) return false;
    *offset = at;
    *length = dataLength;
    return true;
}

// Keeps printable characters of a name that is shown as a path part.
void CleanName(char* name) {
    char* out = name;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '\\' && c != '/' && c != ':') *out++ = char(c);
    }
    *out = 0;
}

}  // namespace

void EmbeddedObjectName(AvBuffer* ctx, char* out, size_t size) {
    DocumentState* d = ctx->document;
    out[0] = 0;
    if (d->container.kind == kKindOutlook) {
        CopyText(out, size, kOutlookDefaultName);
        DirectoryNode parent, desc;
        AvU8 head[kObjectHeadBytes];
        if (!GetParentStorage(d, &parent, &d->container.main) || !OpenStream(d, &desc, &parent, "AttachDesc")) return;
        const AvU32 n = desc.size < kObjectHeadBytes ? desc.size : kObjectHeadBytes;
        if (n <= 4 || !ReadStreamAt(d, &desc, 0, head, n)) return;
        AvU32 at = AvU32(head[4]) + 5;
        if (at >= n) at = 4;
        AvU32 length = head[at];
        if (length > kOutlookNameMax) length = kOutlookNameMax;
        if (length > n - at - 1) length = n - at - 1;
        char name[kOutlookNameMax + 1];
        std::memcpy(name, head + at + 1, length);
        name[length] = 0;
        CleanName(name);
        if (name[0]) CopyText(out, size, name);
        return;
    }
    AvU8 head[kNativeNameOffset + kNativeNameBytes] = {};
    DirectoryNode& s = d->container.main;
    const AvU32 n = s.size < sizeof head ? s.size : AvU32(sizeof head);
    char name[kNativeNameBytes + 1] = {};
    if (n > kNativeNameOffset && ReadStreamAt(d, &s, 0, head, n)) {
        std::memcpy(name, head + kNativeNameOffset, n - kNativeNameOffset);
        name[kNativeNameBytes - 1] = 0;
        CleanName(name);
    }
    CopyText(out, size, name[0] ? name : kObjectDefaultName);
}

int TransferEmbeddedObject(AvBuffer* ctx, const char* path, bool writeBack) {
    DocumentState* d = ctx->document;
    AvU32 offset, length;
    if (!LocateData(d, &offset, &length)) return -1;
    const AvFileHandle f = writeBack ? PortOpenFileRead(path) : PortOpenFileAlways(path);
    if (f == AV_NO_FILE) return -1;
    bool ok = true;
    if (writeBack) {
        // A repair that changed the object's size cannot be written back.
        ok = PortGetFileSize(f) == int64_t(length);
    } else {
        ok = PortSeekFile(f, 0, kSeekSet) == 0 && PortTruncateFile(f, 0) == 0;
    }
    DirectoryNode s = d->container.main;
    AvU8* buf = ctx->workData;
    for (AvU32 done = 0; ok && done < length;) {
        const AvU32 chunk = length - done < kCopyChunk ? length - done : kCopyChunk;
        if (writeBack) {
            ok = PortReadFile(f, buf, chunk) == chunk && WriteStreamAt(d, &s, offset + done, buf, chunk);
        } else {
            ok = ReadStreamAt(d, &s, offset + done, buf, chunk) && PortWriteFile(f, buf, chunk) == chunk;
        }
        done += chunk;
    }
    PortCloseFile(f);
    return ok ? 0 : -1;
}

// ---- Held reports ----------------------------------------------------------

struct HeldReport {
    HeldReport* next;
    HeldReport* previous;
    AvU32 serial;
    char path[kShownObjectPathSize];  // the object as shown: "<outer path>\<inner name>"
    char virus[100];            // empty: none
    AvU16 status, virusFlags, objectClass;
    AvU32 record, handledRecord;
    AvU16 copyLevel;            // the level whose copy holds the object's repair now (0: the file)
    bool pending;               // the repair has not reached the file yet
    bool failed;                // the repaired copy was dropped on its way: a failed repair
};

namespace {

bool Repaired(AvU16 status) { return (status & kStatusRepaired) && !(status & kStatusRepairFailed); }

// The context's report state around the replay of held reports.
struct ReportState {
    ObjectState object;
    AvU16 status, virusFlags, objectClass, engineOptions;
    const VirusRecordSlot* current;
    AvU32 record, handledRecord;
};

ReportState SaveReportState(const AvBuffer* ctx) {
    return ReportState{ctx->obj,           ctx->objectStatus,       ctx->virusFlags,      ctx->sig.object.objectClass,
                       ctx->opt.engineOptions, ctx->sig.current, ctx->sig.currentRecord, ctx->sig.handledRecord};
}

void RestoreReportState(AvBuffer* ctx, const ReportState& s) {
    ctx->obj = s.object;
    ctx->objectStatus = s.status;
    ctx->virusFlags = s.virusFlags;
    ctx->sig.object.objectClass = s.objectClass;
    ctx->opt.engineOptions = s.engineOptions;
    ctx->sig.current = const_cast<VirusRecordSlot*>(s.current);
    ctx->sig.currentRecord = s.record;
    ctx->sig.handledRecord = s.handledRecord;
}

static_assert(sizeof(CountedObject::codes) == sizeof(ObjectState::countedCodes),
              "an object's counted totals fit its entry");

uint64_t PathHash(const char* path) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char* c = path ? path : ""; *c; ++c) hash = (hash ^ AvU8(*c)) * 0x100000001B3ull;
    return hash;
}

// Sends the report of the embedded object in ctx->obj (its path the shown
// one). What an earlier scan of the file counted for the same object (the
// first one of that path this scan has not matched yet: objects of one
// name count apart) is taken back first, and what this report counts is
// kept in its place. Past the entries held an object counts as before.
void ReportEmbeddedObject(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    CountedObject* entry = nullptr;
    if (!ctx->confirmingRepair) {
        CountedObjects& c = ctx->documents.counted;
        const uint64_t hash = PathHash(o.path);
        for (int i = 0; i < c.used && !entry; ++i)
            if (c.entries[i].pathHash == hash && !c.entries[i].taken) entry = &c.entries[i];
        if (!entry && c.used < kCountedObjectsHeld) {
            entry = &c.entries[c.used++];
            std::memset(static_cast<void*>(entry), 0, sizeof *entry);
            entry->pathHash = hash;
        }
    }
    o.countedPath = o.path;
    o.countedCount = 0;
    if (entry) {
        entry->taken = true;
        std::memcpy(o.countedCodes, entry->codes, sizeof entry->codes);
        o.countedCount = entry->count;
    }
    ReportObjectResult(ctx);
    if (entry) {
        std::memcpy(entry->codes, o.countedCodes, sizeof entry->codes);
        entry->count = o.countedCount;
    }
}

// Sends one held report as the object's scan would have; true when the
// host answered stop to a question it asked. After the host stopped the
// file's scan (`afterStop`) the report carries the stop: nothing more is
// done to the object and nothing is asked.
bool Replay(AvBuffer* ctx, const HeldReport& r, bool afterStop) {
    VirusRecordSlot slot;
    ClearSlot(&slot);
    CopyText(slot.refName, sizeof slot.refName, r.virus);
    slot.name = slot.refName;
    ObjectState& o = ctx->obj;
    o.path = r.path;
    o.file = AV_NO_FILE;
    o.engineOpened = false;
    o.resultReported = false;
    // The object lives in its holder: it can be neither reopened nor deleted
    // on its own.
    ctx->opt.engineOptions |= kEngCallerOwnsHandle;
    ctx->objectStatus = AvU16(r.failed ? r.status | kStatusRepairFailed : r.status);
    if (afterStop) ctx->objectStatus |= kStatusStopped;
    ctx->virusFlags = r.virusFlags;
    ctx->sig.object.objectClass = r.objectClass;
    ctx->sig.current = r.virus[0] ? &slot : nullptr;
    ctx->sig.currentRecord = r.record;
    ctx->sig.handledRecord = r.handledRecord;
    ReportEmbeddedObject(ctx);
    ctx->sig.current = nullptr;
    return (ctx->objectStatus & kStatusStopped) != 0;
}

// Sends the held reports from the first while they are final (all of
// them with `all`, after the host stopped the scan with `afterStop`); true
// when the host answered stop to one of them. The context's report state
// is left as it was.
bool SendFinalReports(AvBuffer* ctx, bool all, bool afterStop = false) {
    HeldReports& held = ctx->documents.held;
    const ReportState s = SaveReportState(ctx);
    bool stop = false;
    while (HeldReport* r = held.first) {
        if (r->pending && !all) break;
        held.first = r->next;
        if (held.first) held.first->previous = nullptr;
        else held.last = nullptr;
        if (Replay(ctx, *r, afterStop) && !afterStop) stop = true;
        PortFreeMemory(r);
    }
    RestoreReportState(ctx, s);
    return stop;
}

// A held report whose repaired copy was dropped on its way to the file: a
// failed repair, and final.
void FailRepair(HeldReports& held, HeldReport* r) {
    r->pending = false;
    r->failed = true;
    held.fileStatus |= kStatusRepairFailed;
    if (!held.failedRecord) held.failedRecord = r->record;
}

// An object whose repair failed leaves the file infected: its status says
// so, with the object's virus.
void NoteFailedRepair(AvBuffer* ctx) {
    HeldReports& held = ctx->documents.held;
    if (!(ctx->objectStatus & kStatusRepairFailed)) return;
    held.fileStatus |= kStatusRepairFailed;
    if (!held.failedRecord) held.failedRecord = ctx->sig.currentRecord;
}

// The copy of the object that level `level` scans (its temporary file)
// went back into the level above (`ok`), or it was dropped or refused
// (not `ok`): the reports whose repairs it carried move up a level, or
// become failed repairs. Only reports held since that object was handed
// over can be carried by its copy.
void CopyWentBack(AvBuffer* ctx, int level, bool ok) {
    if (level <= 0 || level >= kEmbeddedLevels) return;
    HeldReports& held = ctx->documents.held;
    for (HeldReport* r = held.last; r && r->serial >= held.levelSerial[level]; r = r->previous) {
        if (!r->pending || r->copyLevel != level) continue;
        if (!ok) FailRepair(held, r);
        else if (--r->copyLevel == 0) r->pending = false;
    }
}

EmbeddedObjectLevel& CurrentLevel(AvBuffer* ctx) {
    EmbeddedObjectHandoff& h = ctx->documents.handoff;
    return h.levels[h.depth];
}

// Removes a level's temporary file (its scan has ended) and forgets it. A
// repaired copy that did not go back is dropped.
void DropTemporaryFile(AvBuffer* ctx, int level) {
    EmbeddedObjectLevel& h = ctx->documents.handoff.levels[level];
    if (h.tempOpen && h.repaired) CopyWentBack(ctx, level + 1, false);
    h.repaired = false;
    if (h.tempOpen) PortDeleteFile(h.tempPath);
    h.tempOpen = false;
}

// The object handed over by level `level - 1` is scanned at `level`, with a
// document record of its own when one can be had, so that the document
// that handed it over stays open at its place.
void EnterLevel(AvBuffer* ctx, int level) {
    DocumentContext& dc = ctx->documents;
    DocumentState* above = ctx->document;
    DocumentState*& own = dc.levelDocuments[level];
    if (!own) own = CreateLevelDocumentState(ctx, dc.fileDocument);
    DocumentState* use = own;
    if (!use) {
        // Without a record of its own the object shares the one above, whose
        // walk then starts again from its first container.
        if (above->open) CloseDocument(above);
        use = above;
    }
    if (use->open) CloseDocument(use);
    dc.levelUses[level] = use;
    ctx->document = use;
    dc.held.levelSerial[level] = dc.held.serial;
}

void LeaveLevel(AvBuffer* ctx, int level) {
    DocumentContext& dc = ctx->documents;
    DocumentState* inner = dc.levelUses[level];
    DocumentState* above = dc.levelUses[level - 1];
    if (inner && inner != above && inner->open) CloseDocument(inner);
    dc.levelUses[level] = nullptr;
    ctx->document = above;
}

}  // namespace

bool HandleEmbeddedObject(AvBuffer* ctx, AvU16* objectOrdinal) {
    const int level = ctx->documents.handoff.depth;
    EmbeddedObjectLevel& h = CurrentLevel(ctx);
    const AvU16 ordinal = ++*objectOrdinal;
    if (ordinal < h.ordinal) return false;
    if (ordinal == h.ordinal) {
        if (h.tempOpen && h.repaired) {
            // The object goes back whole or not at all.
            DocumentState* d = ctx->document;
            const bool ok = UndoBegin(ctx, d->file) && TransferEmbeddedObject(ctx, h.tempPath, true) == 0;
            if (ok) {
                UndoCommit(ctx);
                h.wroteBack = true;
            } else if (UndoActive(ctx, d->file)) {
                char kept[260];
                if (!UndoRollback(ctx, kept, sizeof kept)) {
                    // Neither the object as it was nor its repair. In the
                    // file: the full error says so, with the console line
                    // and the kept copy, as for a document's own repair.
                    // In a level's copy: the copy must not go back.
                    if (level == 0) {
                        ctx->documents.held.rollbackFailed = true;
                        ConsoleRollbackFailed(ctx, d->path, kept);
                    } else {
                        h.copyBroken = true;
                    }
                }
                ForgetDocumentPages(ctx);
            }
            CopyWentBack(ctx, level + 1, ok);
            h.repaired = false;
        }
        DropTemporaryFile(ctx, level);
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

// ---- Hand-over points of the file scan ----------------------------------

namespace {

// No object handed over, no report held; the deeper levels are emptied
// when an object goes down to them.
void ResetEmbeddedObjects(AvBuffer* ctx) {
    DocumentContext& dc = ctx->documents;
    dc.handoff.depth = 0;
    std::memset(static_cast<void*>(&dc.handoff.levels[0]), 0, sizeof dc.handoff.levels[0]);
    dc.held.first = dc.held.last = nullptr;
    dc.held.serial = 0;
    dc.held.fileStatus = 0;
    dc.held.failedRecord = 0;
    dc.held.rollbackFailed = false;
}

}  // namespace

void ForgetCountedObjects(AvBuffer* ctx) { ctx->documents.counted.used = 0; }

void BeginEmbeddedObjects(AvBuffer* ctx) {
    DocumentContext& dc = ctx->documents;
    ResetEmbeddedObjects(ctx);
    // This scan of the file matches its objects' reports anew.
    for (int i = 0; i < dc.counted.used; ++i) dc.counted.entries[i].taken = false;
    dc.fileDocument = ctx->document;
    dc.levelUses[0] = ctx->document;
    if (ctx->document && ctx->document->open) CloseDocument(ctx->document);
}

bool NextEmbeddedObject(AvBuffer* ctx, char* tempPath, size_t tempPathSize, char* innerName, size_t innerNameSize) {
    EmbeddedObjectHandoff& ho = ctx->documents.handoff;
    EmbeddedObjectLevel& h = ho.levels[ho.depth];
    if (!h.extracted) {
        // This document's objects are done; what became of them stays for
        // the level above.
        DropTemporaryFile(ctx, ho.depth);
        const bool wroteBack = h.wroteBack;
        std::memset(static_cast<void*>(&h), 0, sizeof h);
        h.wroteBack = wroteBack;
        return false;
    }
    h.extracted = false;
    CopyText(tempPath, tempPathSize, h.tempPath);
    CopyText(innerName, innerNameSize, h.name);
    // The object is scanned one level down, with a hand-over of its own.
    if (ho.depth + 1 < kEmbeddedLevels) {
        ++ho.depth;
        std::memset(static_cast<void*>(&ho.levels[ho.depth]), 0, sizeof ho.levels[0]);
        EnterLevel(ctx, ho.depth);
    }
    return true;
}

void HoldEmbeddedObjectReport(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    NoteFailedRepair(ctx);
    if (o.resultReported) {
        // Reported when it was found (EngineOptions 0x10): left as it was.
        o.resultReported = false;
        return;
    }
    DocumentContext& dc = ctx->documents;
    HeldReports& held = dc.held;
    const AvU16 status = ctx->objectStatus;
    auto* r = static_cast<HeldReport*>(PortAllocMemory(sizeof(HeldReport)));
    if (!r) {
        // Without memory to hold it the report goes out now, after those
        // held before it.
        const bool stop = SendFinalReports(ctx, true);
        ReportEmbeddedObject(ctx);
        if (stop) ctx->objectStatus |= kStatusStopped;
        return;
    }
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->serial = held.serial++;
    CopyText(r->path, sizeof r->path, o.path ? o.path : "");
    const VirusRecordSlot* v = ctx->sig.current;
    CopyText(r->virus, sizeof r->virus, v && v->name ? v->name : "");
    r->status = status;
    r->virusFlags = ctx->virusFlags;
    r->objectClass = ctx->sig.object.objectClass;
    r->record = ctx->sig.currentRecord;
    r->handledRecord = ctx->sig.handledRecord;
    r->copyLevel = dc.handoff.depth;
    // A repair is true of the file once the object's copy is in it.
    r->pending = Repaired(status) && r->copyLevel > 0;
    r->previous = held.last;
    if (held.last) held.last->next = r;
    else held.first = r;
    held.last = r;
    if (SendFinalReports(ctx, false)) ctx->objectStatus |= kStatusStopped;
}

bool EmbeddedObjectScanned(AvBuffer* ctx, AvU16 status) {
    EmbeddedObjectHandoff& ho = ctx->documents.handoff;
    if (ho.depth == 0) return false;
    const int innerLevel = ho.depth;
    DropTemporaryFile(ctx, innerLevel);
    const bool innerWroteBack = ho.levels[innerLevel].wroteBack;
    const bool innerBroken = ho.levels[innerLevel].copyBroken;
    std::memset(static_cast<void*>(&ho.levels[innerLevel]), 0, sizeof ho.levels[0]);
    --ho.depth;
    LeaveLevel(ctx, innerLevel);
    EmbeddedObjectLevel& h = ho.levels[ho.depth];
    // The copy changed when it was repaired, or when an object inside it
    // was repaired and written back into it: then it goes back into this
    // level's document on the next pass. A copy a failed write-back left
    // half written stays out, and the repairs it carried failed.
    h.repaired = (Repaired(status) || innerWroteBack) && !innerBroken;
    if (innerBroken) CopyWentBack(ctx, innerLevel, false);
    if (status & AV_STATUS_STOPPED) {
        // The file scan ends here: no further pass will take the copy.
        DropTemporaryFile(ctx, ho.depth);
        return false;
    }
    return h.repaired;
}

AvU16 EndEmbeddedObjects(AvBuffer* ctx) {
    DocumentContext& dc = ctx->documents;
    // Copies still waiting for a pass that will not come are dropped, from
    // the deepest level up.
    for (int level = dc.handoff.depth; level >= 0; --level) DropTemporaryFile(ctx, level);
    for (HeldReport* r = dc.held.first; r; r = r->next)
        if (r->pending) FailRepair(dc.held, r);
    const bool stopped = ctx->obj.interrupted || (ctx->objectStatus & kStatusStopped);
    const bool stop = SendFinalReports(ctx, true, stopped);
    // Back to the handle's own record; the others go.
    if (dc.fileDocument) ctx->document = dc.fileDocument;
    FreeLevelDocumentStates(ctx);
    if (ctx->document && ctx->document->open) CloseDocument(ctx->document);
    AvU16 left = dc.held.fileStatus;
    if (stop) left |= kStatusStopped;
    const AvU32 failed = dc.held.failedRecord;
    const bool rollbackFailed = dc.held.rollbackFailed;
    ResetEmbeddedObjects(ctx);
    dc.held.failedRecord = failed;
    dc.held.rollbackFailed = rollbackFailed;
    return left;
}

void NameFailedEmbeddedObject(AvBuffer* ctx) {
    // A write-back into the file that could not be undone: the full
    // error's step says so, whatever repair step came after it.
    if (ctx->documents.held.rollbackFailed) ctx->fullError.repairStep = kRepairStepRollback;
    ctx->documents.held.rollbackFailed = false;
    const AvU32 record = ctx->documents.held.failedRecord;
    if (!record || CurrentVirusName(ctx)) return;
    ctx->sig.current = nullptr;
    ctx->sig.handledRecord = record;
}

}  // namespace av
