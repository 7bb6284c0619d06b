// File routines that repair the file themselves: their result decides the
// repair (1 lets the section's commands run, 0 is a failed repair unless
// the routine marked the object as disposed of).
#include <cstring>

#include "bytes.h"
#include "port.h"
#include "repair.h"
#include "routines_internal.h"

namespace av::rt {

namespace {

// Slot 9: the driver file the virus drops.
constexpr const char* kDriverFiles[3] = {
    "c:\\windows\\system\\iosubsys\\lzd.vxd",
    "c:\\win95\\system\\iosubsys\\lzd.vxd",
    "c:\\windows.000\\system\\iosubsys\\lzd.vxd",
};
// Slots 10 and 16.
constexpr AvU8 kRet = 0xC3;
// Slot 20.
constexpr AvU32 kTailBytes = 5850;
// Key of the first word; each following word uses a key one higher.
constexpr AvU16 kTailKey = 87;
// Slot 28.
constexpr AvU32 kJumpWordFromEnd = 4;
constexpr AvU32 kJumpLength = 5;  // the file's own size minus the jump: the virus added this
// The displacement follows the one-byte opcode of the jump.
constexpr AvI32 kJumpDisplacementAt = 1;
// Slot 29.
constexpr AvU32 kCompanionSize = 59392;
constexpr char kCompanionMark = 'X';
// Slot 30.
constexpr AvU32 kCountedMinSize = 453300;  // the file must be larger
// The digits are the last bytes of the file and belong to the 21 that are cut off.
constexpr AvU32 kCountedDigits = 6;
constexpr AvU32 kCountedLowest = 453200;   // the count must exceed 453,199
constexpr AvU32 kCountedHighest = 500000;  // and stay below 500,001
constexpr AvU32 kCountedTail = 21;
// The prefix is removed in pieces of at most 28,672 bytes: a count of 460,000 takes 16 full pieces
// and one of 1,248.
constexpr AvU32 kCutPiece = 0x7000;
constexpr AvU8 kAbsoluteBase = 2;
// Slot 126.
constexpr AvU8 kNearJump = 0xE9;
constexpr int64_t kStoredWordAt = 54;
constexpr int64_t kStoredBias = -280;
constexpr AvU32 kStoredBytes = 4;
// Slot 139.
constexpr AvU32 kFirstBytes = 2000;
// Must divide kFirstBytes evenly, as it does with 25 blocks, or the last pass would read past the
// end of the tail buffer.
constexpr AvU32 kBlock = 80;
constexpr AvU8 kFirstXor = 0x38;
// Slot 183.
constexpr int64_t kBlocksAt = -139;
constexpr int64_t kBlocksAltAt = -145;
constexpr int64_t kBlocksKindAt = 26;
constexpr AvU8 kBlocksKind = 0xD3;
constexpr AvU8 kBlocksAltKind = 0xD9;
constexpr AvU32 kBlockCount = 10;
constexpr AvU32 kBlockBytes = 10;
// Ten such records make a table of 120 bytes.
constexpr AvU32 kBlockRecord = 2 + kBlockBytes;  // u16 position, then the bytes
constexpr AvU32 kExeEntryWordAt = 0x14;
constexpr int64_t kComOrigin = 256;

bool Start(AvBuffer* ctx) { return IsFileObject(ctx); }

}  // namespace

// The results of the deletions are ignored, since a file that is not there needs no repair.
AvU16 DeleteDriverFiles(AvBuffer*) {
    for (const char* name : kDriverFiles) PortDeleteFile(name);
    return kAccept;
}

AvU16 NeedsClusters(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    // The virus program is disabled at once; putting the directory entries
    // back needs the cluster primitives, which current systems lack.
    WriteAt(ctx, &kRet, 0, 1);
    return kReject;
}

AvU16 NeedsClustersOnly(AvBuffer*) { return kReject; }

AvU16 DecryptTail(AvBuffer* ctx) {
    if (!Start(ctx) || ctx->obj.objectSize < kTailBytes) return kReject;
    static_assert(kTailBytes <= kWorkDataSize);
    AvU8* tail = ctx->workData;  // the head data is not needed after a routine that repairs directly
    const int64_t at = int64_t(ctx->obj.objectSize) - kTailBytes;
    if (!ReadAt(ctx, tail, at, kTailBytes)) return kReject;
    AvU16 key = kTailKey;
    // Works in place on unsigned words, so a subtraction below zero wraps just as the addition
    // did: 0x0010 - 87 gives 0xFFB9.
    for (AvU32 i = 0; i + 2 <= kTailBytes; i += 2, ++key) WriteU16LE(tail + i, AvU16(ReadU16LE(tail + i) - key));
    return WriteAt(ctx, tail, at, kTailBytes) ? kAccept : kReject;
}

AvU16 RebuildJump(AvBuffer* ctx) {
    if (!Start(ctx) || ctx->obj.objectSize < kJumpLength) return kReject;
    AvU8 word[2];
    const AvU32 size = ctx->obj.objectSize;
    if (!ReadAt(ctx, word, int64_t(size) - kJumpWordFromEnd, 2)) return kReject;
    // The sum is cut to 16 bits, so the displacement wraps within the segment.
    WriteU16LE(word, AvU16(ReadU16LE(word) + size - kJumpLength));
    return WriteAt(ctx, word, kJumpDisplacementAt, 2) ? kAccept : kReject;
}

// A wrong size is accepted, which leaves the object to the commands. After a finished repair the
// result is kReject with the disposed flag set, which tells it from a failure.
AvU16 UndoCompanion(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    ObjectState& o = ctx->obj;
    if (o.objectSize != kCompanionSize) return kAccept;
    if (!o.path) return kReject;
    // The program the virus hid: the same name with X before the extension.
    char hidden[sizeof o.fileName];
    const size_t length = std::strlen(o.path);
    const char* name = PortFileNamePart(ctx, o.path);
    // Searching only the name part keeps a dot in a directory name from being taken for the
    // extension.
    const char* dot = std::strrchr(name, '.');
    const size_t cut = dot ? size_t(dot - o.path) : length;
    // Two more bytes are needed: the mark and the terminating zero. For "A.COM" the length is 5
    // and the cut is 1, and "AX.COM" takes 7 bytes.
    if (length + 2 > sizeof hidden) return kReject;
    std::memcpy(hidden, o.path, cut);
    hidden[cut] = kCompanionMark;
    std::memcpy(hidden + cut + 1, o.path + cut, length - cut + 1);
    // Checked before anything is deleted, so that the object is not lost when there is no program
    // to put in its place.
    if (!PortFileExists(hidden)) return kReject;
    NextStep(ctx);
    // The engine's own handle is closed before the deletion, which an open file could block on
    // Windows.
    if (o.engineOpened && o.file != AV_NO_FILE) {
        PortCloseFile(o.file);
        o.file = AV_NO_FILE;
        o.engineOpened = false;
    }
    if (PortDeleteFile(o.path) != 0) return kReject;
    NextStep(ctx);
    // The name is free only after the deletion, so the rename has to come last.
    PortRenameFile(hidden, o.path);
    o.routineFlags |= kRoutineDisposed;
    return kReject;
}

AvU16 CutCountedPrefix(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU32 size = ctx->obj.objectSize;
    if (size <= kCountedMinSize) return kReject;
    AvU8 digits[kCountedDigits];
    if (!ReadAt(ctx, digits, int64_t(size) - kCountedDigits, kCountedDigits)) return kReject;
    AvU32 a = 0;
    for (AvU8 d : digits) {
        if (d < '0' || d > '9') return kReject;
        a = a * 10 + AvU32(d - '0');
    }
    // What is left after both cuts must not be empty.
    if (a < kCountedLowest || a > kCountedHighest || a > size || a >= size - kCountedTail) return kReject;
    NextStep(ctx);
    // The tail goes first, while its positions still match the original size; cutting the prefix
    // would move them.
    if (!CutObjectBytes(ctx, kAbsoluteBase, AvI32(size - kCountedTail), AvI32(size - 1))) return kReject;
    for (AvU32 left = a; left > 0;) {
        const AvU32 n = left < kCutPiece ? left : kCutPiece;
        NextStep(ctx);
        // Each cut starts at 0, because the rest of the file has moved down after the previous
        // one.
        if (!CutObjectBytes(ctx, kAbsoluteBase, 0, AvI32(n - 1))) return kReject;
        left -= n;
    }
    ctx->obj.scanFlags |= kScanRoutineChanged;
    return kAccept;
}

AvU16 RestoreJumpTarget(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU16 stored = 0;
    if (!HitWord(ctx, kStoredWordAt, &stored)) return kReject;
    AvU8 head[3];
    if (!ReadAt(ctx, head, 0, 3)) return kReject;
    int64_t target = 0;
    if (head[0] == kNearJump) {
        // A backward jump comes out right after the wrap: displacement 0xFFFE gives 0x10001 and
        // then 1. Without a near jump the target stays 0 and the bytes go to the start of the
        // file.
        target = 3 + int64_t(ReadU16LE(head + 1));  // the displacement wraps in the 64 KB segment
        if (target >= 0x10000) target -= 0x10000;
        ctx->obj.jumpTargetPosition = AvI32(target);
    }
    AvU8 bytes[kStoredBytes];
    if (!ReadAt(ctx, bytes, int64_t(stored) + ctx->obj.virusStart + kStoredBias, kStoredBytes)) return kReject;
    return WriteAt(ctx, bytes, target, kStoredBytes) ? kAccept : kReject;
}

AvU16 RestoreFirst2000(AvBuffer* ctx) {
    if (!Start(ctx) || ctx->obj.objectSize < kFirstBytes) return kReject;
    AvU8 tail[kFirstBytes];
    const int64_t tailAt = int64_t(ctx->obj.objectSize) - kFirstBytes;
    // The whole tail is read before the first write. In a file shorter than 4,000 bytes the two
    // ranges overlap, and the key bytes must be those found at the start.
    if (!ReadAt(ctx, tail, tailAt, kFirstBytes)) return kReject;
    for (AvU32 at = 0; at < kFirstBytes; at += kBlock) {
        AvU8 block[kBlock];
        if (!ReadAt(ctx, block, at, kBlock)) return kReject;
        for (AvU32 i = 0; i < kBlock; ++i) block[i] = AvU8(block[i] - (tail[at + i] ^ kFirstXor));
        if (!WriteAt(ctx, block, at, kBlock)) return kReject;
    }
    return kAccept;
}

AvU16 RestoreTenBlocks(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8 kind = 0;
    if (!HitByte(ctx, kBlocksKindAt, &kind) || (kind != kBlocksKind && kind != kBlocksAltKind)) return kReject;
    const AvU8* table = HitBytes(ctx, kind == kBlocksKind ? kBlocksAt : kBlocksAltAt, kBlockCount * kBlockRecord);
    if (!table) return kReject;
    AvU8 records[kBlockCount * kBlockRecord];
    // The copy keeps the records independent of the buffer that HitBytes pointed into while the
    // writes below go on.
    std::memcpy(records, table, sizeof records);
    int64_t bias = -kComOrigin;
    if (ctx->sig.object.objectClass == kClassExe) {
        AvU8 entry[2];
        if (!ReadAt(ctx, entry, kExeEntryWordAt, 2) || ctx->obj.entryPointPosition < 0) return kReject;
        // Turns an offset in the code segment into a file position: with the entry at 0x250 in the
        // file and an IP of 0x50 the bias is 0x200, so a record for 0x60 is written at 0x260.
        bias = int64_t(ctx->obj.entryPointPosition) - ReadU16LE(entry);
    }
    for (AvU32 b = 0; b < kBlockCount; ++b) {
        const AvU8* r = records + b * kBlockRecord;
        if (!WriteAt(ctx, r + 2, int64_t(ReadU16LE(r)) + bias, kBlockBytes)) return kReject;
    }
    return kAccept;
}

}  // namespace av::rt
