// The instruction cycle and the rounds of the 16-bit interpreter: fetch
// (through the prefetch queue in the first pass), the trap, decoding and
// prefixes, single steps, round ends, extensions and the run's exits.
#include "interp.h"

#include <cstring>

#include "bytes.h"
#include "cpu.h"
#include "machine.h"
#include "notify.h"
#include "startup.h"

namespace av {

namespace {

constexpr AvU16 kSmallBudgetLimit = 300;
constexpr AvU16 kProgramBudget = 10;
constexpr AvU16 kExtendedBudget = 50;
constexpr AvU32 kInstructionCap = 2000000;
constexpr AvU32 kCompiledLimit = 10000;
constexpr AvU32 kIdleLimit = 8000;
constexpr AvU32 kEarlyRescanLimit = 3000;
constexpr AvU32 kStallLimit = 60000;
constexpr AvU32 kGrowthForRescan = 50;
constexpr AvU32 kMainLoopForExtension = 50;
constexpr AvU32 kFirstExtensionLoop = 15;
constexpr AvU32 kIntervalLoop = 3;
constexpr AvU32 kIntervalLength = 50;
constexpr AvU32 kSteadyLoop = 80;
constexpr AvU32 kCreditLimit = 200;
constexpr AvU32 kCreditStep = 100;
constexpr AvU32 kImageWriteThreshold = 512;
constexpr AvU32 kLongImageWriteThreshold = 0x20000;
constexpr AvU32 kRecentImageWrite = 100;
constexpr int kMaxPrefixRun = 15;   // longer runs of prefixes count as instructions
constexpr int kQueueLimit = 32;
constexpr int kQueueMaxStep = 14;
constexpr int kQueueMaxTaken = 7;
constexpr int kQueueMaxPosition = 23;
constexpr AvU32 kQueueWriteReach = 15;

void End(Cpu& c, int code) {
    if (c.exit == kNoExit) c.exit = code;
}

// Bytes that may be copied forward from a pointer of `page` that still
// belong to the memory it names.
AvU32 Contiguous(const Cpu& c, AvU16 page, const AvU8* p) {
    if (page == kPageFixed) return 16;
    if (page == 0 || page > kEmuMaxPages) return 0;
    const int index = page - 1;
    const AvU8* base = c.ctx->workData + AvU32(index) * kEmuPageSize;
    AvU32 n = kEmuPageSize - AvU32(p - base);
    const EmulatorState& st = *c.st;
    if (index + 1 < st.pageCount && st.pages[index + 1].fileOffset == st.pages[index].fileOffset + AvI32(kEmuPageSize))
        n += kEmuPageSize;
    return n;
}

// Copies n code bytes from a linear address (fetch mode). False when the
// first byte cannot be fetched; bytes after an unfetchable continuation read
// as zero.
bool CopyCode(Cpu& c, AvU32 linear, AvU8* out, AvU32 n) {
    bool first = true;
    while (n) {
        AvU16 page;
        const AvU8* p = MapEmulatedAddress(c.ctx, linear, kAccessFetch, &page);
        if (!p || page == kPageUnmapped) {
            if (first) return false;
            std::memset(out, 0, n);
            return true;
        }
        AvU32 chunk = Contiguous(c, page, p);
        if (chunk == 0) chunk = 1;
        if (chunk > n) chunk = n;
        std::memcpy(out, p, chunk);
        out += chunk;
        linear += chunk;
        n -= chunk;
        first = false;
    }
    return true;
}

bool AllZero(const AvU8* b, int n) {
    for (int i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

bool FoundDuringLoad(const Cpu& c) { return (c.ctx->obj.emulationResult & kEmuFound) != 0; }

// Fills the queue afresh at CS:IP.
bool FillQueue(Cpu& c) {
    PrefetchQueue& q = c.queue;
    std::memset(q.bytes, 0, sizeof q.bytes);
    const AvU32 linear = Linear(c.s[kCS], c.ip);
    if (!CopyCode(c, linear, q.bytes, kQueueFilled)) return false;
    q.lastReadLinear = linear;
    q.position = 0;
    return true;
}

// Renews a valid queue: the bytes from the previous instruction up to the
// limit stay as they were fetched; the rest is read behind them.
bool RenewQueue(Cpu& c, int step) {
    PrefetchQueue& q = c.queue;
    if (q.taken >= kQueueMaxTaken) {
        const int limit = q.position + step + 5;
        q.limit = AvU8(limit > kQueueLimit ? kQueueLimit : limit);
    }
    const int kept = q.limit > q.position ? q.limit - q.position : 0;
    std::memmove(q.bytes, q.bytes + q.position, size_t(kept));
    std::memset(q.bytes + kept, 0, sizeof q.bytes - size_t(kept));
    const AvU32 linear = Linear(q.previousCs, AvU16(q.previousIp + kept));
    if (!CopyCode(c, linear, q.bytes + kept, AvU32(kQueueFilled - kept))) return false;
    q.lastReadLinear = linear;
    q.position = AvU8(step);
    return true;
}

// First-pass fetch through the prefetch queue into c.code.
bool FetchThroughQueue(Cpu& c) {
    PrefetchQueue& q = c.queue;
    const int step = AvU16(c.ip - q.previousIp);
    const bool valid = q.position != kQueueInvalid && c.s[kCS] == q.previousCs;
    const bool smallStep = step >= 1 && step <= kQueueMaxStep;
    bool ok;
    if (valid && smallStep && q.taken < kQueueMaxTaken && q.position < kQueueMaxPosition) {
        q.position = AvU8(q.position + step);
        ++q.taken;
        ok = true;
    } else {
        ok = (valid && smallStep) ? RenewQueue(c, step) : FillQueue(c);
        q.limit = kQueueLimit;
        q.taken = 1;
    }
    if (ok) std::memcpy(c.code, q.bytes + q.position, sizeof c.code);
    q.previousCs = c.s[kCS];
    q.previousIp = c.ip;
    return ok && !AllZero(c.code, sizeof c.code);
}

bool Fetch(Cpu& c) {
    if (!c.firstPass) {
        if (!CopyCode(c, Linear(c.s[kCS], c.ip), c.code, sizeof c.code)) {
            End(c, FoundDuringLoad(c) ? kExitFound : kExitFetch);
            return false;
        }
        if (FoundDuringLoad(c)) {
            End(c, kExitFound);
            return false;
        }
        if (AllZero(c.code, sizeof c.code)) {
            End(c, kExitNoReason);
            return false;
        }
        return true;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (FetchThroughQueue(c) && !FoundDuringLoad(c)) return true;
        if (FoundDuringLoad(c)) {
            End(c, kExitFound);
            return false;
        }
        InvalidateQueue(c);
    }
    End(c, kExitFetch);
    return false;
}

// ---- Budget extensions and rounds ----------------------------------------------

void Extend(Cpu& c) {
    ForgetLoops(&c.tracker);
    c.firstExtensionAllowed = false;
    c.round = 0;
    c.allowance = kRoundInstructions;
    c.ctx->obj.emulationBudget = kExtendedBudget;
    if (c.executed - c.tracker.lastImageWrite < kRecentImageWrite) c.imageWriteThreshold = kLongImageWriteThreshold;
}

void ExtensionRules(Cpu& c) {
    WriteLoopTracker& t = c.tracker;
    const AvU32 main = MainLoopCount(t);
    if (c.firstExtensionAllowed &&
        (main > kFirstExtensionLoop || (main > kIntervalLoop && t.equalIntervals >= 2 && t.interval > kIntervalLength))) {
        Extend(c);
        return;
    }
    if (c.executed < kInstructionCap && (main > kSteadyLoop || t.credit > kCreditLimit) &&
        c.executed - t.lastImageWrite < c.imageWriteThreshold) {
        if (main > kSteadyLoop) t.credit += main;
        else t.credit = t.credit > kCreditStep ? t.credit - kCreditStep : 0;
        Extend(c);
        return;
    }
    if (c.executed > kStallLimit) ++c.stall;
    TimerInjectionAttempt(c);
}

void StartRound(Cpu& c) {
    ++c.round;
    c.allowance = kRoundInstructions;
    if (c.comOrExe && c.round == int(c.ctx->obj.emulationBudget) - 1) ExtensionRules(c);
}

void RoundEnd(Cpu& c) {
    AvBuffer* ctx = c.ctx;
    ObjectState& o = ctx->obj;
    if (c.compiled && c.executed > kCompiledLimit && !(c.st->baitOpened && c.heuristics)) return End(c, kExitNoReason);
    if (o.emulationResult & kEmuActivity) o.emulationResult &= AvU16(~kEmuActivity);
    else if (c.executed > kIdleLimit) return End(c, kExitIdle);

    WriteLoopTracker& t = c.tracker;
    ElectMainLoop(&t);
    const AvU32 main = MainLoopCount(t);
    if (main < t.countAtRescan) t.countAtRescan = 0;
    const AvU32 growth = main - t.countAtRescan;
    if (Flag(c, kFlagIF)) ++c.st->emulatedClock;
    c.st->instructionCount = c.executed;

    AvU32 period = main / 100;
    if (period < 1) period = 1;
    if (period > 5) period = 5;
    const bool due = c.round == 0 || AvU32(c.round - 1) % period == 0;
    if ((c.executed < kEarlyRescanLimit || growth > kGrowthForRescan) && due) {
        t.countAtRescan = main;
        if (RescanWrittenPages(ctx)) {
            ctx->virusFlags |= 0x0008;
            o.emulationResult |= kEmuFound;
            return End(c, kExitFound);
        }
        if (ctx->objectStatus & AV_STATUS_STOPPED) return End(c, kExitStopped);
    }
    if (PollHost(ctx, AvUPtr(c.round)) == AV_STATUS_STOPPED) return End(c, kExitStopped);

    if (int(o.emulationBudget) > c.round) return StartRound(c);
    if (main > kMainLoopForExtension && c.executed < kInstructionCap) {
        Extend(c);
        return StartRound(c);
    }
    End(c, kExitBudget);
}

// ---- One instruction -------------------------------------------------------------

bool IsPrefix(const OpcodeEntry& e) {
    return e.form == kFormSegPrefix || e.operation == kOpRep || e.operation == kOpRepne ||
           e.operation == kOpOperandSize || e.operation == kOpAddressSize;
}

bool IsSegmentForm(const OpcodeEntry& e) {
    return e.form == kFormSegES || e.form == kFormSegCS || e.form == kFormSegSS || e.form == kFormSegDS;
}

// The relocations that did not fit into the head, applied to the entry
// code before its first fetch (so the first instructions see them).
void RelocateEntry(Cpu& c) {
    if (c.ctx->sig.object.objectClass != kClassExe) return;
    AvU16 page;
    AvU8* p = MapEmulatedAddress(c.ctx, Linear(c.s[kCS], c.ip), kAccessFetch, &page);
    if (p && page >= 1 && page <= kEmuPageCount) ApplyEntryRelocations(c.ctx, p);
}

void FirstInstruction(Cpu& c) {
    if (!c.comOrExe) return;
    AvU8 code[kStartupCodeBytes] = {};
    CopyCode(c, Linear(c.s[kCS], c.ip), code, sizeof code);
    if (code[0] == 0x9A || ClassifyByMagic(code, StartupPatternTable(), kStartupPatternCount) != 0) c.compiled = true;
}

// The EmulationTrap: EB FE at IP while the trap is armed and not reached.
void CheckTrap(Cpu& c) {
    EmulatorState& st = *c.st;
    if (st.trapState != 1 || c.code[0] != 0xEB || c.code[1] != 0xFE) return;
    st.regs.trapIp = c.ip;
    std::memcpy(st.regs.trapGeneral, st.regs.general, sizeof st.regs.general);
    std::memcpy(st.regs.trapSegment, st.regs.segment, sizeof st.regs.segment);
    RestoreObjectWord(c.ctx, st.trapPosition, st.trapWord);
    st.trapState |= 0x8000;
    c.endRound = true;
}

void Cycle(Cpu& c) {
    if (c.wroteImage) {
        c.wroteImage = false;
        TrackImageWrite(c, c.imageWriteLinear);
        if (c.firstPass && c.comOrExe) {
            const AvU32 d = c.imageWriteLinear - c.queue.lastReadLinear;
            if (d >= 1 && d <= kQueueWriteReach) c.st->secondPassWanted = true;
        }
    }
    if (!Fetch(c)) return;
    c.instrIp = c.ip;
    c.instrCs = c.s[kCS];

    OpcodeEntry e = OpcodeClassTable[c.code[0]];
    int opcodeBytes = 1;
    if (e.form == kFormEscape0F) {
        e = OpcodeClassTable0F[c.code[1]];
        opcodeBytes = 2;
    }
    const bool prefix = IsPrefix(e);
    if (!prefix || ++c.prefixRun > kMaxPrefixRun) {
        if (c.executed == 0) FirstInstruction(c);
        ++c.executed;
        --c.allowance;
        if (!prefix) c.prefixRun = 0;
    }
    CheckTrap(c);

    bool singleStepTrap = false;
    if (c.st->singleStepSwitch && Flag(c, kFlagTF) && !prefix && !IsSegmentForm(e)) {
        if (c.singleStep == 1) {
            singleStepTrap = true;
            c.singleStep = 2;
        } else {
            c.singleStep = 1;
        }
    }

    c.length = InstructionLength16(c.code);
    c.ip = AvU16(c.ip + c.length);
    if (prefix) {
        switch (e.operation) {
        case kOpPrefixES: c.segOverride = kES; break;
        case kOpPrefixCS: c.segOverride = kCS; break;
        case kOpPrefixSS: c.segOverride = kSS; break;
        case kOpPrefixDS: c.segOverride = kDS; break;
        case kOpRep: c.rep = 1; break;
        case kOpRepne: c.rep = 2; break;
        default: break;  // FS:, GS:, operand and address size: no effect
        }
        return;
    }
    Execute(c, e, opcodeBytes);
    c.segOverride = -1;
    c.rep = 0;
    if (singleStepTrap && c.exit == kNoExit) RaiseInterrupt(c, 1);
}

}  // namespace

AvU16 RunDosEmulator(AvBuffer* ctx, EmulatorRegisters* finalState) {
    EmulatorState& st = ctx->emu;
    ObjectState& o = ctx->obj;
    Cpu c{};
    c.ctx = ctx;
    c.st = &st;
    std::memcpy(c.r, st.regs.general, sizeof c.r);
    std::memcpy(c.s, st.regs.segment, sizeof c.s);
    c.flags = st.regs.flags;
    c.ip = st.regs.ip;
    c.exit = kNoExit;
    c.segOverride = -1;
    c.firstPass = st.firstPass;
    c.heuristics = ctx->opt.heuristicsOn;
    const AvU16 cls = ctx->sig.object.objectClass;
    c.comOrExe = cls == kClassComLike || cls == kClassExe;

    st.emulatedClock = 0x12341234;
    o.emulationResult = 0;
    st.instructionCount = 0;
    st.baitOpened = false;
    ResetDosEmulationState(&c.dos);
    ResetTracker(&c.tracker);
    c.queue.position = kQueueInvalid;
    c.queue.limit = kQueueLimit;
    c.imageWriteThreshold = kImageWriteThreshold;
    c.firstExtensionAllowed = true;

    if (c.comOrExe && o.emulationBudget < kSmallBudgetLimit) o.emulationBudget = kProgramBudget;
    if (o.emulationBudget == 0) {
        if (finalState) *finalState = st.regs;
        return kExitBudget;
    }
    RelocateEntry(c);
    StartRound(c);
    while (c.exit == kNoExit) {
        if (c.allowance <= 0) {
            RoundEnd(c);
            continue;
        }
        Cycle(c);
        if (c.endRound) {
            c.endRound = false;
            c.allowance = 0;
        }
    }
    st.instructionCount = c.executed;
    if (finalState) {
        *finalState = st.regs;
        std::memcpy(finalState->general, c.r, sizeof c.r);
        std::memcpy(finalState->segment, c.s, sizeof c.s);
        finalState->flags = c.flags;
        finalState->ip = c.ip;
    }
    return AvU16(c.exit);
}

}  // namespace av
