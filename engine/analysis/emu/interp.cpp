// The instruction cycle and the rounds of the 16-bit interpreter: fetch
// (through the prefetch queue in the first pass), the trap, decoding and
// prefixes, single steps, round ends, extensions and the run's exits.
#include "interp.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "bytes.h"
#include "cpu.h"
#include "machine.h"
#include "modrm.h"
#include "notify.h"
#include "object.h"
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

// A pointer to n code bytes at `linear` when the address lies in the code
// page translated last and the bytes do not run past it (or run on into the
// page that follows it in the table): exactly the bytes the full
// translation would give, without its search or side effects. Null
// otherwise.
inline const AvU8* DirectCode(const Cpu& c, AvU32 linear, AvU32 n) {
    const PageCache& k = c.codeCache;
    const AvU32 d = linear - k.linear;
    if (k.version != c.st->pageVersion || d >= k.reach || d + n > k.room) return nullptr;
    return k.data + d;
}

// Copies n code bytes from a linear address (fetch mode). False when the
// first byte cannot be fetched; bytes after an unfetchable continuation read
// as zero. Code that cannot cross the page's end (or runs on into the next
// page of the table) is copied straight from the page.
bool CopyCode(Cpu& c, AvU32 linear, AvU8* out, AvU32 n) {
    if (const AvU8* p = DirectCode(c, linear, n)) {
        std::memcpy(out, p, n);
        return true;
    }
    bool first = true;
    while (n) {
        AvU16 page;
        const AvU8* p = MapFast(c, linear, kAccessFetch, &page, c.codeCache);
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

// The zero test of a fetch: 16 zero bytes at CS:IP.
bool ZeroCode(const AvU8* b) {
    if (b[0]) return false;
    uint64_t low, high;
    std::memcpy(&low, b, 8);
    std::memcpy(&high, b + 8, 8);
    return (low | high) == 0;
}

bool FoundDuringLoad(const Cpu& c) { return (c.ctx->obj.emulationResult & kEmuFound) != 0; }

// Fills the queue afresh at CS:IP. (The bytes behind the 34 filled ones are
// never written: they stay zero.)
bool FillQueue(Cpu& c) {
    PrefetchQueue& q = c.queue;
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
    if (ok) c.code = q.bytes + q.position;
    q.previousCs = c.s[kCS];
    q.previousIp = c.ip;
    return ok && !ZeroCode(c.code);
}

bool Fetch(Cpu& c) {
    if (!c.firstPass) {
        const AvU32 linear = Linear(c.s[kCS], c.ip);
        c.code = c.codeBuffer;
        if (!CopyCode(c, linear, c.codeBuffer, sizeof c.codeBuffer)) {
            End(c, FoundDuringLoad(c) ? kExitFound : kExitFetch);
            return false;
        }
        if (FoundDuringLoad(c)) {
            End(c, kExitFound);
            return false;
        }
        if (ZeroCode(c.code)) {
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
    if (PollDuringObjectScan(ctx, AvUPtr(c.round))) return End(c, kExitStopped);

    if (int(o.emulationBudget) > c.round) return StartRound(c);
    if (main > kMainLoopForExtension && c.executed < kInstructionCap) {
        Extend(c);
        return StartRound(c);
    }
    End(c, kExitBudget);
}

// ---- One instruction -------------------------------------------------------------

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

// INC or DEC of a 16-bit register (opcodes 40-4F).
inline void IncDec(Cpu& c, AvU8 opcode) {
    AvU16& reg = c.r[opcode & 7];
    reg = AvU16(alu::IncDec(c.flags, reg, opcode >= 0x48, 2));
}

// MOV of an immediate into a register (opcodes B0-BF).
inline void MoveImmediate(Cpu& c, const AvU8* code) {
    if (code[0] < 0xB8) SetReg8(c, code[0] & 7, code[1]);
    else c.r[code[0] & 7] = AvU16(code[1] | (code[2] << 8));
}

// Executes the instruction: the most frequent one-byte opcodes here, as
// Execute and Jump do them (INC and DEC of a register, the short jumps, MOV
// of an immediate into a register), everything else through Execute.
inline void Dispatch(Cpu& c, const OpcodeEntry& e, int opcodeBytes) {
    if (opcodeBytes == 1) {
        const AvU8 b = c.code[0];
        switch (b >> 4) {
        case 0x4: IncDec(c, b); return;
        case 0x7: {
            bool taken = Condition(c, e.size);
            if (e.Order() == kSenseNegated) taken = !taken;
            if (taken) TakeRelative(c, AvI16(AvI8(c.code[1])));
            return;
        }
        case 0xB: MoveImmediate(c, c.code); return;
        case 0xE:
            if (b == 0xEB) {
                TakeRelative(c, AvI16(AvI8(c.code[1])));
                return;
            }
            if (b <= 0xE2) {
                Loop(c, e.size, AvI16(AvI8(c.code[1])));
                return;
            }
            break;
        default: break;
        }
    }
    Execute(c, e, opcodeBytes);
}

// Feeds the previous instruction's write into the program image to the
// write tracker.
inline void TrackWrite(Cpu& c) {
    c.wroteImage = false;
    TrackImageWrite(c, c.imageWriteLinear);
    if (c.firstPass && c.comOrExe) {
        const AvU32 d = c.imageWriteLinear - c.queue.lastReadLinear;
        if (d >= 1 && d <= kQueueWriteReach) c.st->secondPassWanted = true;
    }
}

void Cycle(Cpu& c) {
    if (c.wroteImage) TrackWrite(c);
    if (!Fetch(c)) return;
    c.instrIp = c.ip;

    OpcodeEntry e = OpcodeClassTable[c.code[0]];
    AvU8 info = kLength16[0][c.code[0]];
    int opcodeBytes = 1;
    if (e.form == kFormEscape0F) {
        e = OpcodeClassTable0F[c.code[1]];
        info = kLength16[1][c.code[1]];
        opcodeBytes = 2;
    }
    const bool prefix = (info & kLengthPrefix) != 0;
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

    c.length = InstructionLength16(c.code, info, opcodeBytes);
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
    Dispatch(c, e, opcodeBytes);
    c.segOverride = -1;
    c.rep = 0;
    if (singleStepTrap && c.exit == kNoExit) RaiseInterrupt(c, 1);
}

// How ShortCycles carries out an instruction, by its first byte.
enum : AvU8 {
    kShortExecute,   // through ExecuteModRm, or Execute with the state in the Cpu
    kShortIncDec,    // 40-4F: INC, DEC of a word register
    kShortJcc,       // 70-7F
    kShortJmp,       // EB
    kShortMovImm,    // B0-BF: MOV of an immediate into a register
    kShortAlu,       // 00-03 ... 38-3B: ALU between a ModRM operand and a register
    kShortAluAcc,    // 04, 05 ... 3C, 3D: ALU on AL or AX with an immediate
    kShortGroup80,   // 80-83: ALU on a ModRM operand with an immediate
    kShortIncDecRm,  // FE, FF: INC, DEC of a ModRM operand (reg fields 0 and 1)
    kShortLoop,      // E2
    kShortMov,       // 88-8B: MOV between a ModRM operand and a register
    kShortShift,     // D0-D3: shifts and rotates by 1 or CL
    kShortGroupF6,   // F6, F7: NOT and NEG (reg fields 2 and 3)
    kShortString,    // AA-AD: STOS, LODS
    // Added to the first bytes ShortCycles looks at more closely before it
    // takes an instruction: 00 (16 zero bytes end the run), EB (the trap's
    // EB FE), the prefixes and the 0F escape.
    kShortLookCloser = 0x80,
};
struct ShortKinds {
    AvU8 k[256];
};
const ShortKinds kShortKinds = [] {
    ShortKinds t{};
    for (int i = 0; i < 256; ++i) {
        AvU8 k = kShortExecute;
        if (i < 0x40 && (i & 7) < 4) k = kShortAlu;
        else if (i < 0x40 && (i & 7) < 6) k = kShortAluAcc;
        else if ((i & 0xF0) == 0x40) k = kShortIncDec;
        else if ((i & 0xF0) == 0x70) k = kShortJcc;
        else if ((i & 0xF0) == 0xB0) k = kShortMovImm;
        else if ((i & 0xFC) == 0x80) k = kShortGroup80;
        else if (i == 0xFE || i == 0xFF) k = kShortIncDecRm;
        else if (i == 0xEB) k = kShortJmp;
        else if (i == 0xE2) k = kShortLoop;
        else if (i >= 0x88 && i <= 0x8B) k = kShortMov;
        else if (i >= 0xD0 && i <= 0xD3) k = kShortShift;
        else if (i == 0xF6 || i == 0xF7) k = kShortGroupF6;
        else if (i >= 0xAA && i <= 0xAD) k = kShortString;
        if (kLength16[0][i] & (kLengthPrefix | kLengthEscape) || i == 0x00 || i == 0xEB) k |= kShortLookCloser;
        t.k[i] = k;
    }
    return t;
}();

// Whether a conditional jump (70-7F) is taken, by the flags that any
// condition reads (CF, PF, ZF, SF; OF moved down to bit 8): bit cc of the
// entry for opcode 70 + cc, as Condition and the opcode's sense give it.
struct JumpTable {
    AvU16 taken[512];
};
constexpr AvU16 kJumpFlags = kFlagCF | kFlagPF | kFlagZF | kFlagSF;
inline unsigned JumpIndex(AvU16 flags) { return (flags & kJumpFlags) | ((flags & kFlagOF) >> 3); }
const JumpTable kJumpTable = [] {
    JumpTable t{};
    const AvU16 read[5] = {kFlagCF, kFlagPF, kFlagZF, kFlagSF, kFlagOF};
    for (int combination = 0; combination < 32; ++combination) {
        AvU16 flags = 0;
        for (int i = 0; i < 5; ++i)
            if (combination & (1 << i)) flags = AvU16(flags | read[i]);
        AvU16 taken = 0;
        for (int cc = 0; cc < 16; ++cc) {
            const OpcodeEntry& e = OpcodeClassTable[0x70 + cc];
            if (alu::Condition(flags, e.size) != (e.Order() == kSenseNegated)) taken = AvU16(taken | (1 << cc));
        }
        t.taken[JumpIndex(flags)] = taken;
    }
    return t;
}();
inline bool JumpTaken(AvU16 flags, AvU8 opcode) { return (kJumpTable.taken[JumpIndex(flags)] >> (opcode & 15)) & 1; }

// A byte or word register operand.
template <int kSize>
inline AvU32 RegisterValue(const Cpu& c, int i) {
    return kSize == 1 ? Reg8(c, i) : c.r[i];
}
template <int kSize>
inline void SetRegister(Cpu& c, int i, AvU32 v) {
    if (kSize == 1) SetReg8(c, i, AvU8(v));
    else c.r[i] = AvU16(v);
}

// The forms of kShortAlu, kShortGroup80 and kShortIncDecRm with a register
// as the ModRM operand (mod 3), as ExecuteModRm and Execute carry them out.
template <int kSize>
inline void AluOnRegister(Cpu& c, int alu, int rm, AvU32 b) {
    const AvU32 r = AluSized<kSize>(c, alu, RegisterValue<kSize>(c, rm), b);
    if (alu != kAluCmp) SetRegister<kSize>(c, rm, r);
}
template <int kSize>
inline void AluRegisters(Cpu& c, AvU8 first, AvU8 m) {
    const int reg = (m >> 3) & 7, rm = m & 7, alu = AluOfRow(first);
    if (first & 2) {  // reg, r/m
        const AvU32 r = AluSized<kSize>(c, alu, RegisterValue<kSize>(c, reg), RegisterValue<kSize>(c, rm));
        if (alu != kAluCmp) SetRegister<kSize>(c, reg, r);
    } else {
        AluOnRegister<kSize>(c, alu, rm, RegisterValue<kSize>(c, reg));
    }
}
template <int kSize>
inline void IncDecRegister(Cpu& c, AvU8 m) {
    const int rm = m & 7;
    SetRegister<kSize>(c, rm, alu::IncDec(c.flags, RegisterValue<kSize>(c, rm), (m & 0x08) != 0, kSize));
}

// The immediate of group 80-83, its ModRM operand ending at code[at].
inline AvU32 Group80Immediate(AvU8 first, const AvU8* code, int at) {
    if (first == 0x81) return AvU32(code[at] | (code[at + 1] << 8));
    if (first == 0x83) return AvU32(AvU16(AvI16(AvI8(code[at]))));
    return code[at];
}

// A data operand of `size` bytes at `linear` in the data page found last,
// as MapFast gives it there (no translation runs); null when it lies
// elsewhere (the full way then takes the instruction).
inline AvU8* CachedData(Cpu& c, AvU32 linear) {
    const PageCache& k = c.dataCache;
    const AvU32 d = linear - k.linear;
    return k.version == c.st->pageVersion && d < k.reach ? k.data + d : nullptr;
}

// STOS and LODS (AA-AD) without a prefix, as Single carries them out, when
// the operand lies in the data page found last; false (nothing done)
// otherwise. Sets *stored to the linear address a STOS wrote.
inline bool ShortString(Cpu& c, AvU8 first, AvU32* stored) {
    const int size = (first & 1) ? 2 : 1;
    const AvU16 step = AvU16(Flag(c, kFlagDF) ? -size : size);
    if (first <= 0xAB) {
        const AvU32 linear = Linear(c.s[kES], c.r[kDI]);
        AvU8* p = CachedData(c, linear);
        if (!p) return false;
        if (size == 1) p[0] = AvU8(c.r[kAX]);
        else WriteU16LE(p, c.r[kAX]);
        NoteWrite(c, c.dataCache.page, p, linear, AvU32(size));
        c.r[kDI] = AvU16(c.r[kDI] + step);
        *stored = linear;
        return true;
    }
    const AvU8* p = CachedData(c, Linear(c.s[kDS], c.r[kSI]));
    if (!p) return false;
    if (size == 1) SetReg8(c, 0, p[0]);
    else c.r[kAX] = ReadU16LE(p);
    c.r[kSI] = AvU16(c.r[kSI] + step);
    return true;
}

// The instruction cycle of the first pass for its common case, with the
// same effect as Cycle: the queue goes on by the step, or is filled afresh
// from a page the code cache holds, and the instruction is a plain one (no
// prefix, no 0F escape, no trap at hand, no single steps). It runs
// instructions until anything else comes up and returns before changing
// any state for that instruction; Cycle then takes it. It also returns when
// the round's allowance is spent or the run ends. IP and the queue position
// live in locals while the frequent instructions run here; they are in the
// Cpu whenever other code may look at them. (Kept out of the run's loop: the
// full cycle there runs slower when this is inlined into it.)
__attribute__((noinline)) void ShortCycles(Cpu& c) {
    EmulatorState& st = *c.st;
    PrefetchQueue& q = c.queue;
    ObjectState& o = c.ctx->obj;
    // A pending prefix and the run's first instruction are Cycle's (the
    // short path executes no prefix, so neither comes up inside the loop).
    if (c.segOverride >= 0 || c.rep != 0 || c.prefixRun != 0 || c.executed == 0) return;
    // What ends the short path can only change inside the calls out of it
    // (a page load may find a signature or run a per-virus routine): it is
    // checked here and after each of them.
    auto mustStop = [&] { return c.exit != kNoExit || st.singleStepSwitch || (o.emulationResult & kEmuFound); };
    if (mustStop()) return;
    // The cycle's state in locals; `store` puts it back into the Cpu and the
    // queue before anything else looks at them, `load` takes it up again.
    AvU16 ip, cs, previousIp, previousCs;  // (previousIp is the IP of the instruction in hand)
    int allowance, queued, taken;
    AvU32 executed;
    auto load = [&] {
        ip = c.ip;
        cs = c.s[kCS];
        allowance = c.allowance;
        executed = c.executed;
        queued = q.position;
        taken = q.taken;
        previousIp = q.previousIp;
        previousCs = q.previousCs;
    };
    auto store = [&] {
        c.ip = ip;
        c.allowance = allowance;
        c.executed = executed;
        c.instrIp = previousIp;
        q.position = AvU8(queued);
        q.taken = taken;
        q.previousIp = previousIp;
        q.previousCs = previousCs;
        if (queued != kQueueInvalid) c.code = q.bytes + queued;
    };
    load();

    // The last fill of this call, while the queue still holds the bytes it
    // copied, no store has touched them and no page has moved: filling
    // again from there finds the same bytes, so the copy is left out.
    bool fillKnown = false;
    AvU32 fillLinear = 0;
    // The instruction before ran here and went on to the one after it (no
    // jump): the queue is valid, CS as it was, the step its length.
    bool onward = false;
    while (allowance > 0) {
        if (c.wroteImage) {
            // As TrackWrite and TrackImageWrite do it, written out here:
            // through the calls the short path runs measurably slower.
            c.wroteImage = false;
            const AvU32 w = c.imageWriteLinear;
            WriteLoopTracker& t = c.tracker;
            if (t.mainLoop >= 0) {
                LoopCandidate& m = t.candidates[t.mainLoop];
                const AvI32 d = AvI32(w - m.lastAddress);
                if (d != 0 && d >= -kMainLoopReach && d <= kMainLoopReach) {
                    m.lastAddress = w;
                    ++m.count;
                }
            } else {
                c.executed = executed;
                TrackCandidateWrite(c, w);
            }
            if (c.comOrExe && w - q.lastReadLinear - 1 < kQueueWriteReach) st.secondPassWanted = true;  // (first pass)
        }
        const int step = AvU16(ip - previousIp);
        // The queue goes on by the step: always after an instruction of
        // this loop that went on to the next one.
        const bool goesOn = onward || (queued != kQueueInvalid && cs == previousCs && step >= 1 && step <= kQueueMaxStep);
        int position;
        bool filled = false, renewed = false;
        AvU32 linear = 0;
        AvU8 renewal[kQueueFilled];
        // The instruction's bytes as the queue holds them; decoded from the
        // page itself right after a fill (the same bytes, without waiting
        // for the copy), from the renewed bytes before they go into the
        // queue.
        const AvU8* code;
        if (goesOn && taken < kQueueMaxTaken && queued < kQueueMaxPosition) {
            position = queued + step;
            code = q.bytes + position;
        } else if (goesOn) {
            // A renewal, as RenewQueue does it (the limit is 32 between
            // renewals): the bytes from the previous instruction on stay,
            // the rest is read behind them.
            int limit = kQueueLimit;
            if (taken >= kQueueMaxTaken) limit = std::min(queued + step + 5, int(kQueueLimit));
            const int kept = limit > queued ? limit - queued : 0;
            linear = Linear(previousCs, AvU16(previousIp + kept));
            const AvU8* fresh = DirectCode(c, linear, AvU32(kQueueFilled - kept));
            if (!fresh) break;
            std::memcpy(renewal, q.bytes + queued, size_t(kept));
            std::memcpy(renewal + kept, fresh, size_t(kQueueFilled - kept));
            renewed = true;
            position = step;
            code = renewal + position;
        } else {
            linear = Linear(cs, ip);
            if (fillKnown && linear == fillLinear) {
                code = q.bytes;
            } else {
                code = DirectCode(c, linear, kQueueFilled);
                if (!code) break;
                std::memcpy(q.bytes, code, kQueueFilled);  // the queue stays invalid until the end of this step
                fillKnown = true;
                fillLinear = linear;
            }
            filled = true;
            position = 0;
        }
        const AvU8 first = code[0];
        const AvU8 info = kLength16[0][first];
        AvU8 kind = kShortKinds.k[first];
        // Cycle's: a prefix, an 0F escape, 16 zero bytes, the armed trap.
        if (kind & kShortLookCloser) {
            if ((first == 0 && ZeroCode(code)) || (info & (kLengthPrefix | kLengthEscape)) ||
                (first == 0xEB && code[1] == 0xFE && st.trapState == 1))
                break;
            kind &= AvU8(~kShortLookCloser);
        }
        if (filled) {
            q.lastReadLinear = linear;
            q.limit = kQueueLimit;
            taken = 1;
            previousCs = cs;
        } else if (renewed) {
            std::memcpy(q.bytes, renewal, kQueueFilled);
            q.lastReadLinear = linear;
            q.limit = kQueueLimit;
            taken = 1;
            fillKnown = false;
        } else {
            ++taken;
        }
        queued = position;
        previousIp = ip;
        onward = true;
        ++executed;
        --allowance;
        const AvU16 next = AvU16(ip + InstructionLength16(code, info, 1));
        // The frequent instructions, as Execute, ExecuteModRm, Jump, Loop and
        // TakeRelative carry them out. Those on memory may run a full
        // translation, which may load a page (then nothing is known of the
        // last fill) and find a signature or fail (then the short path
        // ends after the instruction).
        bool jump;
        switch (kind) {
        case kShortIncDec:
            IncDec(c, first);
            ip = next;
            continue;
        case kShortMovImm:
            MoveImmediate(c, code);
            ip = next;
            continue;
        case kShortAluAcc:
            AluOnAccumulator(c, code);
            ip = next;
            continue;
        case kShortJcc: jump = JumpTaken(c.flags, first); break;
        case kShortJmp: jump = true; break;
        case kShortAlu:
        case kShortGroup80:
        case kShortIncDecRm: {
            const AvU8 m = code[1];
            if (kind == kShortIncDecRm && (m & 0x30) != 0) goto execute;  // reg fields 2-7
            if ((m >> 6) == 3) {
                // A register operand.
                if (kind == kShortAlu) {
                    if (first & 1) AluRegisters<2>(c, first, m);
                    else AluRegisters<1>(c, first, m);
                } else if (kind == kShortGroup80) {
                    const AvU32 b = Group80Immediate(first, code, 2);
                    if (first & 1) AluOnRegister<2>(c, (m >> 3) & 7, m & 7, b);
                    else AluOnRegister<1>(c, (m >> 3) & 7, m & 7, b);
                } else if (first & 1) {
                    IncDecRegister<2>(c, m);
                } else {
                    IncDecRegister<1>(c, m);
                }
                ip = next;
                continue;
            }
            // A memory operand: a decoder's usual step.
            int at = 2;
            const AvU32 linear = ModRmAddress(c, code, at);
            c.executed = executed;  // (a write into the image notes it)
            bool cached, stored = true;
            if (kind == kShortAlu && (first & 2)) {
                // reg, r/m: the memory operand is the source.
                bool translated;
                const AvU8* p = SourceOnMemory(c, linear, &translated);
                cached = !translated;
                stored = false;
                const int reg = (m >> 3) & 7, alu = AluOfRow(first);
                if (p && (first & 1)) {
                    const AvU32 r = AluSized<2>(c, alu, c.r[reg], ReadU16LE(p));
                    if (alu != kAluCmp) c.r[reg] = AvU16(r);
                } else if (p) {
                    const AvU32 r = AluSized<1>(c, alu, Reg8(c, reg), p[0]);
                    if (alu != kAluCmp) SetReg8(c, reg, AvU8(r));
                }
            } else if (kind == kShortAlu) {
                const int reg = (m >> 3) & 7, alu = AluOfRow(first);
                cached = first & 1 ? AluOnMemory<2>(c, linear, alu, c.r[reg]) : AluOnMemory<1>(c, linear, alu, Reg8(c, reg));
            } else if (kind == kShortGroup80) {
                const int alu = (m >> 3) & 7;
                const AvU32 b = Group80Immediate(first, code, at);
                cached = first & 1 ? AluOnMemory<2>(c, linear, alu, b) : AluOnMemory<1>(c, linear, alu, b);
            } else {
                cached = first & 1 ? IncDecOnMemory<2>(c, linear, (m & 0x08) != 0)
                                   : IncDecOnMemory<1>(c, linear, (m & 0x08) != 0);
            }
            // A store into the last fill's bytes, or a page load, ends what
            // the fill is known to hold.
            if (!cached || (stored && linear + 2 > fillLinear && linear < fillLinear + kQueueFilled)) fillKnown = false;
            ip = next;
            if (!cached && (c.exit != kNoExit || (o.emulationResult & kEmuFound) || st.singleStepSwitch)) goto leave;
            continue;
        }
        case kShortMov:
        case kShortShift:
        case kShortGroupF6: {
            // On a register, or on memory in the data page found last, as
            // ExecuteModRm and the operand decoder carry them out; anything
            // else the full way.
            const AvU8 m = code[1];
            const int size = (first & 1) ? 2 : 1;
            const int reg = (m >> 3) & 7;
            if (kind == kShortGroupF6 && reg != 2 && reg != 3) goto execute;
            AvU8* p = nullptr;
            AvU32 linear = 0;
            if ((m >> 6) != 3) {
                int at = 2;
                linear = ModRmAddress(c, code, at);
                p = CachedData(c, linear);
                if (!p) goto execute;
            }
            const int rm = m & 7;
            auto read = [&](int r) -> AvU32 {
                if (size == 1) return Reg8(c, r);
                return c.r[r];
            };
            const AvU32 operand = p ? (size == 1 ? p[0] : ReadU16LE(p)) : read(rm);
            AvU32 result;
            if (kind == kShortMov) {
                if (first & 2) {  // reg, r/m
                    if (size == 1) SetReg8(c, reg, AvU8(operand));
                    else c.r[reg] = AvU16(operand);
                    ip = next;
                    continue;
                }
                result = read(reg);
            } else if (kind == kShortShift) {
                result = Shift(c, reg, operand, first & 2 ? Reg8(c, 1) : 1u, size);
            } else if (reg == 2) {
                result = ~operand & (size == 1 ? 0xFFu : 0xFFFFu);
            } else {
                result = SubFlags(c, 0, operand, 0, size, false);
                SetFlag(c, kFlagCF, operand != 0);
            }
            if (!p) {
                if (size == 1) SetReg8(c, rm, AvU8(result));
                else c.r[rm] = AvU16(result);
            } else {
                if (size == 1) p[0] = AvU8(result);
                else WriteU16LE(p, AvU16(result));
                c.executed = executed;  // (a write into the image notes it)
                NoteWrite(c, c.dataCache.page, p, linear, AvU32(size));
                if (linear + 2 > fillLinear && linear < fillLinear + kQueueFilled) fillKnown = false;
            }
            ip = next;
            continue;
        }
        case kShortString: {
            c.executed = executed;  // (a write into the image notes it)
            AvU32 stored = 0;
            if (!ShortString(c, first, &stored)) goto execute;
            if (first <= 0xAB && stored + 2 > fillLinear && stored < fillLinear + kQueueFilled) fillKnown = false;
            ip = next;
            continue;
        }
        case kShortLoop: {
            // LOOP: CX counts down, the jump is taken while it is not 0.
            // Loop's rule for a big backward loop as it carries it out (the
            // instruction count of this LOOP, the IP of this LOOP); a delay
            // loop onto itself or onto a one-byte instruction goes there.
            const AvI16 displacement = AvI16(AvI8(code[1]));
            if (displacement == -2 || displacement == -3) goto execute;
            AvU16 cx = AvU16(c.r[kCX] - 1);
            if (cx > kBigLoopCx && displacement < 0) {
                if (!c.bigLoopKnown || c.bigLoopIp != previousIp) {
                    c.bigLoopKnown = true;
                    c.bigLoopIp = previousIp;
                    c.bigLoopSince = executed;
                } else if (executed - c.bigLoopSince > kBigLoopRunning &&
                           executed - c.tracker.lastImageWrite > kBigLoopQuiet) {
                    cx = 0;
                }
            }
            c.r[kCX] = cx;
            jump = cx != 0;
            break;
        }
        default:
        execute: {
            const OpcodeEntry& e = OpcodeClassTable[first];
            ip = next;
            if (e.form == kFormModRm || e.form == kFormModRmImm) {
                // TEST and MOV on a ModRM operand (and the ALU forms'
                // own way): they read the code bytes and, writing into
                // the image, the instruction count.
                c.code = q.bytes + position;
                c.executed = executed;
                fillKnown = false;  // (it may store anywhere)
                if (ExecuteModRm(c, e, 1)) {
                    if (c.exit != kNoExit || (o.emulationResult & kEmuFound) || st.singleStepSwitch) goto leave;
                    continue;
                }
            }
            // Everything else through Execute (LOOP through Loop), which
            // sees the state in the Cpu.
            store();
            if (first >= 0xE0 && first <= 0xE2) Loop(c, e.size, AvI16(AvI8(code[1])));
            else Execute(c, e, 1);
            load();
            fillKnown = false;
            onward = false;
            if (mustStop()) return;
            continue;
        }
        }
        // A short jump: taken unless a stall breaks a backward one.
        const AvI16 displacement = AvI16(AvI8(code[1]));
        ip = next;
        if (!jump) continue;
        if (displacement < 0) {
            if (c.stall != 0) {
                c.stall = 0;
                continue;
            }
            o.emulationResult |= kEmuActivity;
        }
        ip = AvU16(next + displacement);
        queued = kQueueInvalid;
        onward = false;
    }
leave:
    store();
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
    c.programFirst = st.loadStart >= 0 ? AvU32(st.loadStart) : kProgramAreaLast + 1;
    c.programDelta = EmulatingBootObject(ctx) ? -0x7C00 : st.imageBias - 0x10000;
    for (PageCache* k : {&c.codeCache, &c.dataCache, &c.stackCache}) k->version = st.pageVersion - 1;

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
        if (c.firstPass && !st.fullCycle) {
            ShortCycles(c);
            if (c.exit != kNoExit || c.allowance <= 0) continue;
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
