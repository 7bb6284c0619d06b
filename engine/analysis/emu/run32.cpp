// The instruction cycle and the rounds of the 32-bit entry emulator, and its
// memory and stack accesses.
#include <cstring>

#include "bytes.h"
#include "cpu32.h"
#include "emu32.h"
#include "machine.h"
#include "notify.h"
#include "object.h"
#include "outcome.h"

namespace av {

namespace {

constexpr AvU16 kBudgetRounds = 500;
constexpr int kRoundInstructions32 = 2048;
constexpr AvU32 kLastSectionCheck = 50;      // the instruction at which the entry must be in the last section
constexpr AvU32 kLongRunInstructions = 20480;
constexpr int kZeroCodeBytes = 16;

enum : int {
    kExitZero = 0,
    kExitBudget32 = 4,
    kExitReturn = 9,
    kExitPush = 0x0A,
    kExitFetch32 = 0x17,
    kExitIdle32 = 0x20,
    kExitStopped32 = 0x800,
    kExitFound32 = 0x2000,
};

bool FoundDuringLoad(const Cpu32& c) { return (c.ctx->obj.emulationResult & kEmuFound) != 0; }

// A translation gave no pointer: the run ends (0x2000 when a load found a
// signature, else `code`).
void EndOnFailedAccess(Cpu32& c, int code) { Stop32(c, FoundDuringLoad(c) ? int(kExitFound32) : code); }

// Bytes that may be accessed forward from a pointer of `page` at `address`
// without translating again.
AvU32 Contiguous(AvU16 page, AvU32 address) {
    if (page == kPageFixed || page == kPageUnmapped) return 4;
    return kEmuPageSize - (address & (kEmuPageSize - 1));
}

// The address of the last section (the entry code is followed further only
// while it runs there); 0 when the map has no section.
AvU32 LastSection(const AvBuffer* ctx) {
    const PeEmulatorState& pe = ctx->emu32.pe;
    return pe.mapCount > 1 ? pe.map[pe.mapCount - 1].virtualAddress : 0;
}

// Copies the code bytes at EIP; false when the first byte cannot be
// fetched. Bytes after an unfetchable continuation read as zero.
bool Fetch(Cpu32& c) {
    std::memset(c.code, 0, sizeof c.code);
    AvU32 at = c.eip;
    int n = 0;
    while (n < kCode32Bytes) {
        AvU16 page;
        const AvU8* p = MapPeAddress(c.ctx, at, kAccessFetch, &page);
        if (!p || page == kPageUnmapped) {
            if (FoundDuringLoad(c)) return false;
            if (n == 0) return false;
            return true;
        }
        AvU32 chunk = page == kPageFixed ? AvU32(kCode32Bytes) : Contiguous(page, at);
        if (chunk > AvU32(kCode32Bytes - n)) chunk = AvU32(kCode32Bytes - n);
        std::memcpy(c.code + n, p, chunk);
        n += int(chunk);
        at += chunk;
    }
    return true;
}

bool AllZero(const AvU8* b, int n) {
    for (int i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

// One instruction (a prefix counts as one of its own).
void Step(Cpu32& c) {
    if (!Fetch(c)) return EndOnFailedAccess(c, kExitFetch32);
    if (AllZero(c.code, kZeroCodeBytes)) return Stop32(c, kExitZero);
    ++c.executed;
    --c.allowance;
    if (c.executed == kLastSectionCheck) {
        const AvU32 last = LastSection(c.ctx);
        if (last == 0 || c.eip < last) return Stop32(c, kExitBudget32);
    }
    const AvU8 first = c.code[0];
    const OpcodeEntry& e = OpcodeClassTable[first];
    switch (e.operation) {
    case kOpPrefixES: case kOpPrefixCS: case kOpPrefixSS: case kOpPrefixDS: case kOpPrefixFS: case kOpPrefixGS:
    case kOpAddressSize:
        ++c.eip;
        return;
    case kOpOperandSize:
        c.operand16 = true;
        ++c.eip;
        return;
    case kOpRep:
        c.rep = 1;
        ++c.eip;
        return;
    case kOpRepne:
        c.rep = 2;
        ++c.eip;
        return;
    default: break;
    }
    if (e.form == kFormEscape0F) Execute32(c, OpcodeClassTable0F[c.code[1]], 2);
    else Execute32(c, e, 1);
    c.operand16 = false;
    c.rep = 0;
}

// The end of a round: the written pages are matched; a round without
// activity ends the run; the host is asked whether to go on.
void EndRound(Cpu32& c, int round) {
    AvBuffer* ctx = c.ctx;
    if (RescanWrittenPages(ctx)) {
        ctx->virusFlags |= kFlagEmulated;
        return Stop32(c, kExitFound32);
    }
    if (!(ctx->obj.emulationResult & kEmuActivity)) return Stop32(c, kExitIdle32);
    ctx->obj.emulationResult = AvU16(ctx->obj.emulationResult & ~kEmuActivity);
    if (PollDuringObjectScan(ctx, AvUPtr(round))) Stop32(c, kExitStopped32);
}

}  // namespace

// ---- Memory ------------------------------------------------------------------------

AvU32 Read32(Cpu32& c, AvU32 address, int size, AvU16 mode) {
    AvU16 page;
    const AvU8* p = MapPeAddress(c.ctx, address, mode, &page);
    if (!p) {
        EndOnFailedAccess(c, kExitZero);
        return 0;
    }
    if (Contiguous(page, address) >= AvU32(size)) {
        return size == 1 ? p[0] : size == 2 ? ReadU16LE(p) : ReadU32LE(p);
    }
    AvU32 v = p[0];
    for (int i = 1; i < size; ++i) {
        const AvU8* q = MapPeAddress(c.ctx, address + AvU32(i), mode, &page);
        if (!q) {
            EndOnFailedAccess(c, kExitZero);
            return 0;
        }
        v |= AvU32(q[0]) << (8 * i);
    }
    return v;
}

void Write32(Cpu32& c, AvU32 address, int size, AvU32 value, AvU16 mode) {
    AvU16 page;
    AvU8* p = MapPeAddress(c.ctx, address, mode, &page);
    if (!p) return EndOnFailedAccess(c, kExitZero);
    if (Contiguous(page, address) >= AvU32(size)) {
        if (size == 1) p[0] = AvU8(value);
        else if (size == 2) WriteU16LE(p, AvU16(value));
        else WriteU32LE(p, value);
        MarkPageWritten(c.ctx, page);
        return;
    }
    for (int i = 0; i < size; ++i) {
        AvU8* q = i == 0 ? p : MapPeAddress(c.ctx, address + AvU32(i), mode, &page);
        if (!q) return EndOnFailedAccess(c, kExitZero);
        q[0] = AvU8(value >> (8 * i));
        MarkPageWritten(c.ctx, page);
    }
}

bool Push32(Cpu32& c, AvU32 value, int size) {
    const AvU32 sp = c.r[kSP] - AvU32(size);
    AvU16 page;
    if (!MapPeAddress(c.ctx, sp, kAccessWrite, &page) || page == kPageUnmapped) {
        EndOnFailedAccess(c, kExitPush);
        return false;
    }
    Write32(c, sp, size, value, kAccessWrite);
    if (c.exit != kRunning) return false;
    c.r[kSP] = sp;
    return true;
}

bool PopReturn32(Cpu32& c, AvU32* value, int size) {
    AvU16 page;
    if (!MapPeAddress(c.ctx, c.r[kSP], kAccessRead, &page) || page == kPageUnmapped) {
        EndOnFailedAccess(c, kExitReturn);
        return false;
    }
    *value = Read32(c, c.r[kSP], size, kAccessRead);
    if (c.exit != kRunning) return false;
    c.r[kSP] += AvU32(size);
    return true;
}

AvU32 PopData32(Cpu32& c, int size) {
    const AvU32 v = Read32(c, c.r[kSP], size, kAccessWrite);
    c.r[kSP] += AvU32(size);
    return v;
}

// ---- The run --------------------------------------------------------------------------

AvU16 RunPeEmulator(AvBuffer* ctx, PeRegisters* finalState) {
    PeEmulatorState& pe = ctx->emu32.pe;
    EmulatorState& st = ctx->emu;
    Cpu32 c{};
    c.ctx = ctx;
    std::memcpy(c.r, pe.regs.general, sizeof c.r);
    std::memcpy(c.s, pe.regs.segment, sizeof c.s);
    c.flags = pe.regs.flags;
    c.eip = pe.regs.eip;
    c.exit = kRunning;
    ctx->obj.emulationResult = 0;
    st.instructionCount = 0;
    ctx->obj.emulationBudget = kBudgetRounds;

    const AvU32 last = LastSection(ctx);
    for (int round = 0; round < int(ctx->obj.emulationBudget) && c.exit == kRunning; ++round) {
        st.instructionCount = c.executed;
        if (c.executed > kLongRunInstructions && c.eip < last) {
            Stop32(c, kExitBudget32);
            break;
        }
        c.allowance = kRoundInstructions32;
        while (c.allowance > 0 && c.exit == kRunning) Step(c);
        if (c.exit != kRunning) break;
        EndRound(c, round);
    }
    if (c.exit == kRunning) c.exit = kExitBudget32;
    st.instructionCount = c.executed;
    if (finalState) {
        std::memcpy(finalState->general, c.r, sizeof c.r);
        std::memcpy(finalState->segment, c.s, sizeof c.s);
        finalState->flags = c.flags;
        finalState->eip = c.eip;
    }
    return AvU16(c.exit);
}

}  // namespace av
