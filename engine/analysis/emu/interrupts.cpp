// Interrupts of the 16-bit interpreter: INT n through the vectors with the
// stub short-cuts, the DOS machine's interrupt simulation, timer injections.
#include "bytes.h"
#include "cpu.h"
#include "heuristics.h"
#include "machine.h"

namespace av {

namespace {

// Carries out interrupts for the 16-bit interpreter in two ways. RaiseInterrupt enters a handler
// through the vector table in low memory, pushing flags, CS and IP, unless the vector still leads
// to a stub or was never set. SimulateInterrupt gives DOS and BIOS calls their effect directly on
// the registers. TimerInjectionAttempt uses RaiseInterrupt to start a hooked timer handler. A run
// is stopped through End, where the first code set stays.
constexpr AvU16 kInt21Return = 0x0202;
constexpr AvU16 kInt13Return = 0x0302;
constexpr AvU32 kBiosMemorySize = 0x0413;
constexpr int kMaxTimerAttempts = 3;
constexpr int kDosCallCost = 20;

AvU16 VectorOffset(const Cpu& c, int n) { return ReadU16LE(c.st->lowMemory + 4 * n); }
AvU16 VectorSegment(const Cpu& c, int n) { return ReadU16LE(c.st->lowMemory + 4 * n + 2); }
bool DefaultHandler(const Cpu& c, int n) {
    return VectorSegment(c, n) == kStubSegment && VectorOffset(c, n) == kDefaultHandler;
}

void End(Cpu& c, int code) {
    if (c.exit == kNoExit) c.exit = code;
}

// INT 25h/26h: sector 0 read or written.
void AbsoluteDisk(Cpu& c, AvU8 n) {
    if (!c.heuristics) {
        if (n == 0x26) End(c, kExitEnded);
        return;
    }
    AvU32 sector = c.r[kDX];
    if (c.r[kCX] == 0xFFFF) {
        // The request packet at DS:BX: the sector is its first double word.
        AvU16 page;
        const AvU8* p = MapEmulatedAddress(c.ctx, Linear(c.s[kDS], c.r[kBX]), kAccessRead, &page);
        // An unmapped read yields zeros, which would look like sector 0, so a page of the table is
        // required. The 1 only stands for "not sector 0".
        sector = (p && page >= 1 && page <= kEmuPageCount && ReadU32LE(p) == 0) ? 0 : 1;
    }
    if (sector == 0) SetHeuristicFlag(c.ctx, n == 0x25 ? 11 : 12);
}

}  // namespace

bool NullVector(const Cpu& c, AvU8 n) {
    const bool unset = (n >= 0x60 && n <= 0x67) || n >= 0x78;
    return unset && VectorSegment(c, n) == 0 && VectorOffset(c, n) == 0;
}

// INT 13h (limit 1) and INT 21h (limit 3) share the counter, which also goes up when nothing is
// found: after one DOS call that rescanned, INT 13h no longer does. True means a signature was
// found and the caller must leave the call undone.
bool PreCallRescan(Cpu& c, int limit) {
    if (c.preCallRescans >= limit) return false;
    ++c.preCallRescans;
    if (!RescanWrittenPages(c.ctx)) return false;
    c.ctx->obj.emulationResult |= kEmuFound;
    End(c, kExitFound);
    return true;
}

void RaiseInterrupt(Cpu& c, AvU8 n) {
    const AvU16 sp = c.r[kSP];
    if (!Push(c, c.flags) || !Push(c, c.s[kCS]) || !Push(c, c.ip)) return;
    if (!c.injecting) {
        const AvU16 segment = VectorSegment(c, n), offset = VectorOffset(c, n);
        // A program that hooks INT 21h or 13h and passes calls on to the old vector lands in the
        // stub, whose own INT would enter the hook again without end. The IP behind that INT
        // identifies it.
        const bool stubOwn = c.s[kCS] == kStubSegment &&
                             ((c.ip == kInt21Return && n == 0x21) || (c.ip == kInt13Return && n == 0x13));
        const bool setVector21 = c.r[kAX] == 0x2521 && n == 0x21;
        const bool unhooked =
            (segment == kStubSegment && (n == 0x21 || n == 0x13 || offset == kDefaultHandler)) || NullVector(c, n);
        if (stubOwn || setVector21 || unhooked) {
            // Putting SP back undoes the three pushes; CS:IP are unchanged, so execution goes on
            // behind the INT.
            c.r[kSP] = sp;
            return;
        }
    }
    c.ip = VectorOffset(c, n);
    c.s[kCS] = VectorSegment(c, n);
    // The flags already pushed keep TF, so IRET resumes stepping while the handler itself runs
    // unstepped.
    if (n == 1) SetFlag(c, kFlagTF, false);
    InvalidateQueue(c);
}

void SimulateInterrupt(Cpu& c, AvU8 n) {
    AvBuffer* ctx = c.ctx;
    const AvU8 ah = AvU8(c.r[kAX] >> 8);
    switch (n) {
    case 0x10: return;
    case 0x12: c.r[kAX] = ReadU16LE(c.st->lowMemory + kBiosMemorySize); return;
    case 0x13: {
        if (PreCallRescan(c, 1)) return;
        c.st->regs.flags = c.flags;
        const AvU16 r = EmulateDiskCall(ctx, c.r, c.s);
        c.flags = c.st->regs.flags;
        if (r != kDosContinue) End(c, r);
        return;
    }
    case 0x14:
        if (ah == 1 || ah == 2) End(c, kExitEnded);
        return;
    case 0x16:
        if (ah == 0) End(c, kExitEnded);
        return;
    case 0x1A:
        c.st->emulatedClock += 0x10001;
        c.r[kCX] = AvU16(c.st->emulatedClock);
        c.r[kDX] = AvU16(c.st->emulatedClock >> 16);
        return;
    case 0x20: End(c, kExitEnded); return;
    case 0x21: {
        if (ah == 2) return;
        if (PreCallRescan(c, 3)) return;
        c.st->regs.flags = c.flags;
        const AvU16 r = EmulateDosCall(ctx, c.r, c.s, &c.dos);
        c.flags = c.st->regs.flags;
        // Stops at 0: an allowance of 15 becomes 0 and does not wrap.
        c.allowance = c.allowance > kDosCallCost ? c.allowance - kDosCallCost : 0;
        SetActivity(c);
        if (r != kDosContinue) End(c, r);
        return;
    }
    case 0x25:
    case 0x26: AbsoluteDisk(c, n); return;
    case 0x27:
        if (c.r[kDX] < 0x3000) SetHeuristicFlag(ctx, 15);
        End(c, kExitEnded);
        return;
    case 0x00: case 0x05: case 0x18: case 0x19: case 0x1B: case 0x1D: case 0x1E: case 0x1F:
    case 0x22: case 0x23: case 0x24:
        if (DefaultHandler(c, n)) End(c, kExitEnded);
        return;
    default:
        // A vector the machine never set (0000:0000) would run the vector
        // table as code: the same end as an unhooked default handler.
        if ((n >= 0x80 && DefaultHandler(c, n)) || NullVector(c, n)) End(c, kExitEnded);
        return;
    }
}

void TimerInjectionAttempt(Cpu& c) {
    // Attempts count even when no timer is hooked, so a HLT loop gets three and the fourth ends
    // the run.
    if (c.timerAttempts >= kMaxTimerAttempts) {
        End(c, kExitBudget);
        return;
    }
    ++c.timerAttempts;
    int n;
    if (VectorSegment(c, 0x1C) != kStubSegment) n = 0x1C;
    else if (VectorSegment(c, 0x08) != kStubSegment) n = 0x08;
    else return;
    c.stall = 0;
    c.allowance = kRoundInstructions;
    c.round = 0;
    c.injecting = true;
    RaiseInterrupt(c, AvU8(n));
    c.injecting = false;
}

}  // namespace av
