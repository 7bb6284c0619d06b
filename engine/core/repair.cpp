/*
 * Picks the repair entries that fit the current detection and object, then carries them out as
 * edits to the file. SelectRepairSection finds a run of entries in the slot at ctx->sig.current;
 * RunRepairCommands walks that run, with ResolvePosition turning coded positions into offsets and
 * RunFileCommand copying, cutting or decoding. Copies and cuts pass through ctx->workData, while
 * decoded bytes stay in ctx->repairScratch until a later copy fetches them, so the order of
 * entries matters. ObjectSize follows each change, and the next entry's positions are worked out
 * from it. Failures show in objectStatus, with repairStep telling how far the run came.
 */
#include "repair.h"

#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "object.h"
#include "port.h"
#include "seams.h"
#include "sigformat.h"
#include "undo.h"

namespace av {
namespace {

// AvObjectStatus bits the interpreter sets or clears.
constexpr AvU16 kStatusNoRepairData = 0x0002;
// Includes the bit of kStatusNoRepairData, so a test for that bit alone also matches this state.
constexpr AvU16 kStatusNotRepairable = 0x0003;
constexpr AvU16 kStatusRepairFailed = 0x0010;
constexpr AvU16 kStatusActionDone = 0x0100 | 0x0200;  // repair or delete chosen and done

// The generic macro detections and their built-in document entries
// (kind 0, document command type, no data).
constexpr char kMacroPseudoName[] = "This document contains macros!";
constexpr char kWordGenericName[] = "WinWord.Generic";
constexpr char kVbaPrefix[] = "VBA";
constexpr AvU8 kBuiltinMacroEntry[3] = {0, 3, 0};
constexpr AvU8 kBuiltinVbaEntry[3] = {0, 5, 0};
// AvVirusFlags: the kind field (bits 8-11) and the two bits that mark a
// generic detection within it; bits 0-1 (destructive, cannot repair).
constexpr int kVirusKindShift = 8;
// Tested after the shift by kVirusKindShift, so these are bits 9 and 11 of virusFlags: 0x0200
// gives kind 2 and matches, 0x0100 gives kind 1 and does not.
constexpr AvU16 kGenericKindBits = 0x0002 | 0x0008;
constexpr AvU16 kVirusNoRepairBits = 0x0003;

// File command types.
enum : AvU8 {
    kCmdCopy = 0,
    kCmdCut = 1,
    kCmdCopyWord = 2,
    kCmdRestoreAndCut = 3,
    kCmdCsIp = 4,
    kCmdSsSp = 5,
    kCmdIpCsAndCut = 6,
    kCmdDecodeFirst = 16,
    kCmdDecodeLast = 31,
    kCmdNothing = 64,
};
// EXE header offsets the header commands write.
constexpr AvI32 kExeSs = 0x0E;
constexpr AvI32 kExeSp = 0x10;
constexpr AvI32 kExeIp = 0x14;
constexpr AvI32 kExeCs = 0x16;
constexpr AvI32 kExeLengthFields = 2;  // u16 bytes in the last page, u16 page count
constexpr AvU32 kExePage = 512;

// Decode operations (type & 0x0E) and the word-mode bit.
constexpr AvU8 kDecodeWordMode = 0x01;
constexpr AvU8 kDecodeOpMask = 0x0E;
enum : AvU8 { kOpXor = 0, kOpAdd = 2, kOpSub = 4, kOpRor = 6, kOpRol = 8 };

// Position bases.
enum : AvU8 {
    kBaseStartPlus = 0,
    kBaseStartMinus = 1,
    kBaseAbsolute = 2,
    kBaseEndMinus = 3,
    kBaseHead = 4,
    kBaseImmediate = 6,
    kBaseNegative = 7,
    kBaseScratch = 8,
    kBaseEntryPlus = 10,
    kBaseEntryMinus = 11,
    kBaseHitPlus = 12,
    kBaseHitMinus = 13,
    kBaseJumpPlus = 14,
    kBaseJumpMinus = 15,
    kBaseNewHeaderPlus = 16,
    kBaseNewHeaderMinus = 17,
};

bool IsHitBase(AvU8 base) { return base == kBaseHitPlus || base == kBaseHitMinus; }

bool Contains(const AvU8* lo, AvU32 size, const AvU8* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(lo);
    const uintptr_t x = reinterpret_cast<uintptr_t>(p);
    // Works on integers because the pointers may belong to different arrays. Comparing the
    // distance x - a with size avoids forming an end address that could wrap.
    return lo && p && x >= a && x - a < size;
}

// The document layout: not a routine, memory or boot entry, kind bit 2 set.
bool IsDocumentEntry(AvU8 kind) {
    // Together the last two tests mean that the low three bits are exactly 4; values 5 to 7 are
    // the boot kinds, 0 to 3 the file kinds.
    return !(kind & sigfmt::kEntryRoutine) && !(kind & sigfmt::kKindMemory) && (kind & 7) <= 4 && (kind & 4);
}
bool IsFileEntry(AvU8 kind) {
    return !(kind & sigfmt::kEntryRoutine) && !(kind & sigfmt::kKindMemory) && (kind & 7) <= 4 && !(kind & 4);
}

// The two entry kinds that fit an object class; false for classes without
// repair sections.
bool KindsOfClass(AvU16 cls, AvU8* k1, AvU8* k2) {
    switch (cls) {
    case kClassMemory: *k1 = *k2 = sigfmt::kKindMemory; return true;
    case kClassComLike: *k1 = sigfmt::kKindCom; *k2 = sigfmt::kKindProgram; return true;
    case kClassExe: *k1 = sigfmt::kKindExe; *k2 = sigfmt::kKindProgram; return true;
    case kClassDocument: *k1 = sigfmt::kKindDocument; *k2 = sigfmt::kKindProgram; return true;
    case 33: *k1 = sigfmt::kKindFloppy; *k2 = sigfmt::kKindBoot; return true;
    case 34:
    case 35: *k1 = sigfmt::kKindHardBoot; *k2 = sigfmt::kKindBoot; return true;
    default: return false;
    }
}

// Unmasks the data bytes of every document entry of the repair data once.
void UnmaskDocumentEntries(AvU8* data, AvU16 length) {
    // The mask is an XOR, so a second pass would mask the data again. The mark in the count byte
    // prevents that and travels with the data, also when a variant slot shares its base record's
    // repair data.
    if (length == 0 || (data[0] & kRepairUnmaskedMark)) return;
    const int count = data[0] & kRepairCountMask;
    AvU32 at = 1;
    for (int i = 0; i < count; ++i) {
        // The size can be taken before unmasking, since the kind, type and length bytes of a
        // document entry are stored plain; only the bytes from offset 3 on are masked.
        const AvU32 size = RepairEntrySize(data + at, length - at);
        if (!size) break;
        if (IsDocumentEntry(data[at]))
            for (AvU32 k = 3; k < size; ++k) data[at + k] ^= sigfmt::kNameMask;
        at += size;
    }
    data[0] |= kRepairUnmaskedMark;
}

// Needs both a generic kind in virusFlags and a matching name. The first two names must match in
// full; for the third a leading "VBA" is enough.
const AvU8* BuiltinEntryFor(const AvBuffer* ctx, const VirusRecordSlot* slot) {
    const AvU16 kind = AvU16((ctx->virusFlags >> kVirusKindShift) & 0x0F);
    if (!(kind & kGenericKindBits) || !slot->name) return nullptr;
    if (std::strcmp(slot->name, kMacroPseudoName) == 0 || std::strcmp(slot->name, kWordGenericName) == 0)
        return kBuiltinMacroEntry;
    if (std::strncmp(slot->name, kVbaPrefix, sizeof kVbaPrefix - 1) == 0) return kBuiltinVbaEntry;
    return nullptr;
}

// The n bytes at offset `offset` from the hit, when they lie inside the work
// buffer; null otherwise.
AvU8* HitBytes(AvBuffer* ctx, int64_t offset, AvU32 n) {
    AvU8* hit = ctx->sig.object.scanPointer;
    // The extra 1 admits a hit pointer just behind the buffer, from which negative offsets still
    // reach valid bytes. The range that results is tested against the true size below: a hit at
    // 100 with offset -20 and n = 4 gives bytes 80 to 83.
    if (!ctx->work || !Contains(ctx->work, kWorkBufferSize + 1, hit)) return nullptr;
    const int64_t at = int64_t(hit - ctx->work) + offset;
    if (at < 0 || at + int64_t(n) > int64_t(kWorkBufferSize)) return nullptr;
    return ctx->work + at;
}

// The n bytes at offset `offset` of the head data (base 4).
AvU8* HeadBytes(AvBuffer* ctx, int64_t offset, AvU32 n) {
    const AvU32 area = ctx->workDataSize < kRepairHeadArea ? ctx->workDataSize : kRepairHeadArea;
    if (!ctx->workData || offset < 0 || offset + int64_t(n) > int64_t(area)) return nullptr;
    return ctx->workData + offset;
}

AvU8* ScratchBytes(AvBuffer* ctx, int64_t offset, AvU32 n) {
    if (offset < 0 || offset + int64_t(n) > int64_t(kRepairScratchSize)) return nullptr;
    return ctx->repairScratch + offset;
}

// File positions are handed on as AvI32, so anything above INT32_MAX has to be refused before the
// cast.
bool FitsPosition(int64_t v) { return v >= 0 && v <= INT32_MAX; }

// Puts the file position back and tells the object reader where it is.
void RestoreFilePosition(AvBuffer* ctx, int64_t readPosition, int64_t filePosition) {
    ObjectState& o = ctx->obj;
    o.readPosition = readPosition;
    // The cached position must match where the file really stands; when the old position was not
    // known, -1 is stored instead of seeking.
    o.cachedPosition = filePosition >= 0 ? PortSeekFile(o.file, filePosition, kSeekSet) : -1;
}

// Takes one chunk of a copy into the start of the work buffer's data area.
bool LoadChunk(AvBuffer* ctx, AvU8 base, int64_t source, AvU32 chunk) {
    const AvU8* from = nullptr;
    if (base == kBaseScratch) {
        from = ScratchBytes(ctx, source, chunk);
    } else if (IsHitBase(base)) {
        from = HitBytes(ctx, source, chunk);
    } else {
        // Every base other than scratch and hit is read from the object here, so source must
        // already be an offset in the file, as ResolvePosition delivers it.
        if (source < 0 || source > int64_t(ctx->obj.objectSize) || !FitsPosition(source)) return false;
        return ReadObjectBytes(ctx, ctx->workData, AvI32(source), AvU16(chunk), 0) != 0;
    }
    if (!from) return false;
    // The hit bytes may lie in the same work buffer and overlap the destination, hence memmove.
    std::memmove(ctx->workData, from, chunk);
    return true;
}

// The chunk size of copies and cuts: the work buffer's data area.
AvU32 ChunkCapacity(const AvBuffer* ctx) {
    return ctx->workDataSize < kWorkDataSize ? ctx->workDataSize : kWorkDataSize;
}

// Fetches the decode key from wherever its base points. For the immediate bases the resolved
// position b is itself the key; for the others b says where the key is stored.
bool LoadKey(AvBuffer* ctx, AvU8 base, AvI32 b, bool word, AvU16* key) {
    const AvU32 n = word ? 2 : 1;
    const AvU8* p = nullptr;
    switch (base) {
    // Two bytes are taken here even for a byte key; Combine then uses just the low one.
    case kBaseHead: p = HeadBytes(ctx, b, 2); if (!p) return false; *key = ReadU16LE(p); return true;
    case kBaseImmediate:
    case kBaseNegative: *key = AvU16(b); return true;
    case kBaseScratch: p = ScratchBytes(ctx, b, n); break;
    case kBaseHitPlus:
    case kBaseHitMinus: p = HitBytes(ctx, b, n); break;
    default:
        if (ObjectIsFile(ctx)) {
            AvU8 got[2] = {0, 0};
            if (!ReadObjectBytes(ctx, got, b, AvU16(n), 0)) return false;
            *key = word ? ReadU16LE(got) : got[0];
            return true;
        }
        // An object that is not a file has no offsets to read from, so the position is counted
        // from the hit; LoadDecodeData falls back in the same way.
        p = HitBytes(ctx, b, n);
        break;
    }
    if (!p) return false;
    *key = word ? ReadU16LE(p) : p[0];
    return true;
}

// Brings the data to decode into the RepairScratch; *data points at it.
bool LoadDecodeData(AvBuffer* ctx, AvU8 base, AvI32 a, AvU16 length, AvU8** data) {
    const AvU8* from = nullptr;
    switch (base) {
    case kBaseHead: from = HeadBytes(ctx, a, length); break;
    case kBaseImmediate:
    case kBaseNegative: return false;
    // Data already in the scratch area is decoded where it lies, so several decode entries can
    // work on the same bytes in turn. From the other sources it is brought to offset 0 of the
    // area.
    case kBaseScratch: *data = ScratchBytes(ctx, a, length); return *data != nullptr;
    case kBaseHitPlus:
    case kBaseHitMinus: from = HitBytes(ctx, a, length); break;
    default:
        if (ObjectIsFile(ctx)) {
            *data = ctx->repairScratch;
            return ReadObjectBytes(ctx, ctx->repairScratch, a, length, 0) != 0;
        }
        from = HitBytes(ctx, a, length);
        break;
    }
    if (!from) return false;
    std::memmove(ctx->repairScratch, from, length);
    *data = ctx->repairScratch;
    return true;
}

template <typename T>
T Combine(T unit, AvU8 op, AvU16 key) {
    constexpr int kBits = int(sizeof(T)) * 8;
    const T k = T(key);
    // Rotation counts wrap at the unit's width: a key of 9 rotates a byte by 1, and a byte 0x81
    // rotated right by 1 becomes 0xC0.
    const int r = key & (kBits - 1);
    switch (op) {
    case kOpXor: return T(unit ^ k);
    case kOpAdd: return T(unit + k);
    case kOpSub: return T(unit - k);
    case kOpRor: return r ? T((unit >> r) | (unit << (kBits - r))) : unit;
    default: return r ? T((unit << r) | (unit >> (kBits - r))) : unit;  // kOpRol
    }
}

// Changes bytes only in the scratch area; the object stays as it was until a copy with the scratch
// base writes them out.
bool Decode(AvBuffer* ctx, const AvU8* entry, AvU16 length, AvI32 a, AvI32 b) {
    if (!entry || length > kRepairMaxDecode) return false;
    const bool word = (entry[1] & kDecodeWordMode) != 0;
    const AvU8 op = entry[1] & kDecodeOpMask;
    // The command types 16 to 31 leave room for operations 10, 12 and 14, which do not exist and
    // fail here. Type 19, for instance, is a word add: operation 2 with the word bit set.
    if (op > kOpRol) return false;
    AvU16 key = 0;
    AvU8* data = nullptr;
    // The key has to be fetched first: it may lie in the scratch area, which loading the data can
    // overwrite.
    if (!LoadKey(ctx, entry[5], b, word, &key)) return false;
    if (!LoadDecodeData(ctx, entry[2], a, length, &data)) return false;
    if (word) {
        // With an odd length the last byte is left as it is: for 5 bytes only the words at 0 and 2
        // are decoded.
        for (AvU32 i = 0; i + 2 <= length; i += 2) WriteU16LE(data + i, Combine<AvU16>(ReadU16LE(data + i), op, key));
    } else {
        for (AvU32 i = 0; i < length; ++i) data[i] = Combine<AvU8>(data[i], op, key);
    }
    return true;
}

// ObjectSize - 1 as a position; false when the object is empty or too large.
bool LastObjectByte(const AvBuffer* ctx, AvI32* last) {
    // An empty object gives -1, which FitsPosition refuses, so a cut up to the end cannot start on
    // it.
    const int64_t v = int64_t(ctx->obj.objectSize) - 1;
    if (!FitsPosition(v)) return false;
    *last = AvI32(v);
    return true;
}

// Runs one file command; false when it fails (RepairStep already says
// which step; an unknown type sets it to 9).
bool RunFileCommand(AvBuffer* ctx, const AvU8* e, AvI32 a, AvI32 b, AvU16 length) {
    const AvU8 type = e[1];
    const AvU8 baseA = e[2];
    const AvU8 baseB = e[5];
    AvU8& step = ctx->fullError.repairStep;
    AvI32 last = 0;
    switch (type) {
    case kCmdCopy: return CopyObjectBytes(ctx, baseA, a, b, length, 0);
    case kCmdCut: return CutObjectBytes(ctx, baseA, a, b);
    // Here the entry's length field is no length but the amount subtracted from the copied word;
    // the header commands below use it in the same way.
    case kCmdCopyWord: return CopyObjectBytes(ctx, baseA, a, b, 2, length);
    case kCmdRestoreAndCut:
        if (!CopyObjectBytes(ctx, baseA, a, 0, length, 0)) return false;
        // Commands of two parts count as two steps, so repairStep tells which half failed. If the
        // first entry sets CS and IP, its halves are steps 1 and 2 and the next entry starts at 3.
        ++step;
        // The last byte is looked up after the copy, because the copy may have made the object
        // longer.
        return LastObjectByte(ctx, &last) && CutObjectBytes(ctx, baseB, b, last);
    case kCmdCsIp:
        if (!CopyObjectBytes(ctx, baseA, a, kExeCs, 2, length)) return false;
        ++step;
        return CopyObjectBytes(ctx, baseB, b, kExeIp, 2, 0);
    case kCmdSsSp:
        if (!CopyObjectBytes(ctx, baseA, a, kExeSs, 2, length)) return false;
        ++step;
        return CopyObjectBytes(ctx, baseB, b, kExeSp, 2, 0);
    case kCmdIpCsAndCut:
        // Four bytes cover IP and the CS behind it; CopyObjectBytes applies the adjustment to the
        // second word, CS.
        if (!CopyObjectBytes(ctx, baseA, a, kExeIp, 4, length)) return false;
        ++step;
        return LastObjectByte(ctx, &last) && CutObjectBytes(ctx, baseB, b, last);
    case kCmdNothing: return true;
    default:
        if (type >= kCmdDecodeFirst && type <= kCmdDecodeLast) return DecodeBlock(ctx, e, length, a, b);
        step = kRepairStepUnknownCommand;
        return false;
    }
}

}  // namespace

// The size depends on the kind, tested in this order: routine, memory, boot, document, then file.
// Boot and document entries need further bytes to tell their size, so available is tested before
// those are read. A result of 0 means that the entry does not fit, and callers must stop there, as
// there is no way to find the next one.
AvU32 RepairEntrySize(const AvU8* entry, AvU32 available) {
    if (!entry || available == 0) return 0;
    const AvU8 kind = entry[0];
    AvU32 size = kRepairFileEntrySize;
    if (kind & sigfmt::kEntryRoutine) {
        size = kRepairRoutineEntrySize;
    } else if (kind & sigfmt::kKindMemory) {
        size = kRepairMemoryEntrySize;
    } else if ((kind & 7) > 4) {
        if (available < 2) return 0;
        size = entry[1] < 16 ? kRepairBootEntrySize : kRepairFileEntrySize;
    } else if (kind & 4) {
        if (available < 3) return 0;
        size = 3 + AvU32(entry[2]);
    }
    return size <= available ? size : 0;
}

// Tells by address which block the entry belongs to, a built-in one or the current slot's repair
// data. An entry from data that the current slot no longer holds gives null, which
// RunRepairCommands treats as a failed step.
const AvU8* RepairDataEnd(const AvBuffer* ctx, const AvU8* entry) {
    if (Contains(kBuiltinMacroEntry, sizeof kBuiltinMacroEntry, entry))
        return kBuiltinMacroEntry + sizeof kBuiltinMacroEntry;
    if (Contains(kBuiltinVbaEntry, sizeof kBuiltinVbaEntry, entry)) return kBuiltinVbaEntry + sizeof kBuiltinVbaEntry;
    const VirusRecordSlot* slot = ctx->sig.current;
    if (slot && Contains(slot->repair, slot->repairLength, entry)) return slot->repair + slot->repairLength;
    return nullptr;
}

AvI16 SelectRepairSection(AvBuffer* ctx, const AvU8** firstEntry) {
    const AvU8* unused = nullptr;
    // Binding to a local when the caller passes null lets the code below set first without testing
    // for it.
    const AvU8*& first = firstEntry ? *firstEntry : unused;
    first = nullptr;
    VirusRecordSlot* slot = ctx->sig.current;
    if (!slot) return 0;
    slot->repairRoutine = 0;
    slot->fittingSections = 0;

    if (const AvU8* builtin = BuiltinEntryFor(ctx, slot)) {
        // A built-in entry makes the detection repairable, so the flag bits that say otherwise are
        // cleared.
        ctx->virusFlags &= AvU16(~kVirusNoRepairBits);
        slot->fittingSections = 1;
        first = builtin;
        return 1;
    }

    if (slot->repairLength == 0) return 0;
    // A single byte is just the count with no entries behind it. This is reported as not
    // repairable (-1), unlike missing data, which gives 0.
    if (slot->repairLength == 1) {
        slot->fittingSections = 0xFF;
        return -1;
    }
    if (!slot->repair) return 0;
    AvU8 k1 = 0, k2 = 0;
    if (!KindsOfClass(ctx->sig.object.objectClass, &k1, &k2)) return 0;

    // The slot's repair data is its own copy (its record buffer or the
    // buffer of a referenced record), so it may be unmasked in place.
    AvU8* data = const_cast<AvU8*>(slot->repair);
    const AvU16 length = slot->repairLength;
    UnmaskDocumentEntries(data, length);

    const int count = data[0] & kRepairCountMask;
    const AvU8* start = nullptr;
    AvI16 matched = 0;
    AvU32 at = 1;
    for (int i = 0; i < count; ++i) {
        // Data that ends before the count is reached, or an entry that runs
        // past the end, means the repair data is cut short: none of it is
        // used.
        if (at >= length) {
            slot->repairRoutine = 0;
            return 0;
        }
        const AvU8 kind = data[at];
        // The kind is compared without its flag bits, so routine and no-repair entries take part
        // in the section of their object class.
        const AvU8 k = kind & kRepairKindMask;
        const bool fits = k == k1 || k == k2;
        // Only the first unbroken run of fitting entries is used. For an EXE object and the kinds
        // COM, EXE, EXE, COM, the run starts at the second entry, the count is 2 and the loop ends
        // at the fourth.
        if (!fits && matched) break;  // the section has ended
        const AvU32 size = RepairEntrySize(data + at, length - at);
        if (!size) {
            slot->repairRoutine = 0;
            return 0;
        }
        // Moves along until the first match and then stays, so it ends up at the first fitting
        // entry.
        if (!matched) start = data + at;
        if (fits) {
            // One such entry withdraws the whole section, including a routine found earlier in it.
            if (kind & sigfmt::kEntryNoRepair) {
                slot->repairRoutine = 0;
                slot->fittingSections = 0xFF;
                return -1;
            }
            if (kind & sigfmt::kEntryRoutine) slot->repairRoutine = ReadU16LE(data + at + 1);
            ++matched;
        }
        at += size;
    }
    slot->fittingSections = AvU8(matched);
    first = matched ? start : nullptr;
    return matched;
}

void RunRepairCommands(AvBuffer* ctx, AvI16 count, const AvU8* firstEntry) {
    AvU16& status = ctx->objectStatus;
    AvU8& step = ctx->fullError.repairStep;
    const VirusRecordSlot* slot = ctx->sig.current;
    // A special routine runs ahead of the file commands. A result of 0 ends the repair here,
    // either as disposed of or as failed; any other result goes on to the entries, so a section
    // made up only of routine entries then finishes without touching the file.
    if (slot && slot->repairRoutine) {
        ctx->obj.routineOutcome = kRepairRoutineOutcome;
        step = kRepairStepRoutine;
        if (RunSpecialRoutine(ctx, slot->repairRoutine) == 0) {
            if (ctx->obj.routineFlags & kRoutineDisposed)
                status &= AvU16(~kStatusActionDone);
            else
                status |= kStatusRepairFailed;
            return;
        }
    } else if (count == 0) {
        status |= kStatusNoRepairData;
        return;
    }
    if (count < 0) {
        status |= kStatusNotRepairable;
        return;
    }

    step = 0;
    const AvU8* end = RepairDataEnd(ctx, firstEntry);
    const AvU8* e = firstEntry;
    for (AvI16 i = 0; i < count; ++i) {
        ++step;
        // An entry at or behind the end, or one whose end is not known, gets size 0 and fails the
        // run before any of its bytes are read.
        const AvU32 size = end && e < end ? RepairEntrySize(e, AvU32(end - e)) : 0;
        if (!size) {
            status |= kStatusRepairFailed;
            return;
        }
        // The routine has already run above, so its entry is only stepped over, though it still
        // counts as a step.
        if (e[0] & sigfmt::kEntryRoutine) {
            e += size;
            continue;
        }
        if (!IsFileEntry(e[0])) {
            step = kRepairStepUnknownCommand;
            status |= kStatusRepairFailed;
            return;
        }
        AvI32 a = 0, b = 0;
        // A file entry holds kind, type, position a at 2, position b at 5 and a 16-bit length at
        // 8. Both positions are resolved before the command starts, so b does not see what the
        // command's first half changes, and even a command that does nothing fails on a bad
        // position.
        if (!ResolvePosition(ctx, &a, e + 2) || !ResolvePosition(ctx, &b, e + 5) ||
            !RunFileCommand(ctx, e, a, b, ReadU16LE(e + 8))) {
            status |= kStatusRepairFailed;
            return;
        }
        e += size;
    }
}

// Turns a coded position, one base byte and a big-endian 16-bit value, into an offset or, for some
// bases, a plain number. The file bases give an absolute position; the head, scratch and hit bases
// give an offset within their own area, which is tested where the bytes are fetched.
int ResolvePosition(AvBuffer* ctx, AvI32* out, const AvU8* code) {
    if (!code || !out) return 0;
    const ObjectState& o = ctx->obj;
    const int64_t v = ReadU16BE(code + 1);
    // Positions that are not known (-1) give no position to count from.
    auto from = [](int64_t reference, int64_t delta, int64_t* r) {
        if (reference < 0) return false;
        *r = reference + delta;
        return true;
    };
    int64_t r = 0;
    bool ranged = true;
    bool ok = true;
    switch (code[0]) {
    case kBaseStartPlus: ok = from(o.virusStart, v, &r); break;
    case kBaseStartMinus: ok = from(o.virusStart, -v, &r); break;
    case kBaseAbsolute: r = v; break;
    case kBaseEndMinus: r = int64_t(o.objectSize) - v; break;
    case kBaseHead:
    case kBaseImmediate:
    case kBaseScratch:
    case kBaseHitPlus: r = v; ranged = false; break;
    // Gives the 16-bit negative of the value, so 1 becomes 65535 and adding it as a word key
    // subtracts 1; the remainder keeps 0 at 0.
    case kBaseNegative: r = (65536 - v) % 65536; ranged = false; break;
    case kBaseHitMinus: r = -v; ranged = false; break;
    case kBaseEntryPlus: ok = from(o.entryPointPosition, v, &r); break;
    case kBaseEntryMinus: ok = from(o.entryPointPosition, -v, &r); break;
    case kBaseJumpPlus: ok = from(o.jumpTargetPosition, v, &r); break;
    case kBaseJumpMinus: ok = from(o.jumpTargetPosition, -v, &r); break;
    // A new-format header offset of 0 means the object has none.
    case kBaseNewHeaderPlus: ok = from(o.newHeaderOffset ? o.newHeaderOffset : -1, v, &r); break;
    case kBaseNewHeaderMinus: ok = from(o.newHeaderOffset ? o.newHeaderOffset : -1, -v, &r); break;
    default: return 0;
    }
    if (!ok) return 0;
    // A file position must name an existing byte. In a file of 1000 bytes, end minus 3 gives 997,
    // while end minus 0 gives 1000 and is refused.
    if (ranged && ObjectIsFile(ctx) && (r < 0 || r >= int64_t(o.objectSize))) return 0;
    if (r < INT32_MIN || r > INT32_MAX) return 0;
    *out = AvI32(r);
    return 1;
}

// Moves count bytes in chunks through workData. A non-zero adjustment is subtracted from one word
// of each chunk, so it is meant for the counts 2 and 4 that RunFileCommand passes with it.
int CopyObjectBytes(AvBuffer* ctx, AvU8 sourceBase, AvI32 source, AvI32 destination, AvU32 count,
                    AvU16 adjustment) {
    const AvU32 capacity = ChunkCapacity(ctx);
    if (!ctx->workData || capacity == 0) return 0;
    int64_t src = source;
    int64_t dst = destination;
    AvU32 left = count;
    while (left) {
        const AvU32 chunk = left < capacity ? left : capacity;
        if (!LoadChunk(ctx, sourceBase, src, chunk)) return 0;
        // A destination equal to the object size is allowed and appends; beyond it there would be
        // a gap, so that fails.
        if (dst < 0 || dst > int64_t(ctx->obj.objectSize) || !FitsPosition(dst + chunk)) return 0;
        if (adjustment) {
            // With four bytes, IP and CS, the adjusted word is the second; a single word is
            // adjusted itself. The subtraction wraps at 16 bits.
            AvU8* w = ctx->workData + (chunk == 4 ? 2 : 0);
            WriteU16LE(w, AvU16(ReadU16LE(w) - adjustment));
        }
        if (!WriteObjectBytes(ctx, ctx->workData, AvI32(dst), AvU16(chunk), 0)) return 0;
        // Writing past the end grows the object.
        if (dst + chunk > int64_t(ctx->obj.objectSize)) ctx->obj.objectSize = AvU32(dst + chunk);
        src += chunk;
        dst += chunk;
        left -= chunk;
    }
    return 1;
}

// Removes the bytes first to last, both included. With size 1000, first 200 and last 299, the 700
// bytes from 300 on move to 200, the range 900 to 999 is zeroed and the file is cut to 900.
int CutObjectBytes(AvBuffer* ctx, AvU8 base, AvI32 first, AvI32 last) {
    ObjectState& o = ctx->obj;
    int64_t from = first;
    // ResolvePosition leaves hit bases as a bare plus or minus offset; for a cut that offset
    // counts from the start of the virus in the file, not from the work buffer.
    if (IsHitBase(base)) from += o.virusStart;
    // A cut that keeps the file's start keeps its EXE header, whose length
    // fields must then follow the new length; a cut from 0 leaves the header
    // of what followed the removed bytes as it is.
    const bool headerFix = from != 0;
    const int64_t size = o.objectSize;
    const int64_t end = int64_t(last) + 1;
    // Besides ranges outside the object, this refuses to remove the whole object.
    if (from < 0 || from >= size || end < 0 || end > size || from > end || (from == 0 && end == size)) return 0;
    if (!FitsPosition(size)) return 0;
    const AvU32 capacity = ChunkCapacity(ctx);
    if (!ctx->workData || capacity == 0) return 0;
    const int64_t newLength = size - (end - from);

    // Move the tail down, one work buffer at a time.
    for (int64_t rd = end, wr = from; rd < size;) {
        const AvU32 n = AvU32(size - rd < capacity ? size - rd : capacity);
        if (!ReadObjectBytes(ctx, ctx->workData, AvI32(rd), AvU16(n), 0)) return 0;
        if (!WriteObjectBytes(ctx, ctx->workData, AvI32(wr), AvU16(n), 0)) return 0;
        rd += n;
        wr += n;
    }
    // Leave nothing of the removed bytes on the disk, then cut the file.
    std::memset(ctx->workData, 0, capacity);
    for (int64_t at = newLength; at < size;) {
        const AvU32 n = AvU32(size - at < capacity ? size - at : capacity);
        if (!WriteObjectBytes(ctx, ctx->workData, AvI32(at), AvU16(n), 0)) return 0;
        at += n;
    }
    // The file position is taken before the truncation and put back whatever its result, so the
    // object reader's cached position stays right.
    const int64_t position = PortSeekFile(o.file, 0, kSeekCur);
    const int truncated = UndoableTruncate(ctx, o.file, newLength);
    RestoreFilePosition(ctx, o.readPosition, position);
    if (truncated != 0) return 0;
    o.objectSize = AvU32(newLength);

    AvU8 head[2];
    // The cut is already done, so failing to read the new start does not make it a failure.
    if (!ReadObjectBytes(ctx, head, 0, 2, 0)) return 1;
    const bool exe = (head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M');
    // Cutting from the front can expose a different kind of program, so the class is set anew from
    // the first two bytes; both orders of the EXE signature count.
    ctx->sig.object.objectClass = exe ? kClassExe : kClassComLike;
    if (!exe || !headerFix) return 1;
    AvU8 fields[4];
    WriteU16LE(fields, AvU16(newLength % kExePage));
    // The page count is rounded up: 900 bytes give 388 in the last page and 2 pages, while 1024
    // bytes give 0 and 2, where 0 stands for a full last page.
    WriteU16LE(fields + 2, AvU16((newLength + kExePage - 1) / kExePage));
    return WriteObjectBytes(ctx, fields, kExeLengthFields, sizeof fields, 0);
}

int DecodeBlock(AvBuffer* ctx, const AvU8* entry, AvU16 length, AvI32 a, AvI32 b) {
    // The failure status is set here as well as in RunRepairCommands, so a direct caller of
    // DecodeBlock gets it too.
    if (Decode(ctx, entry, length, a, b)) return 1;
    ctx->objectStatus |= kStatusRepairFailed;
    return 0;
}

// Reads n bytes at a position, or relative to the scan buffer's offset in the object, and puts the
// reader's position and the file position back afterwards. Success means all n bytes; a short read
// returns 0, though buffer may be partly filled.
int ReadObjectBytes(AvBuffer* ctx, AvU8* buffer, AvI32 position, AvU16 n, int relative) {
    ObjectState& o = ctx->obj;
    const int64_t at = int64_t(position) + (relative ? ctx->sig.object.bufferOffset : 0);
    if (!buffer || o.file == AV_NO_FILE || !FitsPosition(at)) return 0;
    if (n == 0) return 1;
    const int64_t readPosition = o.readPosition;
    const int64_t filePosition = PortSeekFile(o.file, 0, kSeekCur);
    // The reader's cached position is refreshed from the real one before seeking, in case the file
    // was moved without it.
    o.cachedPosition = filePosition;
    SeekObject(ctx, at);
    AvU32 done = 0;
    // One read may return fewer bytes than asked for, so reading goes on until all have come or
    // nothing more does.
    while (done < n) {
        const AvU32 got = ReadObjectAt(ctx, buffer + done, n - done);
        if (!got) break;
        done += got;
    }
    RestoreFilePosition(ctx, readPosition, filePosition);
    return done == n;
}

int WriteObjectBytes(AvBuffer* ctx, const AvU8* buffer, AvI32 position, AvU16 n, int relative) {
    ObjectState& o = ctx->obj;
    const int64_t at = int64_t(position) + (relative ? ctx->sig.object.bufferOffset : 0);
    if (!buffer || o.file == AV_NO_FILE || !FitsPosition(at)) return 0;
    if (n == 0) return 1;
    const int64_t filePosition = PortSeekFile(o.file, 0, kSeekCur);
    // Writes go through the undo layer with an explicit position. This function does not update
    // objectSize, so a caller that writes past the end has to, as CopyObjectBytes does.
    const AvU32 put = UndoableWrite(ctx, o.file, at, buffer, n);
    RestoreFilePosition(ctx, o.readPosition, filePosition);
    return put == n;
}

}  // namespace av
