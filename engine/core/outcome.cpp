#include "outcome.h"

#include <cstring>

#include "bytes.h"
#include "later_seams.h"
#include "notify.h"
#include "port.h"
#include "records.h"
#include "repair.h"
#include "totals.h"

namespace av {

namespace {

// What the host-interface record's path part holds.
constexpr size_t kPathPartChars = 511;

AvU16 ReportClass(const AvBuffer* ctx) {
    const AvU16 c = ctx->sig.object.objectClass;
    return c == kClassFilePiece ? AvU16(kClassComLike) : c;
}

bool IsFileClass(AvU16 c) { return c >= 16 && c <= 31; }
bool IsBootClass(AvU16 c) { return c >= 32 && c <= 47; }
bool IsMemoryClass(AvU16 c) { return c < 16; }

void SetRepairClass(AvBuffer* ctx, AvU16 repairClass) {
    ctx->objectStatus = AvU16((ctx->objectStatus & ~kStatusClassMask) | repairClass);
}

const char* CurrentName(AvBuffer* ctx) {
    const VirusRecordSlot* r = ctx->sig.current;
    return r && r->name && r->name[0] ? r->name : nullptr;
}

// The answer memo of a memory scan: {u16 record, u16 answer} entries.
bool RecallAnswer(AvBuffer* ctx, AvU16* answer) {
    const ScanBuffers& s = ctx->scan;
    if (!s.answerMemo) return false;
    const AvU16 count = s.answerMemoCount < s.answerMemoCapacity ? s.answerMemoCount : s.answerMemoCapacity;
    for (AvU16 i = 0; i < count; ++i) {
        if (ReadU16LE(s.answerMemo + 4 * i) == AvU16(ctx->sig.currentRecord)) {
            *answer = ReadU16LE(s.answerMemo + 4 * i + 2);
            return true;
        }
    }
    return false;
}

void RememberAnswer(AvBuffer* ctx, AvU16 answer) {
    ScanBuffers& s = ctx->scan;
    if (!s.answerMemo || s.answerMemoCount >= s.answerMemoCapacity) return;
    WriteU16LE(s.answerMemo + 4 * s.answerMemoCount, AvU16(ctx->sig.currentRecord));
    WriteU16LE(s.answerMemo + 4 * s.answerMemoCount + 2, answer);
    ++s.answerMemoCount;
}

// Reopens the object file for reading and writing, closing the read handle
// first, unless the host owns the handle (EngineOptions 2). False when the
// reopen fails; the object then has no handle.
bool ReopenForRepair(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    if (ctx->opt.engineOptions & kEngCallerOwnsHandle) return o.file != AV_NO_FILE;
    if (o.reopened && o.file != AV_NO_FILE) return true;
    if (o.file != AV_NO_FILE && o.engineOpened) PortCloseFile(o.file);
    o.file = PortOpenForRepair(o.path);
    o.engineOpened = o.file != AV_NO_FILE;
    o.reopened = o.file != AV_NO_FILE;
    o.cachedPosition = -1;
    return o.file != AV_NO_FILE;
}

// The text that names a boot object in its reports (empty for a CD boot
// image, which is reported without one).
const char* BootObjectText(AvU16 cls) {
    switch (cls) {
    case 33: return "Diskette Boot Sector";
    case 34: return "Master Boot Record";
    case 35: return "Partition Boot Sector";
    default: return "";
    }
}

// Deletes the current object: boot objects are rewritten clean, files
// overwritten and removed; memory and physical sectors cannot be deleted.
bool DeleteObject(AvBuffer* ctx) {
    const AvU16 c = ReportClass(ctx);
    if (IsBootClass(c) && c != 36) return RewriteBootObjectClean(ctx) == 0;
    if (IsFileClass(c)) return DeleteFileObject(ctx);
    return false;
}

}  // namespace

void SetReportedMemoryArea(AvBuffer* ctx, int area) { ctx->obj.memoryArea = AvU8(area); }

AvU16 ChooseAction(AvBuffer* ctx) {
    const AvU16 cls = ReportClass(ctx);
    AvU16 action = ctx->opt.preCure;
    if (IsMemoryClass(cls)) {
        AvU16 remembered;
        if (RecallAnswer(ctx, &remembered)) {
            action = remembered;
            ctx->obj.answeredFromMemo = true;
        }
    }
    AvU16 location = kLocFile;
    if (cls == 33) location = kLocBoot;
    else if (cls == 34) location = kLocMbr;
    else if (cls == 35) location = kLocPartition;
    else if (IsBootClass(cls)) location = kLocBoot;
    else if (IsMemoryClass(cls)) location = kLocMemory;
    else if (cls == kClassPhysicalSector) location = kLocPhysical;
    ctx->virusFlags = AvU16((ctx->virusFlags & ~kFlagLocationMask) | location);

    const VirusRecordSlot* r = ctx->sig.current;
    const bool noRepair = !r || (r->fittingSections == 0 && r->repairRoutine == 0);
    const AvU16 kind = (ctx->virusFlags >> 8) & 0x0F;
    const bool bootLocation = location == kLocBoot || location == kLocMbr || location == kLocPartition;
    if ((kind == 0 && !IsMemoryClass(cls)) || (kind == 1 && !IsFileClass(cls)) || (kind == 2 && !bootLocation)) {
        ctx->virusFlags |= kFlagKindMismatch | kFlagCannotRepair;
        SetRepairClass(ctx, 3);
    } else if (kind == 3 || kind == 4 || kind == 5 || kind == 6 || kind == 10) {
        ctx->virusFlags |= kFlagNotVirus;
        if (noRepair) {
            ctx->virusFlags |= kFlagCannotRepair;
            SetRepairClass(ctx, 3);
        }
    }
    if (!(ctx->virusFlags & kFlagCannotRepair)) {
        if (noRepair) {
            ctx->virusFlags |= kFlagCannotRepair;
            SetRepairClass(ctx, 2);
        } else if (r->fittingSections == 255) {
            ctx->virusFlags |= kFlagDestructive;
            SetRepairClass(ctx, 3);
        } else {
            SetRepairClass(ctx, 1);
        }
    }
    return action;
}

bool DeleteFileObject(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    if (!o.path) return false;
    PortMakeWritable(o.path);
    if (!ReopenForRepair(ctx)) return false;
    bool ok = PortSeekFile(o.file, 0, kSeekSet) == 0;
    const int64_t size = PortGetFileSize(o.file);
    if (size < 0) ok = false;
    std::memset(ctx->workData, 0, ctx->workDataSize);
    for (int64_t done = 0; ok && done < size;) {
        const AvU32 n = AvU32(size - done < ctx->workDataSize ? size - done : ctx->workDataSize);
        if (PortWriteFile(o.file, ctx->workData, n) != n) ok = false;
        done += n;
    }
    o.cachedPosition = -1;
    if (ctx->opt.engineOptions & kEngCallerOwnsHandle) {
        // The host owns the handle: the file can only be overwritten here.
        return false;
    }
    PortCloseFile(o.file);
    o.file = AV_NO_FILE;
    o.engineOpened = false;
    // The file is deleted when it is gone: an overwrite that failed before
    // (a full or read-only volume) does not bring it back.
    PortDeleteFile(o.path);
    if (PortFileExists(o.path)) return false;
    // The copy kept to mend the file after a failed write-back has nothing
    // left to mend.
    if (o.keptCopy[0]) {
        PortDeleteFile(o.keptCopy);
        o.keptCopy[0] = 0;
    }
    return true;
}

AvU16 HandleInfectedObject(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    o.handled = true;
    ctx->sig.handledRecord = ctx->sig.currentRecord;
    o.answeredFromMemo = false;
    AvU16 action = ChooseAction(ctx);
    if (ctx->confirmingRepair) {
        ctx->confirmFound = true;
        return 0;
    }
    const AvU16 cls = ReportClass(ctx);
    const bool file = IsFileClass(cls);
    const bool boot = IsBootClass(cls);

    NotifyVirusFound(ctx, CurrentName(ctx), file ? o.path : "", boot ? BootObjectText(cls) : nullptr);
    if (action == AV_ACTION_ASK) {
        action = NotifyAskAction(ctx);
        if (action & AV_ACTION_STOP) {
            // The object stays infected: its class bits are kept.
            ctx->objectStatus |= kStatusStopped;
            return 0;
        }
    }
    if ((ctx->virusFlags & kFlagLocationMask) == kLocMemory && !o.answeredFromMemo) RememberAnswer(ctx, action);
    ctx->objectStatus |= AvU16((action & 7) << 8);

    if (action & AV_ACTION_BACKUP) {
        AvU16 answer = boot ? NotifyDumpSector(ctx, ctx->repairScratch, CurrentName(ctx))
                            : NotifyBackupFile(ctx, o.path, o.file);
        if (!file && !boot) answer = 1;  // memory and sectors cannot be backed up
        if (answer != 0) {
            // Without the back-up the action is not taken.
            ctx->objectStatus = AvU16((ctx->objectStatus & ~(kStatusRepaired | kStatusDeleted)) | kStatusBackupFailed);
            return 0;
        }
    }
    switch (action & 3) {
    case 0: return 0;
    case 1:
        if (ctx->virusFlags & (kFlagDestructive | kFlagCannotRepair)) {
            ctx->objectStatus |= kStatusRepairFailed;
            return 0;
        }
        if (file) {
            if (PortGetFileDateTime(o.file, o.dateTime) == 0) o.dateTimeSaved = true;
            if (PortNeedsWriteAccess(o.path)) {
                o.wasReadOnly = PortIsReadOnly(o.path) == 1;
                PortMakeWritable(o.path);
            }
            if (!ReopenForRepair(ctx)) {
                ctx->objectStatus |= kStatusRepairFailed;
                return 0;
            }
        }
        ctx->objectStatus |= kStatusRepaired;
        return 1;
    case 2:
        if (!DeleteObject(ctx)) ctx->objectStatus |= kStatusDeleteFailed;
        return 0;
    default: ctx->objectStatus = AV_STATUS_SCAN_ERROR; return 0;
    }
}

namespace {

// Whether code 12 goes out for this object under the report mode.
bool ReportsScanned(AvU8 mode, AvU16 status, bool clean, bool named) {
    if (mode > 4) mode = 2;
    if (mode == 0) return false;
    const bool failed = (status & kStatusErrorBits) != 0;
    if (clean) return mode == 2 || mode == 3;
    if (!named) return failed;
    if (failed) return true;
    switch (mode) {
    case 1:
    case 2: return true;
    case 3: return false;
    default: return (status & 0x0002) != 0;
    }
}

struct ObjectText {
    const char* full = nullptr;
    const char* name = nullptr;
};

// The two notifications pass a file's directory part only when it differs
// from the one that notification passed last.
ObjectText TextFor(AvBuffer* ctx, const ObjectText& text, char* memo) {
    if (!memo || !text.full || !text.name || text.name == text.full) return text;
    const size_t dirLength = size_t(text.name - text.full);
    if (dirLength < kDirMemoSize && std::strlen(memo) == dirLength && std::memcmp(memo, text.full, dirLength) == 0)
        return ObjectText{text.name, text.name};
    const size_t n = dirLength < kDirMemoSize - 1 ? dirLength : kDirMemoSize - 1;
    std::memcpy(memo, text.full, n);
    memo[n] = 0;
    return text;
}

void SendScanned(AvBuffer* ctx, const ObjectText& t, const char* virus, AvU16 value) {
    ObjectText s = TextFor(ctx, t, ctx->scan.dirMemoScanned);
    NotifyObjectScanned(ctx, s.full, s.name, virus, value);
}

void SendResult(AvBuffer* ctx, const ObjectText& t, const char* virus, AvU16 value) {
    ObjectText s = TextFor(ctx, t, ctx->scan.dirMemoResult);
    NotifyObjectResult(ctx, s.full, s.name, virus, value);
}

// Counts an infected object in its totals. A file reported again by a
// rescan after a repair (the scan found another virus, or the same one
// again) first takes back what its earlier report counted: one file counts
// once among the infected files and in one group, by its last report.
void CountObject(AvBuffer* ctx, bool boot) {
    ObjectState& o = ctx->obj;
    const AvU16 status = ctx->objectStatus;
    // Only a report of the same object takes them back: one replayed for
    // an embedded object (under its own path) counts apart.
    if (!boot && o.countedPath == o.path) {
        for (AvU8 i = 0; i < o.countedCount; ++i) {
            AvU32* counter = TotalsCounter(ctx, o.countedCodes[i]);
            if (counter && *counter) --*counter;
        }
    }
    o.countedCount = 0;
    o.countedPath = o.path;
    auto count = [&](AvU16 code) {
        CountTotal(ctx, code);
        if (!boot && o.countedCount < sizeof o.countedCodes / sizeof o.countedCodes[0])
            o.countedCodes[o.countedCount++] = code;
    };
    count(boot ? kTotBootInfected : kTotFilesInfected);
    const AvU16 group = OutcomeGroup(boot, status & kStatusClassMask);
    if (group) {
        count(AvU16(group + kOutInfected));
        if ((status & kStatusBackedUp) && !(status & kStatusBackupFailed)) count(AvU16(group + kOutBackedUp));
        if ((status & kStatusDeleted) && !(status & kStatusDeleteFailed))
            count(AvU16(group + kOutDeleted));
        else if ((status & kStatusRepaired) && !(status & kStatusRepairFailed))
            count(AvU16(group + kOutRepaired));
        else
            count(AvU16(group + kOutUntouched));
        if (status & kStatusDeleteFailed) count(AvU16(group + kOutDeleteFailed));
        if (status & kStatusBackupFailed) count(AvU16(group + kOutBackupFailed));
    }
    if (status & kStatusRepairFailed) count(AvU16(OutcomeGroup(boot, 1) + kOutRepairFailed));
}

}  // namespace

void ReportObjectResult(AvBuffer* ctx) {
    if (ctx->confirmingRepair) return;
    ObjectState& o = ctx->obj;
    const AvU16 cls = ReportClass(ctx);
    const bool file = IsFileClass(cls);
    const bool boot = IsBootClass(cls);
    const bool memory = IsMemoryClass(cls);
    const char* virus = CurrentName(ctx);
    const AvU8 mode = ctx->opt.reportMode;

    ObjectText text;
    if (memory) {
        text.full = o.memoryArea == 0 ? "Conventional memory"
                    : o.memoryArea == 1 ? "High memory"
                    : o.memoryArea == 3 ? "Extended memory"
                                        : "";
    } else if (file) {
        // Paths of 256 characters or more go whole, in the path part; one
        // longer than that part holds is split after all, so that the name
        // goes whole into the object field and only the directory part is
        // shortened.
        text.full = o.path;
        const size_t length = o.path ? std::strlen(o.path) : 0;
        if (length < 256 || length >= kPathPartChars) text.name = o.path ? PortFileNamePart(ctx, o.path) : nullptr;
    } else if (cls == 33 || cls == 34 || cls == 35) {
        text.full = BootObjectText(cls);
    }
    const AvU16 status = ctx->objectStatus;
    const bool clean = (status & 0x4077) == 0;
    const bool error = (status & 0x7FFF) == AV_STATUS_SCAN_ERROR || (status & 0x7FFF) == AV_STATUS_OPEN_ERROR;
    if (cls == kClassPhysicalSector) return;
    if (boot && cls != 33 && cls != 34 && cls != 35) {
        const bool due = !clean || ReportsScanned(mode, status, true, true);
        if (!due) CountTotal(ctx, kTotBootClean);
        return;
    }

    if (clean) {
        if (ReportsScanned(mode, status, true, true)) SendScanned(ctx, text, nullptr, 8);
        if (!memory) CountTotal(ctx, boot ? kTotBootClean : kTotFilesClean);
        return;
    }
    if (error) {
        if (ReportsScanned(mode, AV_STATUS_SCAN_ERROR, false, true)) SendScanned(ctx, text, nullptr, AV_STATUS_SCAN_ERROR);
        SendResult(ctx, text, nullptr, AV_STATUS_SCAN_ERROR);
        if (!memory) CountTotal(ctx, boot ? kTotBootErrors : kTotFilesErrors);
        return;
    }

    auto sendBoth = [&](AvU16 value) {
        if (ReportsScanned(mode, ctx->objectStatus, false, virus != nullptr)) SendScanned(ctx, text, virus, value);
        SendResult(ctx, text, virus, value);
    };
    auto outcomeValue = [&]() {
        const AvU16 s = ctx->objectStatus;
        return (s & kStatusErrorBits) ? AvU16(s & kStatusErrorBits) : AvU16(s & kStatusDone);
    };
    sendBoth(outcomeValue());

    // A repair the host stopped half-way was undone and counts as failed,
    // but nothing more is done to the object: the user asked the scan to
    // stop, not to delete the file or to be asked about it.
    const bool stopped = (ctx->objectStatus & kStatusStopped) != 0;
    // Nor after a boot repair that must not be overwritten (its object
    // still tells how to finish it) or that the host declined at a rescan.
    const bool leave = boot && ctx->boot.leaveAsIs;
    if ((ctx->objectStatus & kStatusRepairFailed) && !stopped && !leave) {
        AvU16 answer = ctx->opt.postCure;
        if (answer == AV_ACTION_ASK) answer = NotifyHandlingError(ctx, ctx->objectStatus & kStatusErrorBits, o.path);
        if (answer == AV_ACTION_DELETE) {
            ctx->objectStatus = AvU16((ctx->objectStatus & ~(kStatusRepaired | kStatusDeleted)) | kStatusDeleted);
            const bool deleted = DeleteObject(ctx);
            if (!deleted) ctx->objectStatus |= kStatusDeleteFailed;
            sendBoth(deleted ? kStatusDeleted : kStatusDeleteFailed);
        } else if (answer == AV_ACTION_STOP) {
            ctx->objectStatus |= kStatusStopped;
            return;
        }
    }
    if ((ctx->objectStatus & kStatusDeleteFailed) && ctx->opt.postCure == AV_ACTION_ASK && !stopped) {
        if (NotifyFileError(ctx, o.path, 32) == AV_STATUS_STOPPED) ctx->objectStatus |= kStatusStopped;
    }
    if (!memory) CountObject(ctx, boot);
}

void ReportObjectClosing(AvBuffer* ctx) {
    if (ctx->obj.resultReported) {
        ctx->obj.resultReported = false;
        return;
    }
    ReportObjectResult(ctx);
}

EveryHit ActOnEveryHit(AvBuffer* ctx) {
    ObjectState& o = ctx->obj;
    if (ctx->objectStatus & kStatusStopped) return EveryHit::kStop;
    if (o.detectionsDropped) return EveryHit::kGoOn;
    const AvU8* first = nullptr;
    const AvI16 count = SelectRepairSection(ctx, &first);
    const AvU16 answer = HandleInfectedObject(ctx);
    const AvU16 status = ctx->objectStatus;
    const bool acted = (status & (kStatusRepaired | kStatusDeleted | kStatusRepairFailed)) != 0;
    if (acted && !(status & kStatusStopped)) {
        o.hitTaken = true;
        o.hitAnswer = answer;
        o.hitCount = count;
        o.hitFirst = first;
        o.resultReported = false;
        return EveryHit::kEnd;
    }
    ReportObjectResult(ctx);
    o.resultReported = true;
    return (ctx->objectStatus & kStatusStopped) ? EveryHit::kStop : EveryHit::kGoOn;
}

AvU16 TakeHit(AvBuffer* ctx, AvI16* count, const AvU8** first) {
    ObjectState& o = ctx->obj;
    o.resultReported = false;
    if (o.hitTaken) {
        o.hitTaken = false;
        *count = o.hitCount;
        *first = o.hitFirst;
        return o.hitAnswer;
    }
    *count = SelectRepairSection(ctx, first);
    return HandleInfectedObject(ctx);
}

}  // namespace av
