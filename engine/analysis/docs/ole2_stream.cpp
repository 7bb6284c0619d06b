// Stream transfers: reading and overwriting stream bytes in place, zeroing
// ranges and matching ranges against the signatures.
#include <cstring>

#include "doc_io.h"
#include "matcher.h"
#include "ole2.h"
#include "ole2_internal.h"

namespace av {

using namespace ole2;

namespace {

// Matching windows of ScanStreamRange and the bytes carried between them.
constexpr AvU32 kScanWindow = 16384;
// Bytes repeated from the end of one window at the start of the next, so a run of up to 512 bytes
// that crosses a window boundary lies whole in the second window.
constexpr AvU32 kScanCarry = 512;
// Zeroed room behind the window. Both scans clear up to kScanWindow + kMatcherSlack, so workData
// must hold at least 16384 + 256 = 16640 bytes.
constexpr AvU32 kMatcherSlack = 256;

// Accepts null, which lets callers test a node before touching it. The root is refused even with
// its data flag set, because its chain holds the mini stream that MiniOffset walks.
bool IsStream(const DirectoryNode* n) { return n && (n->type & kTypeHasData) && n->type != kEntryRoot; }

// Steps a chain from (sector, ordinal) to `ordinal`; kEndOfChain when it
// ends or runs longer than the file can hold.
AvU32 WalkChain(DocumentState* d, bool mini, AvU32 sector, AvU32 from, AvU32 to) {
    // Capping the target ordinal bounds the loop, so a chain that links back to itself still ends.
    const AvU32 limit = mini ? d->fileSize / kMiniSectorSize + 1 : MaxChainLength(d);
    if (to > limit) return kEndOfChain;
    for (AvU32 at = from; at < to && sector != kEndOfChain; ++at) sector = mini ? NextMiniSector(d, sector) : NextSector(d, sector);
    return sector;
}

// The file offset of byte `inUnit` of mini sector m: the mini stream is the
// root entry's chain.
bool MiniOffset(DocumentState* d, AvU32 m, AvU32 inUnit, int64_t* offset) {
    // Widened to 64 bits before the multiplication, since m times the mini sector size can exceed
    // 32 bits. With 64-byte mini sectors and 512-byte sectors, m = 10 and inUnit = 5 give stream
    // offset 645: ordinal 1 of the root's chain, byte 133 in that sector.
    const uint64_t streamOffset = uint64_t(m) * kMiniSectorSize + inUnit;
    const AvU32 ordinal = AvU32(streamOffset / kSectorSize);
    AvU32 f;
    // Chains link forward only, so the cursor helps just for the same or a later ordinal; an
    // earlier one restarts at the root's first sector. The cursor belongs to the document, so all
    // mini streams share it.
    if (d->miniCursorOrdinal != kEndOfChain && d->miniCursorOrdinal <= ordinal)
        f = WalkChain(d, false, d->miniCursorSector, d->miniCursorOrdinal, ordinal);
    else
        f = WalkChain(d, false, d->root.start, 0, ordinal);
    if (f == kEndOfChain) return false;
    d->miniCursorSector = f;
    d->miniCursorOrdinal = ordinal;
    *offset = SectorOffset(f) + AvU32(streamOffset % kSectorSize);
    return true;
}

AvU32 Transfer(DocumentState* d, DirectoryNode* node, AvU8* buffer, AvU32 length, bool write) {
    // Refusing a position at or past the end also keeps the subtraction on the next line from
    // wrapping.
    if (!d->open || !IsStream(node) || !buffer || node->position >= node->size) return 0;
    const AvU32 n = length < node->size - node->position ? length : node->size - node->position;
    const bool mini = node->size < kMiniStreamCutoff;
    if (mini && d->miniFatSectors == 0) return 0;
    const AvU32 unit = mini ? kMiniSectorSize : kSectorSize;

    AvU32 ordinal = node->position / unit;
    AvU32 s;
    // Resuming at the node's own cursor spares sequential reads a walk from the start of the chain
    // each time.
    if (node->cursorOrdinal != kEndOfChain && node->cursorOrdinal <= ordinal)
        s = WalkChain(d, mini, node->cursorSector, node->cursorOrdinal, ordinal);
    else
        s = WalkChain(d, mini, node->start, 0, ordinal);
    if (s == kEndOfChain) return 0;

    AvU32 done = 0;
    for (;;) {
        const AvU32 inUnit = node->position % unit;
        AvU32 chunk = n - done < unit - inUnit ? n - done : unit - inUnit;
        int64_t at;
        AvU32 last = s, lastOrdinal = ordinal, following = kEndOfChain;
        if (mini) {
            if (!MiniOffset(d, s, inUnit, &at)) return done;
        } else {
            at = SectorOffset(s) + inUnit;
            // Sectors that lie right behind each other in the file move in
            // one piece, straight between the file and the buffer.
            while (done + chunk < n) {
                // Stepping by ordinals keeps the chain length limit in force here too. A successor
                // that is not adjacent stays in `following` and is used for the next round without
                // another lookup.
                following = WalkChain(d, false, last, lastOrdinal, lastOrdinal + 1);
                if (following == kEndOfChain || following != last + 1) break;
                last = following;
                ++lastOrdinal;
                following = kEndOfChain;
                // For 1500 bytes from position 0 over three adjacent 512-byte sectors, chunk grows
                // 512, 1024, 1500 and one transfer moves everything.
                chunk += n - done - chunk < unit ? n - done - chunk : unit;
            }
        }
        const bool moved = write ? DocumentWriteAt(d, at, buffer + done, chunk) : DocumentReadAt(d, at, buffer + done, chunk);
        node->cursorSector = last;
        node->cursorOrdinal = lastOrdinal;
        // A failed transfer returns 0 even when earlier pieces have moved, and position still
        // counts those pieces. A chain that ends early returns the bytes done instead.
        if (!moved) return 0;
        node->position += chunk;
        done += chunk;
        if (done == n) return done;
        ordinal = lastOrdinal + 1;
        s = mini || following == kEndOfChain ? WalkChain(d, mini, last, lastOrdinal, ordinal) : following;
        if (s == kEndOfChain) return done;
    }
}

}  // namespace

AvU32 ReadStream(DocumentState* d, DirectoryNode* node, void* buffer, AvU32 length) {
    return Transfer(d, node, static_cast<AvU8*>(buffer), length, false);
}

AvU32 WriteStream(DocumentState* d, DirectoryNode* node, const void* buffer, AvU32 length) {
    return Transfer(d, node, static_cast<AvU8*>(const_cast<void*>(buffer)), length, true);
}

// The position stays within 0 and size in every mode, and an unknown mode leaves it alone. From
// the end, offset counts backwards.
AvU32 SeekStream(DocumentState* d, DirectoryNode* node, AvU32 offset, int mode) {
    if (!IsStream(node)) return 0;
    switch (mode) {
    case kSeekFromStart: node->position = offset < node->size ? offset : node->size; break;
    case kSeekFromEnd: node->position = offset < node->size ? node->size - offset : 0; break;
    case kSeekForward:
        // Compared with the bytes left instead of adding first, so a huge offset cannot wrap: size
        // 100, position 90 and offset 20 give 100.
        node->position = offset < node->size - node->position ? node->position + offset : node->size;
        break;
    default: break;
    }
    return node->position;
}

bool ReadStreamAt(DocumentState* d, DirectoryNode* node, AvU32 offset, void* buffer, AvU32 n) {
    // The offset test must come first, as it keeps size - offset from wrapping.
    if (!IsStream(node) || offset > node->size || n > node->size - offset) return false;
    SeekStream(d, node, offset, kSeekFromStart);
    return ReadStream(d, node, buffer, n) == n;
}

bool WriteStreamAt(DocumentState* d, DirectoryNode* node, AvU32 offset, const void* buffer, AvU32 n) {
    if (!IsStream(node) || offset > node->size || n > node->size - offset) return false;
    SeekStream(d, node, offset, kSeekFromStart);
    return WriteStream(d, node, buffer, n) == n;
}

// Clears [start, end), with end cut to the stream size. An empty range or a node without stream
// data counts as success; -1 means a short write, and chunks written before it stay zeroed.
int ZeroStreamRange(DocumentState* d, DirectoryNode* node, AvU32 start, AvU32 end) {
    if (!IsStream(node)) return 0;
    const AvU32 last = end < node->size ? end : node->size;
    if (start > node->size || start > end || start >= last) return 0;
    static const AvU8 zeros[kSectorSize] = {};
    SeekStream(d, node, start, kSeekFromStart);
    for (AvU32 at = start; at < last;) {
        const AvU32 chunk = last - at < kSectorSize ? last - at : kSectorSize;
        if (WriteStream(d, node, zeros, chunk) != chunk) return -1;
        at += chunk;
    }
    return 0;
}

const char* ScanMemoryRange(DocumentState* d, const AvU8* data, AvU32 length) {
    AvBuffer* ctx = d->ctx;
    if (!ctx->workData) return nullptr;
    AvU8* window = ctx->workData;
    AvU32 at = 0;
    while (at < length) {
        // Windows as the stream scan makes them: 16 KB, the last 512 bytes
        // of one at the front of the next.
        const AvU32 carried = at == 0 ? 0 : kScanCarry;
        // For length 20000 the first window covers 0 to 16384; the second starts at 15872 and
        // takes the remaining 4128 bytes.
        const AvU32 from = at - carried;
        const AvU32 filled = length - from < kScanWindow ? length - from : kScanWindow;
        std::memcpy(window, data + from, filled);
        std::memset(window + filled, 0, kScanWindow + kMatcherSlack - filled);
        // The matcher takes its input from ctx, so these fields are set anew for each window and
        // still point into workData after the return.
        ctx->sig.object.scanPointer = window;
        ctx->sig.object.bufferOffset = 0;
        if (const char* name = MatchSignatures(ctx, AvU16(filled < 0xFFFF ? filled : 0xFFFF), 0)) return name;
        if (from + filled >= length) break;
        at = from + filled;
    }
    return nullptr;
}

// Null means no match, but also a node that is no stream or data that could not be read. The scan
// moves the stream position.
const char* ScanStreamRange(DocumentState* d, DirectoryNode* node, AvU32 offset, AvU32 length) {
    AvBuffer* ctx = d->ctx;
    if (!IsStream(node) || offset >= node->size || !ctx->workData) return nullptr;
    if (length > node->size - offset) length = node->size - offset;
    AvU8* window = ctx->workData;
    std::memset(window, 0, kScanWindow + kMatcherSlack);
    SeekStream(d, node, offset, kSeekFromStart);
    AvU32 carried = 0, left = length;
    while (left > 0) {
        const AvU32 want = kScanWindow - carried < left ? kScanWindow - carried : left;
        const AvU32 got = ReadStream(d, node, window + carried, want);
        if (got == 0) return nullptr;
        left -= got;
        const AvU32 filled = carried + got;
        // Only the bytes of this window are matched: nothing stale behind them.
        std::memset(window + filled, 0, kScanWindow + kMatcherSlack - filled);
        ctx->sig.object.scanPointer = window;
        ctx->sig.object.bufferOffset = 0;
        if (const char* name = MatchSignatures(ctx, AvU16(filled < 0xFFFF ? filled : 0xFFFF), 0)) return name;
        // Going on needs a full read with bytes left, so the window is full here and its last 512
        // bytes can be carried over.
        if (got < want || left == 0 || filled < kScanCarry) return nullptr;
        std::memmove(window, window + filled - kScanCarry, kScanCarry);
        carried = kScanCarry;
    }
    return nullptr;
}

}  // namespace av
