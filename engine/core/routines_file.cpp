// File routines that decode the virus's stored copy of the program start
// into the RepairScratch; the repair section's commands then copy it into
// the file. Each returns 1 when the bytes were read (RoutineOutcome 4 and 0
// when a read fails or the bytes lie outside the file). VS is VirusStart,
// the object position of the hit.
#include <cstring>

#include "bytes.h"
#include "routines_internal.h"

namespace av::rt {

namespace {

int64_t Vs(const AvBuffer* ctx) { return ctx->obj.virusStart; }
bool IsExe(const AvBuffer* ctx) { return ctx->sig.object.objectClass == kClassExe; }

// Slot 4: the key, walked from its last byte back.
constexpr AvU8 kBackwardsKey[9] = {0x5A, 0x4F, 0x52, 0x56, 0x2D, 0x30, 0x34, 0xA5, 0x3C};
constexpr int64_t kBackwardsAt = 1186;
constexpr AvU32 kBackwardsBytes = 24;
// Slot 17.
constexpr int64_t kRotatedAt = -2421;
constexpr AvU16 kRotatedXor = 0x1010;
// Slot 25: the virus file itself.
constexpr AvU32 kVirusFileSize = 3275;
constexpr AvU16 kStatusNotRepairable = 0x0003;
constexpr int64_t kGrowingKeyAt = -75;
constexpr AvU8 kGrowingKeyAdd = 112;
constexpr int64_t kGrowingAt = 257;
constexpr AvU32 kGrowingBytes = 11;
constexpr AvU8 kGrowingStep = 8;
// Slot 39.
constexpr int64_t kTrapSegmentAt = 24;
constexpr int64_t kTrapOffsetAt = 29;
constexpr int64_t kTrapKeyAt = 38;
constexpr int64_t kTrapBodyAt = 2294;
constexpr AvU32 kTrapBodyBytes = 96;
constexpr AvU32 kTrapTaken = 46;
constexpr int64_t kComOrigin = 256;
constexpr int kTrapSp = 4;  // SP in the snapshot's general registers
// Slot 41.
constexpr int64_t kKeyWordAt = 3095;
constexpr int64_t kKeyWordDataAt = 2983;
constexpr AvU32 kKeyWordBytes = 24;
// Slot 58.
constexpr int64_t kRotatedWordsAt = -140;
constexpr AvU32 kRotatedWords = 60;
// Slot 59.
constexpr int64_t kTwoKeysFirstAt = 18;
constexpr int64_t kTwoKeysSecondAt = 97;
constexpr int64_t kTwoKeysAt = 271;
constexpr AvU32 kTwoKeysBytes = 8;
constexpr AvU8 kTwoKeysAdd = 36;
// Slot 153.
constexpr int64_t kHitKeyAt = 229;
constexpr int64_t kHitKeyDataAt = 1407;
constexpr AvU32 kHitKeyBytes = 4;
// Slot 157.
constexpr int64_t kCountdownAt = 1315;
constexpr AvU32 kCountdownExe = 10;
constexpr AvU32 kCountdownCom = 5;
// Slot 159.
constexpr int64_t kChainedAt = 1267;
constexpr AvU32 kChainedBytes = 32;
// Slot 180.
constexpr int64_t kPieceFirstAt = 321;
constexpr int64_t kPieceSecondAt = 1393;
constexpr int64_t kPieceKeyAt = -20;

bool Start(AvBuffer* ctx) { return IsFileObject(ctx); }

// Slot 14: the decryptor our synthetic virus carries, the body searched for
// it, and the instructions it may run before its stored bytes.
constexpr AvU8 kDecryptor[77] = {
    0xE8, 0x00, 0x00, 0x5D, 0x81, 0xED, 0x03, 0x01, 0x8D, 0xB6, 0x4D, 0x00, 0xB9, 0x40, 0x00, 0xB0,
    0x5A, 0x30, 0x04, 0x46, 0xE2, 0xFB, 0x2E, 0x8B, 0x86, 0x10, 0x00, 0xFA, 0x33, 0xDB, 0xFB, 0x90,
    'Z',  'O',  'R',  'V',  '-',  'T',  'E',  'S',  'T',  '-',  'D',  'E',  'C',  'R',  'Y',  'P',
    'T',  'O',  'R',  '-',  '1',  '4',  0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
    0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xC3};
constexpr AvU32 kDecryptorSearch = 3000;  // body bytes searched
constexpr int kDecryptorSteps = 32;       // instructions followed at most
constexpr AvU32 kStoredCom = 3;           // the program's first three bytes
constexpr AvU32 kStoredExe = 8;           // IP, CS, SS, SP

// Follows the instructions behind the decryptor (xor ax,ax; mov ds,ax;
// cmp byte [m],i; nop; near jumps) to the stored bytes; their offset in the
// buffer, or -1.
int64_t FollowDecryptor(const AvU8* b, AvU32 n, AvU32 at) {
    for (int step = 0; step < kDecryptorSteps; ++step) {
        if (at + 2 > n) return -1;
        const AvU8 op = b[at];
        if (op == 0x33 && b[at + 1] == 0xC0) at += 2;                   // xor ax,ax
        else if (op == 0x8E && b[at + 1] == 0xD8) at += 2;              // mov ds,ax
        else if (op == 0x80 && b[at + 1] == 0x3E) at += 5;              // cmp byte [m],i
        else if (op == 0x90) at += 1;                                   // nop
        else if (op == 0xEB || op == 0xE9) {                            // jmp short / jmp near
            const AvU32 length = op == 0xEB ? 2 : 3;
            if (at + length > n) return -1;
            const int64_t to = int64_t(at) + length + (op == 0xEB ? int8_t(b[at + 1]) : AvI16(ReadU16LE(b + at + 1)));
            if (to < 0) return -1;
            at = AvU32(to);
        } else {
            return at;
        }
    }
    return -1;
}

}  // namespace

AvU16 ScratchKeyBackwards(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8* s = ctx->repairScratch;
    if (!ReadAt(ctx, s, int64_t(Vs(ctx)) + kBackwardsAt, kBackwardsBytes)) return kReject;
    constexpr AvU32 n = sizeof kBackwardsKey;
    for (AvU32 i = 0; i < kBackwardsBytes; ++i) s[i] ^= kBackwardsKey[n - 1 - i % n];
    return kAccept;
}

AvU16 ScratchFromDecryptor(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const bool exe = IsExe(ctx);
    const AvI32 from = exe ? ctx->obj.entryPointPosition : ctx->obj.jumpTargetPosition;
    if (from < 0 || AvU32(from) >= ctx->obj.objectSize) return kReject;
    // The body from the start position, at least the searched length and the
    // decryptor, at most the work buffer's data area.
    AvU8* body = ctx->workData;
    const AvU32 left = ctx->obj.objectSize - AvU32(from);
    const AvU32 n = left < kWorkDataSize ? left : kWorkDataSize;
    if (n < sizeof kDecryptor || !ReadAt(ctx, body, from, n)) return kReject;
    const AvU32 stored = exe ? kStoredExe : kStoredCom;
    const AvU32 last = n - AvU32(sizeof kDecryptor);
    for (AvU32 at = 0; at <= last && at <= kDecryptorSearch; ++at) {
        if (std::memcmp(body + at, kDecryptor, sizeof kDecryptor) != 0) continue;
        const int64_t p = FollowDecryptor(body, n, at + AvU32(sizeof kDecryptor));
        if (p < 0 || AvU32(p) + stored > n) return kReject;
        std::memcpy(ctx->repairScratch, body + p, stored);
        return kAccept;
    }
    return kReject;
}

AvU16 ScratchRotated(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8* s = ctx->repairScratch;
    AvU8 raw[4];
    if (!ReadAt(ctx, raw, int64_t(Vs(ctx)) + kRotatedAt, sizeof raw)) return kReject;
    const AvU16 w0 = ReadU16LE(raw), w1 = ReadU16LE(raw + 2);
    if (IsExe(ctx)) {
        const AvU16 ip = Ror16(w0, 3);
        WriteU16LE(s, ip);
        WriteU16LE(s + 2, AvU16(Rol16(w1, 3) ^ ip));
    } else {
        WriteU16LE(s, AvU16(Ror16(w1, 1) ^ kRotatedXor));
        WriteU16LE(s + 2, Rol16(w0, 1));
    }
    return kAccept;
}

AvU16 ScratchGrowingKey(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    if (ctx->obj.objectSize == kVirusFileSize) {
        // The virus itself, not an infected program: nothing to give back.
        ctx->obj.routineOutcome = kOutcomeCleanImage;
        ctx->objectStatus |= kStatusNotRepairable;
        return kReject;
    }
    AvU8 key = 0;
    AvU8* s = ctx->repairScratch;
    if (!ReadAt(ctx, &key, int64_t(Vs(ctx)) + kGrowingKeyAt, 1)) return kReject;
    if (!ReadAt(ctx, s, int64_t(Vs(ctx)) + kGrowingAt, kGrowingBytes)) return kReject;
    key = AvU8(key + kGrowingKeyAdd);
    for (AvU32 i = 0; i < kGrowingBytes; ++i, key = AvU8(key + kGrowingStep)) s[i] ^= key;
    return kAccept;
}

AvU16 ScratchFromTrap(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU16 segment = 0, offset = 0, key = 0;
    if (!HitWord(ctx, kTrapSegmentAt, &segment) || !HitWord(ctx, kTrapOffsetAt, &offset) ||
        !HitWord(ctx, kTrapKeyAt, &key))
        return kReject;
    const EmulatorRegisters& r = ctx->emu.regs;
    int64_t p = 16 * int64_t(segment) + Vs(ctx) - r.trapIp + offset;
    if (!IsExe(ctx)) p -= kComOrigin;
    AvU8 body[kTrapBodyBytes];
    if (!ReadAt(ctx, body, p + kTrapBodyAt, sizeof body)) return kReject;
    for (AvU32 i = 0; i < sizeof body; i += 2) WriteU16LE(body + i, AvU16(ReadU16LE(body + i) ^ key));
    const AvU32 from = (r.trapGeneral[kTrapSp] & 0xF) + 1u;  // at most 16: 16 + 46 <= 96
    AvU8* s = ctx->repairScratch;
    WriteU32LE(s, AvU32(p));
    std::memcpy(s + 4, body + from, kTrapTaken);
    return kAccept;
}

AvU16 ScratchKeyWord(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8 raw[2];
    AvU8* s = ctx->repairScratch;
    if (!ReadAt(ctx, raw, int64_t(Vs(ctx)) + kKeyWordAt, 2)) return kReject;
    if (!ReadAt(ctx, s, int64_t(Vs(ctx)) + kKeyWordDataAt, kKeyWordBytes)) return kReject;
    AvU8 low = raw[0];
    const AvU8 high = raw[1];
    for (AvU32 i = 0; i < kKeyWordBytes; ++i, low = AvU8(low + high)) s[i] ^= low;
    return kAccept;
}

AvU16 ScratchRotatedWords(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8* s = ctx->repairScratch;
    if (!ReadAt(ctx, s, int64_t(Vs(ctx)) + kRotatedWordsAt, 2 * kRotatedWords)) return kReject;
    for (AvU32 k = 0; k < kRotatedWords; ++k) WriteU16LE(s + 2 * k, Ror16(ReadU16LE(s + 2 * k), kRotatedWords - k));
    return kAccept;
}

AvU16 ScratchTwoKeys(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8 first = 0, second = 0;
    AvU8* s = ctx->repairScratch;
    if (!ReadAt(ctx, &first, int64_t(Vs(ctx)) + kTwoKeysFirstAt, 1) ||
        !ReadAt(ctx, &second, int64_t(Vs(ctx)) + kTwoKeysSecondAt, 1) ||
        !ReadAt(ctx, s, int64_t(Vs(ctx)) + kTwoKeysAt, kTwoKeysBytes))
        return kReject;
    AvU8 key = AvU8((second ^ first) + kTwoKeysAdd);
    for (AvU32 i = 0; i < kTwoKeysBytes; ++i, ++key) s[i] = AvU8(s[i] ^ first ^ key);
    return kAccept;
}

AvU16 ScratchHitKey(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8 key = 0;
    AvU8* s = ctx->repairScratch;
    if (!HitByte(ctx, kHitKeyAt, &key)) return kReject;
    if (!ReadAt(ctx, s, int64_t(Vs(ctx)) + kHitKeyDataAt, kHitKeyBytes)) return kReject;
    for (AvU32 i = 0; i < kHitKeyBytes; ++i, ++key) s[i] ^= key;
    return kAccept;
}

AvU16 ScratchCountdown(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    const AvU32 count = IsExe(ctx) ? kCountdownExe : kCountdownCom;
    AvU8* s = ctx->repairScratch;
    if (!ReadAt(ctx, s, int64_t(Vs(ctx)) + kCountdownAt, count)) return kReject;
    for (AvU32 i = 0; i < count; ++i) s[i] ^= AvU8(count - i);
    return kAccept;
}

AvU16 ScratchChainedWords(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8* s = ctx->repairScratch;
    if (!ReadAt(ctx, s, int64_t(Vs(ctx)) + kChainedAt, kChainedBytes)) return kReject;
    // Each word was XORed with the encrypted word before it: undo from the end.
    for (AvU32 i = kChainedBytes - 2; i >= 2; i -= 2)
        WriteU16LE(s + i, AvU16(ReadU16LE(s + i) ^ ReadU16LE(s + i - 2)));
    return kAccept;
}

AvU16 ScratchTwoPieces(AvBuffer* ctx) {
    if (!Start(ctx)) return kReject;
    AvU8 key = 0;
    AvU8* s = ctx->repairScratch;
    if (!HitByte(ctx, kPieceKeyAt, &key)) return kReject;
    if (!ReadAt(ctx, s, int64_t(Vs(ctx)) + kPieceFirstAt, 4) ||
        !ReadAt(ctx, s + 4, int64_t(Vs(ctx)) + kPieceSecondAt, 4))
        return kReject;
    for (AvU32 i = 0; i < 8; ++i) s[i] ^= key;
    WriteU16LE(s + 6, AvU16(ReadU16LE(s + 6) + ReadU16LE(s + 2)));
    return kAccept;
}

}  // namespace av::rt
