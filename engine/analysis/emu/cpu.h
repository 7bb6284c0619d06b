// Internal to the 16-bit interpreter: the state of one run and the helpers
// its parts share (instruction cycle, execution, string instructions,
// interrupts, write tracking). Nothing here survives a call of
// RunDosEmulator.
#pragma once

#include "alu_flags.h"
#include "context.h"
#include "dosint.h"
#include "machine.h"
#include "opcodes.h"

namespace av {

using AvI8 = int8_t;

constexpr int kRoundInstructions = 2048;
constexpr int kQueueBytes = 52;
constexpr int kQueueFilled = 34;
constexpr AvU8 kQueueInvalid = 0xFF;

// Exit codes of a run (the low part of EmulationResult).
enum : AvU16 {
    kExitNoReason = 0,
    kExitUnsupported = 1,
    kExitEnded = 2,
    kExitBudget = 4,
    kExitReturnUnmapped = 9,
    kExitPushUnmapped = 0x0A,
    kExitFetch = 0x17,
    kExitIdle = 0x20,
    kExitStopped = 0x800,
    kExitFound = 0x2000,
};
constexpr int kNoExit = -1;

struct PrefetchQueue {
    AvU8 bytes[kQueueBytes];
    AvU8 position;       // of the previous instruction; kQueueInvalid when empty
    AvU8 limit;          // bytes kept at a renewal
    AvU16 previousCs, previousIp;
    int taken;           // instructions since the last renewal
    AvU32 lastReadLinear;
};

// A program page the address map gave for an address, kept while the page
// table's entries stay where they are (EmulatorState::pageVersion).
struct PageCache {
    AvU32 version;
    AvU32 linear;  // linear address of the page's first byte
    AvU8* data;    // its bytes in the work buffer
    AvU16 page;    // its page number
    AvU16 reach;   // offsets below this translate to the page without a load: 482, 512 when the next page follows
    AvU16 room;    // bytes from the page start that lie in one piece: 512, 1024 when the next page follows
};

struct LoopCandidate {
    AvU32 lastAddress;
    AvU32 count;
    bool used;
    AvU32 made;  // order of creation
};

struct WriteLoopTracker {
    AvU32 ring[5];
    int ringUsed;
    int ringNewest;
    AvI32 lastStride;
    AvU32 lastLoopStep;
    LoopCandidate candidates[2];
    AvU32 madeCounter;
    int mainLoop;              // candidate index, -1 none
    AvU32 countAtRescan;
    AvU32 lastImageWrite;      // instruction count of the last write into the image
    // Intervals between loop iterations, used until the first extension.
    AvU32 previousIteration;
    AvU32 interval;
    int equalIntervals;
    AvU32 credit;
};

struct Cpu {
    AvBuffer* ctx;
    EmulatorState* st;
    AvU16 r[8];
    AvU16 s[4];
    AvU16 flags;
    AvU16 ip;
    AvU16 fs, gs;  // the dummy registers of 0F A0/A8

    AvU32 executed;
    int round;
    int allowance;
    int exit;               // kNoExit while running
    bool endRound;          // end the round after this instruction

    // Prefixes for the next instruction.
    int segOverride;        // -1 none
    int rep;                // 0 none, 1 REP/REPE, 2 REPNE
    int prefixRun;          // consecutive prefixes (a run of them counts after 15)

    PrefetchQueue queue;
    bool firstPass;
    WriteLoopTracker tracker;
    DosEmulationState dos;

    // The current instruction: its 16 code bytes, in the prefetch queue
    // (first pass) or copied to codeBuffer (second pass).
    AvU16 instrIp;
    const AvU8* code;
    AvU8 codeBuffer[16];
    int length;

    // Writes of the current instruction into the program image.
    bool wroteImage;
    AvU32 imageWriteLinear;

    int timerAttempts;
    bool injecting;         // the interrupt being raised is an injected one
    int stall;
    int preCallRescans;
    bool compiled;
    int singleStep;
    bool firstExtensionAllowed;
    AvU32 imageWriteThreshold;
    // LOOP on a large CX: where it was first seen and when.
    AvU16 bigLoopIp;
    AvU32 bigLoopSince;
    bool bigLoopKnown;

    bool comOrExe;
    bool heuristics;

    // The address map's fast path (MapFast): the program area's first
    // linear address (above the last when there is none), the difference of
    // object offset and linear address in it, and the last code, data and
    // stack pages translated.
    AvU32 programFirst;
    AvI32 programDelta;
    PageCache codeCache, dataCache, stackCache;
};

// ---- Registers and flags ----------------------------------------------------------

inline AvU8 Reg8(const Cpu& c, int i) { return i < 4 ? AvU8(c.r[i]) : AvU8(c.r[i - 4] >> 8); }
inline void SetReg8(Cpu& c, int i, AvU8 v) {
    if (i < 4) c.r[i] = AvU16((c.r[i] & 0xFF00) | v);
    else c.r[i - 4] = AvU16((c.r[i - 4] & 0x00FF) | (v << 8));
}
inline bool Flag(const Cpu& c, AvU16 f) { return (c.flags & f) != 0; }
inline void SetFlag(Cpu& c, AvU16 f, bool on) { c.flags = on ? AvU16(c.flags | f) : AvU16(c.flags & ~f); }
inline AvU32 Linear(AvU16 segment, AvU16 offset) { return AvU32(segment) * 16 + offset; }
// The word at byte `at` of the current instruction.
inline AvU16 Word(const Cpu& c, int at) { return AvU16(c.code[at] | (c.code[at + 1] << 8)); }

// ---- Memory (memory.cpp) ----------------------------------------------------------

// MapFast's full way: MapEmulatedAddress, then `cache` holds its answer
// (memory.cpp).
AvU8* MapAndCache(Cpu& c, AvU32 linear, AvU16 mode, AvU16* page, PageCache& cache);

// MapEmulatedAddress with a short cut: an address in the page `cache` holds
// (below its reach) gives the very pointer and page number the full
// translation gives, as long as no page load or drop has moved the table's
// entries since. Anything else goes through MapEmulatedAddress, which may
// load pages; the cache then holds its answer.
inline AvU8* MapFast(Cpu& c, AvU32 linear, AvU16 mode, AvU16* page, PageCache& cache) {
    const AvU32 d = linear - cache.linear;
    if (cache.version == c.st->pageVersion && d < cache.reach) {
        *page = cache.page;
        return cache.data + d;
    }
    return MapAndCache(c, linear, mode, page, cache);
}

// A translation that gave no pointer (page table full, or a signature found
// while loading): the run ends with `code`, with 0x2000 when a signature was
// found; an exit already set stays.
inline void EndOnFailedAccess(Cpu& c, int code = kExitNoReason) {
    if (c.exit != kNoExit) return;
    c.exit = (c.ctx->obj.emulationResult & kEmuFound) ? int(kExitFound) : code;
}

// Reads and writes through MapFast. Writes mark the page written
// and note writes into the program image for the write tracker.
AvU8 ReadByte(Cpu& c, AvU32 linear);
AvU16 ReadWord(Cpu& c, AvU32 linear);
void WriteByte(Cpu& c, AvU32 linear, AvU8 v);
void WriteWord(Cpu& c, AvU32 linear, AvU16 v);
// A write at a linear address inside the program image is noted for the
// write tracker (the next cycle feeds it in).
inline void NoteImageWrite(Cpu& c, AvU32 linear) {
    if (AvI32(linear) >= c.st->loadStart && AvI32(linear) < c.st->loadEnd) {
        c.wroteImage = true;
        c.imageWriteLinear = linear;
        c.tracker.lastImageWrite = c.executed;
    }
}
// Notes a write of `bytes` bytes at a linear address after they were stored
// through `p`, a pointer of `page`: every page the bytes touched is marked
// written, and a write into the program image is noted for the write
// tracker.
inline void NoteWrite(Cpu& c, AvU16 page, const AvU8* p, AvU32 linear, AvU32 bytes) {
    if (page == 0 || page > kEmuPageCount) return;  // fixed areas and unmapped scratch
    EmulatorState& st = *c.st;
    // Within its page (a single byte always is): that page; else every
    // page the bytes touched.
    if ((bytes == 1 || AvU32(p - c.ctx->workData) % kEmuPageSize + bytes <= kEmuPageSize) && page <= st.pageCount)
        st.pages[page - 1].flags |= kPageWritten;
    else
        MarkBytesWritten(c.ctx, page, p, bytes);
    NoteImageWrite(c, linear);
}
// Stack: false ends the run (push 0x0A; the return pops of RET/IRET 9).
bool Push(Cpu& c, AvU16 v);
bool PopReturn(Cpu& c, AvU16* v);
AvU16 PopData(Cpu& c);

// ---- Arithmetic (arith.cpp) ------------------------------------------------------------

// The flag rules are those of alu_flags.h.
inline void SetZS(Cpu& c, AvU32 r, int size) { alu::SetZS(c.flags, r, size); }
inline AvU32 SubFlags(Cpu& c, AvU32 a, AvU32 b, AvU32 borrow, int size, bool setCarry) {
    return alu::Sub(c.flags, a, b, borrow, size, setCarry);
}
inline AvU32 LogicFlags(Cpu& c, AvU32 r, int size) { return alu::Logic(c.flags, r, size); }
inline AvU32 Alu(Cpu& c, int op, AvU32 a, AvU32 b, int size) { return alu::Operate(c.flags, op, a, b, size); }
int AluOf(AvU8 operation);
// Shifts set CF from the last bit out, AF and ZF; rotates only CF.
AvU32 Shift(Cpu& c, int op, AvU32 a, unsigned count, int size);
// Group F6/F7 reg fields 4-7; a divide error raises INT 0 unless its vector
// is still the default handler.
void MulDiv(Cpu& c, int op, AvU32 v, int size);
void Decimal(Cpu& c, AvU8 operation);

// ---- Control transfer (control.cpp) --------------------------------------------------

inline bool Condition(const Cpu& c, AvU8 code) { return alu::Condition(c.flags, code); }
inline void SetActivity(Cpu& c) { c.ctx->obj.emulationResult |= kEmuActivity; }
inline void InvalidateQueue(Cpu& c) { c.queue.position = kQueueInvalid; }
inline void JumpTo(Cpu& c, AvU16 ip) {
    c.ip = ip;
    InvalidateQueue(c);
}
// A relative jump about to be taken; false when a stall breaks it.
inline bool TakeRelative(Cpu& c, AvI16 displacement) {
    if (displacement < 0) {
        if (c.stall != 0) {
            c.stall = 0;
            return false;
        }
        SetActivity(c);
    }
    JumpTo(c, AvU16(c.ip + displacement));
    return true;
}
void Jump(Cpu& c, const OpcodeEntry& e, int opcodeBytes);
void CallNear(Cpu& c, AvU16 target);
void CallFar(Cpu& c, AvU16 segment, AvU16 offset);
// CALL to the next instruction: flag 18 unless the CALL 5 dispatcher's pattern follows.
void CheckCallNext(Cpu& c);
void Return(Cpu& c, const OpcodeEntry& e, int opcodeBytes);
// LOOP, LOOPE, LOOPNE (`code` the table's condition) with the delay-loop
// rules; the rule for long loops applies above this CX.
constexpr AvU32 kBigLoopCx = 2000;
// A backward LOOP above kBigLoopCx that has run more than kBigLoopRunning
// instructions since it was first seen, with no write into the image for
// more than kBigLoopQuiet, is cut (CX made 0).
constexpr AvU32 kBigLoopRunning = 8000;
constexpr AvU32 kBigLoopQuiet = 10000;
void Loop(Cpu& c, AvU8 code, AvI16 displacement);
void Iret(Cpu& c);

// ---- Execution (execute.cpp, strings.cpp, interrupts.cpp) --------------------------

// Executes the decoded instruction in c.code (c.length bytes, IP already
// past it). Sets c.exit to end the run.
void Execute(Cpu& c, const OpcodeEntry& e, int opcodeBytes);
void ExecuteString(Cpu& c, AvU8 operation, int size);
// Raises interrupt n through its vector (INT n, INT 3, INTO, injected and
// single-step interrupts); applies the stub short-cuts for non-injected ones.
void RaiseInterrupt(Cpu& c, AvU8 n);
// The interrupt simulation of the DOS machine for INT n (opcode CD).
void SimulateInterrupt(Cpu& c, AvU8 n);
// INT 60h-67h or 78h-FFh whose vector is still 0000:0000 (the machine sets
// no handler there): treated like a vector at the default handler.
bool NullVector(const Cpu& c, AvU8 n);
// A timer injection attempt (HLT, a next-to-last round without extension).
void TimerInjectionAttempt(Cpu& c);
// Runs RescanWrittenPages when the pre-call counter allows; true on a hit
// (the run then ends with 0x2000).
bool PreCallRescan(Cpu& c, int limit);

// ---- Write tracking (writeloop.cpp) -----------------------------------------------

// Writes within this distance of the main loop's last one continue it.
constexpr AvI32 kMainLoopReach = 8;

void ResetTracker(WriteLoopTracker* t);
// The tracker's rules for a write while no main loop is elected (the
// candidates and the stride ring).
void TrackCandidateWrite(Cpu& c, AvU32 w);
// Feeds a write into the program image at `w` to the tracker: once a main
// loop is elected, a write within its reach of its last one continues it.
inline void TrackImageWrite(Cpu& c, AvU32 w) {
    WriteLoopTracker& t = c.tracker;
    if (t.mainLoop < 0) return TrackCandidateWrite(c, w);
    LoopCandidate& m = t.candidates[t.mainLoop];
    const AvI32 d = AvI32(w - m.lastAddress);
    if (d != 0 && d >= -kMainLoopReach && d <= kMainLoopReach) {
        m.lastAddress = w;
        ++m.count;
    }
}
// The count of the main loop, 0 when there is none.
AvU32 MainLoopCount(const WriteLoopTracker& t);
// Round end: makes the strongest candidate the main loop once it reached 50.
void ElectMainLoop(WriteLoopTracker* t);
void ForgetLoops(WriteLoopTracker* t);

}  // namespace av
