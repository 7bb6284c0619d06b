#include "doc_io.h"

#include <cstring>

#include "port.h"
#include "undo.h"

namespace av {

namespace {

// Page areas tried, largest first.
constexpr AvU16 kPageAreaSizes[] = {112, 96, 80, 64, 48, 32};
// Reads of this length or more bypass the cache.
constexpr AvU32 kCachedReadLimit = 8192;

DocumentPageCache& Cache(DocumentState* d) { return d->ctx->documents.cache; }

// Moves the file pointer to `to` when it is not already there.
bool PlaceFilePointer(DocumentState* d, int64_t to) {
    DocumentPageCache& c = Cache(d);
    if (c.real == to) return true;
    const int64_t r = PortSeekFile(d->file, to, kSeekSet);
    c.real = r;
    return r == to;
}

// The slot that holds the page at `pageOffset`, loading it when needed;
// -1 when nothing could be read.
int PageSlot(DocumentState* d, AvI32 pageOffset) {
    DocumentPageCache& c = Cache(d);
    for (int i = 0; i < c.inUse; ++i)
        if (c.offsets[i] == pageOffset) return i;
    int slot;
    if (c.inUse < c.capacity) {
        slot = c.inUse;
    } else {
        slot = 0;
        for (int i = 1; i < c.inUse; ++i)
            if (c.stamps[i] < c.stamps[slot]) slot = i;
    }
    if (!PlaceFilePointer(d, pageOffset)) return -1;
    AvU8* page = c.pages + AvU32(slot) * kPageSize;
    const AvU32 got = PortReadFile(d->file, page, kPageSize);
    c.real = got ? pageOffset + int64_t(got) : -1;
    if (got == 0) return -1;
    if (slot == c.inUse) ++c.inUse;
    c.offsets[slot] = pageOffset;
    c.lengths[slot] = AvU16(got);
    return slot;
}

}  // namespace

void InitDocumentPageCache(AvBuffer* ctx) {
    DocumentPageCache& c = ctx->documents.cache;
    FreeDocumentPageCache(ctx);
    for (AvU16 pages : kPageAreaSizes) {
        c.pages = static_cast<AvU8*>(PortAllocMemory(AvU32(pages) * kPageSize));
        if (c.pages) {
            c.capacity = pages;
            break;
        }
    }
    c.inUse = 0;
    c.useCounter = 0;
    c.logical = -1;
    c.real = -1;
}

void FreeDocumentPageCache(AvBuffer* ctx) {
    DocumentPageCache& c = ctx->documents.cache;
    PortFreeMemory(c.pages);
    c.pages = nullptr;
    c.capacity = 0;
    c.inUse = 0;
    c.logical = -1;
    c.real = -1;
}

void ForgetDocumentFilePosition(AvBuffer* ctx) { ctx->documents.cache.real = -1; }

void ForgetDocumentPages(AvBuffer* ctx) {
    DocumentPageCache& c = ctx->documents.cache;
    c.inUse = 0;
    c.real = -1;
}

int64_t DocumentFileSeek(DocumentState* d, int64_t offset, int mode) {
    DocumentPageCache& c = Cache(d);
    int64_t to;
    switch (mode) {
    case 0: to = offset; break;
    case 1: to = (c.logical < 0 ? 0 : c.logical) + offset; break;
    case 2: to = int64_t(d->fileSize) - offset; break;
    default: return -1;
    }
    if (to < 0 || to > 0x7FFFFFFF) {
        c.logical = -1;
        return -1;
    }
    c.logical = AvI32(to);
    return to;
}

AvU32 DocumentFileRead(DocumentState* d, void* buffer, AvU32 length) {
    DocumentPageCache& c = Cache(d);
    if (c.logical < 0 || !buffer || d->file == AV_NO_FILE) return 0;
    const AvU32 pos = AvU32(c.logical);
    if (pos >= d->fileSize) return 0;
    if (length > d->fileSize - pos) length = d->fileSize - pos;
    if (length == 0) return 0;
    auto* out = static_cast<AvU8*>(buffer);
    AvU32 done = 0;
    if (c.pages && length < kCachedReadLimit) {
        while (done < length) {
            const AvU32 at = pos + done;
            const AvI32 pageOffset = AvI32(at & ~(kPageSize - 1));
            const int slot = PageSlot(d, pageOffset);
            if (slot < 0) return 0;
            const AvU32 inPage = at - AvU32(pageOffset);
            const AvU32 valid = c.lengths[slot];
            if (inPage >= valid) break;
            AvU32 n = valid - inPage;
            if (n > length - done) n = length - done;
            std::memcpy(out + done, c.pages + AvU32(slot) * kPageSize + inPage, n);
            c.stamps[slot] = ++c.useCounter;
            done += n;
            if (valid < kPageSize) break;
        }
    } else {
        if (!PlaceFilePointer(d, pos)) return 0;
        done = PortReadFile(d->file, out, length);
        c.real = done ? pos + int64_t(done) : -1;
    }
    c.logical = AvI32(pos + done);
    return done;
}

namespace {

AvU32 WriteDocumentBytes(DocumentState* d, const void* buffer, AvU32 length) {
    DocumentPageCache& c = Cache(d);
    if (c.logical < 0 || !buffer || d->file == AV_NO_FILE) return 0;
    const AvU32 pos = AvU32(c.logical);
    // Never past the document's own bytes: a document is rewritten in place.
    if (pos >= d->fileSize) return 0;
    if (length > d->fileSize - pos) length = d->fileSize - pos;
    if (length == 0) return 0;
    const auto* in = static_cast<const AvU8*>(buffer);
    // A repair keeps the bytes first; when they cannot be kept nothing is written.
    if (!UndoKeepWrite(d->ctx, d->file, pos, length)) return 0;
    if (!PlaceFilePointer(d, pos)) return 0;
    const AvU32 done = PortWriteFile(d->file, in, length);
    c.real = done ? pos + int64_t(done) : -1;
    c.logical = AvI32(pos + done);
    // Only bytes the file now holds enter the cached pages: after a short
    // or failed write the pages keep what the file still has.
    for (int i = 0; i < c.inUse; ++i) {
        const int64_t lo = c.offsets[i], hi = lo + c.lengths[i];
        const int64_t a = pos > lo ? int64_t(pos) : lo;
        const int64_t b = int64_t(pos) + done < hi ? int64_t(pos) + done : hi;
        if (a < b) std::memcpy(c.pages + AvU32(i) * kPageSize + (a - lo), in + (a - pos), size_t(b - a));
    }
    return done;
}

}  // namespace

// True when the file holds these bytes at the current position already
// (writes up to this size are compared first).
constexpr AvU32 kComparedWrite = 4096;
bool AlreadyThere(DocumentState* d, const void* buffer, AvU32 length) {
    DocumentPageCache& c = Cache(d);
    if (c.logical < 0 || !buffer || length == 0 || length > kComparedWrite) return false;
    const AvI32 pos = c.logical;
    if (AvU32(pos) >= d->fileSize || length > d->fileSize - AvU32(pos)) return false;
    AvU8 now[kComparedWrite];
    const bool same = DocumentFileRead(d, now, length) == length && std::memcmp(now, buffer, length) == 0;
    if (!same) DocumentFileSeek(d, pos, 0);
    return same;
}

AvU32 DocumentFileWrite(DocumentState* d, const void* buffer, AvU32 length) {
    // A write of bytes the file holds already changes nothing: it is not
    // made, so a repair whose last writes would only rewrite what is there
    // is whole without them.
    if (AlreadyThere(d, buffer, length)) return length;
    // A write that does not happen whole fails the repair it belongs to.
    const AvU32 done = WriteDocumentBytes(d, buffer, length);
    if (done != length) d->ctx->documents.writeFailed = true;
    return done;
}

bool DocumentReadAt(DocumentState* d, int64_t offset, void* buffer, AvU32 n) {
    if (n == 0) return true;
    return DocumentFileSeek(d, offset, 0) == offset && DocumentFileRead(d, buffer, n) == n;
}

bool DocumentWriteAt(DocumentState* d, int64_t offset, const void* buffer, AvU32 n) {
    if (n == 0) return true;
    return DocumentFileSeek(d, offset, 0) == offset && DocumentFileWrite(d, buffer, n) == n;
}

}  // namespace av
