// The platform-independent half of the port layer: memory blocks, DOS
// wildcards, path helpers, temporary names, sector transfers and memory areas.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "lowdrv.h"
#include "port.h"
#include "port_internal.h"
#include "bytes.h"

namespace av {

// ---- Memory blocks -----------------------------------------------------------

int AllocMemoryBlock(AvBuffer* ctx, MemoryBlock* block, int flags) {
    if (!block) return 0;
    const AvU32 size = block->size;
    // "Not held" is -1 for the handle and null for the pointer. At most one of them is set
    // afterwards, and FreeMemoryBlock, ReadMemoryBlock and WriteMemoryBlock rely on that to tell
    // the two kinds apart.
    block->globalHandle = -1;
    block->pointer = nullptr;
    if (flags & kBlockGlobalFirst) {
        block->globalHandle = PortGlobalAlloc(size);
        if (block->globalHandle == -1 && !(flags & kBlockNoFallback) && size < 65535)
            block->pointer = PortAllocMemory(size);
    } else {
        // A size of 65535 or more skips own memory, so with kBlockNoFallback it fails outright:
        // 70000 bytes then return 0.
        if (size < 65535) block->pointer = PortAllocMemory(size);
        if (!block->pointer && !(flags & (kBlockGlobalFirst | kBlockNoFallback)))
            block->globalHandle = PortGlobalAlloc(size);
    }
    // The size goes to the counter of the heap that served the block. FreeMemoryBlock subtracts
    // block->size again, so the field must not change while the block is held.
    if (block->globalHandle != -1) {
        if (ctx) ctx->memGlobal += size;
        return 1;
    }
    if (block->pointer) {
        if (ctx) ctx->memOwn += size;
        return 1;
    }
    return 0;
}

int FreeMemoryBlock(AvBuffer* ctx, MemoryBlock* block) {
    if (!block) return 0;
    if (block->globalHandle != -1) {
        PortGlobalFree(block->globalHandle);
        if (ctx) ctx->memGlobal -= block->size;
    } else if (block->pointer) {
        PortFreeMemory(block->pointer);
        if (ctx) ctx->memOwn -= block->size;
    } else {
        return 0;
    }
    // Back to the "not held" state, so a second call returns 0 and leaves the counters alone.
    block->globalHandle = -1;
    block->pointer = nullptr;
    return 1;
}

int ReadMemoryBlock(AvBuffer*, const MemoryBlock* block, void* buffer, AvU32 offset, AvU32 length) {
    if (!block || !buffer || offset >= block->size) return 0;
    // Clips instead of failing: with size 100, offset 90 and length 20, 10 bytes are copied and
    // the result is still 1. The offset test above keeps the subtraction from wrapping.
    if (length > block->size - offset) length = block->size - offset;
    if (block->pointer) {
        std::memcpy(buffer, static_cast<const AvU8*>(block->pointer) + offset, length);
        return 1;
    }
    if (block->globalHandle != -1) return PortGlobalRead(block->globalHandle, buffer, offset, length) == 0;
    return 0;
}

namespace {
std::atomic<PortWriteFault> g_writeFault{nullptr};
std::atomic<void*> g_writeFaultUser{nullptr};
}  // namespace

void PortSetWriteFault(PortWriteFault fault, void* user) {
    // The user pointer is stored first and PortWriteFaults loads it last, so a thread that sees a
    // newly set function does not pair it with the earlier pointer.
    g_writeFaultUser = user;
    g_writeFault = fault;
}

bool PortWriteFaults(AvFileHandle h) {
    const PortWriteFault fault = g_writeFault.load();
    return fault && fault(h, g_writeFaultUser.load());
}

// Zero bytes succeed without a call, so `p` may then be null.
bool WriteAll(AvFileHandle h, const AvU8* p, AvU32 n) { return n == 0 || PortWriteFile(h, p, n) == n; }

bool ReadAll(AvFileHandle h, AvU8* p, AvU32 n) {
    AvU32 done = 0;
    while (done < n) {
        const AvU32 got = PortReadFile(h, p + done, n - done);
        // Short reads are continued; a read of nothing ends the loop as a failure, with the bytes
        // so far left in the buffer.
        if (got == 0) return false;
        done += got;
    }
    return true;
}

int WriteMemoryBlock(AvBuffer*, MemoryBlock* block, AvU32 offset, const void* buffer, AvU32 length) {
    if (!block || !buffer || offset >= block->size) return 0;
    // Bytes past the end are dropped; the block never grows.
    if (length > block->size - offset) length = block->size - offset;
    if (block->pointer) {
        std::memcpy(static_cast<AvU8*>(block->pointer) + offset, buffer, length);
        return 1;
    }
    if (block->globalHandle != -1) return PortGlobalWrite(block->globalHandle, offset, buffer, length) == 0;
    return 0;
}

// ---- Names and paths -----------------------------------------------------------

static bool MatchFrom(const char* p, const char* n) {
    for (;;) {
        if (*p == 0) return *n == 0;
        if (*p == '*') {
            while (*p == '*') ++p;
            if (*p == 0) return true;
            // Lets the star take zero characters, then one more each round. The end of the name is
            // tried too, before giving up, which is how "*.*" matches "README": ".*" is left
            // against an empty rest.
            for (const char* s = n;; ++s) {
                if (MatchFrom(p, s)) return true;
                if (*s == 0) return false;
            }
        }
        if (*n == 0) {
            // DOS: trailing "?" and ".*" / "." match nothing more.
            while (*p == '?' || *p == '*') ++p;
            if (*p == '.') {
                ++p;
                while (*p == '?' || *p == '*') ++p;
            }
            return *p == 0;
        }
        // Takes any one character, a dot included: "A?B" matches "A.B".
        if (*p == '?') {
            ++p;
            ++n;
            continue;
        }
        if (std::toupper(static_cast<unsigned char>(*p)) != std::toupper(static_cast<unsigned char>(*n)))
            return false;
        ++p;
        ++n;
    }
}

// Works in place and reports whether anything changed. Once masked, the name can no longer be
// split at a character that was part of it.
bool PortMaskSeparators(char* name) {
    bool held = false;
    for (char* c = name; c && *c; ++c) {
        if (*c == '\\' || *c == '/') {
            *c = '?';
            held = true;
        }
    }
    return held;
}

bool PortWildcardMatch(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    return MatchFrom(pattern, name);
}

bool PortSameDirectory(const PortDirectoryId& a, const PortDirectoryId& b) {
    // Numbers decide where both are known; the resolved path only where
    // one of them is not.
    if (a.NumberKnown() && b.NumberKnown())
        return a.volume == b.volume && a.fileHigh == b.fileHigh && a.fileLow == b.fileLow;
    // An index of zero counts as unknown, so indexes are compared only when both sides have one.
    const bool indexes = (a.fileHigh | a.fileLow) != 0 && (b.fileHigh | b.fileLow) != 0;
    const bool sameIndex = indexes && a.fileHigh == b.fileHigh && a.fileLow == b.fileLow;
    // Equal paths are enough unless both indexes are known and differ.
    if (!a.resolved.empty() && a.resolved == b.resolved) return !indexes || sameIndex;
    // Index numbers repeat between volumes, so without a matching path an equal, nonzero stamp is
    // needed as well.
    return sameIndex && a.stamp != 0 && a.stamp == b.stamp;
}

bool PortPathIsShortened(const char* path) { return path && std::strstr(path, kShortenedPathMark) != nullptr; }

bool PortIsLeadByte(AvU8 b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

const char* PortFileNamePart(AvBuffer* ctx, const char* path) {
    if (!path) return path;
    const bool dbcs = ctx && (ctx->opt.engineOptions & kEngDoubleBytePaths);
    const char* part = path;
    for (const char* p = path; *p; ++p) {
        // The second byte of a double-byte character can have the value of a backslash, as in 0x83
        // 0x5C, so the pair is skipped whole.
        if (dbcs && PortIsLeadByte(static_cast<AvU8>(*p))) {
            // A lead byte with nothing after it: skipping two would step over the terminator.
            if (p[1] == 0) break;
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/') part = p + 1;
    }
    // Points into `path` itself. It is an empty string when the path ends in a separator, and the
    // whole path when there is none.
    return part;
}

bool PortWalkTakesEntry(AvU32 attributes, AvU32 reparseTag) {
    constexpr AvU32 kReparsePoint = 0x400;      // FILE_ATTRIBUTE_REPARSE_POINT
    constexpr AvU32 kNameSurrogate = 0x20000000;  // the reparse tag's name-surrogate bit
    // The tag matters only for directories that are reparse points. Name surrogates (junctions,
    // symbolic links) stand for another place and could lead the walk back up the tree.
    if (!(attributes & kAttrDirectory) || !(attributes & kReparsePoint)) return true;
    return (reparseTag & kNameSurrogate) == 0;
}

// ---- Temporary names -------------------------------------------------------------

// The one variable shared by every context of the process.
static std::atomic<unsigned> g_tempCounter{0};

static bool ComposeTempName(const char* directory, char* out, size_t outSize) {
    char dir[260] = "";
    if (directory) {
        CopyText(dir, sizeof dir, directory);
    } else {
        PortTempDirectory(dir, sizeof dir);
    }
    size_t len = std::strlen(dir);
    // An empty directory gets no backslash, which leaves a bare file name instead of one in the
    // root.
    if (len && dir[len - 1] != '\\') {
        if (len + 1 >= sizeof dir) return false;
        dir[len++] = '\\';
        dir[len] = 0;
    }
    // The atomic step gives concurrent callers different numbers, but other processes count for
    // themselves, so both callers also check for existing files.
    const unsigned n = ++g_tempCounter;
    const int w = std::snprintf(out, outSize, "%sTMP%u.$$$", dir, n);
    // snprintf returns the length it needed, so a cut name is reported as a failure.
    return w > 0 && size_t(w) < outSize;
}

int PortMakeTempFileName(char* out) {
    if (!out) return -1;
    for (int tries = 0; tries < 100000; ++tries) {
        // `out` must hold 260 bytes. Only a name is chosen here; no file is created.
        if (!ComposeTempName(nullptr, out, 260)) return -1;
        if (!PortFileExists(out)) return 0;
    }
    return -1;
}

AvFileHandle PortCreateTempFile(const char* directory, char* out, size_t outSize) {
    if (!out) return AV_NO_FILE;
    for (int tries = 0; tries < 100000; ++tries) {
        if (!ComposeTempName(directory, out, outSize)) return AV_NO_FILE;
        AvFileHandle h = PortCreateNewFile(out);
        if (h != AV_NO_FILE) return h;
        // An existing file means the number was taken, so the next one is tried. Otherwise, as
        // with a missing directory, more numbers would not help.
        if (!PortFileExists(out)) return AV_NO_FILE;  // failed for another reason
    }
    return AV_NO_FILE;
}

// ---- Clock ---------------------------------------------------------------------

AvU16 PortToday(AvBuffer* ctx) {
    // Zero means no override. The value is returned as it is, so it must already be in the form
    // computed below.
    if (ctx && ctx->todayOverride) return ctx->todayOverride;
    AvU16 date = 0, time = 0;
    PortNowDos(&date, &time);
    const unsigned year = 1980 + (date >> 9);
    const unsigned month = (date >> 5) & 0x0F;
    // The month fills the low four bits: March 2024 gives 2024 * 16 + 3 = 0x7E83. Later months
    // therefore compare as larger.
    return AvU16(year * 16 + month);
}

// ---- Sectors, CD and memory areas ---------------------------------------------------

AvU16 PortSectorTransfer(AvBuffer* ctx, int kind, AvU8 drive, AvU16 head, AvU16 cylinder, AvU16 sector) {
    AvU16 result;
    // `ctx` must not be null, but its `dll` may be; both transfers then report 256.
    LowLevelDriver* drv = ctx->dll ? ctx->dll->driver : nullptr;
    if (kind == 2) {
        result = drv ? AvU16(drv->ReadSector(drive, head, cylinder, sector, ctx->work)) : AvU16(256);
    } else if (kind == 3) {
        result = drv ? AvU16(drv->WriteSector(drive, head, cylinder, sector, ctx->work)) : AvU16(256);
    } else {
        result = 0x0F00;
    }
    // Keeps the latest status for error reports, replacing that of the previous call even on
    // success.
    ctx->fullError.deviceStatus = result;
    return result;
}

int PortReadCdSector(AvBuffer* ctx, AvU8* buffer, AvU32 sector, AvU16 size, char letter,
                     AvFileHandle handle) {
    if (handle != AV_NO_FILE || !buffer) return -1;
    letter = char(std::toupper(static_cast<unsigned char>(letter)));
    if (letter > 'Z' || letter < 'A') return -1;
    // The real-mode CD call takes the sector number minus one.
    const AvU32 wanted = sector - 1;
    LowLevelDriver* drv = ctx && ctx->dll ? ctx->dll->driver : nullptr;
    if (drv) {
        int r = drv->ReadCdSector(letter, wanted, buffer);
        if (r == 0) return 0;
        // Only kNotServed leads on to the direct read; any other driver error is final.
        if (r != kNotServed) return -1;
    }
    (void)size;
    return PortReadCdSectorDirect(letter, wanted, buffer);
}

AvU32 PortConventionalBlocks(AvBuffer* ctx) {
    // A gap anywhere in the chain, or a driver that does not reach memory, gives 0 blocks.
    return ctx && ctx->dll && ctx->dll->driver && ctx->dll->driver->ReachesMemory() ? 64 : 0;
}

AvU32 PortExtendedBlocks(AvBuffer* ctx) {
    if (!ctx || !ctx->dll || !ctx->dll->driver) return 0;
    // Rounds down, so a remainder below 16 is not counted: 100 gives 6.
    return ctx->dll->driver->MemorySize() / 16;
}

}  // namespace av
