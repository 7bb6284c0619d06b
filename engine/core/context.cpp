// Engine contexts: creation, duplication, release and the option words.
#include <cstdio>
#include <cstring>
#include <new>

#include "../analysis/docs/document_state.h"
#include "bytes.h"
#include "context_ops.h"
#include "datafile.h"
#include "lowdrv.h"
#include "machine.h"
#include "port.h"

namespace av {

namespace {

// Returns null when memory runs out. The memset runs after construction, so it also overrides any
// default member values: a new record starts as zero bytes throughout.
AvDllBuffer* NewDllBuffer() {
    auto* d = new (std::nothrow) AvDllBuffer();
    if (!d) return nullptr;
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    return d;
}

// A directory that does not fit is dropped whole, since its cut form could name another place. The
// flag stays set, and PortOpenDataFile then opens nothing instead of falling back to the current
// directory. A null `dir` leaves the field empty without the flag.
void SetDataDirectory(AvDllBuffer* d, const char* dir) {
    d->dataDirectoryTooLong = !CopyText(d->dataDirectory, sizeof d->dataDirectory, dir);
    if (d->dataDirectoryTooLong) d->dataDirectory[0] = 0;
}

AvBuffer* NewContext() {
    auto* ctx = new (std::nothrow) AvBuffer();
    if (!ctx) return nullptr;
    std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
    return ctx;
}

// Wipes the record before releasing it. Whatever the context points to must be freed or saved by
// the caller first, because the pointers are lost here.
void DeleteContext(AvBuffer* ctx) {
    std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
    delete ctx;
}

// Allocates the work buffer: 256 bytes of look-behind, then 0x4000 bytes of
// data.
bool AllocWorkBuffer(AvBuffer* ctx) {
    ctx->work = static_cast<AvU8*>(PortAllocMemory(kWorkBufferSize));
    if (!ctx->work) return false;
    // `workData` points inside the allocation and is not freed itself; `work` is the pointer to
    // release.
    ctx->workData = ctx->work + kWorkLookBehind;
    ctx->workDataSize = kWorkDataSize;
    ctx->memOwn += kWorkBufferSize;
    return true;
}

void FreeWorkBuffer(AvBuffer* ctx) {
    if (!ctx->work) return;
    std::memset(ctx->work, 0, kWorkBufferSize);
    PortFreeMemory(ctx->work);
    ctx->work = nullptr;
    ctx->workData = nullptr;
    ctx->memOwn -= kWorkBufferSize;
}

// Adds a successful allocation to `memOwn`. `*failed` is only set, not cleared, so one flag
// initialised to false can serve several calls.
template <typename T>
T* CountedAlloc(AvBuffer* ctx, AvU32 size, bool* failed) {
    void* p = PortAllocMemory(size);
    if (!p) {
        *failed = true;
        return nullptr;
    }
    ctx->memOwn += size;
    return static_cast<T*>(p);
}

// `size` must equal the size given to CountedAlloc, or `memOwn` drifts. Clearing `p` in place
// makes a second call do nothing.
template <typename T>
void CountedFree(AvBuffer* ctx, T*& p, AvU32 size) {
    if (!p) return;
    PortFreeMemory(p);
    p = nullptr;
    ctx->memOwn -= size;
}

// A duplicate starts as a byte copy of its origin. Everything that is not
// the shared, read-only signature data is made its own here: buffers and
// open searches are dropped (and allocated afresh by the caller), the
// current object and detection start empty.
void DetachDuplicate(AvBuffer* dup) {
    // These pointers still belong to the origin after the byte copy, so they are overwritten
    // without being freed. The options are left as copied; DuplicateContext sizes the new buffers
    // by them.
    dup->dll = nullptr;
    dup->work = nullptr;
    dup->workData = nullptr;
    dup->scan = ScanBuffers();
    dup->document = nullptr;
    for (void*& s : dup->searches) s = nullptr;
    dup->objectStatus = 0;
    dup->virusFlags = 0;
    dup->fullError = FullErrorCode();
    dup->locationDrive = 0;
    dup->locationHead = dup->locationCylinder = dup->locationSector = 0;
    std::memset(dup->repairScratch, 0, sizeof dup->repairScratch);
    DetachSignatureData(dup);
    ResetObjectState(dup);
    UndoReset(&dup->undo);
    std::memset(dup->totals, 0, sizeof dup->totals);
    dup->bytesScanned = 0;
    dup->isDuplicate = true;
}

}  // namespace

// ---- Option words ---------------------------------------------------------------

void SetDefaultOptions(Options& o) {
    // With these words the depth limit is 16 and the answer memo holds 20 entries (80 bytes). Word
    // 7 is 0, so WalkSlotSize gives 0 and no walk records are allocated.
    static const AvU16 defaults[AV_FLAG_WORDS] = {1, 0, 0, 0, 0, 0, 1, 0, 16, 1, 20, 255, 1, 20, 0, 0, 255, 0x3F7F, 0};
    SetOptionWordsInto(o, defaults, AV_FLAG_WORDS);
    o.macroDetectionOn = false;
}

// Stores the raw words and derives the option fields from them. Fewer words than AV_FLAG_WORDS
// change only the leading options and the rest keep their values; extra words are ignored.
// Byte-sized options take the low byte: 0x0110 in word 8 gives a depth limit of 16.
void SetOptionWordsInto(Options& o, const AvU16* words, AvU16 count) {
    const AvU16 n = count < AV_FLAG_WORDS ? count : AvU16(AV_FLAG_WORDS);
    for (AvU16 i = 0; i < n; ++i) {
        const AvU16 w = words[i];
        o.words[i] = w;
        switch (i) {
        case 0: o.scanType = w & 3; break;
        case 1:
            // Any file kind also scans documents. OR rather than add, so a
            // word that already holds 0x40 keeps its meaning.
            o.objectCategories = (w & 7) ? AvU16(w | 0x40) : w;
            break;
        // The low six bits of the word arrive inverted in bits 8-13, and bits 12-13 are then
        // forced on. Word 0 gives 0x3F00; word 5 gives 0x3F00 ^ 0x0500 = 0x3A00.
        case 2: o.exclusionMask = AvU16((0x3F00 ^ AvU16(w << 8)) | 0x3000); break;
        case 3:
            o.scanningMode = w;
            o.heuristicsOn = (w & 2) != 0;
            // Word 12 is read ahead from the caller's array, so the count must be checked first. A
            // call with 4 to 12 words leaves the macro setting as it was.
            if (count > 12) o.macroDetectionOn = (words[12] & 0x40) != 0;
            break;
        case 4:
        case 5: break;  // no meaning
        case 6: o.dateTimeSize = AvU8(w); break;
        case 7: o.findRecordWord = w; break;
        case 8: o.depthLimit = AvU8(w); break;
        case 9: o.memoryOptions = AvU8(w); break;
        case 10: o.maxRescans = AvU8(w); break;
        case 11: o.preCure = AvU8(w); break;
        case 12:
            o.engineOptions = w;
            o.engineBit8 = (w & 0x08) != 0;
            o.engineBit10 = (w & 0x10) != 0;
            break;
        case 13: o.answerMemoCapacity = AvU8(w); break;
        case 14: o.reportMode = AvU8(w); break;
        case 15: o.flag15 = AvU8(w); break;
        case 16: o.postCure = AvU8(w); break;
        case 17: o.keepMask = w; break;
        case 18: o.dropMask = w; break;
        }
    }
}

AvU16 SetOptionWords(AvBuffer* ctx, const AvU16* words, AvU16 count) {
    if (!ctx || !words) return AV_ERR_BAD_ARGUMENT;
    // The known words take effect even when `count` is too large, so an error for the count does
    // not mean that the options are unchanged.
    SetOptionWordsInto(ctx->opt, words, count);
    return count > AV_FLAG_WORDS ? AvU16(AV_ERR_BAD_ARGUMENT) : AvU16(0);
}

AvU32 DateTimeAreaSize(const Options& opt) {
    // The area holds two 32-bit values whatever word 6 says.
    return opt.dateTimeSize < kDateTimeAreaMin ? kDateTimeAreaMin : opt.dateTimeSize;
}

// Zero means that no walk records are kept. Any other value below kFindRecordSize is raised to it,
// and each slot has 4 bytes beyond its record.
AvU32 WalkSlotSize(const Options& opt) {
    if (opt.findRecordWord == 0) return 0;
    const AvU32 record = opt.findRecordWord < kFindRecordSize ? kFindRecordSize : opt.findRecordWord;
    return record + 4;
}

// ---- Per-scan buffers -----------------------------------------------------------

AvU16 AllocScanBuffers(AvBuffer* ctx) {
    // Allocates only what is absent, so a repeated call keeps existing buffers at their old sizes
    // even if the options have changed. After a failure the buffers already obtained stay in place
    // for FreeScanBuffers.
    ScanBuffers& s = ctx->scan;
    bool failed = false;
    if (!s.dateTimeArea) {
        s.dateTimeSize = DateTimeAreaSize(ctx->opt);
        s.dateTimeArea = CountedAlloc<AvU8>(ctx, s.dateTimeSize, &failed);
        if (failed) return AV_ERR_NO_MEMORY;
    }
    if (!s.dirMemoScanned) {
        s.dirMemoScanned = CountedAlloc<char>(ctx, kDirMemoSize, &failed);
        if (failed) return AV_ERR_NO_MEMORY;
    }
    if (!s.dirMemoResult) {
        s.dirMemoResult = CountedAlloc<char>(ctx, kDirMemoSize, &failed);
        if (failed) return AV_ERR_NO_MEMORY;
    }
    if (!s.answerMemo && ctx->opt.answerMemoCapacity) {
        // The capacity is recorded with the buffer because the option may change before the buffer
        // is freed, and `memOwn` must drop by the amount it grew. The walk records and the path
        // stack do the same.
        s.answerMemoCapacity = ctx->opt.answerMemoCapacity;
        s.answerMemoCount = 0;
        s.answerMemo = CountedAlloc<AvU8>(ctx, AvU32(s.answerMemoCapacity) * 4, &failed);
        if (failed) return AV_ERR_NO_MEMORY;
    }
    const AvU16 depth = ctx->opt.depthLimit;
    const AvU32 slot = WalkSlotSize(ctx->opt);
    if (!s.walkRecords && depth && slot) {
        s.walkDepth = depth;
        s.walkSlotSize = slot;
        s.walkRecords = CountedAlloc<AvU8>(ctx, AvU32(depth) * slot, &failed);
        if (failed) return AV_ERR_NO_MEMORY;
    }
    if (!s.pathStack && depth) {
        s.pathStackDepth = depth;
        s.pathStack = CountedAlloc<char>(ctx, AvU32(depth) * kPathStackLevelSize, &failed);
        if (failed) return AV_ERR_NO_MEMORY;
    }
    return 0;
}

void FreeScanBuffers(AvBuffer* ctx) {
    ScanBuffers& s = ctx->scan;
    // Searches are closed while the walk records still exist. The sizes below come from the scan
    // record, not from the current options, and are cleared last.
    PortFindCloseAll(ctx);
    CountedFree(ctx, s.walkRecords, AvU32(s.walkDepth) * s.walkSlotSize);
    CountedFree(ctx, s.pathStack, AvU32(s.pathStackDepth) * kPathStackLevelSize);
    CountedFree(ctx, s.answerMemo, AvU32(s.answerMemoCapacity) * 4);
    CountedFree(ctx, s.dirMemoScanned, kDirMemoSize);
    CountedFree(ctx, s.dirMemoResult, kDirMemoSize);
    CountedFree(ctx, s.dateTimeArea, s.dateTimeSize);
    s = ScanBuffers();
}

// ---- Contexts ---------------------------------------------------------------------

AvU16 CreateContext(AvBuffer** out) {
    // Failures before `*out` is set release everything and leave it null. Later failures return an
    // error with a partly built context in `*out`, which the caller has to release.
    if (!out) return AV_ERR_BAD_ARGUMENT;
    *out = nullptr;
    AvDllBuffer* dll = NewDllBuffer();
    if (!dll) return AV_ERR_NO_MEMORY;
    AvBuffer* ctx = NewContext();
    if (!ctx) {
        delete dll;
        return AV_ERR_NO_MEMORY;
    }
    *out = ctx;
    // The count starts with the context itself and must be set before AllocWorkBuffer adds to it.
    ctx->memOwn = kContextSize;
    ctx->memGlobal = 0;
    ctx->engineVersion = kEngineVersion;
    ctx->engineDate = kEngineDate;
    SetDefaultOptions(ctx->opt);
    ResetSignatureData(ctx);
    ResetObjectState(ctx);
    // The emulated DOS areas stand from the start, so a boot run before any
    // file run sees the machine every run sees.
    InitEmulatedDosData(ctx);
    UndoReset(&ctx->undo);
    ctx->dll = dll;
    dll->driver = nullptr;
    dll->messagesEnabled = 1;
    SetDataDirectory(dll, ".\\");
    if (!AllocWorkBuffer(ctx)) return AV_ERR_NO_MEMORY;
    ctx->document = CreateDocumentState(ctx);
    if (!ctx->document) return AV_ERR_FAILED;
    // The result is not checked: a context without a driver still counts as created, and
    // TerminateContext closes the driver only if there is one.
    dll->driver = OpenLowLevelDriver();
    return 0;
}

AvU16 DuplicateContext(AvBuffer** out, AvBuffer* source) {
    if (!out || !source) return AV_ERR_BAD_ARGUMENT;
    *out = nullptr;
    AvDllBuffer* dll = NewDllBuffer();
    if (!dll) return AV_ERR_NO_MEMORY;
    AvBuffer* dup = NewContext();
    if (!dup) {
        delete dll;
        return AV_ERR_NO_MEMORY;
    }
    // Until DetachDuplicate has run, the copy holds the origin's pointers and must not be released
    // as a context.
    std::memcpy(static_cast<void*>(dup), static_cast<const void*>(source), sizeof *dup);
    DetachDuplicate(dup);
    *out = dup;
    // The copied count covers the origin's buffers, so it restarts here, before the duplicate's
    // own allocations are added.
    dup->memOwn = kContextSize;
    dup->memGlobal = 0;
    dup->dll = dll;
    dll->window = source->dll ? source->dll->window : 0;
    // The driver is borrowed: FreeDuplicateContext does not close it, so the origin must outlive
    // the duplicate's use of it.
    dll->driver = source->dll ? source->dll->driver : nullptr;
    dll->messagesEnabled = 1;
    SetDataDirectory(dll, ".\\");
    AvU16 r = AllocScanBuffers(dup);
    if (r != 0) return r;
    if (!AllocWorkBuffer(dup)) return AV_ERR_NO_MEMORY;
    dup->document = CreateDocumentState(dup);
    if (!dup->document) return AV_ERR_FAILED;
    return 0;
}

AvU16 FreeDuplicateContext(AvBuffer* dup) {
    if (!dup) return 0;
    // A duplicate normally shares its origin's tables and only forgets them
    // here; tables it loaded itself are its own and are freed.
    UnloadSignatureData(dup);
    FreeWorkBuffer(dup);
    FreeScanBuffers(dup);
    FreeDocumentState(dup->document);
    dup->document = nullptr;
    // Saved first because DeleteContext zeroes the record that holds this pointer.
    AvDllBuffer* dll = dup->dll;
    DeleteContext(dup);
    delete dll;
    return 0;
}

AvU16 TerminateContext(AvBuffer* ctx) {
    if (!ctx) return AV_ERR_BAD_ARGUMENT;
    // A duplicate takes its own path, which leaves the shared driver open.
    if (ctx->isDuplicate) return FreeDuplicateContext(ctx);
    AvDllBuffer* dll = ctx->dll;
    // Duplicates still hold this same driver pointer and normally share the signature tables
    // unloaded below, so they should be terminated before their origin.
    if (dll && dll->driver) CloseLowLevelDriver(dll->driver);
    FreeWorkBuffer(ctx);
    FreeDocumentState(ctx->document);
    ctx->document = nullptr;
    UnloadSignatureData(ctx);
    FreeScanBuffers(ctx);
    delete dll;
    ctx->dll = nullptr;
    DeleteContext(ctx);
    return 0;
}

const char* DataFileName(AvBuffer* ctx) {
    // The default name is filled in on first use; a name already set is kept. The returned pointer
    // refers to the context's own field and ends with the context.
    if (ctx->dataFileName[0] == 0) CopyText(ctx->dataFileName, sizeof ctx->dataFileName, "VIRSIG.DAT");
    return ctx->dataFileName;
}

AvFileHandle PortOpenDataFile(AvBuffer* ctx, int mode) {
    if (!ctx || mode != 1) return AV_NO_FILE;
    const AvDllBuffer* d = ctx->dll;
    if (d && d->dataDirectoryTooLong) return AV_NO_FILE;
    const char* dir = d && d->dataDirectory[0] ? d->dataDirectory : ".\\";
    char path[300];
    size_t n = std::strlen(dir);
    // Adds a backslash only where the directory lacks one: `.\` gives `.\VIRSIG.DAT` with the
    // default name.
    const char* sep = n && dir[n - 1] == '\\' ? "" : "\\";
    int w = std::snprintf(path, sizeof path, "%s%s%s", dir, sep, DataFileName(ctx));
    // snprintf returns the length the full path needs, so 300 or more means it was cut. Such a
    // path is refused, as it would name a different file.
    if (w <= 0 || size_t(w) >= sizeof path) return AV_NO_FILE;
    return PortOpenFileRead(path);
}

}  // namespace av
