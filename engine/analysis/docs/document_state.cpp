/*
 * Makes and frees document records and meters the memory they may take. A record for a nested
 * level starts with the budget figure of another record but spends it separately. Freeing closes
 * the document first, and freeing the context's file record takes the level records with it.
 * DocumentFree refunds what DocumentAlloc charged, so both must be given the same size.
 */
#include "document_state.h"

#include <cstring>
#include <new>

#include "ole2.h"
#include "port.h"

namespace av {

namespace {
constexpr AvU32 kUnlimited = 0xFFFFFFFFu;
}

namespace {

DocumentState* NewRecord(AvBuffer* ctx, AvU32 budget) {
    auto* d = static_cast<DocumentState*>(PortAllocMemory(sizeof(DocumentState)));
    if (!d) return nullptr;
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->ctx = ctx;
    d->memoryBudget = budget;
    d->file = AV_NO_FILE;
    // Zero is a usable ordinal, so empty caches need negative marks after the memset.
    d->cachedFatOrdinal = -1;
    d->cachedDirOrdinal = -2;
    d->dirCopy.globalHandle = -1;
    return d;
}

}  // namespace

DocumentState* CreateDocumentState(AvBuffer* ctx) {
    DocumentState* d = NewRecord(ctx, kUnlimited);
    if (d && ctx) std::memset(static_cast<void*>(&ctx->documents), 0, sizeof ctx->documents);
    return d;
}

DocumentState* CreateLevelDocumentState(AvBuffer* ctx, const DocumentState* like) {
    return NewRecord(ctx, like ? like->memoryBudget : kUnlimited);
}

void FreeLevelDocumentStates(AvBuffer* ctx) {
    for (DocumentState*& level : ctx->documents.levelDocuments) {
        FreeDocumentState(level);
        level = nullptr;
    }
}

void FreeDocumentState(DocumentState* state) {
    if (!state) return;
    CloseDocument(state);
    // The records of embedded documents go with the handle's own record.
    if (state->ctx && state->ctx->documents.fileDocument == state) {
        FreeLevelDocumentStates(state->ctx);
        state->ctx->documents.fileDocument = nullptr;
    }
    PortFreeMemory(state);
}

void* DocumentAlloc(DocumentState* d, AvU32 size) {
    if (size == 0) return nullptr;
    if (d->memoryBudget != kUnlimited) {
        // Checking first keeps the unsigned budget from wrapping: with 100 left, 120 is refused
        // uncharged and 60 leaves 40.
        if (size > d->memoryBudget) return nullptr;
        d->memoryBudget -= size;
    }
    void* p = PortAllocMemory(size);
    if (!p && d->memoryBudget != kUnlimited) d->memoryBudget += size;
    return p;
}

void DocumentFree(DocumentState* d, void* p, AvU32 size) {
    if (!p) return;
    PortFreeMemory(p);
    if (d->memoryBudget != kUnlimited) d->memoryBudget += size;
}

}  // namespace av
