// Detection routines that look at the bytes around a signature hit: they
// accept (1) or reject (0) it. Slot 12 prepares the emulation instead.
//
// The stored patterns, check words and key ranges are the data of each
// routine; ours belong to our own synthetic test viruses.
#include <cstring>

#include "bytes.h"
#include "records.h"
#include "routines_internal.h"

namespace av::rt {

namespace {

// ---- Slot 3: a decryptor loop followed by its encrypted body ----------------
// The body's first 8 bytes XOR the 32-bit key of the instruction at the hit.
constexpr int64_t kLoopKeyAt = 1;
constexpr int64_t kLoopSearchFrom = 5;
constexpr int kLoopSearchBytes = 20;
constexpr AvU8 kOpLoop = 0xE2;
constexpr AvU8 kOpJnz = 0x75;
constexpr int64_t kLoopBodyAfter = 2;  // the loop instruction's two bytes
constexpr AvU8 kLoopPlain[8] = {'Z', 'O', 'R', 'V', '-', 'R', '0', '3'};

// ---- Slot 11: the instruction after the hit ------------------------------------
constexpr int64_t kEntryAt = 5;
constexpr AvU8 kEntryPatterns[2][5] = {
    {0xB4, 0x2A, 0xCD, 0x21, 0x5A},  // mov ah,2Ah / int 21h / pop dx
    {0xB4, 0x2C, 0xCD, 0x21, 0x5A},  // mov ah,2Ch / int 21h / pop dx
};
constexpr AvU8 kOpCall = 0xE8;
constexpr AvU8 kOpJmp = 0xE9;
constexpr int64_t kEntryTarget = 504;  // data-area offset the call or jump must reach

// ---- Slot 24: a boot loader that reads its body with INT 13h -------------------
constexpr int64_t kLoaderFrom = 9;
constexpr int kLoaderInstructions = 9;
constexpr AvU16 kLoaderBx = 0x7C00;
constexpr AvU16 kLoaderAx = 0x0203;  // read 3 sectors
constexpr AvU16 kBootStack = 0x7C00; // SP when the BIOS starts a boot sector

// ---- Slot 48: three bytes in front of the hit -------------------------------------
constexpr int64_t kBehindAt = -63;
constexpr AvU8 kBehindPattern[3] = {0xFA, 0x33, 0xC0};  // cli / xor ax,ax

// ---- Slot 12: the key search for a polymorphic decryptor ---------------------------
// The four key parts d3 (16 values), d2 (8), d1 (32), d0 (64) form the trial
// d = d3 << 24 | d2 << 16 | d1 << 8 | d0; the candidate values are
// index x step.
constexpr int kPartCounts[4] = {16, 8, 32, 64};  // d3, d2, d1, d0
constexpr AvU32 kPartSteps[4] = {0x11, 1, 8, 4};
// The encrypted words (at these offsets from the hit) and what they must
// decrypt to: the two opcode bytes 0x86 0x8B, two check words, then one of
// the stored words.
constexpr int64_t kCipherAt[4] = {16, 18, 20, 22};
constexpr AvU16 kOpcodeWord = 0x8B86;
constexpr AvU16 kCheckWords[2] = {27064, 885};
constexpr AvU16 kStoredWords[8] = {0x1F0E, 0x07B8, 0xC38B, 0x2EFF, 0x50B4, 0x9C58, 0xCD13, 0xEA00};
// Where the decryptor keeps its key parts (d3, d2, d1, d0) and the byte
// written in front of the hit.
constexpr int64_t kKeyPartAt[4] = {-69, -47, -33, -24};
constexpr int64_t kMarkAt = -1;
constexpr AvU8 kMarkByte = 99;
constexpr unsigned kMaxRotations = 8;

}  // namespace

AvU16 DetectLoopKey(AvBuffer* ctx) {
    AvU32 key = 0;
    if (!HitDword(ctx, kLoopKeyAt, &key)) return kReject;
    for (int i = 0; i < kLoopSearchBytes; ++i) {
        AvU8 op = 0;
        if (!HitByte(ctx, kLoopSearchFrom + i, &op)) return kReject;
        if (op != kOpLoop && op != kOpJnz) continue;
        const AvU8* body = HitBytes(ctx, kLoopSearchFrom + i + kLoopBodyAfter, 8);
        if (!body) return kReject;
        AvU8 plain[8];
        WriteU32LE(plain, ReadU32LE(body) ^ key);
        WriteU32LE(plain + 4, ReadU32LE(body + 4) ^ key);
        return std::memcmp(plain, kLoopPlain, sizeof plain) == 0 ? kAccept : kReject;
    }
    return kReject;
}

AvU16 DetectEntryPatterns(AvBuffer* ctx) {
    const AvU8* p = HitBytes(ctx, kEntryAt, 5);
    if (!p) return kReject;
    for (const auto& pattern : kEntryPatterns)
        if (std::memcmp(p, pattern, sizeof pattern) == 0) return kAccept;
    if (p[0] != kOpCall && p[0] != kOpJmp) return kReject;
    int64_t hit = 0;
    if (!HitDataOffset(ctx, &hit)) return kReject;
    const int64_t target = hit + kEntryAt + 3 + int64_t(AvI16(ReadU16LE(p + 1)));
    return target == kEntryTarget ? kAccept : kReject;
}

AvU16 DetectBootLoader(AvBuffer* ctx) {
    AvU16 regs[4] = {0, 0, 0, 0};  // AX CX DX BX
    AvU8 loaded = 0;               // bit per byte register: AL CL DL BL AH CH DH BH
    int64_t at = kLoaderFrom;
    for (int n = 0; n < kLoaderInstructions; ++n) {
        AvU8 op = 0, next = 0;
        if (!HitByte(ctx, at, &op)) return kReject;
        if (op >= 0xB0 && op <= 0xB7) {  // mov r8, imm8
            AvU8 v = 0;
            if (!HitByte(ctx, at + 1, &v)) return kReject;
            const int r = op & 3;
            const bool high = (op & 4) != 0;
            regs[r] = high ? AvU16((regs[r] & 0x00FF) | (v << 8)) : AvU16((regs[r] & 0xFF00) | v);
            loaded |= AvU8(1 << (op - 0xB0));
            at += 2;
        } else if (op >= 0xB8 && op <= 0xBB) {  // mov r16, imm16
            AvU16 v = 0;
            if (!HitWord(ctx, at + 1, &v)) return kReject;
            const int r = op - 0xB8;
            regs[r] = v;
            loaded |= AvU8((1 << r) | (1 << (r + 4)));
            at += 3;
        } else if (op == 0x8B && HitByte(ctx, at + 1, &next) && next == 0xDC) {  // mov bx,sp
            regs[3] = kBootStack;
            loaded |= AvU8((1 << 3) | (1 << 7));
            at += 2;
        } else if (op == 0xCD && HitByte(ctx, at + 1, &next) && next == 0x13) {  // int 13h
            return loaded == 0xFF && regs[3] == kLoaderBx && regs[0] == kLoaderAx ? kAccept : kReject;
        } else {
            return kReject;
        }
    }
    return kReject;
}

AvU16 DetectBehindHit(AvBuffer* ctx) {
    const AvU8* p = HitBytes(ctx, kBehindAt, sizeof kBehindPattern);
    return p && std::memcmp(p, kBehindPattern, sizeof kBehindPattern) == 0 ? kAccept : kReject;
}

AvU16 KeySearchMix(AvU16 k, AvU32 d) {
    const AvU8 d3 = AvU8(d >> 24), d2 = AvU8(d >> 16), d1 = AvU8(d >> 8), d0 = AvU8(d);
    AvU8 hi = AvU8(d3 ^ (k >> 8));
    AvU8 lo = AvU8(d3 ^ (k & 0xFF));
    const unsigned turns = d2 < kMaxRotations ? d2 : kMaxRotations;
    hi = Ror8(hi, turns);
    lo = Ror8(lo, turns);
    return AvU16((AvU8(d0 ^ AvU8(hi - d1)) << 8) | AvU8(d0 ^ AvU8(lo - d1)));
}

AvU16 SearchDecryptorKey(AvBuffer* ctx) {
    RememberPendingDetection(ctx);
    AvU16 cipher[4];
    for (int i = 0; i < 4; ++i)
        if (!HitWord(ctx, kCipherAt[i], &cipher[i])) return kReject;
    for (int i3 = 0; i3 < kPartCounts[0]; ++i3) {
        for (int i2 = 0; i2 < kPartCounts[1]; ++i2) {
            for (int i1 = 0; i1 < kPartCounts[2]; ++i1) {
                for (int i0 = 0; i0 < kPartCounts[3]; ++i0) {
                    const AvU8 parts[4] = {AvU8(i3 * kPartSteps[0]), AvU8(i2 * kPartSteps[1]),
                                           AvU8(i1 * kPartSteps[2]), AvU8(i0 * kPartSteps[3])};
                    const AvU32 trial = (AvU32(parts[0]) << 24) | (AvU32(parts[1]) << 16) |
                                        (AvU32(parts[2]) << 8) | parts[3];
                    if (KeySearchMix(cipher[0], trial) != kOpcodeWord) continue;
                    if (KeySearchMix(cipher[1], trial) != kCheckWords[0]) continue;
                    if (KeySearchMix(cipher[2], trial) != kCheckWords[1]) continue;
                    const AvU16 last = KeySearchMix(cipher[3], trial);
                    bool stored = false;
                    for (AvU16 w : kStoredWords) stored = stored || w == last;
                    if (!stored) continue;
                    // Found: the decryptor gets its key, when all of it lies
                    // in the work buffer.
                    AvU8* at[4];
                    for (int k = 0; k < 4; ++k) at[k] = HitBytes(ctx, kKeyPartAt[k], 1);
                    AvU8* mark = HitBytes(ctx, kMarkAt, 1);
                    if (at[0] && at[1] && at[2] && at[3] && mark) {
                        for (int k = 0; k < 4; ++k) *at[k] = parts[k];
                        *mark = kMarkByte;
                    }
                    return kReject;
                }
            }
        }
    }
    return kReject;
}

}  // namespace av::rt
